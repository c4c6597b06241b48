// Holders tie an object's lifetime to interface references: THolder<T> owns one object and frees it
// (or gives it back to its pool) when the last reference to the holder goes. Functions that hand out
// a new object in a holder end in H.
#pragma once

#include <type_traits>

#include "foundation/objects/better_object.h"

namespace zp {

// The link interface of the linkable lists.
class ILinkable : public virtual IUnknown {
 public:
  static constexpr TGUID IID{0x6A1D3C51, 0x2B7E, 0x4F10, {0x9A, 0x41, 0x3C, 0x22, 0x5E, 0x0B, 0x71, 0x01}};
  virtual IPtr<ILinkable> GetNextLink() = 0;
  virtual IPtr<ILinkable> GetPrevLink() = 0;
  virtual void SetNextLink(IPtr<ILinkable> l) = 0;
  virtual void SetPrevLink(IPtr<ILinkable> l) = 0;
};

template <class T>
class IHolder : public ILinkable {
 public:
  virtual bool GetIsDead() const = 0;
  virtual T* GetHolding() const = 0;
  virtual void SetHolding(T* obj) = 0;
  virtual void HolderDeadCheck() const = 0;
  virtual T* DefaultInterface() const = 0;
  virtual void Abandon() = 0;
  // Short access to the held object.
  T* o() const { return GetHolding(); }
};

template <class T>
class THolder : public TBetterObject, public IHolder<T> {
 public:
  // The class name of every holder specialisation.
  static const TClass& StaticClass() {
    static const TClass cls(u"THolder", &TBetterObject::StaticClass(), nullptr);
    return cls;
  }
  const TClass& ClassType() const override { return StaticClass(); }

  THolder() { FreeByInterface(); }
  explicit THolder(T* obj) : THolder() { SetHolding(obj); }

  IPtr<ILinkable> GetNextLink() override { return FNextLink; }
  IPtr<ILinkable> GetPrevLink() override { return FPrevLink; }
  void SetNextLink(IPtr<ILinkable> l) override { FNextLink = std::move(l); }
  void SetPrevLink(IPtr<ILinkable> l) override { FPrevLink = std::move(l); }

  bool GetIsDead() const override { return IsDead(); }
  T* GetHolding() const override { return FHolding; }
  void SetHolding(T* obj) override {
    FHolding = obj;
    if constexpr (std::is_base_of_v<TBetterObject, T>) {
      if (obj) obj->SetFreeWithReferences(true);
    } else if constexpr (std::is_polymorphic_v<T>) {
      if (auto* b = dynamic_cast<TBetterObject*>(obj)) b->SetFreeWithReferences(true);
    }
  }
  void HolderDeadCheck() const override { DeadCheck(); }
  T* DefaultInterface() const override { return FHolding; }
  void Abandon() override { FHolding = nullptr; }

 protected:
  void BeginDetach() override {
    // The held object goes with the holder: back to its pool, or freed.
    T* obj = FHolding;
    FHolding = nullptr;
    FNextLink = nullptr;
    FPrevLink = nullptr;
    TBetterObject::BeginDetach();
    if (!obj) return;
    if constexpr (std::is_base_of_v<TBetterObject, T>) {
      static_cast<TBetterObject*>(obj)->Return();
    } else if constexpr (std::is_base_of_v<TObject, T>) {
      if (auto* b = dynamic_cast<TBetterObject*>(static_cast<TObject*>(obj)))
        b->Return();
      else
        static_cast<TObject*>(obj)->Free();
    } else {
      delete obj;
    }
  }

 private:
  IPtr<ILinkable> FNextLink, FPrevLink;
  T* FHolding = nullptr;
};

// Hands obj out in a new holder.
template <class T>
IPtr<IHolder<T>> MakeHolder(T* obj) {
  return IPtr<IHolder<T>>(New<THolder<T>>(obj));
}

}  // namespace zp
