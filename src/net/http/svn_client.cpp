// The Subversion client wrapper.
#include "net/http/svn_client.h"

#include <mutex>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/files/folder_operations.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/process.h"
#include "foundation/process/tool_finder.h"

namespace zp {

std::atomic<bool> DisableSVN{false};
const UnicodeString RelativeSVNPath = u"svnbin";

namespace {

std::mutex GSVNLock;
UnicodeString GSVNLocation;

TSVNArgs Join(TSVNArgs a, const TSVNArgs& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

UnicodeString WithoutQuotes(const UnicodeString& s) {
  UnicodeString r;
  for (char16_t c : s)
    if (c != u'"') r.push_back(c);
  return r;
}

}  // namespace

void Tcmd_RunSVN::DoExecute() {
  TProcess process;
  process.Executable = StringToUTF8(App);
  for (const auto& a : Arguments) process.Arguments.push_back(StringToUTF8(a));
  process.WorkingDir = StringToUTF8(WorkingDir);
  process.UsePipes = true;
  process.Start();
  ProcessID = static_cast<LongInt>(process.GetProcessID());
  TUTF8ChunkDecoder decoder;
  char buffer[8192];
  for (;;) {
    const Int64 n = process.ReadOutput(buffer, sizeof buffer);
    if (n > 0) {
      Output += decoder.Decode(buffer, static_cast<size_t>(n));
      continue;
    }
    if (!process.IsRunning()) {
      // Drain what the child wrote just before it ended.
      Int64 m;
      while ((m = process.ReadOutput(buffer, sizeof buffer)) > 0)
        Output += decoder.Decode(buffer, static_cast<size_t>(m));
      break;
    }
    process.WaitForActivity(100);
  }
  Output += decoder.Finish();
  const int status = process.WaitForExit();
  ProcessID = 0;
  if (status != 0) throw Exception(App + u" exited with status " + IntToStr(status) + u": " + Output);
}

UnicodeString FindSVN() {
  std::lock_guard<std::mutex> g(GSVNLock);
  if (GSVNLocation.empty()) GSVNLocation = FindTool(u"svn.exe", true);
  return GSVNLocation;
}

Tcmd_RunExe* BeginSVNCommand(TCommandProcessor* processor, const TSVNArgs& command, const TSVNArgs& params,
                             bool start) {
  if (DisableSVN) return nullptr;
  auto* c = New<Tcmd_RunSVN>();
  c->App = FindSVN();
  c->Arguments = Join(command, params);
  // A readable form of the call for logs and lists; the run uses Arguments.
  for (const auto& a : c->Arguments) c->Params += (c->Params.empty() ? u"" : u" ") + a;
  c->WorkingDir = DLLPath();
  c->SetMemoryExpense(1.0f);
  if (start) c->Start(processor);
  return c;
}

bool EndSVNCommand(Tcmd_RunExe*& command) {
  if (!command || DisableSVN) return true;
  Tcmd_RunExe* c = command;
  command = nullptr;
  struct TFree {
    Tcmd_RunExe* c;
    ~TFree() { c->Free(); }
  } freeLater{c};
  try {
    c->WaitFor();
  } catch (...) {
    Log(c->Output);
    throw;
  }
  Log(c->Output);
  return true;
}

bool TryEndSVNCommand(Tcmd_RunExe*& command) {
  if (!command || DisableSVN) return true;
  if (!command->IsComplete()) return false;
  return EndSVNCommand(command);
}

void SVNCommand(const TSVNArgs& command, const TSVNArgs& params) {
  if (DisableSVN) return;
  Tcmd_RunExe* c = BeginSVNCommand(nullptr, command, params, true);
  EndSVNCommand(c);
}

void SVNAdd(const UnicodeString& path) {
  SVNCommand({u"add", UnSlash(path), u"--non-interactive"}, {});
}

Tcmd_RunExe* BeginSVNAdd(TCommandProcessor* processor, const UnicodeString& path, bool start) {
  return BeginSVNCommand(processor, {u"add"}, {path, u"--non-interactive"}, start);
}

Tcmd_RunExe* BeginSVNDelete(TCommandProcessor* processor, const UnicodeString& path, bool start) {
  return BeginSVNCommand(processor, {u"delete"}, {path, u"--non-interactive"}, start);
}

Tcmd_RunExe* BeginSVNCommit(TCommandProcessor* processor, const UnicodeString& path,
                            const UnicodeString& message, const TSVNArgs& extra, bool start) {
  return BeginSVNCommand(processor, {u"commit"},
                         Join({UnSlash(path), u"-m", WithoutQuotes(message), u"--non-interactive"}, extra),
                         start);
}

void SVNCommit(const UnicodeString& path, const UnicodeString& message, const TSVNArgs& extra) {
  SVNCommand({u"commit", UnSlash(path)}, Join({u"-m", WithoutQuotes(message), u"--non-interactive"}, extra));
}

void SVNDelete(const UnicodeString& path) {
  const UnicodeString p = UnSlash(path);
  SVNCommand({u"delete"}, {p, u"--non-interactive", u"--force"});
  if (DirectoryExists(p))
    DeleteFileSpec(p, u"*.*", false);
  else if (FileExistsEx(p))
    DeleteFileSpec(ExtractFilePath(p), ExtractFileName(p), false);
}

void SVNUpdate(const UnicodeString& path, const TSVNArgs& params) {
  SVNCommand({u"update", UnSlash(path), u"--non-interactive"}, params);
}

void ForceSVNDirectory(const UnicodeString& path) {
  const UnicodeString p = UnSlash(path);
  if (!DirectoryExists(p)) ForceDirectories(p);
  if (DirectoryExists(Slash(p) + u".svn")) return;
  // Working copies keep ".svn" only at their root, so a versioned sub-folder also lacks it: --force
  // makes adding an already versioned folder a no-op instead of a failure.
  SVNCommand({u"add", p}, {u"--depth", u"empty", u"--force"});
}

void SVNSetIgnores(const UnicodeString& path, const UnicodeString& ignoreFile) {
  SVNCommand({u"propset", u"svn:ignore", UnSlash(path)}, {u"-R", u"--file", ignoreFile});
}

bool IsAppOnUNCPath() {
  const UnicodeString folder = DLLPath();
  if (folder.size() < 2) throw Exception(u"Bad Path! " + folder);
  return folder[0] == u'\\' && folder[1] == u'\\';
}

}  // namespace zp
