/*
 * Logs exceptions handed to the application's exception hooks, through one hook that lives as long
 * as the unit runs.
 */
#include "player/tool_forms/lcl_error_log.h"

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/objects/orderly_init.h"
#include "gui/lcl/application.h"

namespace zp {

TLCLErrorLog* GLCLErrorLog = nullptr;

namespace {

Int64 gHookId = 0;

UnicodeString Hex12(UInt64 v) {
  // Keeps the low 48 bits, so the text fits 12 digits: 0xFFFF800012345678 gives 800012345678.
  return IntToHex(static_cast<Int64>(v & 0xFFFFFFFFFFFFull), 12);
}

}  // namespace

void InstallLCLErrorLog() {
  // A repeated install must not add a second hook, which would log each exception twice.
  if (GLCLErrorLog) return;
  GLCLErrorLog = zp::New<TLCLErrorLog>();
  gHookId = lcl::Application().AddExceptionHookFirst([](TObject* sender, const std::exception& e) {
    if (GLCLErrorLog) GLCLErrorLog->AppException(sender, e);
  });
}

void RemoveLCLErrorLog() {
  // An id of 0 means no hook. The hook goes before the instance it calls is freed.
  if (gHookId != 0) lcl::Application().RemoveExceptionHook(gHookId);
  gHookId = 0;
  FreeObject(GLCLErrorLog);
  GLCLErrorLog = nullptr;
}

UnicodeString LCLErrorLogLine(const std::exception& e, UInt64 address, const std::vector<UInt64>& frames) {
  UnicodeString line = u"[ERROR] unhandled " + ExceptionText(e) + u" at " + Hex12(address) + u" frames:";
  for (UInt64 f : frames) line += u" " + Hex12(f);
  return line;
}

void TLCLErrorLog::AppException(TObject*, const std::exception& e) {
  Log(LCLErrorLogLine(e, 0, {}));
}

void RegisterUnit_LCLErrorLog() {
  Init().RegisterProcs(u"LCLErrorLog", &InstallLCLErrorLog, &RemoveLCLErrorLog, u"");
}

}  // namespace zp
