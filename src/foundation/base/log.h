// The one logging function of the system. Safe from any thread; never raises to the caller.
#pragma once

#include <functional>
#include <initializer_list>

#include "foundation/base/types.h"

namespace zp {

class TObject;

// Where a line goes. Only ltDisk and ltConsole change what the log does.
enum TLogTarget : Byte { ltDisk = 0, ltConsole = 1, ltThread = 2, ltEDI = 3 };
struct TLogTargets {
  Byte Bits = 15;  // all four
  constexpr TLogTargets() = default;
  constexpr TLogTargets(std::initializer_list<TLogTarget> targets) : Bits(0) {
    for (auto t : targets) Bits = static_cast<Byte>(Bits | (1u << t));
  }
  constexpr bool Has(TLogTarget t) const { return (Bits >> t) & 1u; }
  static constexpr TLogTargets All() { return TLogTargets(); }
};

using TLogProc = std::function<void(UnicodeStringView text)>;

// Appends one line to the log. The filter word is passed on and changes nothing that is written.
void Log(UnicodeStringView text, UnicodeStringView filter = u"");
// The same, the text prefixed by the sender's class name, "@", its address in 16 hexadecimal digits
// and ": ". Line feeds in the text become spaces.
void Log(const TObject* sender, UnicodeStringView text, UnicodeStringView filter = u"");
void Log(TLogTargets targets, const TObject* sender, UnicodeStringView text, UnicodeStringView filter = u"");
void Log(TLogTargets targets, UnicodeStringView text, UnicodeStringView filter = u"");
// A sender given by name and address (no prefix when the address is nullptr).
void Log(UnicodeStringView senderName, const void* senderAddress, UnicodeStringView text,
         UnicodeStringView filter = u"");
void Log(TLogTargets targets, UnicodeStringView senderName, const void* senderAddress, UnicodeStringView text,
         UnicodeStringView filter = u"");
// Log(text, filter), then proc(text) when proc is set.
void Log(const TLogProc& proc, UnicodeStringView text, UnicodeStringView filter = u"");

// The sender prefix: class name + "@" + 16 upper-case hex digits + ": ".
UnicodeString LogSenderPrefix(const TObject* sender);
UnicodeString LogSenderPrefix(UnicodeStringView senderName, const void* senderAddress);

// Observers of logged lines (tests, the console). A listener receives the line's text as logged,
// sender prefix included, without the date. Listeners must not log.
using TLogListener = std::function<void(UnicodeStringView text)>;
Int64 AddLogListener(TLogListener listener);
void RemoveLogListener(Int64 id);

// Sink that writes the formatted line; replaced by the log-file unit when it starts. A targets sink,
// when set, is used in place of the plain one.
using TLogSink = void (*)(UnicodeStringView text, UnicodeStringView filter);
void SetLogSink(TLogSink sink);
using TLogTargetSink = void (*)(TLogTargets targets, UnicodeStringView text, UnicodeStringView filter);
void SetLogTargetSink(TLogTargetSink sink);

// The debug level: lines a person chasing a fault wants and a venue's log does not (a deck's clock
// every second, each pass of a periodic check). Off unless set (the application setting "log_debug");
// such lines are written only while LogDebugOn().
void SetLogDebug(bool on);
bool LogDebugOn();

// While set, every Log form returns at once (after the log's shut-down).
void SetLogShutDown(bool shutDown);
bool IsLogShutDown();

// The calling thread's reroute closure: receives the raw text of Log(text, filter) calls, after the
// line has been logged normally. Returns the closure it replaces.
TLogProc SetThreadLogReroute(TLogProc proc);

// The exit status the process is about to end with (set by the halting routines and the program body);
// the log's last lines report it.
void SetProcessExitCode(int code);
int GetProcessExitCode();

// Console output of the log: does nothing.
void ConsoleLog(UnicodeStringView text);

}  // namespace zp
