/*
 * Keeps two kinds of link between components: ownership, where FOwner and the owner's FComponents
 * list must change together, and free notification, where each side holds the other in
 * FFreeNotifies. Tear-down in BeginDetach frees the owned components, leaves the owner and then
 * sends opRemove to the linked ones. None of this touches the parent tree of controls.
 */
#include "gui/controls/component.h"

#include <algorithm>

#include "foundation/base/exceptions.h"

namespace zp {

namespace {

// Folds a to z only: 'b' (98) becomes 'B' (66), while accented letters must match exactly.
bool SameTextAscii(UnicodeStringView a, UnicodeStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    WideChar x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = WideChar(x - 32);
    if (y >= u'a' && y <= u'z') y = WideChar(y - 32);
    if (x != y) return false;
  }
  return true;
}

void Erase(std::vector<TComponent*>& v, TComponent* c) {
  v.erase(std::remove(v.begin(), v.end(), c), v.end());
}

}  // namespace

void TPersistent::Assign(TPersistent* source) {
  const UnicodeString from = source ? source->ClassName() : UnicodeString(u"nil");
  throw EConvertError(u"Cannot assign a " + from + u" to a " + ClassName() + u".");
}

void TComponent::BeginDetach() {
  inherited::BeginDetach();
  SetState(csDestroying, true);
  // Owned components go first, from the last to the first; each takes itself out of the list.
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    FComponents.pop_back();
    // Cleared before the free, so that c's own BeginDetach skips its RemoveComponent call.
    c->FOwner = nullptr;
    FreeObject(c);
  }
  if (FOwner) FOwner->RemoveComponent(this);
  // Tell the components that refer to this one; work on a copy, handlers may unregister others.
  std::vector<TComponent*> notify;
  notify.swap(FFreeNotifies);
  for (TComponent* c : notify) {
    // A handler run earlier in this loop may have freed a later entry.
    if (!IsLiveObject(c)) continue;
    Erase(c->FFreeNotifies, this);
    c->Notification(this, opRemove);
  }
}

void TComponent::InsertComponent(TComponent* c) {
  if (!c || c->FOwner == this) return;
  if (c->FOwner) c->FOwner->RemoveComponent(c);
  c->FOwner = this;
  FComponents.push_back(c);
}

void TComponent::RemoveComponent(TComponent* c) {
  if (!c || c->FOwner != this) return;
  c->FOwner = nullptr;
  Erase(FComponents, c);
}

TComponent* TComponent::GetComponent(LongInt index) const {
  if (index < 0 || index >= GetComponentCount()) throw EListError(u"List index out of bounds");
  return FComponents[size_t(index)];
}

// Searches the directly owned components only and returns the first match; an empty name never
// finds the unnamed ones.
TComponent* TComponent::FindComponent(UnicodeStringView name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents)
    if (SameTextAscii(c->FName, name)) return c;
  return nullptr;
}

// Links both ways and at most once per pair, so repeated calls add nothing.
void TComponent::FreeNotification(TComponent* c) {
  if (!c || c == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), c) == FFreeNotifies.end())
    FFreeNotifies.push_back(c);
  if (std::find(c->FFreeNotifies.begin(), c->FFreeNotifies.end(), this) == c->FFreeNotifies.end())
    c->FFreeNotifies.push_back(this);
}

// No count is kept: one call ends the link in both directions, however often FreeNotification was
// called.
void TComponent::RemoveFreeNotification(TComponent* c) {
  if (!c) return;
  Erase(FFreeNotifies, c);
  Erase(c->FFreeNotifies, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  if (operation == opRemove && component) RemoveComponent(component);
}

}  // namespace zp
