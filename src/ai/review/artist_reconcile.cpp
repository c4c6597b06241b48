/*
 * Applies completed CSV rows to the song book in background commands. QueueArtistCSVReconciliation
 * copies and sorts the rows, binds them to a new job result and starts a command that runs
 * ReconcileArtistRows. That method finds groups by comparing neighbouring rows, so it needs the
 * sorted order. The command writes only to its own job result, while the queueing side updates the
 * run's Queued counter, and the run has to keep the job alive until the command has ended.
 */
#include "ai/review/artist_reconcile.h"

#include <algorithm>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/anon_command.h"
#include "foundation/console/console.h"
#include "songbook/quandrel.h"

namespace zp {

namespace {

UnicodeString Q(const UnicodeString& s) {
  return u"\"" + s + u"\"";
}

// Both slash kinds count as separators; a path without one is returned whole.
UnicodeString FilePart(const UnicodeString& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == UnicodeString::npos ? path : path.substr(slash + 1);
}

}  // namespace

TArtistCSVReconcileRun::TArtistCSVReconcileRun() : Commands(New<TCommandList<TCommand>>()) {}
TArtistCSVReconcileRun::~TArtistCSVReconcileRun() = default;

void ArtistCSVReport(const UnicodeString& text) {
  Log(u"VerifyArtistCSVNamesWithClaude: " + text);
  Con()->WriteLn(u"[ClaudeArtistCSV] " + text);
}

// The order is by code value, not by language: "Zed" comes before "abba" because Z is 0x5A and a
// is 0x61.
int CompareArtistNamesOrdinal(const UnicodeString& a, const UnicodeString& b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void SortArtistRowsByOriginalName(TArtistCSVApplyRows& rows) {
  // The sort isn't stable, so any row of a group may end up first. As the group's target is read
  // from its first row, all rows of one source name must carry the same verified name.
  std::sort(rows.begin(), rows.end(), [](const TArtistCSVApplyRow& x, const TArtistCSVApplyRow& y) {
    return CompareArtistNamesOrdinal(x.SourceName, y.SourceName) < 0;
  });
}

void ReconcileArtistRows(TzpQuandrel& z, const UnicodeString& sourceLabel, const TArtistCSVApplyRows& rows,
                         TArtistCSVApplyJobResult& job) {
  const UnicodeString label = FilePart(sourceLabel);
  Int64 applied = 0, failed = 0;
  // Each count is kept twice: the local one for this call's closing report, the job's one for the
  // run.
  auto countApplied = [&](Int64 n) {
    applied += n;
    job.Applied += static_cast<LongInt>(n);
  };
  auto countFailed = [&](Int64 n) {
    failed += n;
    job.Failed += static_cast<LongInt>(n);
  };
  try {
    size_t at = 0;
    while (at < rows.size()) {
      size_t end = at + 1;
      while (end < rows.size() && rows[end].SourceName == rows[at].SourceName) ++end;
      const UnicodeString source = rows[at].SourceName;
      const UnicodeString target = Trim(rows[at].VerifiedName);
      const Int64 size = static_cast<Int64>(end - at);
      for (size_t i = at; i < end; ++i)
        Log(u"VerifyArtistCSVNamesWithClaude: source " + FilePart(rows[i].SourceFile) + u" row=" +
            IntToStr(rows[i].RowNumber) + u" artistid=" + IntToStr(rows[i].ArtistID) + u" " + Q(source) +
            u" -> " + Q(target));
      // The target is trimmed but the source isn't, so a source name with outer spaces never takes
      // this branch and is corrected to its trimmed form.
      if (target == source) {
        bool graded = false;
        // Grading is done once for the name, ahead of the rows. If it fails, the whole group
        // counts as failed and no artist in it is verified.
        try {
          z.UpdateQuality(u"artist", target, 8);
          graded = true;
        } catch (const std::exception& e) {
          countFailed(size);
          ArtistCSVReport(u"quality FAILED " + label + u" artist=" + Q(target) + u" rows=" + IntToStr(size) +
                          u": " + ExceptionMessage(e));
        }
        for (size_t i = at; graded && i < end; ++i) {
          // Each artist has its own handler, so one failure doesn't stop the rest of the group.
          try {
            z.VerifyArtist(rows[i].ArtistID, true);
            countApplied(1);
          } catch (const std::exception& e) {
            countFailed(1);
            ArtistCSVReport(u"apply FAILED " + FilePart(rows[i].SourceFile) + u" row=" +
                            IntToStr(rows[i].RowNumber) + u" artistid=" + IntToStr(rows[i].ArtistID) + u": " +
                            ExceptionMessage(e));
          }
        }
      } else {
        try {
          // The correction is recorded once for the group, under the first row's artistid, while
          // that artist hasn't yet been renamed or merged by this loop.
          z.SubmitCorrection(rows[at].ArtistID, u"artist", source, target, false, false, cfApproved);
          for (size_t i = at; i < end; ++i) {
            // An empty name means the artistid is gone, for instance through an earlier merge in
            // this loop. The row is skipped but still counts as applied with its group.
            if (z.ArtistIDToName(rows[i].ArtistID).empty()) continue;
            z.MergeOrRenameArtist(rows[i].ArtistID, target);
            z.ProcessDeferredSongDeletes();
          }
          // The merges decide which artistid survives, so the target is looked up by name instead
          // of taken from the rows.
          const Int64 id = z.GetArtistIDByExactName(target);
          if (id < 1) throw EConvertError(u"could not resolve artistid after applying " + Q(target));
          const UnicodeString now = z.ArtistIDToName(id);
          if (now.empty())
            throw EConvertError(u"artistid " + IntToStr(id) + u" no longer exists after applying " +
                                Q(target));
          z.VerifyArtist(id, true);
          z.UpdateQuality(u"artist", now, 8);
          // Counting comes last, so a group of three gives three applied or three failed, never a
          // mixture.
          countApplied(size);
        } catch (const std::exception& e) {
          countFailed(size);
          ArtistCSVReport(u"apply FAILED " + label + u" source=" + Q(source) + u" target=" + Q(target) +
                          u" rows=" + IntToStr(size) + u": " + ExceptionMessage(e));
        }
      }
      at = end;
    }
  } catch (const std::exception& e) {
    // Charges the rows not yet counted: of 10 rows with 4 applied and 1 failed, 5 remain. This
    // reads the job's counters, so the job must start at zero.
    const Int64 rest = std::max<Int64>(0, static_cast<Int64>(rows.size()) - job.Applied - job.Failed);
    countFailed(rest);
    ArtistCSVReport(u"reconciliation command FAILED for " + label + u": " + ExceptionMessage(e));
  }
  ArtistCSVReport(u"database reconciliation complete for " + label + u": applied=" + IntToStr(applied) +
                  u" failed=" + IntToStr(failed));
}

void QueueArtistCSVReconciliation(TArtistCSVReconcileRun& run, const UnicodeString& sourceLabel,
                                  const TArtistCSVApplyRows& rows) {
  if (rows.empty()) return;
  // The command can outlive the caller's array, so it shares ownership of this sorted copy.
  auto sorted = std::make_shared<TArtistCSVApplyRows>(rows);
  SortArtistRowsByOriginalName(*sorted);
  auto job = std::make_unique<TArtistCSVApplyJobResult>();
  // The raw pointer stays valid when run.Jobs grows, because the vector moves the unique_ptr and
  // not the result it owns.
  TArtistCSVApplyJobResult* jobPtr = job.get();
  TzpQuandrel* z = run.Z;
  TAnonymousFunctionCommand* c = InlineProc(
      TProc([z, sourceLabel, sorted, jobPtr] { ReconcileArtistRows(*z, sourceLabel, *sorted, *jobPtr); }),
      false);
  bool listed = false;
  try {
    run.Commands->Add(c);
    listed = true;
    run.Jobs.push_back(std::move(job));
    c->Start();
  } catch (...) {
    // The command leaves the list before it is freed, so the list keeps no pointer to it.
    if (listed) run.Commands->Remove(c);
    // If push_back itself failed, the last entry belongs to an earlier command and must stay,
    // hence the pointer comparison.
    if (!run.Jobs.empty() && run.Jobs.back().get() == jobPtr) run.Jobs.pop_back();
    c->Free();
    throw;
  }
  // Reached only once the command has started, so a failed start adds nothing to Queued.
  run.Result.Queued += static_cast<LongInt>(sorted->size());
  ArtistCSVReport(u"queued database reconciliation for " + FilePart(sourceLabel) + u" (" +
                  IntToStr(static_cast<Int64>(sorted->size())) + u" artists)");
}

}  // namespace zp
