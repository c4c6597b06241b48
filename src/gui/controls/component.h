// The small component model the toolkit's controls stand on: a name, a tag, an owner that frees the
// components it owns, free notification between components that refer to each other, and the
// component state (loading, designing, destroying). The parent tree of controls is separate from
// ownership.
#pragma once

#include <vector>

#include "foundation/objects/better_object.h"

namespace zp {

enum TComponentStateMember : Byte { csLoading, csReading, csWriting, csDestroying, csDesigning };
using TComponentState = LongWord;
enum TOperation : Byte { opInsert, opRemove };

// An object whose values can be copied from another (and streamed).
class TPersistent : public TBetterObject {
  ZP_CLASS(TPersistent, TBetterObject)
 public:
  // The base refuses: "Cannot assign a <source class> to a <this class>." (EConvertError).
  virtual void Assign(TPersistent* source);
  virtual TPersistent* GetOwner() const { return nullptr; }
};

class TComponent : public TPersistent {
  ZP_CLASS(TComponent, TPersistent)
 public:
  // Removes the component from its owner, frees the components it owns and tells every component
  // that asked for free notification.
  void BeginDetach() override;

  TComponent* GetOwner() const override { return FOwner; }
  const UnicodeString& GetName() const { return FName; }
  virtual void SetName(const UnicodeString& name) { FName = name; }
  NativeInt GetTag() const { return FTag; }
  void SetTag(NativeInt tag) { FTag = tag; }

  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);
  LongInt GetComponentCount() const { return LongInt(FComponents.size()); }
  TComponent* GetComponent(LongInt index) const;
  // The owned component of that name (ignoring case), or nullptr.
  TComponent* FindComponent(UnicodeStringView name) const;

  // c's Notification(this, opRemove) runs when this component is destroyed, and the other way round.
  void FreeNotification(TComponent* c);
  void RemoveFreeNotification(TComponent* c);
  virtual void Notification(TComponent* component, TOperation operation);

  bool HasState(TComponentStateMember m) const { return (FComponentState >> unsigned(m)) & 1u; }
  void SetState(TComponentStateMember m, bool on) {
    FComponentState = on ? FComponentState | (1u << unsigned(m)) : FComponentState & ~(1u << unsigned(m));
  }
  virtual void Loaded() { SetState(csLoading, false); }

 private:
  UnicodeString FName;
  NativeInt FTag = 0;
  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  TComponentState FComponentState = 0;
};

// Creates a component owned by owner (which frees it); the component constructor of the toolkit.
template <class T>
T* NewComponent(TComponent* owner) {
  T* c = New<T>();
  if (owner) owner->InsertComponent(c);
  return c;
}

}  // namespace zp
