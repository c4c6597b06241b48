/*
 * Frees objects and commands away from the caller by wrapping each in a command that runs on a
 * processor, by default the shared one that GCP() creates on first use. GarbageCollectEx and
 * SelfDestruct build the command, let Place sort the target into one of two fields and start it;
 * when it runs, Go does the freeing. BeginFree and EndFree are the pair for a caller that wants to
 * wait for the outcome. Finalisation logs what the shared processor still holds, cancels it, frees
 * the processor and clears the pointer.
 */
#include "foundation/commands/commands_system.h"

#include <cmath>
#include <mutex>

#include "foundation/commands/command_processor.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/base/exceptions.h"

namespace zp {

namespace {
std::mutex gCreate;  // "cpCreate"
std::atomic<TCommandProcessor*> gGCP{nullptr};

// Fills exactly one of the two fields, because a command has to be ended with EndCommand while
// other objects are simply freed. Callers rule out a null obj first.
void Place(Tcmd_Garbage* g, TObject* obj) {
  if (auto* c = dynamic_cast<TCommand*>(obj))
    g->CommandToFree = c;
  else
    g->ObjectToFree = obj;
}
}  // namespace

TCommandProcessor* GCP() {
  if (TCommandProcessor* p = gGCP.load()) return p;
  std::lock_guard g(gCreate);
  // Checked again under the lock: two threads may both have seen nullptr above, and only the first
  // may create the processor.
  if (!gGCP.load()) gGCP = New<TCommandProcessor>(nullptr, u"GarbageCollector");
  return gGCP.load();
}

TCommandProcessor* PeekGCP() {
  return gGCP.load();
}

void Tcmd_Garbage::Init() {
  inherited::Init();
  SetIcon(&CMD_ICON_GARBAGE);
  SetOwnedByProcessor(true);
  SetFireForget(true);
  // Runs even on a processor that was cancelled: what was handed over is always freed.
  SetCancellable(false);
}

void Tcmd_Garbage::DoExecute() {
  if (!FreeOnGUI) {
    Go();
    return;
  }
  if (!CanSynchronize) {
    // Past the message loop: a GUI object must not be freed off the GUI thread, so it is left.
    Log(u"garbage collect on the GUI thread abandoned because app is closing: " +
        (ObjectToFree    ? ObjectToFree->ClassName()
         : CommandToFree ? CommandToFree->ClassName()
                         : UnicodeString()));
    return;
  }
  Synchronize([this] { Go(); });
}

// Each field is cleared before its target is freed, so a failure halfway leaves no pointer to a
// target already being freed.
void Tcmd_Garbage::Go() {
  if (TCommand* c = CommandToFree) {
    c->DeadCheck();
    CommandToFree = nullptr;
    // Gives up the 0.1 CPU share from InitExpense, since EndCommand may spend its time waiting for
    // the other command.
    SetCPUExpense(0);
    // A failure stored by the command is raised by its wait; the command is freed all the same and
    // the failure is reported as this garbage command's.
    c->EndCommand();
  }
  if (TObject* o = ObjectToFree) {
    if (auto* b = dynamic_cast<TBetterObject*>(o)) b->DeadCheck();
    ObjectToFree = nullptr;
    o->Free();
  }
}

void Tcmd_SelfDestruct::Init() {
  inherited::Init();
  FCreationTick = GetTicker();
}

// The delay counts from Init, not from this call or from Start: created at tick 5000,
// SetTime(2000) makes the command due at tick 7000.
void Tcmd_SelfDestruct::SetTime(Int64 ms) {
  FDelay = ms;
  SetRunAtTick(FCreationTick + ms);
}

void Tcmd_Free::DoExecute() {
  TObject* o = ObjectToFree;
  ObjectToFree = nullptr;
  FreeObject(o);
}

TSleepCommand::~TSleepCommand() = default;

void TSleepCommand::DoExecute() {
  SetStatus(u"Sleeping...");
  const Int64 secs = SleepTime / 1000;
  SetStepCount(secs);
  for (Int64 i = 0; i <= secs; ++i) {
    SetStep(i);
    zp::Sleep(1000);
    SetStatus(u"Sleeping..." + IntToStr(i));
  }
}

void SelfDestruct(TObject* obj, Int64 ms, TCommandProcessor* processor) {
  if (!obj) return;
  auto* c = New<Tcmd_SelfDestruct>();
  // The due tick has to be set before Start hands the command to the processor, or it could run at
  // once.
  c->SetTime(ms);
  Place(c, obj);
  c->SetFireForget(true);
  c->Start(processor ? processor : GCP());
}

void GarbageCollectEx(TObject* obj, bool sync, TCommandProcessor* processor) {
  if (!obj) return;
  auto* c = New<Tcmd_Garbage>();
  Place(c, obj);
  c->FreeOnGUI = sync;
  c->Start(processor ? processor : GCP());
}

void GarbageCollect(TObject* obj, TCommandProcessor* processor) {
  GarbageCollectEx(obj, false, processor);
}

Tcmd_Free* BeginFree(TObject* obj, TCommandProcessor*) {
  auto* c = New<Tcmd_Free>();
  c->ObjectToFree = obj;
  c->Start();
  return c;
}

// Must be called once for each BeginFree: the command is freed on both paths, so cmd is invalid
// afterwards even when the stored failure is raised again.
void EndFree(Tcmd_Free* cmd) {
  try {
    cmd->WaitFor(-1);
  } catch (...) {
    cmd->Free();
    throw;
  }
  cmd->Free();
}

TSleepCommand* AddSleepCommand(TCommandProcessor* processor, LongWord ms) {
  auto* c = New<TSleepCommand>();
  c->SleepTime = ms;
  processor->AddCommand(c, false);
  return c;
}

LongInt FloatCompare(double a, double b) {
  const double d = b - a;
  if (std::fabs(d) < 0.0001) return 0;
  return d > 0 ? 1 : -1;
}

void commands_system_Finalize() {
  Log(u"*** FINALIZE commands_system START ***");
  TCommandProcessor* p = gGCP.load();
  if (p) {
    const NativeInt n = p->GetCommandCount();
    Log(u"*** GCP (Global Command Processor) has " + IntToStr(n) + u" commands before free ***");
    if (n > 0) {
      Log(u"*** WARNING: GCP still has " + IntToStr(n) + u" commands during finalization! ***");
      try {
        // Held for the whole listing, so that the index and the command pointers stay valid
        // between GetCommandCount and GetCommand.
        auto l = p->LockI();
        for (NativeInt i = 0; i < p->GetCommandCount(); ++i) {
          TCommand* c = p->GetCommand(i);
          UnicodeString name = c->GetName();
          if (name.empty()) name = u"<unnamed>";
          // The first match wins, so a command that is both complete and cancelled is logged as
          // Complete.
          const UnicodeString state = c->IsComplete()       ? u"Complete"
                                      : c->IsCancelled()    ? u"Cancelled"
                                      : c->IsExecutingNow() ? u"EXECUTING NOW"
                                                            : u"Pending";
          Log(u"***   GCP Command[" + IntToStr(i) + u"]: " + c->ClassName() + u" Name=\"" + name +
              u"\" Status=" + state + u" ***");
          const UnicodeString st = c->GetStatus();
          if (!st.empty()) Log(u"***     Status: " + st + u" ***");
        }
      } catch (const std::exception& e) {
        // Finalisation goes on: the failure is logged, not raised.
        Log(u"*** describing GCP commands failed: " + ExceptionMessage(e) + u" ***");
      }
      Log(u"*** Cancelling all GCP commands ***");
      try {
        p->CancelAll();
      } catch (const std::exception& e) {
        Log(u"*** " + ExceptionMessage(e) + u" ***");
      }
    }
    try {
      p->Free();
    } catch (const std::exception& e) {
      Log(u"*** freeing GCP failed: " + ExceptionMessage(e) + u" ***");
    }
    // Cleared only after Free, also when Free failed. Code that calls GCP() while the processor is
    // being freed therefore gets this one instead of creating a second.
    gGCP = nullptr;
    Log(u"*** GCP freed ***");
  } else {
    Log(u"*** GCP was nil during finalization ***");
  }
  Log(u"*** FINALIZE commands_system END ***");
}

void RegisterUnit_commands_system() {
  Init().RegisterProcs(u"commands_system", nullptr, &commands_system_Finalize, u"CommandProcessor");
}

}  // namespace zp
