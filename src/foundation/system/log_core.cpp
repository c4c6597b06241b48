// Dispatch of log lines to the installed sink and to listeners. The log-file unit installs the sink
// that writes dated files and the in-memory ring; before it starts, lines go to standard error when
// ZELTO_LOG_STDERR is set.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "foundation/objects/object.h"
#include "foundation/strings/utf.h"
#include "foundation/system/log.h"

namespace zp {

namespace {
std::mutex gListenerLock;
std::map<Int64, TLogListener>& Listeners() {
  static std::map<Int64, TLogListener> m;
  return m;
}
Int64 gNextListener = 1;
std::atomic<TLogSink> gSink{nullptr};

void DefaultSink(UnicodeStringView text, UnicodeStringView) {
  static const bool toStderr = std::getenv("ZELTO_LOG_STDERR") != nullptr;
  if (toStderr) std::fprintf(stderr, "%s\n", StringToUTF8(text).c_str());
}
}  // namespace

void SetLogSink(TLogSink sink) { gSink = sink; }

Int64 AddLogListener(TLogListener listener) {
  std::lock_guard g(gListenerLock);
  Listeners()[gNextListener] = std::move(listener);
  return gNextListener++;
}

void RemoveLogListener(Int64 id) {
  std::lock_guard g(gListenerLock);
  Listeners().erase(id);
}

void Log(UnicodeStringView text, UnicodeStringView filter) {
  try {
    TLogSink sink = gSink.load();
    (sink ? sink : DefaultSink)(text, filter);
    std::lock_guard g(gListenerLock);
    for (auto& [id, l] : Listeners()) l(text);
  } catch (...) {
    // The log never raises to its caller.
  }
}

UnicodeString LogSenderPrefix(const TObject* sender) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "@%016llX: ",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(sender)));
  UnicodeString name = sender ? sender->ClassName() : UnicodeString(u"nil");
  return name + UTF8ToString(buf);
}

void Log(const TObject* sender, UnicodeStringView text, UnicodeStringView filter) {
  try {
    UnicodeString line = LogSenderPrefix(sender);
    line.reserve(line.size() + text.size());
    for (char16_t c : text) line.push_back(c == u'\n' ? u' ' : c);
    Log(line, filter);
  } catch (...) {
  }
}

}  // namespace zp
