// The root of the class tree: TObject with run-time class metadata (TClass), virtual construction
// through class references, and the construction rule: constructors only set defaults, zp::New<T> runs
// the virtual Init() once the whole constructor chain has run.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "foundation/base/types.h"

namespace zp {

class TObject;

// Class metadata: the class's name, its parent class and a factory for the argument-less constructor.
class TClass {
 public:
  using TFactory = TObject* (*)();
  TClass(const char16_t* name, const TClass* parent, TFactory factory)
      : FName(name), FParent(parent), FFactory(factory) {}
  UnicodeString ClassName() const { return FName; }
  const char16_t* Name() const { return FName; }
  const TClass* ClassParent() const { return FParent; }
  bool InheritsFrom(const TClass& other) const;
  // Runs the virtual constructor (and Init); nullptr for abstract classes and classes without one.
  TObject* Create() const { return FFactory ? FFactory() : nullptr; }
  bool CanCreate() const { return FFactory != nullptr; }
  bool operator==(const TClass& o) const { return this == &o; }

 private:
  const char16_t* FName;
  const TClass* FParent;
  TFactory FFactory;
};

// Creates an object and runs its Init. When Init raises, the half-built object is destroyed and the
// exception goes on to the caller.
template <class T, class... Args>
T* New(Args&&... args) {
  T* obj = new T(std::forward<Args>(args)...);
  try {
    obj->Init();
  } catch (...) {
    obj->DestroyAfterFailedInit();
    throw;
  }
  return obj;
}

namespace detail {
template <class T>
TObject* MakeDefault() {
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
    return New<T>();
  } else {
    return nullptr;
  }
}
}  // namespace detail

// Placed first in every class body: ZP_CLASS(TName, TBase).
#define ZP_CLASS(Name, Base)                                                                          \
 public:                                                                                              \
  using inherited = Base;                                                                             \
  static const ::zp::TClass& StaticClass() {                                                          \
    static const ::zp::TClass cls(u"" #Name, &Base::StaticClass(), &::zp::detail::MakeDefault<Name>); \
    return cls;                                                                                       \
  }                                                                                                   \
  const ::zp::TClass& ClassType() const override {                                                    \
    return StaticClass();                                                                             \
  }                                                                                                   \
                                                                                                      \
 private:

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  static const TClass& StaticClass();
  virtual const TClass& ClassType() const { return StaticClass(); }
  UnicodeString ClassName() const { return ClassType().ClassName(); }
  bool InheritsFrom(const TClass& c) const { return ClassType().InheritsFrom(c); }

  // Runs after the whole constructor chain (zp::New). Set-up that needs virtual dispatch goes here.
  virtual void Init() {}
  // The standard free: destroys the object. TBetterObject replaces it with its tear-down pipeline.
  virtual void Free() { delete this; }
  // Used by zp::New when Init raised: destroys the partly set-up object without further checks.
  virtual void DestroyAfterFailedInit() { delete this; }
};

// Frees an object that may be nullptr.
inline void FreeObject(TObject* obj) {
  if (obj) obj->Free();
}

template <class T>
void FreeAndNil(T*& obj) {
  T* tmp = obj;
  obj = nullptr;
  FreeObject(tmp);
}

// unique_ptr for our objects: the deleter frees through the object's tear-down pipeline.
struct TFreeDeleter {
  void operator()(TObject* obj) const noexcept;
};
template <class T>
using TOwned = std::unique_ptr<T, TFreeDeleter>;

template <class T, class... Args>
TOwned<T> NewOwned(Args&&... args) {
  return TOwned<T>(New<T>(std::forward<Args>(args)...));
}

}  // namespace zp
