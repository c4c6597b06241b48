// Dispatch of log lines to the installed sink and to listeners. The log-file unit installs the sink
// that writes dated files and the in-memory ring; before it starts, lines go to standard error when
// ZELTO_LOG_STDERR is set.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "foundation/base/object.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"

namespace zp {

namespace {
std::mutex gListenerLock;
std::map<Int64, TLogListener>& Listeners() {
  static std::map<Int64, TLogListener> m;
  return m;
}
Int64 gNextListener = 1;
// Whether any listener is registered: lines skip the listeners' lock while there are none.
std::atomic<bool> gHaveListeners{false};
std::atomic<TLogSink> gSink{nullptr};
std::atomic<TLogTargetSink> gTargetSink{nullptr};
std::atomic<bool> gShutDown{false};
std::atomic<bool> gDebugLevel{false};
std::atomic<int> gExitCode{0};
thread_local TLogProc tLogReroute;

void DefaultSink(UnicodeStringView text, UnicodeStringView) {
  static const bool toStderr = std::getenv("ZELTO_LOG_STDERR") != nullptr;
  if (toStderr) std::fprintf(stderr, "%s\n", StringToUTF8(text).c_str());
}

// The line body: sender prefix + text with every line feed turned into a space; then the sink and the
// listeners. A failing sink does not keep the line from the listeners.
void Dispatch(TLogTargets targets, UnicodeStringView prefix, UnicodeStringView text,
              UnicodeStringView filter) {
  if (gShutDown.load(std::memory_order_relaxed)) return;
  try {
    // The text itself when it needs no prefix and holds no line feed (the common line): no copy.
    UnicodeString built;
    UnicodeStringView line = text;
    if (!prefix.empty() || text.find(u'\n') != UnicodeStringView::npos) {
      built.reserve(prefix.size() + text.size());
      built.append(prefix);
      for (char16_t c : text) built.push_back(c == u'\n' ? u' ' : c);
      line = built;
    }
    try {
      if (TLogTargetSink ts = gTargetSink.load())
        ts(targets, line, filter);
      else if (TLogSink sink = gSink.load())
        sink(line, filter);
      else
        DefaultSink(line, filter);
    } catch (...) {
    }
    if (!gHaveListeners.load(std::memory_order_acquire)) return;
    std::lock_guard g(gListenerLock);
    for (auto& [id, l] : Listeners()) l(line);
  } catch (...) {
    // The log never raises to its caller.
  }
}
}  // namespace

void SetLogSink(TLogSink sink) {
  gSink = sink;
}
void SetLogTargetSink(TLogTargetSink sink) {
  gTargetSink = sink;
}
void SetLogDebug(bool on) {
  gDebugLevel.store(on, std::memory_order_relaxed);
}

bool LogDebugOn() {
  return gDebugLevel.load(std::memory_order_relaxed);
}

void SetLogShutDown(bool shutDown) {
  gShutDown = shutDown;
}
bool IsLogShutDown() {
  return gShutDown;
}
void SetProcessExitCode(int code) {
  gExitCode = code;
}
int GetProcessExitCode() {
  return gExitCode;
}
void ConsoleLog(UnicodeStringView) {}

TLogProc SetThreadLogReroute(TLogProc proc) {
  TLogProc old = std::move(tLogReroute);
  tLogReroute = std::move(proc);
  return old;
}

Int64 AddLogListener(TLogListener listener) {
  std::lock_guard g(gListenerLock);
  Listeners()[gNextListener] = std::move(listener);
  gHaveListeners.store(true, std::memory_order_release);
  return gNextListener++;
}

void RemoveLogListener(Int64 id) {
  std::lock_guard g(gListenerLock);
  Listeners().erase(id);
  gHaveListeners.store(!Listeners().empty(), std::memory_order_release);
}

UnicodeString LogSenderPrefix(UnicodeStringView senderName, const void* senderAddress) {
  if (!senderAddress) return u"";
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  const auto address = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(senderAddress));
  UnicodeString r;
  r.reserve(senderName.size() + 19);
  r.append(senderName);
  r += u'@';
  for (int shift = 60; shift >= 0; shift -= 4) r += kHex[(address >> shift) & 15];
  r += u": ";
  return r;
}

UnicodeString LogSenderPrefix(const TObject* sender) {
  if (!sender) return u"";
  return LogSenderPrefix(sender->ClassName(), sender);
}

void Log(UnicodeStringView text, UnicodeStringView filter) {
  if (gShutDown.load(std::memory_order_relaxed)) return;
  Dispatch(TLogTargets::All(), u"", text, filter);
  try {
    if (tLogReroute) tLogReroute(text);
  } catch (...) {
  }
}

void Log(TLogTargets targets, const TObject* sender, UnicodeStringView text, UnicodeStringView filter) {
  try {
    Dispatch(targets, LogSenderPrefix(sender), text, filter);
  } catch (...) {
  }
}

void Log(const TObject* sender, UnicodeStringView text, UnicodeStringView filter) {
  Log(TLogTargets::All(), sender, text, filter);
}

void Log(TLogTargets targets, UnicodeStringView text, UnicodeStringView filter) {
  Dispatch(targets, u"", text, filter);
}

void Log(TLogTargets targets, UnicodeStringView senderName, const void* senderAddress, UnicodeStringView text,
         UnicodeStringView filter) {
  try {
    Dispatch(targets, LogSenderPrefix(senderName, senderAddress), text, filter);
  } catch (...) {
  }
}

void Log(UnicodeStringView senderName, const void* senderAddress, UnicodeStringView text,
         UnicodeStringView filter) {
  Log(TLogTargets::All(), senderName, senderAddress, text, filter);
}

void Log(const TLogProc& proc, UnicodeStringView text, UnicodeStringView filter) {
  Log(text, filter);
  try {
    if (proc) proc(text);
  } catch (...) {
  }
}

}  // namespace zp
