/*
 * Turns the stored settings into a running display program and ends that program again. A launch
 * checks the path, searches the system's processes for a copy already running, builds the
 * arguments and starts the executable; a stop signals what the same search finds, polls until it
 * is gone and kills the rest. Processes are recognised by the path or name of their executable,
 * not by a remembered pid, so a copy this player did not start is found too. The remembered pids
 * serve only for reaping, which each search does first.
 */
#include "video/visualizer_control.h"

#include <mutex>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/process.h"
#include "foundation/platform/process_list.h"
#include "foundation/platform/system_info.h"

namespace zp {

namespace {

// Guards MonitorsHook, and is held only while the hook is copied or replaced, not while it runs.
std::mutex MonitorsLock;
std::function<std::vector<UnicodeString>()> MonitorsHook;

// The children this player started: reaped once they end, so an ended program is never left a zombie.
std::mutex ChildrenLock;
std::vector<Int64> Children;

void ReapChildren() {
  std::lock_guard<std::mutex> g(ChildrenLock);
  std::erase_if(Children, [](Int64 pid) { return ReapIfEnded(static_cast<pid_t>(pid)); });
}

UnicodeString WithoutTrailingSlash(const UnicodeString& path) {
  // "/v/Halo.zvis//" becomes "/v/Halo.zvis". The size test keeps a lone "/" and spares an empty
  // path the call of back().
  UnicodeString p = path;
  while (p.size() > 1 && p.back() == u'/') p.pop_back();
  return p;
}

// The last path element without its extension.
UnicodeString BareName(const UnicodeString& path) {
  UnicodeString name = ExtractFileName(WithoutTrailingSlash(path));
  const size_t dot = name.rfind(u'.');
  // Only the last dot counts, and a leading one does not: "Halo.v2.zvis" gives "Halo.v2", while
  // ".zvis" stays whole.
  if (dot != UnicodeString::npos && dot > 0) name.resize(dot);
  return name;
}

UnicodeString Extension(const UnicodeString& path) {
  const UnicodeString name = ExtractFileName(WithoutTrailingSlash(path));
  const size_t dot = name.rfind(u'.');
  return dot == UnicodeString::npos || dot == 0 ? UnicodeString() : name.substr(dot);
}

bool StartsWithText(const UnicodeString& s, const UnicodeString& prefix) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

// Serves the log line alone. The program gets its arguments as a vector, so the quotes put round
// an empty argument or one with a space never reach it.
UnicodeString Joined(const std::vector<UnicodeString>& args) {
  UnicodeString out;
  for (const UnicodeString& a : args) {
    if (!out.empty()) out += u' ';
    out += a.find(u' ') != UnicodeString::npos || a.empty() ? u"\"" + a + u"\"" : a;
  }
  return out;
}

}  // namespace

// The fallbacks repeat the member defaults of TVisualizerSettings, so the two have to change
// together.
TVisualizerSettings LoadVisualizerSettings() {
  TVisualizerSettings s;
  s.path = APGet(u"visualizer_path", u"");
  s.monitor = static_cast<LongInt>(APGet(u"visualizer_monitor", Int64{0}));
  s.gpu = static_cast<LongInt>(APGet(u"visualizer_gpu", Int64{-1}));
  s.args = APGet(u"visualizer_args", u"");
  s.autostart = APGet(u"visualizer_autostart", false);
  return s;
}

void SaveVisualizerSettings(const TVisualizerSettings& s) {
  APPut(u"visualizer_path", s.path);
  APPut(u"visualizer_monitor", IntToStr(s.monitor));
  APPut(u"visualizer_gpu", IntToStr(s.gpu));
  APPut(u"visualizer_args", s.args);
  APPut(u"visualizer_autostart", s.autostart ? u"True" : u"False");
}

UnicodeString BuiltinVisualizerPath() {
  // The name is appended directly, so DLLPath() has to end with a separator.
  return DLLPath() + u"ZeltoVis";
}

UnicodeString EffectiveVisualizerPath(const UnicodeString& path) {
  return path.empty() ? BuiltinVisualizerPath() : path;
}

UnicodeString VisualizerRoot(const UnicodeString& path) {
  return WithoutTrailingSlash(path) + u"/";
}

UnicodeString VisualizerExecutable(const UnicodeString& path) {
  const UnicodeString app = EffectiveVisualizerPath(path);
  if (SameText(Extension(app), u".zvis")) return VisualizerRoot(app) + BareName(app);
  return app;
}

bool IsVisualizerExe(const UnicodeString& exe, const UnicodeString& app) {
  // The root ends in "/", so a file in "/v/Halo.zvis2/" does not count as lying inside
  // "/v/Halo.zvis".
  if (StartsWithText(exe, VisualizerRoot(app))) return true;
  const UnicodeString bundle = BareName(app);
  // With an empty name to compare, an executable whose name begins with "-" would match below.
  if (bundle.empty()) return false;
  const UnicodeString name = BareName(exe);
  // For a program "ZeltoVis", the names "ZeltoVis" and "ZeltoVis-gpu" match in whatever folder
  // they lie; "ZeltoVision" does not.
  return SameText(name, bundle) || StartsWithText(name, bundle + u"-");
}

UnicodeString VisualizerPathProblem(const UnicodeString& path) {
  if (path.empty()) {
    const UnicodeString builtin = BuiltinVisualizerPath();
    return FileExistsEx(builtin) ? UnicodeString() : u"Built-in visualizer not installed: " + builtin;
  }
  if (SameText(Extension(path), u".zvis"))
    return FileExistsEx(VisualizerExecutable(path)) ? UnicodeString() : u"Not found: " + path;
  // Reached by every chosen path without the .zvis extension, even one that names an existing
  // executable.
  return u"Choose the packaged visualizer (.zvis)";
}

// Splits at spaces outside double quotes and drops the quotes, which may also open inside a token:
// -t="a b" "" gives -t=a b and an empty argument. An unclosed quote runs to the end of the text.
std::vector<UnicodeString> SplitArgs(const UnicodeString& text) {
  std::vector<UnicodeString> out;
  UnicodeString token;
  // started tells an empty quoted argument, which is kept, from the gap between two spaces, which
  // yields nothing.
  bool inQuotes = false, started = false;
  for (char16_t c : text) {
    if (c == u'"') {
      inQuotes = !inQuotes;
      started = true;
    } else if (c == u' ' && !inQuotes) {
      if (started) out.push_back(token);
      token.clear();
      started = false;
    } else {
      token += c;
      started = true;
    }
  }
  if (started) out.push_back(token);
  return out;
}

std::vector<UnicodeString> VisualizerParams(const TVisualizerSettings& s) {
  std::vector<UnicodeString> out;
  if (s.monitor <= 0) {
    // Screens are numbered from 1, so their count is also the number of the last one: three
    // captions give -monitor=3. With no screen known the option is left out.
    const size_t screens = VisualizerMonitors().size();
    if (screens >= 1) out.push_back(u"-monitor=" + IntToStr(static_cast<Int64>(screens)));
  } else {
    out.push_back(u"-monitor=" + IntToStr(s.monitor));
  }
  for (UnicodeString& a : SplitArgs(s.args)) out.push_back(std::move(a));
  return out;
}

std::vector<UnicodeString> VisualizerMonitors() {
  std::function<std::vector<UnicodeString>()> hook;
  {
    std::lock_guard<std::mutex> g(MonitorsLock);
    // Copied so that the hook runs unlocked; a hook that called SetVisualizerMonitorsHook would
    // otherwise wait for its own lock.
    hook = MonitorsHook;
  }
  return hook ? hook() : std::vector<UnicodeString>{};
}

void SetVisualizerMonitorsHook(std::function<std::vector<UnicodeString>()> hook) {
  std::lock_guard<std::mutex> g(MonitorsLock);
  MonitorsHook = std::move(hook);
}

std::vector<UnicodeString> VisualizerGPUs() {
  return {};
}

std::vector<LongInt> VisualizerPIDs(const UnicodeString& path) {
  ReapChildren();
  const UnicodeString app = EffectiveVisualizerPath(path);
  const Int64 self = GetCurrentProcessID();
  std::vector<LongInt> out;
  for (Int64 pid : ListProcessIDs(8192)) {
    if (pid <= 0 || pid == self) continue;
    std::string exe;
    // A process can end between the listing and this query; one without a readable executable is
    // passed over.
    if (!ProcessExecutablePath(pid, exe)) continue;
    if (IsVisualizerExe(UTF8ToString(exe), app)) out.push_back(static_cast<LongInt>(pid));
  }
  return out;
}

void VisualizerLaunch(const TVisualizerSettings& settings) {
  // Checked before the search, so a bad path raises even while a program runs.
  const UnicodeString problem = VisualizerPathProblem(settings.path);
  if (!problem.empty()) throw EVisualizerError(problem);
  // A running copy is left as it is, and changed settings do not reach it.
  if (!VisualizerPIDs(settings.path).empty()) return;
  const UnicodeString app = EffectiveVisualizerPath(settings.path);
  const UnicodeString exe = VisualizerExecutable(settings.path);
  const std::vector<UnicodeString> params = VisualizerParams(settings);
  Log(u"Visualizer: starting " + WithoutTrailingSlash(app) + u" " + Joined(params));
  TProcess p;
  p.Executable = StringToUTF8(exe);
  for (const UnicodeString& a : params) p.Arguments.push_back(StringToUTF8(a));
  try {
    p.Start();
  } catch (const std::exception& e) {
    throw EVisualizerError(u"Could not start " + app + u" (" + UTF8ToString(e.what()) + u")");
  }
  const pid_t pid = p.Detach();
  std::lock_guard<std::mutex> g(ChildrenLock);
  // The pid is kept for ReapChildren, which drops it once the child has ended.
  Children.push_back(pid);
}

void VisualizerStop(const UnicodeString& path, Int64 waitMs) {
  std::vector<LongInt> pids = VisualizerPIDs(path);
  if (pids.empty()) {
    Log(u"Visualizer: not running, nothing to stop (" + path + u")");
    return;
  }
  Log(u"Visualizer: stopping " + path);
  // A program started in its own group is signalled with its group, so its helpers end with it.
  auto signal = [](LongInt pid, int sig) {
    if (IsProcessGroupLeader(pid))
      SignalProcessGroup(static_cast<pid_t>(pid), sig);
    else
      SignalProcess(static_cast<pid_t>(pid), sig);
  };
  for (LongInt pid : pids) signal(pid, SignalTerminate);
  const Int64 sent = GetTicker();
  while (!VisualizerPIDs(path).empty() && GetTicker() - sent < waitMs) Sleep(200);
  // Searched again instead of reusing pids, so processes that have ended are not signalled and
  // ones that appeared during the wait are.
  for (LongInt pid : VisualizerPIDs(path)) {
    Log(u"Visualizer: pid " + IntToStr(pid) + u" did not quit; ending it");
    signal(pid, SignalKill);
  }
  ReapChildren();
}

}  // namespace zp
