// Duplicate artist sweeps: several artist rows of one name folded into one survivor through MergeArtists.
// The parallel merge loops catch each pair's failure, go on with the others and end with "merged x,
// failed y"; merges into one survivor from two workers wait for each other (a named lock on its id).
#include <atomic>

#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/anon_command.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/objects/named_locks.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/encoding.h"
#include "songbook/curation/curation_sql.h"

namespace zp {

using curation::Dtf;
using curation::I;
using curation::Int;
using curation::S;
using curation::Text;

// Turns an exception from one merge into a log line and false, so that a parallel loop can count
// it and go on.
bool TzpVospaBase::MergeDuplicateArtistPair(const TDuplicatePair& p) {
  try {
    // Held until the method returns. Two merges into one survivor at once could each miss the song
    // the other is moving and leave both behind. Pairs with different survivors use different lock
    // names and don't wait.
    TNamedLockHold hold(u"mergeartist " + I(p.Survivor));
    MergeArtists(p.Duplicate, p.Survivor, false);
    return true;
  } catch (const Exception& e) {
    Log(u"merge of artist " + I(p.Duplicate) + u" into " + I(p.Survivor) + u" failed: " + e.Message());
    return false;
  }
}

// Groups the artists by name in the database, so its own comparison decides which names are equal.
// The ids of a group are then read and merged into the first one returned; the query sets no
// order, so it doesn't fix which copy survives.
void TzpVospaBase::MergeDuplicateArtists2() {
  Log(u"Merge Artists v2: Loading artist names from database...");
  IPtr<IHolder<TSERowSet>> groups =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(u"select count(artistid) as cnt,name from artist group by name order by cnt desc");
  TSERowSet* rs = groups->o();
  Log(u"Merge Artists v2: Loaded " + Commaize(rs->GetRowCount()) +
      u" grouped artist names, filtering to duplicates only...");
  // Names with a single row are dropped before n is taken, so that the loop and its progress lines
  // count duplicates alone.
  rs->IterateDelete([&] { return Int(rs->GetCurRecordFields(u"cnt")) <= 1; });
  const Int64 n = rs->GetRowCount();
  Log(u"Merge Artists v2: Found " + Commaize(n) + u" duplicate artist names to merge");
  // Atomic, because several workers count at the same time.
  std::atomic<Int64> merged{0}, failed{0};
  ForX(0, n, 1, 1,
       [&](Int64 i) {
         const Int64 cnt = Int(rs->GetValuesByFieldName(u"cnt", i));
         if (cnt <= 1) return;
         const UnicodeString name = Text(rs->GetValuesByFieldName(u"name", i));
         Log(u"Merge Artists v2: [" + Commaize(i + 1) + u"/" + Commaize(n) + u"] Merging " + Commaize(cnt) +
             u" copies of \"" + cEnc(name) + u"\"");
         // The grouped rows carry a name and a count but no ids, so these are read when the
         // group's turn comes, on a connection of the worker's own.
         std::vector<Int64> ids;
         try {
           ids = curation::IdsOf(NeedRWH(nrBookBuilding, 20)->o(),
                                 u"select distinct (artistid) from artist where name=" + S(name));
         } catch (const Exception& e) {
           Log(u"Merge Artists v2: reading the copies of \"" + cEnc(name) + u"\" failed: " + e.Message());
           // A group of cnt rows stands for cnt - 1 merges: if the ids of 4 copies can't be read,
           // 3 failures are counted.
           failed += cnt - 1;
           return;
         }
         // Ids 4, 9 and 12 give the merges 9 into 4 and 12 into 4. With one id or none the loop
         // does nothing.
         for (size_t k = 1; k < ids.size(); ++k)
           (MergeDuplicateArtistPair({ids[k], ids[0]}) ? merged : failed)++;
       },
       {fxNoCPUExpense, fxLimit2Threads});
  Log(u"Merge Artists v2: Processing deferred song deletes...");
  // DeleteSongLater flushes by itself just when its limit is passed, so what is still queued is
  // deleted here.
  ProcessDeferredSongDeletes();
  ReportMergeOutcome(u"Merge Artists v2", merged, failed);
}

// Relies on the sort: equal names stand next to each other, and within a name a verified row comes
// first, then the lowest id. That first row becomes the survivor. "Abba" 7, verified, followed by
// "abba" 3 gives the pair {3, 7}, as CompareText ignores case. rows returns the size of the whole
// table, even if the scan stops early.
std::vector<TzpVospaBase::TDuplicatePair> TzpVospaBase::ScanDuplicateArtists(Int64& rows) {
  Log(u"Merge Artists: Loading artist table from database...");
  IPtr<IHolder<TSERowSet>> artists =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(u"select artistid,name from artist order by (name),verified desc,artistid,dtf");
  TSERowSet* rs = artists->o();
  rows = rs->GetRowCount();
  Log(u"Merge Artists: Loaded " + Commaize(rows) + u" artist records, scanning for duplicates...");
  std::vector<TDuplicatePair> pairs;
  Int64 survivor = -1, counted = 0;
  UnicodeString previous;
  // The test is <=, so the scan ends once the duplicates counted pass the limit by one.
  for (Int64 y = 0; y < rows && counted <= DuplicatePairsLimit; ++y) {
    const Int64 id = Int(rs->GetValues(0, y));
    const UnicodeString name = Text(rs->GetValues(1, y));
    // The first row needs its own test: an empty name would equal the empty previous and be paired
    // with survivor -1.
    if (y == 0 || CompareText(name, previous) != 0) {
      survivor = id;
      previous = name;
      continue;
    }
    ++counted;
    // An id that appears in two rows counts toward the limit but makes no pair, as merging it with
    // itself has no meaning.
    if (id != survivor) pairs.push_back({id, survivor});
  }
  return pairs;
}

// Finds the pairs, moves songs and credits in bulk on two connections, and then runs the full
// merge per pair, which handles what is left and deletes the duplicate.
void TzpVospaBase::MergeDuplicateArtists() {
  Int64 rows = 0;
  const std::vector<TDuplicatePair> pairs = ScanDuplicateArtists(rows);
  const Int64 n = static_cast<Int64>(pairs.size());
  Log(u"Merge Artists: Found " + Commaize(n) + u" duplicate artists to merge out of " + Commaize(rows) +
      u" total");
  // Also guards the percentage below, which divides by n.
  if (n == 0) {
    Log(u"Merge Artists: No duplicates found, nothing to do");
    return;
  }
  if (n < BulkMergeThreshold) {
    Log(u"Merge Artists: Small batch (" + Commaize(n) + u" dupes), also merging duplicate song names...");
    MergeDuplicateSongNames2(0);
  }
  // The duplicates' songs and credits move to the survivors first, one statement per duplicate and
  // table, so that each merge below has little left to move. The in-memory artist table of the first
  // phase has no write of its own: every key it would push is already in the table.
  const UnicodeString dtf = Dtf(*this);
  // Builds the job for one table. It copies the names, n and dtf but holds pairs by reference, so
  // pairs must live until both jobs have ended; the wait below sees to that.
  const auto swap = [&](const UnicodeString& table, const UnicodeString& phase) {
    return [this, &pairs, n, dtf, table, phase] {
      Log(phase + u": Swapping artist IDs in " + table + u" table via UPDATE queries...");
      TDBHolder c = NeedRWH(nrBookBuilding, 20);
      for (Int64 i = 0; i < n; ++i) {
        if (i % 8 == 0)
          Log(phase + u": Updating " + table + u" artist IDs " + Commaize(i) + u" of " + Commaize(n));
        const TDuplicatePair& p = pairs[static_cast<size_t>(i)];
        // No transaction spans the loop. A row that "update ignore" skips stays with the duplicate
        // and is dealt with by that pair's merge.
        c->o()->WriteQuery(u"update ignore " + table + u" set dtf=" + dtf + u",artistid=" + I(p.Survivor) +
                           u" where artistid=" + I(p.Duplicate));
      }
    };
  };
  Log(u"Merge Artists: Starting Phase 1/3 - Cleaning " + Commaize(n) + u" duplicate artist records...");
  Log(u"Merge Artists: Starting Phase 2/3 - Updating song table artist IDs...");
  TAnonymousFunctionCommand* songs = InlineProc(TProc(swap(u"song", u"Phase 2")));
  Log(u"Merge Artists: Starting Phase 3/3 - Updating feat table artist IDs...");
  TAnonymousFunctionCommand* feats = InlineProc(TProc(swap(u"feat", u"Phase 3")));
  Log(u"Merge Artists: Phase 1/3 DONE - Artist table cleaned");
  // Both jobs must be done before the merges start, or they would update rows of artists that are
  // being merged and deleted.
  WaitForAndFreeAll({songs, feats});
  Log(u"Phase 2: Song table artist ID updates complete");
  Log(u"Merge Artists: Phase 2/3 DONE - Song artist IDs updated");
  Log(u"Phase 3: Feat table artist ID updates complete");
  Log(u"Merge Artists: Phase 3/3 DONE - Feat artist IDs updated");

  Log(u"Merge Artists: Running individual merges for " + Commaize(n) + u" duplicate artists...");
  std::atomic<Int64> merged{0}, failed{0};
  // Pairs of one survivor are neighbours in the list, so workers may meet at the same named lock
  // and take turns.
  ForX(0, n, 1,
       [&](Int64 i) {
         // For i = 32 and n = 200 this logs 33 of 200 and 33 * 100 / 200 = 16%.
         if (i % 32 == 0)
           Log(u"Merge Artists: Individual merge " + Commaize(i + 1) + u" of " + Commaize(n) + u" (" +
               I((i + 1) * 100 / n) + u"%)");
         (MergeDuplicateArtistPair(pairs[static_cast<size_t>(i)]) ? merged : failed)++;
       },
       {fxLimit16Threads});
  ProcessDeferredSongDeletes();
  ReportMergeOutcome(u"Merge Artists", merged, failed);
}

}  // namespace zp
