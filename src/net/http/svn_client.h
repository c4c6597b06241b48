// A thin wrapper around the Subversion command-line client: add, delete, commit, update and the ignore
// list of a working copy. Each operation runs "svn" as a run-program command on a command processor,
// with its arguments handed over as an argument vector (never a command line), so paths and messages
// with spaces or quotes reach the client unchanged. With DisableSVN set nothing is started and the
// command steps report success.
#pragma once

#include <atomic>
#include <vector>

#include "foundation/commands/command_processor.h"
#include "foundation/commands/run_exe_command.h"

namespace zp {

using TSVNArgs = std::vector<UnicodeString>;

extern std::atomic<bool> DisableSVN;
// A folder name kept for the client's location; nothing reads it.
extern const UnicodeString RelativeSVNPath;

// The run-program command with an argument vector: Arguments go to the program as they are.
class Tcmd_RunSVN : public Tcmd_RunExe {
  ZP_CLASS(Tcmd_RunSVN, Tcmd_RunExe)
 public:
  TSVNArgs Arguments;
  void DoExecute() override;
};

// The client's full path, looked up once.
UnicodeString FindSVN();

// Creates the client command for command + params (none while DisableSVN is set); with start, starts it on
// processor, or on the background processor when processor is null.
Tcmd_RunExe* BeginSVNCommand(TCommandProcessor* processor, const TSVNArgs& command, const TSVNArgs& params,
                             bool start);
// True when command is null, DisableSVN is set, or the command is complete (it is then ended).
bool TryEndSVNCommand(Tcmd_RunExe*& command);
// Waits for the command, logs its output, frees it and clears the reference; a failure of the client is
// raised here (after the command was freed).
bool EndSVNCommand(Tcmd_RunExe*& command);
void SVNCommand(const TSVNArgs& command, const TSVNArgs& params);

void SVNAdd(const UnicodeString& path);
Tcmd_RunExe* BeginSVNAdd(TCommandProcessor* processor, const UnicodeString& path, bool start);
Tcmd_RunExe* BeginSVNDelete(TCommandProcessor* processor, const UnicodeString& path, bool start);
Tcmd_RunExe* BeginSVNCommit(TCommandProcessor* processor, const UnicodeString& path,
                            const UnicodeString& message, const TSVNArgs& extra, bool start);
void SVNCommit(const UnicodeString& path, const UnicodeString& message, const TSVNArgs& extra = {});
void SVNDelete(const UnicodeString& path);
void SVNUpdate(const UnicodeString& path, const TSVNArgs& params = {});
void ForceSVNDirectory(const UnicodeString& path);
void SVNSetIgnores(const UnicodeString& path, const UnicodeString& ignoreFile);
bool IsAppOnUNCPath();

}  // namespace zp
