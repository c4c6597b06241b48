// The reconciliation of completed artist CSV rows with the song book: one background command walks the
// rows grouped by source name (an exact, code-unit order), and for each group either grades and verifies
// the artists as they are, or records a correction to the verified name and renames or merges every
// artist of the group into it, then verifies and grades the result. Every failure is counted and
// reported, per row or per group; the command itself never raises. A group that fails midway keeps the
// merges already made. Reports go to the log and, as "[ClaudeArtistCSV] " lines, to the console.
#pragma once

#include <memory>
#include <vector>

#include "ai/review/artist_csv_checks.h"
#include "foundation/base/object.h"
#include "foundation/commands/command_list.h"

namespace zp {

class TzpQuandrel;
class TCommand;

// The counters of one verification run, in the order the run reports them.
struct TArtistCSVClaudeResult {
  LongInt Found = 0;
  LongInt Processed = 0;
  LongInt Failed = 0;
  LongInt Repaired = 0;
  LongInt Queued = 0;
  LongInt Applied = 0;
  LongInt ArtistFailed = 0;
};

// What one reconciliation command applied and failed; written by the command, read after its end.
struct TArtistCSVApplyJobResult {
  LongInt Applied = 0;
  LongInt Failed = 0;
};

// What a verification run lends the reconciliation: its command list, its job results and its counters.
struct TArtistCSVReconcileRun {
  TArtistCSVReconcileRun();
  ~TArtistCSVReconcileRun();
  TzpQuandrel* Z = nullptr;
  TOwned<TCommandList<TCommand>> Commands;
  std::vector<std::unique_ptr<TArtistCSVApplyJobResult>> Jobs;
  TArtistCSVClaudeResult Result;
};

// Negative, 0 or positive by UTF-16 code units; a proper prefix sorts first.
int CompareArtistNamesOrdinal(const UnicodeString& a, const UnicodeString& b);
void SortArtistRowsByOriginalName(TArtistCSVApplyRows& rows);
// Queues and starts the command over a sorted copy of rows (none for an empty array), adds the row count
// to run.Result.Queued and reports it.
void QueueArtistCSVReconciliation(TArtistCSVReconcileRun& run, const UnicodeString& sourceLabel,
                                  const TArtistCSVApplyRows& rows);
// The command's body on the calling thread (the command runs this).
void ReconcileArtistRows(TzpQuandrel& z, const UnicodeString& label, const TArtistCSVApplyRows& sorted,
                         TArtistCSVApplyJobResult& job);
// Logs "VerifyArtistCSVNamesWithClaude: " + text and writes "[ClaudeArtistCSV] " + text to the console.
void ArtistCSVReport(const UnicodeString& text);

}  // namespace zp
