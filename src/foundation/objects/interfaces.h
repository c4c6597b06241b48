// COM-style interfaces: GUIDs, IUnknown and the counted smart pointer IPtr<I>.
// Interfaces are abstract classes deriving virtually from IUnknown, with a static IID.
#pragma once

#include <utility>

#include "foundation/base/types.h"

namespace zp {

struct TGUID {
  LongWord D1 = 0;
  Word D2 = 0;
  Word D3 = 0;
  Byte D4[8] = {};
  friend constexpr bool operator==(const TGUID& a, const TGUID& b) {
    if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.D4[i] != b.D4[i]) return false;
    return true;
  }
};

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

class IUnknown {
 public:
  static constexpr TGUID IID{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual LongInt _AddRef() = 0;
  virtual LongInt _Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

// Reports an exception that a destructor-time release could not pass on (defined with the log).
void ReportReleaseFailure(const char* where) noexcept;

// Counted reference to an interface (or to any class with _AddRef/_Release).
template <class I>
class IPtr {
 public:
  IPtr() = default;
  IPtr(std::nullptr_t) {}
  IPtr(I* p) : FPtr(p) {
    if (FPtr) FPtr->_AddRef();
  }
  IPtr(const IPtr& o) : IPtr(o.FPtr) {}
  IPtr(IPtr&& o) noexcept : FPtr(std::exchange(o.FPtr, nullptr)) {}
  template <class J, class = std::enable_if_t<std::is_convertible_v<J*, I*>>>
  IPtr(const IPtr<J>& o) : IPtr(static_cast<I*>(o.Get())) {}
  ~IPtr() { ReleaseNoThrow(); }

  IPtr& operator=(const IPtr& o) {
    if (this != &o) {
      IPtr tmp(o);
      Swap(tmp);
    }
    return *this;
  }
  IPtr& operator=(IPtr&& o) noexcept {
    if (this != &o) {
      ReleaseNoThrow();
      FPtr = std::exchange(o.FPtr, nullptr);
    }
    return *this;
  }
  IPtr& operator=(std::nullptr_t) {
    Release();
    return *this;
  }

  // Drops the reference; an exception of the release (a refused free) passes on to the caller.
  void Release() {
    if (I* p = std::exchange(FPtr, nullptr)) p->_Release();
  }
  void Swap(IPtr& o) noexcept { std::swap(FPtr, o.FPtr); }
  I* Get() const { return FPtr; }
  I* operator->() const { return FPtr; }
  I& operator*() const { return *FPtr; }
  explicit operator bool() const { return FPtr != nullptr; }
  friend bool operator==(const IPtr& a, const IPtr& b) { return a.FPtr == b.FPtr; }
  friend bool operator==(const IPtr& a, std::nullptr_t) { return a.FPtr == nullptr; }

  // Another interface of the same object, or an empty pointer when the object does not implement it.
  template <class J>
  IPtr<J> As() const {
    return IPtr<J>(FPtr ? dynamic_cast<J*>(FPtr) : nullptr);
  }

 private:
  void ReleaseNoThrow() noexcept {
    try {
      Release();
    } catch (...) {
      ReportReleaseFailure("IPtr");
    }
  }
  I* FPtr = nullptr;
};

}  // namespace zp
