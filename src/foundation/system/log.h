// The one logging function of the system. Safe from any thread; never raises to the caller.
#pragma once

#include <functional>

#include "foundation/objects/types.h"

namespace zp {

class TObject;

// Appends one line to the debug log. The filter word selects optional categories; empty = always.
void Log(UnicodeStringView text, UnicodeStringView filter = u"");
// The same, the text prefixed by the sender's class name, "@", its address in 16 hexadecimal digits
// and ": ". Line feeds in the text become spaces.
void Log(const TObject* sender, UnicodeStringView text, UnicodeStringView filter = u"");

// The sender prefix: class name + "@" + 16 upper-case hex digits + ": ".
UnicodeString LogSenderPrefix(const TObject* sender);

// Observers of logged lines (tests, the console). A listener receives the line's text as logged,
// sender prefix included, without the date. Listeners must not log.
using TLogListener = std::function<void(UnicodeStringView text)>;
Int64 AddLogListener(TLogListener listener);
void RemoveLogListener(Int64 id);

// Sink that writes the formatted line; replaced by the log-file unit when it starts.
using TLogSink = void (*)(UnicodeStringView text, UnicodeStringView filter);
void SetLogSink(TLogSink sink);

}  // namespace zp
