/*
 * Builds commands around closures and runs iterator commands over an index range. The factories
 * wrap each closure in one that returns true, because the function command is a
 * TAnonymousCommand<bool>, and hand it to Setup, which stores it and may start the command. The
 * inline wrappers further down choose a factory and decide when Start is called. Once started, the
 * command runs apart from its creator, so its fields have to be set before Start. The logging
 * helpers at the top serve the finish step of the class template.
 */
#include "foundation/commands/anon_command.h"

#include <exception>

#include "foundation/commands/command_threads.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"

namespace zp {

// Only the system's own Exception carries a class name; another standard exception, such as
// std::bad_alloc, is reported as plain "Exception".
UnicodeString AnonExceptionClass(const std::exception& e) {
  if (auto* z = dynamic_cast<const Exception*>(&e)) return z->ClassName();
  return u"Exception";
}

UnicodeString AnonExceptionMessage(const std::exception& e) {
  return ExceptionMessage(e);
}

// The stage is the last step DoGUIFinish reached. "before-direct" means the finish closure itself
// threw; "before-sync" means the hand-over threw, since SyncFinished catches and logs a standard
// exception from the closure.
void LogAnonFinishFailure(const UnicodeString& stage, const std::exception& e) {
  Log(u"Exception during synchronized anon finish at stage [" + stage + u"]: " + AnonExceptionClass(e) +
      u": " + AnonExceptionMessage(e));
}

// Reads the name and class from c, so the command must still be alive when this is called.
void LogSyncFinishedFailure(TCommand* c, const std::exception& e) {
  Log(u"SyncFinished GUI-thread callback raised " + AnonExceptionClass(e) + u": " + AnonExceptionMessage(e) +
      u" [cmd Name=" + c->GetName() + u" Class=" + c->ClassName() + u"]");
}

// ---------------------------------------------------------------------------------------------------

TAnonymousFunctionCommand* TAnonymousFunctionCommand::CreateInline(TProc proc, bool suspended,
                                                                   bool fireForget) {
  auto* c = New<TAnonymousFunctionCommand>();
  c->Setup(
      [proc] {
        if (proc) proc();
        return true;
      },
      nullptr, nullptr, suspended, fireForget);
  return c;
}

TAnonymousFunctionCommand* TAnonymousFunctionCommand::CreateInline(TCommandClosure proc, bool suspended,
                                                                   bool fireForget) {
  auto* c = New<TAnonymousFunctionCommand>();
  // The closure gets the command itself, so it can reach it while running. The captured pointer is
  // not owning; it stays valid because the closure is stored inside that same command.
  c->Setup(
      [proc, c] {
        if (proc) proc(c);
        return true;
      },
      nullptr, nullptr, suspended, fireForget);
  return c;
}

TAnonymousFunctionCommand* TAnonymousFunctionCommand::CreateInlineWithGUI(TCommandClosure work, TProc gui,
                                                                          bool suspended, bool) {
  auto* c = New<TAnonymousFunctionCommand>();
  // The finish runs even when work threw: DoExecute stores the error, calls the empty error
  // closure and goes on to the finish. The gui closure is not passed the result, so it cannot tell
  // failure from success by its arguments.
  c->Setup(
      [work, c] {
        if (work) work(c);
        return true;
      },
      [gui](bool) {
        if (gui) gui();
      },
      [](const std::exception&) {}, true, false);
  c->FinishOnGUI = true;
  if (!suspended) c->Start();
  return c;
}

TAnonymousFunctionCommand* TAnonymousFunctionCommand::CreateInlineWithGUIEx(
    TProc work, TProc gui, std::function<void(const UnicodeString&)> error, bool, bool) {
  auto* c = New<TAnonymousFunctionCommand>();
  TAnonymousCommand<bool>::TFinish finish;
  // With no gui closure the finish stays empty, and DoGUIFinish returns at once without a
  // hand-over to the GUI thread.
  if (gui) finish = [gui](bool) { gui(); };
  TAnonErrorProc err;
  // The error closure gets only the message text and runs where the work's exception was caught,
  // on the command's own thread, before gui is handed over.
  if (error) err = [error](const std::exception& e) { error(AnonExceptionMessage(e)); };
  c->Setup(
      [work] {
        if (work) work();
        return true;
      },
      std::move(finish), std::move(err), true, false);
  c->FinishOnGUI = true;
  c->Start();
  return c;
}

TAnonymousFunctionCommand* TAnonymousFunctionCommand::CreateAndTrackX(TSharedList<TCommand*>* list,
                                                                      TProc work, TProc finish,
                                                                      TAnonErrorProc error, bool suspended) {
  auto* c = New<TAnonymousFunctionCommand>();
  TAnonymousCommand<bool>::TFinish f;
  if (finish) f = [finish](bool) { finish(); };
  c->Setup(
      [work] {
        if (work) work();
        return true;
      },
      std::move(f), std::move(error), suspended, false);
  // Unless suspended, the command may be running or even done before it is in the list. It is not
  // fire-and-forget, so the pointer added stays valid until somebody frees it.
  list->Add(c);
  return c;
}

// ---------------------------------------------------------------------------------------------------

void TAnonymousIteratorCommand::DoExecute() {
  // A count of 0 means one index, so a command with Count left at its default still runs once; a
  // negative count runs none.
  const Int64 count = Count == 0 ? 1 : Count;
  // Setup comes before the try: if it throws, Teardown is not called. Both get Data by reference,
  // so Setup can put a value there for the index calls and Teardown can clear it.
  if (Setup) Setup(Data);
  auto stopped = [this] { return ApplicationShutdown && !Options.Has(fxDontBreakOnShutdown); };
  try {
    SetStepCount(std::max<Int64>(1, count));
    bool stop = false;
    // Steps count from 0 while the closure gets the real index: StartIndex 10 and Count 3 give
    // steps 0, 1, 2 and indices 10, 11, 12. Shutdown is checked before each index, so a call
    // already begun is completed. If both closures are set, this whole range runs before the
    // second loop begins.
    if (IndexProc) {
      for (Int64 i = 0; i < count; ++i) {
        if (stopped()) {
          stop = true;
          break;
        }
        SetStep(i);
        IndexProc(StartIndex + i);
      }
    }
    if (IndexDataProc && !stop) {
      for (Int64 i = 0; i < count; ++i) {
        if (stopped()) break;
        SetStep(i);
        IndexDataProc(StartIndex + i, Data);
      }
    }
  } catch (...) {
    // Teardown also runs when an index call throws, before the exception goes on to the caller.
    if (Teardown) Teardown(Data);
    throw;
  }
  if (Teardown) Teardown(Data);
}

// ---------------------------------------------------------------------------------------------------

TAnonymousFunctionCommand* InlineProc(TProc proc, bool start) {
  // Created suspended because Setup sets FinishOnGUI to true and would start the command itself;
  // this way the flag is cleared before the command can run.
  auto* c = TAnonymousFunctionCommand::CreateInline(std::move(proc), true, false);
  c->FinishOnGUI = false;
  if (start) c->Start();
  return c;
}

TAnonymousFunctionCommand* InlineProc(TCommandClosure proc, bool start) {
  auto* c = TAnonymousFunctionCommand::CreateInline(std::move(proc), true, false);
  c->FinishOnGUI = false;
  if (start) c->Start();
  return c;
}

void WaitForAndFreeAll(const std::vector<TAnonymousFunctionCommand*>& commands) {
  std::exception_ptr first;
  for (TAnonymousFunctionCommand* c : commands) {
    // A failure must not end the loop, or the later commands would be neither waited for nor
    // freed. Only the first is kept for the rethrow; later ones are dropped.
    try {
      c->WaitFor();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
    c->Free();
  }
  if (first) std::rethrow_exception(first);
}

TAnonymousFunctionCommand* InlineProcUnstarted(TProc proc) {
  return InlineProc(std::move(proc), false);
}

IPtr<IHolder<TAnonymousCommand<bool>>> InlineProcH(TProc proc, bool start) {
  return MakeHolder<TAnonymousCommand<bool>>(InlineProc(std::move(proc), start));
}

IPtr<IHolder<TAnonymousCommand<bool>>> InlineProcH(TCommandClosure proc, bool start) {
  return MakeHolder<TAnonymousCommand<bool>>(InlineProc(std::move(proc), start));
}

TAnonymousFunctionCommand* InlineProcWithGUI(TCommandClosure work, TProc gui) {
  return TAnonymousFunctionCommand::CreateInlineWithGUI(std::move(work), std::move(gui), false, false);
}

TAnonymousFunctionCommand* InlineProcWithGUIEx(TProc work, TProc gui,
                                               std::function<void(const UnicodeString&)> error) {
  return TAnonymousFunctionCommand::CreateInlineWithGUIEx(std::move(work), std::move(gui), std::move(error),
                                                          false, false);
}

TAnonymousFunctionCommand* InlineProcWithGUIExUnstarted(TProc work, TProc gui,
                                                        std::function<void(const UnicodeString&)> error) {
  return InlineProcWithGUIEx(std::move(work), std::move(gui), std::move(error));
}

// Runs proc directly on the calling thread, with no command, so an exception reaches the caller.
void Naked(const TProc& proc) {
  if (proc) proc();
}

void Reenter(TProc proc) {
  auto* c = InlineProc(std::move(proc), false);
  c->Start();
  c->EndCommand();
}

// Left unstarted so that the caller can still set Options, Data or the other closures before
// Start.
TAnonymousIteratorCommand* InlineIteratorProcNS(Int64 index, TAnonymousIteratorCommand::TIndexProc proc) {
  auto* c = New<TAnonymousIteratorCommand>();
  c->StartIndex = index;
  c->Count = 1;
  c->IndexProc = std::move(proc);
  return c;
}

TAnonymousIteratorCommand* InlineIteratorProc(Int64 index, TAnonymousIteratorCommand::TIndexProc proc) {
  auto* c = InlineIteratorProcNS(index, std::move(proc));
  c->Start();
  return c;
}

// One command walks the whole group in order, rather than one command per index. A count of 0
// still runs start once, as DoExecute takes 0 as 1.
TAnonymousIteratorCommand* InlineIteratorGroupProc(Int64 start, Int64 count,
                                                   TAnonymousIteratorCommand::TIndexProc proc) {
  auto* c = New<TAnonymousIteratorCommand>();
  c->StartIndex = start;
  c->Count = count;
  c->IndexProc = std::move(proc);
  c->Start();
  return c;
}

void RegisterUnit_AnonCommand() {
  Init().RegisterProcs(u"AnonCommand", nullptr, nullptr, u"ManagedThread,CommandProcessor");
}

}  // namespace zp
