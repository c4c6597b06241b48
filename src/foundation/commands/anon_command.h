// Closure commands: a work closure wrapped in a command and run on the background processor, with an
// optional finish closure (run on the GUI thread by default) and an error closure; the one-index
// iterator command of the parallel loops; and the wrapper routines used all over the system.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "foundation/commands/command_list.h"
#include "foundation/commands/command_threads.h"
#include "foundation/objects/holders.h"

namespace zp {

using TProc = std::function<void()>;
using TCommandClosure = std::function<void(TCommand*)>;
using TAnonErrorProc = std::function<void(const std::exception&)>;

// The options of the parallel loops; element n is bit n of a 16-bit set.
enum TForXoption : Byte {
  fxRaiseExceptions = 0,
  fxNoCPUExpense = 1,
  fxEndInclusive = 2,
  fxLimit1Thread = 3,
  fxLimit2Threads = 4,
  fxLimit4Threads = 5,
  fxLimit8Threads = 6,
  fxLimit12Threads = 7,
  fxLimit16Threads = 8,
  fxLimit24Threads = 9,
  fxLimit32Threads = 10,
  fxLimit64Threads = 11,
  fxLimit256Threads = 12,
  fxLimit1024Threads = 13,
  fxDontBreakOnShutdown = 14
};

struct TForXOptions {
  Word Bits = 0;
  constexpr TForXOptions() = default;
  constexpr TForXOptions(std::initializer_list<TForXoption> l) {
    for (auto o : l) Bits = static_cast<Word>(Bits | (1u << o));
  }
  constexpr bool Has(TForXoption o) const { return (Bits >> o) & 1u; }
  constexpr TForXOptions operator+(TForXoption o) const {
    TForXOptions r = *this;
    r.Bits = static_cast<Word>(r.Bits | (1u << o));
    return r;
  }
};

// Logs the failure of a finish closure; shared by every closure command.
void LogAnonFinishFailure(const UnicodeString& stage, const std::exception& e);
void LogSyncFinishedFailure(TCommand* c, const std::exception& e);
UnicodeString AnonExceptionClass(const std::exception& e);
UnicodeString AnonExceptionMessage(const std::exception& e);

template <class T>
class TAnonymousCommand : public TCommand {
 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TAnonymousCommand", &TCommand::StaticClass(), nullptr);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  using TWork = std::function<T()>;
  using TFinish = std::function<void(T)>;

  TWork Work;
  TFinish Finish;
  TAnonErrorProc Error;
  T Result{};
  bool Suspended = false;
  std::atomic<bool> FinishOnGUI{true};
  std::atomic<bool> ExecuteOnGUI{false};
  std::atomic<bool> SkipGUIFinish{false};
  // Keeps a promise command's holder alive.
  IPtr<IUnknown> OwnHolder;

  virtual bool CanDoGUI() { return true; }
  void InitExpense() override {
    TCommand::InitExpense();
    SetCPUExpense(0);
  }

  // Stores the closures; starts the command on BGCmd unless suspended.
  void Setup(TWork work, TFinish finish, TAnonErrorProc error, bool suspended, bool fireForget) {
    Work = std::move(work);
    Finish = std::move(finish);
    Error = std::move(error);
    SetFireForget(fireForget);
    Suspended = suspended;
    FinishOnGUI = true;
    if (!suspended) Start();
  }

 protected:
  void DoExecute() override {
    if (!ApplicationShutdown && Work) {
      try {
        if (ExecuteOnGUI) {
          if (CanSynchronize) {
            GUIHandOver([this] { Result = Work(); });
          } else {
            Log(u"anonymous GUI operation abandoned because app is closing");
          }
        } else {
          Result = Work();
        }
      } catch (const std::exception& e) {
        StoreError(AnonExceptionMessage(e));
        if (Error) Error(e);
      }
    }
    if (!SkipGUIFinish) DoGUIFinish();
  }

  void DoGUIFinish() noexcept {
    UnicodeString stage = u"enter";
    if (!Finish) return;
    try {
      if (!FinishOnGUI) {
        stage = u"before-direct";
        Finish(Result);
        stage = u"after-direct";
      } else if (!GetThread()) {
        stage = u"thread-nil";
        Log(u"anon finish: self.Thread is nil, skipping sync");
      } else if (!GetThread()->Thread) {
        stage = u"realthread-nil";
        Log(u"anon finish: self.Thread.realthread is nil, skipping sync");
      } else if (!CanSynchronize) {
        Log(u"anonymous GUI operation abandoned because app is closing");
      } else {
        stage = u"before-sync";
        GUIHandOver([this] { SyncFinished(); });
        stage = u"after-sync";
      }
    } catch (const std::exception& e) {
      LogAnonFinishFailure(stage, e);
    }
  }

  void SyncFinished() {
    try {
      Finish(Result);
    } catch (const std::exception& e) {
      LogSyncFinishedFailure(this, e);
    }
  }
};

class TAnonymousFunctionCommand : public TAnonymousCommand<bool> {
 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TAnonymousFunctionCommand", &TAnonymousCommand<bool>::StaticClass(),
                            &detail::MakeDefault<TAnonymousFunctionCommand>);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  static TAnonymousFunctionCommand* CreateInline(TProc proc, bool suspended, bool fireForget);
  static TAnonymousFunctionCommand* CreateInline(TCommandClosure proc, bool suspended, bool fireForget);
  static TAnonymousFunctionCommand* CreateInlineWithGUI(TCommandClosure work, TProc gui, bool suspended,
                                                        bool fireForget);
  static TAnonymousFunctionCommand* CreateInlineWithGUIEx(TProc work, TProc gui,
                                                          std::function<void(const UnicodeString&)> error,
                                                          bool suspended, bool fireForget);
  // Creates the command and adds it to list (already started unless suspended).
  static TAnonymousFunctionCommand* CreateAndTrackX(TSharedList<TCommand*>* list, TProc work, TProc finish,
                                                    TAnonErrorProc error, bool suspended);
};

class TAnonymousIteratorCommand : public TCommand {
  ZP_CLASS(TAnonymousIteratorCommand, TCommand)
 public:
  using TIndexProc = std::function<void(Int64)>;
  using TDataProc = std::function<void(void*&)>;
  using TIndexDataProc = std::function<void(Int64, void*&)>;

  Int64 StartIndex = 0;
  Int64 Count = 0;
  TDataProc Setup;
  TDataProc Teardown;
  void* Data = nullptr;
  TIndexProc IndexProc;
  TIndexDataProc IndexDataProc;
  TForXOptions Options;

 protected:
  void DoExecute() override;
};

// Sleeps for four seconds.
class Tcmd_Test : public TCommand {
  ZP_CLASS(Tcmd_Test, TCommand)
 protected:
  void DoExecute() override { zp::Sleep(4000); }
};

// ---- wrapper routines (none is fire-and-forget: the caller frees the command) ----

TAnonymousFunctionCommand* InlineProc(TProc proc, bool start = true);
TAnonymousFunctionCommand* InlineProc(TCommandClosure proc, bool start = true);
TAnonymousFunctionCommand* InlineProcUnstarted(TProc proc);
IPtr<IHolder<TAnonymousCommand<bool>>> InlineProcH(TProc proc, bool start = true);
IPtr<IHolder<TAnonymousCommand<bool>>> InlineProcH(TCommandClosure proc, bool start = true);
TAnonymousFunctionCommand* InlineProcWithGUI(TCommandClosure work, TProc gui);
TAnonymousFunctionCommand* InlineProcWithGUIEx(TProc work, TProc gui,
                                               std::function<void(const UnicodeString&)> error);
TAnonymousFunctionCommand* InlineProcWithGUIExUnstarted(TProc work, TProc gui,
                                                        std::function<void(const UnicodeString&)> error);
// Waits for every command and frees it, then raises the first failure among them: commands that write
// into the caller's frame are all done before it unwinds.
void WaitForAndFreeAll(const std::vector<TAnonymousFunctionCommand*>& commands);
void Naked(const TProc& proc);
void Reenter(TProc proc);
TAnonymousIteratorCommand* InlineIteratorProcNS(Int64 index, TAnonymousIteratorCommand::TIndexProc proc);
TAnonymousIteratorCommand* InlineIteratorProc(Int64 index, TAnonymousIteratorCommand::TIndexProc proc);
TAnonymousIteratorCommand* InlineIteratorGroupProc(Int64 start, Int64 count,
                                                   TAnonymousIteratorCommand::TIndexProc proc);
// Autorelease pools exist only on macOS: a null handle and nothing to drain here.
inline void* CreateCommandAutoreleasePool() {
  return nullptr;
}
inline void DrainCommandAutoreleasePool(void*) {}

// The "AnonCommand" unit (needs "ManagedThread,CommandProcessor"); nothing to start or finish.
void RegisterUnit_AnonCommand();

}  // namespace zp
