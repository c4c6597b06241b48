#include "foundation/objects/shared_object.h"

#include "foundation/base/tick_count.h"

namespace zp {

TLifeLock::~TLifeLock() {
  if (Target) {
    try {
      Target->Unlock();
    } catch (...) {
      ReportReleaseFailure("TLifeLock");
    }
  }
}

TSharedObject::TSharedObject() {
  ICS(ObjectLock, u"TSharedObject");
  // Most shared objects are used by one thread at a time for long stretches (a row set filled and read
  // by one worker): let the lock lean towards such a thread.
  ObjectLock.LockObject->EnableBias();
}

TSharedObject::~TSharedObject() {
  DCS(ObjectLock);
}

void TSharedObject::LockSlow() {
  try {
    if (LockTimeout == 0) {
      ECS(ObjectLock);
      CountLock(1);
    } else if (!TryLock(static_cast<LongInt>(LockTimeout.load()))) {
      throw ELockTimeout(u"lock timeout waiting for " + ClassName());
    }
  } catch (Exception& e) {
    e.SetMessage(u"Failed to lock " + ClassName() + u":" + e.Message());
    throw;
  }
}

void TSharedObject::RaiseUnlockNotHeld() {
  throw ECritical(u"Unlock of " + ClassName() + u" by a thread that does not hold its lock");
}

bool TSharedObject::TryLock() {
  if (!TECS(ObjectLock, 0)) return false;
  CountLock(1);
  return true;
}

bool TSharedObject::TryLock(LongInt timeoutMs) {
  const Int64 start = GetTicker();
  for (;;) {
    if (TECS(ObjectLock, 0)) {
      CountLock(1);
      return true;
    }
    Sleep(1);
    Int64 now = GetTicker();
    if (now < start) now = start;
    if (now - start > timeoutMs) return false;
  }
}

IPtr<IHolder<TLifeLock>> TSharedObject::LockI() {
  Lock();
  try {
    TLifeLock* ll = New<TLifeLock>();
    ll->Target = this;
    return MakeHolder(ll);
  } catch (...) {
    Unlock();
    throw;
  }
}

}  // namespace zp
