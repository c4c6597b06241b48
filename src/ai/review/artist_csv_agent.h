// The verification of the artist export's CSV chunks by an outside command-line agent: each chunk in
// turn goes to the agent, which adds the column "verified_name" by editing the file in place; the strict
// checks guard every file before and after each edit, and a malformed file goes back to the agent once
// with a repair prompt. Only when every taken file passed and no source name maps to two names is one
// reconciliation command queued (artist_reconcile.h); the run waits for it and returns its counters.
//
// The agent is started directly (no script, no shell) from the launcher path setting with a fixed
// argument vector, the request file as its standard input and the two work files as its standard output
// and error, in the launcher's folder and a process group of its own, which the time limit ends whole.
// The file's state decides, not the agent's exit code.
#pragma once

#include <string>
#include <vector>

#include "ai/review/artist_reconcile.h"

namespace zp {

class TzpQuandrel;

// The settings: the launcher's full path (no default) and the time limit of one agent run in seconds.
extern const char16_t* const ClaudeLauncherSetting;   // "claude_launcher"
extern const char16_t* const ClaudeTimeLimitSetting;  // "claude_time_limit_s"
constexpr Int64 ClaudeTimeLimitDefaultS = 1800;

// The fixed arguments of every agent run.
std::vector<std::string> ClaudeArguments();

// Processes the export's chunks (at most fileLimit of them when it is 1 or more, by name) and applies the
// verified names. Raises EInOutError before touching any file when the export folder is missing, the work
// folder cannot be made, the launcher is missing or no chunk exists.
TArtistCSVClaudeResult VerifyArtistCSVNamesWithClaude(TzpQuandrel& z, LongInt fileLimit);

// ---- the pieces of a run ----
UnicodeString ArtistCSVWorkFolder();
UnicodeString BuildClaudePrompt(const UnicodeString& csvFile);
UnicodeString BuildClaudeSourceRepairPrompt(const UnicodeString& csvFile,
                                            const UnicodeString& validationError);
UnicodeString BuildClaudeRepairPrompt(const UnicodeString& csvFile, const UnicodeString& validationError,
                                      const TCSVLines& originalLines);
// CR, LF and CR LF become "\n"; a final line break is added; UTF-8 without a byte-order mark.
void WriteUTF8TextFile(const UnicodeString& file, const UnicodeString& text);
// The file decoded strictly as UTF-8 (raises EConvertError otherwise), its lines joined by "\n" and ended
// by one; "" for a missing file.
UnicodeString ReadUTF8TextFile(const UnicodeString& file);
void DeleteWorkFile(const UnicodeString& file);
UnicodeString SingleLineExcerpt(const UnicodeString& source, size_t maxLength);
void AppendArtistRows(TArtistCSVApplyRows& rows, const TArtistCSVApplyRows& more);
// One agent run; true on success (exit 0 with some standard output). The outputs land in the two files.
bool RunClaudeRequest(const UnicodeString& requestFile, const UnicodeString& stdoutFile,
                      const UnicodeString& stderrFile, UnicodeString& stdoutText, UnicodeString& errorText);
// The agent work on one file; raises when the file does not end valid.
void ProcessArtistCSV(const UnicodeString& csvFile, TArtistCSVApplyRows& rows, bool& repaired);

}  // namespace zp
