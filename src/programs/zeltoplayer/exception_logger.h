// The application-wide exception logger: every exception that reaches the form layer's handling on the
// GUI thread is logged with its class and message (and where it was raised, as far as a C++ exception
// tells). In smoke mode the failure is recorded, the FAIL line goes to standard error and the message loop
// ends; otherwise the standard exception box shows the message.
#pragma once
#include <exception>

#include "foundation/base/object.h"

namespace zp {

class TGlobalExceptionLogger {
 public:
  explicit TGlobalExceptionLogger(bool smokeMode) : FSmokeMode(smokeMode) {}
  void OnAppException(TObject* sender, const std::exception* e);
  bool SmokeFailed() const { return FSmokeFailed; }

 private:
  bool FSmokeMode;
  bool FSmokeFailed = false;
};

// The logged text: "LCL EXCEPTION <class>: <message>" (or "LCL EXCEPTION (nil)"), with
// " [Sender=<class>]" when there is a sender.
UnicodeString AppExceptionText(TObject* sender, const std::exception* e);

}  // namespace zp
