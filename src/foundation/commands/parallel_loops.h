// Parallel "for" loops on the processor "ForX Commands" (ForX, ForXBS), the same loops on the calling
// thread (ForXFake, ForXAC), closures run at once (Concur), chained closures (Promise) and timers.
// A loop that waits never returns, not even by an exception, before every batch it started has ended:
// index closures may capture the caller's locals by reference.
#pragma once

#include <memory>

#include "foundation/commands/anon_command.h"

namespace zp {

using TForXProc = std::function<void(Int64)>;
using TForXProgress = std::function<void(Int64 done, Int64 total)>;
using TForXCheck = std::function<void(TCommandList<TAnonymousIteratorCommand>*)>;
using TForXBSSetupProc = std::function<void(void*&)>;
using TForXBSProc = std::function<void(Int64, void*&)>;
using TAnonTimerProc = std::function<void()>;

void ForX_Ex(bool wait, Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch, const TForXProc& proc,
             TForXOptions options, const TForXProgress& progress, TCommandProcessor* processor,
             const TForXCheck& check);
void ForX(Int64 start, Int64 end, Int64 minBatch, const TForXProc& proc, TForXOptions options = {},
          const TForXProgress& progress = nullptr, TCommandProcessor* processor = nullptr);
void ForX(Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch, const TForXProc& proc, TForXOptions options,
          const TForXProgress& progress = nullptr, TCommandProcessor* processor = nullptr);
void ForXW(Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch, const TForXProc& proc,
           TForXOptions options, const TForXCheck& check);
// Batches free themselves once they have run; proc must not refer to the caller's locals.
void ForX_NoWait(Int64 start, Int64 end, Int64 minBatch, const TForXProc& proc, TForXOptions options = {},
                 TCommandProcessor* processor = nullptr);
void ForXBS(const TForXBSSetupProc& setup, const TForXBSSetupProc& teardown, Int64 start, Int64 end,
            Int64 minBatch, Int64 maxBatch, const TForXBSProc& proc, TForXOptions options = {},
            const TForXProgress& progress = nullptr, TCommandProcessor* processor = nullptr);
void ForXFake(Int64 start, Int64 end, Int64 minBatch, const TForXProc& proc, TForXOptions options = {},
              const TForXProgress& progress = nullptr, TCommandProcessor* processor = nullptr);
void ForXFake(Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch, const TForXProc& proc,
              TForXOptions options, const TForXProgress& progress = nullptr,
              TCommandProcessor* processor = nullptr);
void ForXAC(Int64 start, Int64 end, Int64 batchSize, const TForXProc& proc, const TProc& after);

// Runs the closures at once on BGCmd and waits for all; failures are gathered into one ECritical.
void Concur(const std::vector<TProc>& procs);
void ConcurFake(const std::vector<TProc>& procs);

// A link of a closure chain: Go queues the chain, each link runs once its predecessor is complete.
// Links that have not run when the last record of the chain goes are cancelled.
struct TPromise {
  IPtr<IHolder<TAnonymousCommand<bool>>> Holder;
  std::shared_ptr<TPromise> Previous;

  TPromise ThenDo(TProc proc) const;
  TPromise ThenGUI(TProc proc) const;
  TPromise Go() const;
  bool WaitFor(Int64 ms) const;
  TAnonymousCommand<bool>* Command() const { return Holder ? Holder->o() : nullptr; }
};
TPromise Promise(TProc proc);

class TAnonymousTimer : public TAnonymousCommand<bool> {
 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TAnonymousTimer", &TAnonymousCommand<bool>::StaticClass(),
                            &detail::MakeDefault<TAnonymousTimer>);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }
  // Dropping a timer that is still waiting cancels it: its closure does not run.
  void Detach() override;
};

// Runs proc on the GUI thread after ms; the timer frees itself (do not keep the result).
TAnonymousTimer* SetTimerGUI(Int64 ms, TAnonTimerProc proc);
// Runs proc on a worker after ms; the timer lives as long as the holder.
IPtr<IHolder<TAnonymousTimer>> SetTimer(Int64 ms, TAnonTimerProc proc);

}  // namespace zp
