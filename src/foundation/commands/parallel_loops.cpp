#include "foundation/commands/parallel_loops.h"

#include "foundation/system/systemx.h"
#include "foundation/base/sysutils.h"

namespace zp {

namespace {

Int64 LimitFromOptions(TForXOptions o, Int64 n) {
  static const std::pair<TForXoption, Int64> limits[] = {
      {fxLimit1Thread, 1},    {fxLimit2Threads, 2},     {fxLimit4Threads, 4},      {fxLimit8Threads, 8},
      {fxLimit12Threads, 12}, {fxLimit16Threads, 16},   {fxLimit24Threads, 24},    {fxLimit32Threads, 32},
      {fxLimit64Threads, 64}, {fxLimit256Threads, 256}, {fxLimit1024Threads, 1024}};
  for (const auto& [bit, value] : limits)
    if (o.Has(bit)) n = value;
  return n;
}

// The loop's item count (the end counted when inclusive) and how many batches may run at once.
void PlanLoop(TForXOptions options, Int64 start, Int64 end, Int64& n, Int64& count) {
  n = GetEnabledCPUCount();
  count = end - start;
  if (options.Has(fxNoCPUExpense)) n = std::max<Int64>(1, count);
  n = LimitFromOptions(options, n);
  if (options.Has(fxEndInclusive)) ++count;
}

// The next batch: an even share per concurrent batch, within the batch limits and what remains.
Int64 NextBatchSize(Int64 count, Int64 n, Int64 remaining, Int64 minBatch, Int64 maxBatch) {
  const Int64 per = std::max<Int64>(1, count / n);
  return std::max<Int64>(1, std::min(maxBatch, std::min(remaining, std::max(minBatch, per))));
}

bool HasLimit(TForXOptions o) {
  for (int b = fxLimit1Thread; b <= fxLimit1024Threads; ++b)
    if (o.Has(static_cast<TForXoption>(b))) return true;
  return false;
}

bool StopForShutdown(TForXOptions o) {
  return ApplicationShutdown && !o.Has(fxDontBreakOnShutdown);
}

// Frees every batch still listed: one that never reached a thread is cancelled and dequeued, one that
// runs is waited for. Nothing of the loop outlives the call.
void DisposeBatches(TCommandList<TAnonymousIteratorCommand>& list) {
  list.ClearAndDestroyCommands();
}

using TBatchList = TCommandList<TAnonymousIteratorCommand>;

// Splits [start, end) (or [start, end]) into batches and starts one command per batch on the processor
// (the parallel-loop processor when none is given). `configure(c, n)` gives each batch its work and
// limits (n batches may run at once) and lists it when the loop waits for it; `finish` then waits. Every
// batch still listed is freed on every way out.
template <class Configure, class Finish>
void RunBatches(TBatchList& list, Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch,
                TForXOptions options, TCommandProcessor* processor, Configure&& configure, Finish&& finish) {
  if (options.Has(fxEndInclusive) ? end < start : end <= start) return;
  if (maxBatch == 0) maxBatch = 16384;
  Int64 n = 0, count = 0;
  PlanLoop(options, start, end, n, count);
  TCommandProcessor* target = processor ? processor : ForXCmd();
  Int64 remaining = count, i = start;
  try {
    while (remaining > 0) {
      if (StopForShutdown(options)) break;
      const Int64 batch = NextBatchSize(count, n, remaining, minBatch, maxBatch);
      auto* c = New<TAnonymousIteratorCommand>();
      c->StartIndex = i;
      c->Count = batch;
      c->Options = options;
      configure(c, n);
      if (options.Has(fxNoCPUExpense)) c->SetCPUExpense(0);
      c->SetRaiseExceptions(options.Has(fxRaiseExceptions));
      c->Start(target);
      remaining -= batch;
      i += batch;
    }
    finish();
  } catch (...) {
    DisposeBatches(list);
    throw;
  }
  DisposeBatches(list);
}

}  // namespace

void ForX_Ex(bool wait, Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch, const TForXProc& proc,
             TForXOptions options, const TForXProgress& progress, TCommandProcessor* processor,
             const TForXCheck& check) {
  TOwned<TBatchList> list(New<TBatchList>());
  const bool limited = HasLimit(options);
  // The loop's own resource: every batch uses 1/N of it, so at most N of them run at once.
  const UnicodeString resource = u"@" + IntToHex(reinterpret_cast<Int64>(list.get()), 16);
  // For the loop that does not wait, the batches own a copy of the closure and free themselves.
  auto ownProc = std::make_shared<TForXProc>(proc);
  RunBatches(
      *list, start, end, minBatch, maxBatch, options, processor,
      [&](TAnonymousIteratorCommand* c, Int64 n) {
        if (wait) {
          c->IndexProc = proc;
          list->Add(c);
        } else {
          c->IndexProc = [ownProc](Int64 x) { (*ownProc)(x); };
          c->SetFireForget(true);
        }
        if (limited) c->Resources()->SetResourceUsage(resource, 1.0f / static_cast<Single>(n), false);
      },
      [&] {
        if (!wait) return;
        list->WaitForAll_DestroyWhileWaiting(
            progress, check ? [&check](TBatchList* l) { check(l); } : TBatchList::TCheck(), false);
        if (progress) progress(-1, 0);
      });
}

void ForX(Int64 start, Int64 end, Int64 minBatch, const TForXProc& proc, TForXOptions options,
          const TForXProgress& progress, TCommandProcessor* processor) {
  ForX_Ex(true, start, end, minBatch, 0, proc, options, progress, processor, nullptr);
}

void ForX(Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch, const TForXProc& proc, TForXOptions options,
          const TForXProgress& progress, TCommandProcessor* processor) {
  ForX_Ex(true, start, end, minBatch, maxBatch, proc, options, progress, processor, nullptr);
}

void ForXW(Int64 start, Int64 end, Int64 minBatch, Int64 maxBatch, const TForXProc& proc,
           TForXOptions options, const TForXCheck& check) {
  ForX_Ex(true, start, end, minBatch, maxBatch, proc, options, nullptr, ForXCmd(), check);
}

void ForX_NoWait(Int64 start, Int64 end, Int64 minBatch, const TForXProc& proc, TForXOptions options,
                 TCommandProcessor* processor) {
  ForX_Ex(false, start, end, minBatch, 0, proc, options, nullptr, processor, nullptr);
}

void ForXBS(const TForXBSSetupProc& setup, const TForXBSSetupProc& teardown, Int64 start, Int64 end,
            Int64 minBatch, Int64 maxBatch, const TForXBSProc& proc, TForXOptions options,
            const TForXProgress& progress, TCommandProcessor* processor) {
  TOwned<TBatchList> list(New<TBatchList>());
  const bool limited = HasLimit(options);
  RunBatches(
      *list, start, end, minBatch, maxBatch, options, processor,
      [&](TAnonymousIteratorCommand* c, Int64 n) {
        c->Setup = setup;
        c->Teardown = teardown;
        c->IndexDataProc = proc;
        list->Add(c);
        if (limited) c->SetMemoryExpense(1.0f / static_cast<Single>(n));
      },
      [&] {
        list->WaitForAll_DestroyWhileWaiting(progress, nullptr, false);
        if (progress) progress(-1, 0);
      });
}

void ForXFake(Int64 start, Int64 end, Int64, const TForXProc& proc, TForXOptions options,
              const TForXProgress& progress, TCommandProcessor*) {
  const Int64 last = options.Has(fxEndInclusive) ? end : end - 1;
  for (Int64 i = start; i <= last; ++i) {
    if (StopForShutdown(options)) break;
    if (progress) progress(i, last);
    proc(i);
  }
}

void ForXFake(Int64 start, Int64 end, Int64 minBatch, Int64, const TForXProc& proc, TForXOptions options,
              const TForXProgress& progress, TCommandProcessor* processor) {
  ForXFake(start, end, minBatch, proc, options, progress, processor);
}

void ForXAC(Int64 start, Int64 end, Int64 batchSize, const TForXProc& proc, const TProc& after) {
  Int64 since = 0;
  for (Int64 j = start; j < end; ++j) {
    if (ApplicationShutdown) break;
    SetCommandProgress(j - start, end - start - 1);
    proc(j);
    if (++since >= batchSize) {
      since = 0;
      if (after) after();
    }
  }
  if (since > 0 && after) after();
}

// ---------------------------------------------------------------------------------------------------

void Concur(const std::vector<TProc>& procs) {
  std::vector<TAnonymousFunctionCommand*> cs;
  cs.reserve(procs.size());
  for (const TProc& p : procs) cs.push_back(InlineProc(p, true));
  UnicodeString errors;
  for (auto* c : cs) {
    try {
      c->WaitFor(-1);
    } catch (const std::exception& e) {
      if (!errors.empty()) errors += u"\r\n";
      errors += AnonExceptionMessage(e);
    }
    c->Free();
  }
  if (!errors.empty()) throw ECritical(u"Concur returned errors: \r\n" + errors);
}

void ConcurFake(const std::vector<TProc>& procs) {
  for (const TProc& p : procs)
    if (p) p();
}

// ---------------------------------------------------------------------------------------------------

namespace {
TPromise MakeLink(TProc proc, const TPromise* previous, bool gui) {
  TPromise r;
  auto* c = TAnonymousFunctionCommand::CreateInline(std::move(proc), true, false);
  c->FinishOnGUI = false;
  c->ExecuteOnGUI = gui;
  r.Holder = MakeHolder<TAnonymousCommand<bool>>(c);
  if (previous) {
    r.Previous = std::make_shared<TPromise>(*previous);
    c->AddDependency(previous->Command());
  } else {
    c->StartChainOnRelease = true;
  }
  return r;
}
}  // namespace

TPromise Promise(TProc proc) {
  return MakeLink(std::move(proc), nullptr, false);
}
TPromise TPromise::ThenDo(TProc proc) const {
  return MakeLink(std::move(proc), this, false);
}
TPromise TPromise::ThenGUI(TProc proc) const {
  return MakeLink(std::move(proc), this, true);
}

TPromise TPromise::Go() const {
  if (auto* c = Command()) c->StartChain();
  return *this;
}

bool TPromise::WaitFor(Int64 ms) const {
  auto* c = Command();
  return c ? c->WaitFor(ms) : true;
}

// ---------------------------------------------------------------------------------------------------

void TAnonymousTimer::Detach() {
  if (Detached) return;
  if (!IsComplete()) {
    SkipGUIFinish = true;
    Cancel(false);
  }
  TAnonymousCommand<bool>::Detach();
}

namespace {
TAnonymousTimer* NewTimer(Int64 ms, TAnonTimerProc proc, bool gui) {
  auto* t = New<TAnonymousTimer>();
  t->Work = [t, ms] {
    // Sleeps in short slices so that a dropped timer ends at once.
    const Int64 start = GetTicker();
    while (GetTimeSince(start) < ms) {
      if (t->GetCancelled() || ApplicationShutdown) {
        t->SkipGUIFinish = true;
        return false;
      }
      zp::Sleep(std::min<Int64>(10, ms - GetTimeSince(start)));
    }
    return true;
  };
  t->Finish = [proc](bool) {
    if (proc) proc();
  };
  t->FinishOnGUI = gui;
  return t;
}
}  // namespace

TAnonymousTimer* SetTimerGUI(Int64 ms, TAnonTimerProc proc) {
  auto* t = NewTimer(ms, std::move(proc), true);
  t->SetFireForget(true);
  t->Start();
  return t;
}

IPtr<IHolder<TAnonymousTimer>> SetTimer(Int64 ms, TAnonTimerProc proc) {
  auto* t = NewTimer(ms, std::move(proc), false);
  auto h = MakeHolder(t);
  t->Start();
  return h;
}

}  // namespace zp
