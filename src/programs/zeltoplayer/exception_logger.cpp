/*
 * Turns an exception into one log line, then either records a failure and ends the message loop
 * (smoke mode) or shows the message to the user.
 */
#include "programs/zeltoplayer/exception_logger.h"

#include <cstdio>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "gui/lcl/application.h"
#include "gui/lcl/dialogs.h"

namespace zp {

UnicodeString AppExceptionText(TObject* sender, const std::exception* e) {
  UnicodeString text;
  if (!e) {
    text = u"LCL EXCEPTION (nil)";
  } else {
    // The cast is null for exceptions outside the Exception hierarchy; a std::runtime_error is
    // therefore logged under the class "std::exception".
    const auto* x = dynamic_cast<const Exception*>(e);
    text = u"LCL EXCEPTION " + (x ? x->ClassName() : UnicodeString(u"std::exception")) + u": " +
           ExceptionMessage(*e);
  }
  if (sender) text += u" [Sender=" + sender->ClassName() + u"]";
  return text;
}

void TGlobalExceptionLogger::OnAppException(TObject* sender, const std::exception* e) {
  const UnicodeString text = AppExceptionText(sender, e);
  Log(text);
  // A C++ exception carries no code address or frames: the line says so rather than inventing one.
  Log(u"  at (no code address for a C++ exception)");
  if (FSmokeMode) {
    FSmokeFailed = true;
    SetProcessExitCode(1);
    std::fprintf(stderr, "FAIL: %s\n  (no backtrace: C++ exceptions carry none)\n",
                 StringToUTF8(text).c_str());
    std::fflush(stderr);
    lcl::Application().Terminate();
    // Leaves before the message box, which would hold a smoke run until someone closed it.
    return;
  }
  // A null exception has been logged above but has no message to show.
  if (e) lcl::ShowMessage(ExceptionMessage(*e));
}

}  // namespace zp
