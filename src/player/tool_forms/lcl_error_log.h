// The logger of exceptions that reach the form layer's exception handling on the GUI thread: one log
// line per exception, with its class, message, code address and call frames.
#pragma once
#include <exception>
#include <vector>

#include "foundation/base/object.h"

namespace zp {

class TLCLErrorLog : public TObject {
  ZP_CLASS(TLCLErrorLog, TObject)
 public:
  // The form layer's exception handler: writes the line below to the log.
  void AppException(TObject* sender, const std::exception& e);
};

// The single instance while the "LCLErrorLog" unit runs; nullptr otherwise.
extern TLCLErrorLog* GLCLErrorLog;

// "[ERROR] unhandled <class>: <message> at <address> frames:" followed by " <frame>" for each frame,
// addresses in 12 hexadecimal digits. C++ exceptions carry no code address or call frames, so the
// handler passes address 0 and no frames.
UnicodeString LCLErrorLogLine(const std::exception& e, UInt64 address, const std::vector<UInt64>& frames);

// Creates GLCLErrorLog and puts its handler before the application's other exception handlers;
// RemoveLCLErrorLog takes the handler out and frees the instance. The "LCLErrorLog" unit runs them at
// its start and finish.
void InstallLCLErrorLog();
void RemoveLCLErrorLog();
void RegisterUnit_LCLErrorLog();

}  // namespace zp
