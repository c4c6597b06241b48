// TCommandList<T>: the lock-protected list in which a caller keeps the commands it started and has to
// wait for. It answers how far its commands are, waits for them and frees them, and can free each
// command as soon as it completes so that a long batch does not keep finished commands alive.
#pragma once

#include <functional>

#include "foundation/commands/command.h"
#include "foundation/commands/command_processor.h"
#include "foundation/objects/shared_list.h"
#include "foundation/threads/gui_queue.h"

namespace zp {

using TCommandListProgress = std::function<void(Int64 done, Int64 total)>;

template <class T>
class TCommandList : public TSharedList<T*> {
  using base = TSharedList<T*>;

 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TCommandList", &base::StaticClass(), &detail::MakeDefault<TCommandList<T>>);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  using TCheck = std::function<void(TCommandList<T>*)>;
  using TFilter = std::function<bool(T*)>;

  Int64 GetFreedCount() const { return FFreed.load(); }

  // Mean progress of the entries (an empty entry counts as done); 1.0 for an empty list.
  Single GetPercentComplete() {
    TObjectLockGuard g(this);
    const NativeInt n = this->FList.GetCount();
    if (n == 0) return 1.0f;
    double sum = 0;
    for (NativeInt i = 0; i < n; ++i) {
      T* c = this->FList.GetItem(i);
      sum += c ? c->GetPercentComplete() : 1.0;
    }
    return static_cast<Single>(sum / static_cast<double>(n));
  }

  TProgressSnapshot GetProgressSnapshot() {
    auto l = this->LockI();
    TProgressSnapshot s;
    s.Head = FFreed.load();
    const NativeInt n = this->FList.GetCount();
    for (NativeInt i = 0; i < n; ++i) {
      T* c = this->FList.GetItem(i);
      s.Items.push_back(c ? c->GetProgress() : TProgressEx{});
    }
    return s;
  }

  bool IsComplete() {
    TObjectLockGuard g(this);
    const NativeInt n = this->FList.GetCount();
    for (NativeInt i = 0; i < n; ++i) {
      T* c = this->FList.GetItem(i);
      if (c && !c->IsComplete()) return false;
    }
    return true;
  }

  T* FirstIncomplete() {
    TObjectLockGuard g(this);
    const NativeInt n = this->FList.GetCount();
    for (NativeInt i = 0; i < n; ++i) {
      T* c = this->FList.GetItem(i);
      if (c && !c->IsComplete()) return c;
    }
    return n > 0 ? this->FList.GetItem(n - 1) : nullptr;
  }

  NativeInt FirstIncompleteIndex() {
    TObjectLockGuard g(this);
    const NativeInt n = this->FList.GetCount();
    for (NativeInt i = 0; i < n; ++i) {
      T* c = this->FList.GetItem(i);
      if (c && !c->IsComplete()) return i;
    }
    return n;
  }

  void WaitForAll() {
    const NativeInt n = this->GetCount();
    for (NativeInt i = 0; i < n; ++i)
      if (T* c = this->GetItem(i)) c->WaitFor(-1);
  }

  // Waits for every command, freeing each as it completes. A stored failure raised by WaitFor ends
  // the wait (the command stays listed), whichever command stored it. At shutdown the remaining commands stay
  // listed, not freed.
  void WaitForAll_DestroyWhileWaiting(const TCommandListProgress& progress = nullptr,
                                      const TCheck& check = nullptr, bool pumpGUI = false) {
    Int64 total = this->GetCount();
    while (this->GetCount() > 0 && !ApplicationShutdown) {
      const Int64 count = this->GetCount();
      if (count > total) total = count;
      T* c = this->GetItem(0);
      const Int64 t = std::max<Int64>(100, std::min<Int64>(count, 500));
      if (!c || c->WaitFor(t)) {
        this->Delete(0);
        if (c) c->Free();
        ++FFreed;
        if (check) check(this);
        continue;
      }
      if (pumpGUI) {
        while (CheckSynchronize(0)) {
        }
        Log(u"Still waiting for " + c->ClassName() + u" status:" + c->GetStatus());
      }
      for (NativeInt i = this->GetCount() - 1; i >= 0; --i) {
        T* d = this->GetItem(i);
        if (d && !d->IsComplete()) continue;
        // A failure stored by a command that ended while an earlier one still ran is raised here, as
        // the wait on the first one does (the command stays listed); freed unasked it would be lost.
        if (d) d->WaitFor(0);
        ++FFreed;
        this->Delete(i);
        if (d) d->Free();
        const Int64 done = std::max<Int64>(total - this->GetCount(), 0);
        if (progress) progress(done, total);
        SetCommandProgress(done, total);
      }
      if (check) check(this);
    }
  }

  void ClearAndDestroyCommands() {
    for (;;) {
      T* c;
      {
        TObjectLockGuard g(this);
        const NativeInt n = this->FList.GetCount();
        if (n == 0) return;
        c = this->FList.GetItem(n - 1);
        this->FList.Delete(n - 1);
        this->Recount();
      }
      if (c) c->Free();
    }
  }

  void RemoveCompleted(bool free, const TFilter& filter = nullptr) {
    for (NativeInt i = this->GetCount() - 1; i >= 0; --i) {
      T* c = this->GetItem(i);
      if (!c) continue;
      const bool accepted = !filter || filter(c);
      if (c->IsComplete() && accepted) {
        this->Delete(i);
        if (free) c->Free();
      }
    }
  }

  void DestroyCompleted() {
    for (NativeInt i = this->GetCount() - 1; i >= 0; --i) {
      T* c = this->GetItem(i);
      if (c && c->IsComplete()) {
        this->Delete(i);
        c->Free();
      }
    }
  }

  void CancelAll() {
    for (NativeInt i = this->GetCount() - 1; i >= 0; --i) {
      T* c = this->GetItem(i);
      if (c && !c->IsComplete()) c->Cancel(false);
    }
  }

  void StartAll() {
    const NativeInt n = this->GetCount();
    for (NativeInt i = 0; i < n; ++i) {
      T* c = this->GetItem(i);
      if (c && !c->GetQueued()) c->Start();
    }
  }

 private:
  std::atomic<Int64> FFreed{0};
};

class TWaitableCommandList : public TCommandList<TCommand> {
 public:
  static const TClass& StaticClass() {
    static const TClass cls(u"TWaitableCommandList", &TCommandList<TCommand>::StaticClass(),
                            &detail::MakeDefault<TWaitableCommandList>);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }
};

}  // namespace zp
