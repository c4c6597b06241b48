// The global processors BGCmd and ForXCmd, the "CommandProcessor" unit and the shared object with a
// processor of its own.
#include <mutex>

#include "foundation/commands/command_processor.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/base/exceptions.h"

namespace zp {

namespace {

std::mutex gGlobalsLock;
TCommandProcessor* gBGCommands = nullptr;
TCommandProcessor* gForXCommands = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------------

void TSharedObjectWithCommandProcessor::Init() {
  inherited::Init();
  FProcessor = New<TCommandProcessor>(nullptr, ClassName());
}

TSharedObjectWithCommandProcessor::~TSharedObjectWithCommandProcessor() {
  try {
    FreeObject(FProcessor);
  } catch (...) {
  }
}

TCommandProcessor* TSharedObjectWithCommandProcessor::GetCommandProcessor() {
  TObjectLockGuard g(this);
  return FProcessor;
}

// ---- globals and the unit -------------------------------------------------------------------------

TCommandProcessor* BGCmd() {
  std::lock_guard g(gGlobalsLock);
  if (!gBGCommands) gBGCommands = New<TCommandProcessor>(nullptr, u"Background Commands");
  return gBGCommands;
}

TCommandProcessor* ForXCmd() {
  std::lock_guard g(gGlobalsLock);
  if (!gForXCommands) gForXCommands = New<TCommandProcessor>(nullptr, u"ForX Commands");
  return gForXCommands;
}

namespace {

void FinalizeGlobal(TCommandProcessor*& slot, const char16_t* label) {
  TCommandProcessor* p;
  {
    std::lock_guard g(gGlobalsLock);
    p = slot;
  }
  if (!p) return;
  Log(UnicodeString(u"*** ") + label + u" has " + IntToStr(p->GetCommandCount()) +
      u" commands before WaitForAll ***");
  // Stored command errors are logged here: finalisation never raises.
  for (int tries = 0; tries < 1000; ++tries) {
    try {
      p->WaitForAll(nullptr);
      break;
    } catch (const std::exception& e) {
      Log(UnicodeString(u"*** ") + label + u": " + ExceptionMessage(e) + u" ***");
    }
  }
  Log(UnicodeString(u"*** ") + label + u" has " + IntToStr(p->GetCommandCount()) +
      u" commands after WaitForAll ***");
  try {
    p->Free();
  } catch (const std::exception& e) {
    Log(UnicodeString(u"*** ") + label + u" free: " + ExceptionMessage(e) + u" ***");
  }
  std::lock_guard g(gGlobalsLock);
  slot = nullptr;
}

}  // namespace

void CommandProcessor_Finalize() {
  Log(u"*** FINALIZE commandprocessor START ***");
  FinalizeGlobal(gBGCommands, u"GBGCommands");
  FinalizeGlobal(gForXCommands, u"GForXCommands");
  Log(u"*** FINALIZE commandprocessor END ***");
}

void RegisterUnit_CommandProcessor() {
  Init().RegisterProcs(u"CommandProcessor", nullptr, &CommandProcessor_Finalize, u"ManagedThread");
}

}  // namespace zp
