// Duplicate song-name sweeps: several song rows of one name under one artist folded into one survivor.
// The small sweep merges name by name through MergeSongs; the scan finds the pairs in one read of the
// song table and, with BulkMergeThreshold pairs or more, folds them with statements over CurationBatch
// pairs at a time (favourites, book songs, credits, filings and files re-pointed in one transaction),
// then deletes the duplicates through the deferred song cascade. A batch that fails is folded pair by
// pair through MergeSongs, each failure counted and logged, so the run ends with no duplicate left but
// those whose own merge failed, and says so.
#include <algorithm>

#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/string_list.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/named_locks.h"
#include "foundation/strings/encoding.h"
#include "songbook/curation/curation_sql.h"

namespace zp {

using curation::Dtf;
using curation::I;
using curation::Int;
using curation::Joined;
using curation::S;
using curation::Text;

namespace {

// "case songid when d then s ... end" for the pairs [from, to).
UnicodeString SurvivorCase(const std::vector<TzpVospaBase::TDuplicatePair>& pairs, size_t from, size_t to) {
  UnicodeString r = u"case songid";
  for (size_t i = from; i < to; ++i)
    r += u" when " + I(pairs[i].Duplicate) + u" then " + I(pairs[i].Survivor);
  return r + u" end";
}

}  // namespace

void TzpVospaBase::MergeDuplicateSongNames2(Int64 artistid) {
  const UnicodeString filter = artistid > 0 ? u" where artistid=" + I(artistid) + u" " : UnicodeString();
  Log(u"Merge Songs: Loading song names from database...");
  IPtr<IHolder<TSERowSet>> groups =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(u"select count(songid) as cnt,name,artistid from song " + filter +
                       u" group by artistid,name order by cnt desc,name");
  TSERowSet* rs = groups->o();
  Log(u"Merge Songs: Loaded " + Commaize(rs->GetRowCount()) +
      u" grouped song names, filtering to duplicates...");
  rs->IterateDelete([&] { return Int(rs->GetCurRecordFields(u"cnt")) <= 1; });
  const Int64 n = rs->GetRowCount();
  Log(u"Merge Songs: Found " + Commaize(n) + u" duplicate song names to merge");
  Int64 merged = 0, failed = 0;
  for (Int64 i = 0; i < n; ++i) {
    const Int64 cnt = Int(rs->GetValuesByFieldName(u"cnt", i));
    if (cnt <= 1) continue;
    const UnicodeString name = Text(rs->GetValuesByFieldName(u"name", i));
    Log(u"Merge Songs: [" + Commaize(i + 1) + u"/" + Commaize(n) + u"] Merging " + Commaize(cnt) +
        u" copies of \"" + cEnc(name) + u"\"");
    IPtr<IHolder<TSERowSet>> copies =
        NeedRWH(nrBookBuilding, 20)
            ->o()
            ->ReadQueryH(LowerCase(u"select songid, verified, name from song where "
                                   u"artistid=" +
                                   I(Int(rs->GetValuesByFieldName(u"artistid", i))) + u" and (name)=" +
                                   S(name) + u" order by name"));
    TSERowSet* cs = copies->o();
    if (cs->GetRowCount() == 0) continue;
    // The first verified copy after the first row survives; without one, the first row.
    Int64 keep = 0;
    for (Int64 y = 1; y < cs->GetRowCount(); ++y)
      if (Int(cs->GetValuesByFieldName(u"verified", y)) > 0) {
        keep = y;
        break;
      }
    const Int64 survivor = Int(cs->GetValuesByFieldName(u"songid", keep));
    for (Int64 y = 0; y < cs->GetRowCount(); ++y) {
      if (y == keep) continue;
      const Int64 id = Int(cs->GetValuesByFieldName(u"songid", y));
      Log(u"processing MergeDuplicateSongNames2 - merge " + I(id) + u"->" + I(survivor));
      if (MergeDuplicateSongPair({id, survivor}))
        ++merged;
      else
        ++failed;
    }
  }
  Log(u"Merge Songs: Processing deferred song deletes...");
  ProcessDeferredSongDeletes();
  ReportMergeOutcome(u"Merge Songs", merged, failed);
}

bool TzpVospaBase::MergeDuplicateSongPair(const TDuplicatePair& p) {
  try {
    // A merge into one survivor waits for any other merge into it.
    TNamedLockHold hold(u"mergesong " + I(p.Survivor));
    {
      TDBHolder c = NeedRWH(nrBookBuilding, 20);
      c->o()->WriteQuery(u"update ignore favorite set songid=" + I(p.Survivor) + u" where songid=" +
                         I(p.Duplicate));
      c->o()->WriteQuery(u"delete from favorite where songid=" + I(p.Duplicate));
    }
    MergeSongs(p.Duplicate, p.Survivor);
    return true;
  } catch (const Exception& e) {
    Log(u"merge of song " + I(p.Duplicate) + u" into " + I(p.Survivor) + u" failed: " + e.Message());
    return false;
  }
}

void TzpVospaBase::ReportMergeOutcome(const UnicodeString& what, Int64 merged, Int64 failed) {
  if (failed == 0)
    Log(what + u": COMPLETE - merged " + Commaize(merged) + u", failed 0");
  else
    Log(what + u": INCOMPLETE - merged " + Commaize(merged) + u", failed " + Commaize(failed));
  LastMergeOutcome = {merged, failed};
}

std::vector<TzpVospaBase::TDuplicatePair> TzpVospaBase::ScanDuplicateSongNames(Int64 artistid) {
  IPtr<IHolder<TSERowSet>> songs =
      NeedRWH(nrBookBuilding, 20)
          ->o()
          ->ReadQueryH(u"select songid,artistid,name from song " +
                       (artistid > 0 ? u" where artistid=" + I(artistid) : UnicodeString()) +
                       u" order by artistid,(name),verified desc,dtf");
  TSERowSet* rs = songs->o();
  std::vector<TDuplicatePair> pairs;
  Int64 previousArtist = -1, survivor = -1;
  UnicodeString previousName;
  const Int64 n = rs->GetRowCount();
  for (Int64 y = 0; y < n && static_cast<Int64>(pairs.size()) < DuplicatePairsLimit; ++y) {
    const Int64 a = Int(rs->GetValues(1, y));
    const UnicodeString name = Text(rs->GetValues(2, y));
    const Int64 id = Int(rs->GetValues(0, y));
    if (a != previousArtist || CompareText(name, previousName) != 0) {
      survivor = id;
      previousArtist = a;
      previousName = name;
    } else if (id != survivor) {
      pairs.push_back({id, survivor});
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const TDuplicatePair& x, const TDuplicatePair& y) { return x.Survivor < y.Survivor; });
  return pairs;
}

Int64 TzpVospaBase::MergeDuplicateSongNames(Int64 artistid) {
  Log(u"Merge Duplicate Song Names");
  const std::vector<TDuplicatePair> pairs = ScanDuplicateSongNames(artistid);
  const Int64 n = static_cast<Int64>(pairs.size());
  Log(u"mm has " + Commaize(n) + u" entries.");
  if (n == 0) return 0;
  if (n < BulkMergeThreshold) {
    MergeDuplicateSongNames2(artistid);
    return n;
  }
  FoldDuplicateSongs(pairs);
  return n;
}

void TzpVospaBase::FoldDuplicateSongs(const std::vector<TDuplicatePair>& pairs) {
  Int64 merged = 0, failed = 0;
  std::vector<Int64> folded, survivors, credited;
  const size_t batch = static_cast<size_t>(CurationBatch);
  for (size_t at = 0; at < pairs.size(); at += batch) {
    const size_t to = std::min(pairs.size(), at + batch);
    Log(u"song merge: folding duplicate songs " + I(static_cast<Int64>(at)) + u" of " +
        I(static_cast<Int64>(pairs.size())));
    std::vector<Int64> dups;
    for (size_t i = at; i < to; ++i) dups.push_back(pairs[i].Duplicate);
    const UnicodeString in = u" in (" + Joined(dups, 0, dups.size()) + u")";
    const UnicodeString to_ = SurvivorCase(pairs, at, to);
    const UnicodeString dtf = Dtf(*this);
    try {
      TDBHolder c = NeedRWH(nrBookBuilding, 20);
      Tkvnxdb* db = c->o();
      std::vector<Int64> guests;
      db->Transact([&] {
        guests = curation::IdsOf(db, u"select distinct songid from feat where ranking<>0 and songid" + in);
        // Favourites follow their song; one that the survivor already has is dropped with the duplicate.
        db->WriteQuery(u"update ignore favorite set songid=" + to_ + u" where songid" + in);
        db->WriteQuery(u"delete from favorite where songid" + in);
        // Book songs the survivor lacks and credits it lacks move; filings and files all move.
        db->WriteQuery(u"update ignore booksong set dtf=" + dtf + u",songid=" + to_ + u" where songid" + in);
        db->WriteQuery(u"update ignore feat set dtf=" + dtf + u",songid=" + to_ + u" where songid" + in);
        db->WriteQuery(u"update filings set dtf=" + dtf + u",songid=" + to_ + u" where songid" + in);
        db->WriteQuery(u"update raw_file_match2 set dtf=" + dtf + u",songid=" + to_ + u" where songid" + in);
        db->WriteQuery(u"update ignore raw_file set dtf=" + dtf + u",songid=" + to_ + u" where songid" + in);
      });
      for (size_t i = at; i < to; ++i)
        if (std::find(guests.begin(), guests.end(), pairs[i].Duplicate) != guests.end())
          credited.push_back(pairs[i].Survivor);
      folded.insert(folded.end(), dups.begin(), dups.end());
      for (size_t i = at; i < to; ++i) survivors.push_back(pairs[i].Survivor);
      merged += static_cast<Int64>(to - at);
    } catch (const Exception& e) {
      // The batch rolled back: each of its pairs is merged alone, so one bad pair fails only itself.
      Log(u"song merge: batch from " + I(static_cast<Int64>(at)) + u" failed (" + e.Message() +
          u"), merging its pairs one by one");
      for (size_t i = at; i < to; ++i)
        if (MergeDuplicateSongPair(pairs[i]))
          ++merged;
        else
          ++failed;
    }
  }
  // The duplicates now hold nothing of their own but what collided; the song cascade deletes them.
  {
    std::lock_guard<std::mutex> g(DeferredSongDeletesLock);
    if (!DeferredSongDeletes) DeferredSongDeletes = MakeHolder(New<TStringList>());
    for (Int64 id : folded) DeferredSongDeletes->o()->Add(I(id));
  }
  Log(u"Merge Songs: Processing deferred song deletes...");
  ProcessDeferredSongDeletes();
  std::sort(survivors.begin(), survivors.end());
  survivors.erase(std::unique(survivors.begin(), survivors.end()), survivors.end());
  // The credit summaries of the survivors that received credits, as a single merge rebuilds them.
  std::sort(credited.begin(), credited.end());
  credited.erase(std::unique(credited.begin(), credited.end()), credited.end());
  for (Int64 id : credited) PopulateMissingFeat(id);
  MirrorSongsToColumnStore(survivors);
  ReportMergeOutcome(u"Merge Songs", merged, failed);
}

}  // namespace zp
