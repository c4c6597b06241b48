/*
 * Starts external programs, either as one captured run to the end or as plain start, wait and
 * forget steps, and changes file permissions. CreateNativeProcess builds an unstarted TProcess.
 * RunProgramToEnd passes it to RunProcessCapturing, while RunProgram starts it and hands it out in
 * a TBetterProcessInformation. Such a handle is given back through ForgetExe, directly or by way
 * of WaitForExe. Children that outlive their TProcess go into one list under GForgottenLock, and
 * later starts reap them from it. The waiting loops poll the shutdown flag where a long-lived
 * child could otherwise hold up the exit.
 */
#include "foundation/process/run_exe.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "foundation/objects/named_locks.h"
#include "foundation/platform/directory_reader.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/media_scheduling.h"
#include "foundation/base/sysutils.h"
#include "foundation/streams/text_files.h"
#include "foundation/platform/paths.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/base/tick_count.h"
#include "foundation/threads/managed_thread.h"

namespace zp {

namespace {

// Serialises converter runs when the process-wide named locks are not running (tools, early start-up).
std::mutex& ConverterLock() {
  // A function-local static is built on first use, so the lock also works for callers that run
  // before this file's globals are set up.
  static std::mutex m;
  return m;
}

// The dot counts only in the last path part, and both kinds of slash end a part:
// "C:\Tools\Run.EXE" gives ".exe", while "/opt/app.d/run" gives "" because its last dot lies
// before the last slash.
UnicodeString ExtensionLower(const UnicodeString& name) {
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.find_last_of(u'.');
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && dot < slash)) return u"";
  return LowerCase(UnicodeStringView(name).substr(dot));
}

void WriteProcessLog(LongInt pid, const UnicodeString& text) {
  try {
    SaveStringAsFile(AppDataPath() + u"logs/process-" + IntToStr(pid) + u".log", text);
  } catch (...) {
    // A log file that cannot be written is no reason to hide the child's failure.
  }
}

std::vector<std::string> ToUTF8(const std::vector<UnicodeString>& words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const UnicodeString& w : words) out.push_back(StringToUTF8(w));
  return out;
}

// Children started and forgotten: reaped whenever another one starts, so none stays a zombie long.
std::mutex GForgottenLock;
// Guarded by GForgottenLock. An id stays here only until its child is reaped, because the system
// may then give the same number to another process.
std::vector<pid_t> GForgotten;

// Reaps the forgotten children that have ended; the caller holds GForgottenLock.
void ReapForgotten() {
  // Erasing already yields the next element, so the iterator is advanced only when the entry
  // stays.
  for (auto it = GForgotten.begin(); it != GForgotten.end();) {
    if (ReapIfEnded(*it))
      it = GForgotten.erase(it);
    else
      ++it;
  }
}

void ReapLater(pid_t pid) {
  std::lock_guard<std::mutex> g(GForgottenLock);
  ReapForgotten();
  GForgotten.push_back(pid);
}

// The lock is held from the reaping through the start to the entry in the list. A failed start is
// logged and not raised, and leaves nothing in the list.
void StartAndForget(TProcess& p) {
  std::lock_guard<std::mutex> g(GForgottenLock);
  ReapForgotten();
  try {
    p.Start();
  } catch (const EProcessError& e) {
    Log(u"could not start " + UTF8ToString(p.Executable) + u": " + e.Message());
    return;
  }
  // Detach hands the id over to the list, so the caller may let its TProcess go out of scope while
  // the child still runs.
  GForgotten.push_back(p.Detach());
}

}  // namespace

bool IsApplicationShuttingDown() {
  return ApplicationShutdown.load();
}

TProcess* CreateNativeProcess(const UnicodeString& App, const UnicodeString& Params,
                              const UnicodeString& WorkingDir, LongInt Priority) {
  // The refusal goes by the extension alone and comes before anything is built. FindTool drops
  // ".exe", so a name that went through it passes this check.
  const UnicodeString ext = ExtensionLower(App);
  if (ext == u".exe" || ext == u".bat")
    throw ENotSupportedException(u"Windows helper unavailable on macOS: " + App);
  auto p = std::make_unique<TProcess>();
  const bool converter = IsFFmpegExecutable(App);
  // Here nice is the program that gets started and App is only its third argument. A missing App
  // therefore does not fail the start: nice itself runs and ends with status 127. Only converters
  // have their parameters rewritten by LimitFFmpegThreads; other idle-priority programs keep
  // theirs.
  if (converter || Priority == IdlePriorityClass) {
    p->Executable = "/usr/bin/nice";
    p->Arguments = {"-n", "19", StringToUTF8(App)};
    for (std::string& a : ToUTF8(SplitCommandLine(converter ? LimitFFmpegThreads(Params) : Params)))
      p->Arguments.push_back(std::move(a));
    Log(u"[PROCESS] background conversion nice=19 cpus=" + IntToStr(FFmpegCPUBudget()) + u" executable=" +
        App);
  } else {
    p->Executable = StringToUTF8(App);
    p->Arguments = ToUTF8(SplitCommandLine(Params));
  }
  if (!WorkingDir.empty()) p->WorkingDir = StringToUTF8(WorkingDir);
  // Until this point the unique_ptr frees the process if splitting or converting the words throws;
  // from here on the caller must free it.
  return p.release();
}

// ---- one run to the end ---------------------------------------------------------------------------

void TerminateProgramTree(LongInt pid) {
  // Reaches the whole group led by pid, unlike KillTaskByID, which signals a single process.
  SignalProcessGroup(static_cast<pid_t>(pid), SignalTerminate);
}

TProcessRunResult RunProcessCapturing(TProcess& process, const TProcessRunControl& control,
                                      UnicodeString& output, bool& hung) {
  // Runs on every way out, also when Start throws, so the hook can be told 0 without ever having
  // been given an id. On a normal return it runs after WaitForExit, so the hook's owner holds the
  // id until the child is gone.
  struct TCleanup {
    const TProcessRunControl& Control;
    ~TCleanup() {
      if (Control.OnProcessID) Control.OnProcessID(0);
    }
  } cleanup{control};
  hung = false;
  // Must be set before Start, since the loop below reads the child's output through the pipes.
  process.UsePipes = true;
  process.Start();
  const LongInt pid = process.GetProcessID();
  if (control.OnProcessID) control.OnProcessID(pid);
  const Int64 started = GetTicker();

  // Only ccProgress text is added to output; the start and end marks go to the caller's hook
  // alone.
  auto capture = [&](TConsoleCaptureStatus status, const UnicodeString& text) {
    if (status == ccProgress) output += text;
    if (control.Capture) control.Capture(status, text);
  };
  // One decoder serves the whole run because it carries unfinished bytes from block to block. If
  // the two bytes of "é" (C3 A9) fall into different reads, a new decoder for each block would
  // lose the character.
  TUTF8ChunkDecoder decoder;
  char buf[8192];
  auto pump = [&]() -> bool {
    const Int64 n = process.ReadOutput(buf, sizeof buf);
    if (n <= 0) return false;
    const UnicodeString text = decoder.Decode(buf, static_cast<size_t>(n));
    // A block can decode to no text, for example when it holds only the first byte of a character.
    // The hook is then not called, but the pump still answers true because bytes were read.
    if (!text.empty()) capture(ccProgress, text);
    return true;
  };

  capture(ccStart, u"");
  for (;;) {
    // Waiting output is read before the child's state is looked at, so a child that printed and
    // ended at once still has its text taken in.
    if (process.BytesAvailable() > 0 && pump()) continue;
    if (!process.IsRunning()) break;
    // A Timeout of 0 switches the limit off. With 5000, the first check that finds more than 5000
    // ms gone ends the run. HangCheck comes last, so it is not asked when the limit or the
    // shutdown has already decided.
    if ((control.Timeout != 0 && GetTimeSince(started) > static_cast<Int64>(control.Timeout)) ||
        IsApplicationShuttingDown() || (control.HangCheck && control.HangCheck())) {
      hung = true;
      process.Terminate(SignalTerminate);
      break;
    }
    process.WaitForActivity(10);
  }
  // The child may have written more between the last read and its end, so what is left in the pipe
  // is drained before the decoder is finished.
  while (pump()) {
  }
  // Gives out what the decoder still holds when the output stops in the middle of a character. It
  // has to come before ccEnd, after which the hook gets no more text.
  if (const UnicodeString rest = decoder.Finish(); !rest.empty()) capture(ccProgress, rest);
  capture(ccEnd, u"");
  return {process.WaitForExit(), pid};
}

// The own lock is tied to the mutex but not taken, so a turn for another program holds nothing.
// That mutex is not re-entrant: a thread that holds a turn through it must not ask for a second
// one, or it waits for itself.
TConverterTurn::TConverterTurn(bool converter) : FOwnLock(ConverterLock(), std::defer_lock) {
  if (!converter) return;
  if (GNamedLocks)
    FNamedLock = GNamedLocks->GetH(u"background-ffmpeg-conversion");
  else
    FOwnLock.lock();
}

void RunProgramToEnd(TProgramRun& run) {
  // Released last, after the run.
  const TConverterTurn turn(IsFFmpegExecutable(run.App));
  if (run.Elevate) throw ENotSupportedException(u"Process elevation is unavailable on macOS");
  run.Hung = false;
  std::unique_ptr<TProcess> process(CreateNativeProcess(run.App, run.Params, run.WorkingDir, run.Priority));
  // Output and Hung are filled through references, so the caller can still read them from run when
  // the status below raises an exception.
  const TProcessRunResult result = RunProcessCapturing(
      *process, {run.Timeout, run.Capture, run.HangCheck, run.OnProcessID}, run.Output, run.Hung);
  const int status = result.Status;
  const LongInt pid = result.ProcessID;
  // Only the status decides: Hung is not looked at here and stays in run for the caller. The log
  // is written first, and WriteProcessLog swallows its own errors, so the exception with the
  // status is raised either way.
  if (status != 0) {
    WriteProcessLog(pid, run.App + u" " + run.Params + u"\n" + run.Output);
    throw Exception(run.App + u" exited with status " + IntToStr(status) + u": " + run.Output);
  }
}

// ---- plain routines -----------------------------------------------------------------------------

TBetterProcessInformation RunProgram(const UnicodeString& App, const UnicodeString& Params,
                                     const UnicodeString& WorkingDir, bool, bool, bool Elevate,
                                     LongInt Priority) {
  if (Elevate) throw ENotSupportedException(u"Process elevation is unavailable on macOS");
  std::unique_ptr<TProcess> p(CreateNativeProcess(App, Params, WorkingDir, Priority));
  // Started while the unique_ptr still owns it, so a failed start frees the process. After the
  // release, the raw pointer in info belongs to the caller.
  p->Start();
  TBetterProcessInformation info;
  info.ProcessID = p->GetProcessID();
  info.Process = p.release();
  return info;
}

// With freeAfter set, info.Process is null on return and the exit status can no longer be read
// from it. A null process returns at once.
void WaitForExe(TBetterProcessInformation& info, bool freeAfter) {
  if (!info.Process) return;
  while (info.Process->IsRunning()) {
    // Checked on each pass, so the request to end is repeated about every 50 ms until the child is
    // gone.
    if (IsApplicationShuttingDown()) info.Process->Terminate(SignalTerminate);
    info.Process->WaitForActivity(50);
  }
  info.Process->WaitForExit();
  if (freeAfter) ForgetExe(info);
}

bool TryWaitForExe(TBetterProcessInformation& info) {
  // A handle without a process counts as finished, so a polling loop also ends after ForgetExe.
  return !info.Process || !info.Process->IsRunning();
}

void ForgetExe(TBetterProcessInformation& info) {
  // A child still running is not killed; it is reaped once it ends so that it leaves no zombie.
  if (info.Process) {
    info.Process->IsRunning();  // reaps a child that has already ended
    // Detach gives 0 when the child was already reaped above, so only children still running enter
    // the list. Detaching comes before the delete below so that the TProcess no longer holds the
    // child when it is destroyed.
    if (const pid_t pid = info.Process->Detach()) ReapLater(pid);
  }
  delete info.Process;
  info.Process = nullptr;
}

bool RunProgramAndWait(const UnicodeString& App, const UnicodeString& Params, const UnicodeString& WorkingDir,
                       bool flag1, bool flag2, bool Elevate, LongInt Priority) {
  TBetterProcessInformation info = RunProgram(App, Params, WorkingDir, flag1, flag2, Elevate, Priority);
  int status = -1;
  try {
    // The handle is kept by passing false, since the exit status is read from it next. Both the
    // normal and the failing path then give it back through ForgetExe.
    WaitForExe(info, false);
    status = info.Process->GetExitStatus();
  } catch (...) {
    ForgetExe(info);
    throw;
  }
  ForgetExe(info);
  return status == 0;
}

UnicodeString RunExeAndCapture(const UnicodeString& App, const UnicodeString& Params,
                               const UnicodeString& WorkingDir) {
  TProgramRun run;
  run.App = App;
  run.Params = Params;
  run.WorkingDir = WorkingDir;
  // No time limit or hang check is set, so the run lasts until the child ends or the application
  // shuts down. A non-zero status raises an exception instead of returning the output.
  RunProgramToEnd(run);
  return run.Output;
}

UnicodeString RunBATAndCapture(const UnicodeString& App, const UnicodeString&, const UnicodeString&) {
  throw ENotSupportedException(u"Windows batch files are unavailable on macOS: " + App);
}

void KillTaskByID(LongInt pid, bool force) {
  // SignalProcess refuses 0 and negative ids, which would signal whole process groups.
  SignalProcess(static_cast<pid_t>(pid), force ? SignalKill : SignalTerminate);
}

bool IsServiceInstalled(const UnicodeString&) {
  return false;
}
bool IsServiceRunning(const UnicodeString&) {
  return false;
}

// ---- command lines ------------------------------------------------------------------------------

void ExecCmdLine(const UnicodeString& commandLine, std::vector<UnicodeString>* lines) {
  const std::vector<UnicodeString> words = SplitCommandLine(commandLine);
  if (words.empty()) return;
  TProcess p;
  p.Executable = StringToUTF8(words[0]);
  p.Arguments = ToUTF8(std::vector<UnicodeString>(words.begin() + 1, words.end()));
  p.UsePipes = true;
  try {
    p.Start();
  } catch (const EProcessError&) {
    return;
  }
  // Holds raw bytes and not text. Cutting at line feeds before decoding keeps characters whole
  // even if a read ends inside one. After "ab\ncd", the line "ab" is taken and "cd" waits for its
  // line feed.
  std::string pending;
  char buf[8192];
  auto take = [&] {
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      // Without a list the lines are still cut off and dropped, so the pipe keeps being emptied
      // and the child does not block on a full one.
      if (lines) lines->push_back(UTF8ToString(std::string_view(pending).substr(0, nl)));
      pending.erase(0, nl + 1);
    }
  };
  for (;;) {
    const Int64 n = p.ReadOutput(buf, sizeof buf);
    if (n > 0) {
      pending.append(buf, static_cast<size_t>(n));
      take();
      continue;
    }
    // The state is asked first and the pipe second. In the other order, text written just before
    // the end could arrive between the two checks and be missed.
    if (!p.IsRunning() && p.BytesAvailable() == 0) break;
    p.WaitForActivity(10);
  }
  while (Int64 n = p.ReadOutput(buf, sizeof buf)) {
    pending.append(buf, static_cast<size_t>(n));
    take();
  }
}

// Waits for the program to end. Neither a failed start nor the exit status reaches the caller.
void Execute(const UnicodeString& commandLine) {
  std::vector<UnicodeString> discard;
  ExecCmdLine(commandLine, &discard);
}

void ExecCmdLine_Forget(const UnicodeString& commandLine) {
  const std::vector<UnicodeString> words = SplitCommandLine(commandLine);
  if (words.empty()) return;
  TProcess p;
  p.Executable = StringToUTF8(words[0]);
  p.Arguments = ToUTF8(std::vector<UnicodeString>(words.begin() + 1, words.end()));
  StartAndForget(p);
}

void TFileLauncher::Open(const UnicodeString& path) {
  TProcess p;
  p.Executable = "xdg-open";
  // The path is one argument and is not split into words, so spaces in it need no quoting.
  p.Arguments = {StringToUTF8(path)};
  StartAndForget(p);
}

// ---- permissions --------------------------------------------------------------------------------

namespace {

// Applies set to path and, for a folder, to everything below it. Links are neither changed nor followed;
// a folder is changed before it is read, so a folder that was unreadable can be walked after its change.
void ChangeTree(const std::string& path,
                const std::function<LongWord(const fsys::TFileStatus&)>& permissions) {
  fsys::TFileStatus st;
  // A path that cannot be examined is skipped without an error, so one missing entry does not stop
  // the rest of the tree.
  if (!fsys::LinkStat(path, st) || st.IsLink()) return;
  fsys::ChangePathPermissions(path, permissions(st));
  if (!st.IsDirectory()) return;
  fsys::TDirectoryReader folder(path);
  fsys::TDirectoryEntry entry;
  std::vector<std::string> names;
  while (folder.IsOpen() && folder.Next(entry))
    if (std::strcmp(entry.Name, ".") != 0 && std::strcmp(entry.Name, "..") != 0)
      names.emplace_back(entry.Name);
  // All names are collected before the descent, so the listing is complete before anything below
  // the folder is changed.
  for (const std::string& name : names) ChangeTree(path + "/" + name, permissions);
}

}  // namespace

void MakeFileWritable(const UnicodeString& path) {
  ChangeTree(StringToUTF8(path), [](const fsys::TFileStatus& st) {
    // Bits are only added: a file with 0644 becomes 0666, one with 0755 becomes 0777, and set-id
    // or sticky bits stay.
    return (st.Permissions & 07777) | (st.IsDirectory() ? 0777u : 0666u);
  });
}

void MakeFileExecutable(const UnicodeString& path) {
  // The bits are replaced, not added to: 0600 and 0777 both become 0755, for files and folders
  // alike, and set-id or sticky bits are dropped.
  ChangeTree(StringToUTF8(path), [](const fsys::TFileStatus&) { return LongWord{0755}; });
}

void MakeAllFilesWritable(const UnicodeString& folder) {
  MakeFileWritable(folder);
}

}  // namespace zp
