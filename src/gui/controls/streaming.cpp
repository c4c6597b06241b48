/*
 * Supplies the answers a component streamer needs about a control: which properties differ from
 * their defaults, who its parent is, and which children to write. Defaults come from one shared
 * prototype per class, created on demand and compared field by field with the live control. Parent
 * and child lookups hide the inner holder of a container and the surface root, so a stream names
 * only the container or the host, and SetParentComponent maps these back when a tree is read. A
 * design-time hit test applies the same ownership rule as the child listing.
 */
#include <map>

#include "foundation/base/exceptions.h"
#include "gui/controls/control.h"
#include "gui/controls/surface.h"

namespace zp {

ZP_EXCEPTION(EPropertyError, Exception);

// While this is null, SetParentComponent takes its ordinary route even at design time.
TZDDesignPasteParentHookFunc ZDDesignPasteParentHook = nullptr;

namespace {

// Prototypes by class, made on first need and kept until ZDFreePrototypes.
std::map<const TClass*, TZDControl*>* FPrototypes = nullptr;

// The published float properties of a control.
Single FloatProperty(const TZDControl* c, UnicodeStringView name) {
  struct TEntry {
    const char16_t* Name;
    Single TZDControl::*Field;
  };
  static const TEntry kFloats[] = {
      {u"Left", &TZDControl::Left},
      {u"Top", &TZDControl::Top},
      {u"Width", &TZDControl::Width},
      {u"Height", &TZDControl::Height},
      {u"Alpha", &TZDControl::Alpha},
      {u"MarginLeft", &TZDControl::MarginLeft},
      {u"MarginTop", &TZDControl::MarginTop},
      {u"MarginRight", &TZDControl::MarginRight},
      {u"MarginBottom", &TZDControl::MarginBottom},
      {u"PaddingLeft", &TZDControl::PaddingLeft},
      {u"PaddingTop", &TZDControl::PaddingTop},
      {u"PaddingRight", &TZDControl::PaddingRight},
      {u"PaddingBottom", &TZDControl::PaddingBottom},
  };
  for (const TEntry& e : kFloats)
    if (name == e.Name) return c->*(e.Field);
  // Names match exactly, so a float property missing from the table raises here instead of
  // counting as unchanged.
  throw EPropertyError(u"Unknown property: " + UnicodeString(name));
}

}  // namespace

// Pointers obtained from Prototype() dangle after this call; the reset to null lets a later call
// build a new map.
void ZDFreePrototypes() {
  if (!FPrototypes) return;
  for (auto& [cls, proto] : *FPrototypes) FreeObject(proto);
  delete FPrototypes;
  FPrototypes = nullptr;
}

TZDControl* TZDControl::Prototype() const {
  if (!FPrototypes) FPrototypes = new std::map<const TClass*, TZDControl*>();
  const TClass* cls = &ClassType();
  if (auto it = FPrototypes->find(cls); it != FPrototypes->end()) return it->second;
  TObject* made = cls->Create();
  auto* proto = dynamic_cast<TZDControl*>(made);
  if (!proto) {
    FreeObject(made);
    throw EPropertyError(u"Cannot create a prototype of " + cls->ClassName());
  }
  (*FPrototypes)[cls] = proto;
  return proto;
}

bool TZDControl::StoredFloat(UnicodeStringView propName) const {
  const TZDControl* proto = Prototype();
  // Compared with itself the prototype would never show a difference, so it reports every float as
  // stored.
  if (proto == this) return true;
  return FloatProperty(this, propName) != FloatProperty(proto, propName);
}

bool TZDControl::StoredWidth() const {
  // With any other alignment the width is not written, even if it differs: a zalTop bar 300 wide
  // stores none.
  return (Align == zalNone || Align == zalLeft || Align == zalRight) && Width != Prototype()->Width;
}

bool TZDControl::StoredHeight() const {
  return (Align == zalNone || Align == zalTop || Align == zalBottom) && Height != Prototype()->Height;
}

bool TZDControl::StoredMargin(LongInt index) const {
  return EdgeOf(GetMargins(), index) != EdgeOf(Prototype()->GetMargins(), index);
}

bool TZDControl::StoredPadding(LongInt index) const {
  return EdgeOf(GetPadding(), index) != EdgeOf(Prototype()->GetPadding(), index);
}

TComponent* TZDControl::GetParentComponent() const {
  TZDControl* p = Parent;
  if (!p) return nullptr;
  // The inner control of a container: the control is written as the container's child.
  if (!p->GetOwner() && p->Parent && p->Parent->StreamingChildParent() == p) p = p->Parent;
  if (p->Parent) return p;
  // A surface's root has no parent of its own, so its children name the host as parent; without a
  // host they name the root.
  if (p->Surface && p->Surface->Root == p && p->Surface->Host) return p->Surface->Host;
  return p;
}

void TZDControl::SetParentComponent(TComponent* value) {
  if (!value) {
    if (Parent) Parent->RemoveChild(this);
    return;
  }
  if (HasState(csDesigning) && !value->HasState(csLoading) && ZDDesignPasteParentHook) {
    // A null answer from the hook leaves the present parent in place.
    if (TZDControl* p = ZDDesignPasteParentHook(this, value)) SetParent(p);
    return;
  }
  if (auto* c = dynamic_cast<TZDControl*>(value)) {
    SetParent(c->StreamingChildParent());
    return;
  }
  if (auto* provider = dynamic_cast<IZDRootProvider*>(value)) SetParent(provider->ZDStreamingRoot());
}

void TZDControl::GetChildren(const TGetChildProc& proc, TComponent* root) {
  if (!root) return;
  TZDControl* holder = StreamingChildParent();
  if (!holder) return;
  // A copy: the callback may move controls.
  const std::vector<TZDControl*> children = holder->Children;
  // A child with another owner is passed over, and its own children are not looked at here.
  for (TZDControl* c : children)
    if (c->GetOwner() == root) proc(c);
}

TZDControl* TZDControl::DesignControlAt(Single x, Single y, TComponent* root) {
  if (!Visible || !ContainsPoint(x, y)) return nullptr;
  const TZDRect cr = ClientRect();
  const bool inClient = x >= cr.Left && x < cr.Right && y >= cr.Top && y < cr.Bottom;
  if (!ClipChildren || inClient) {
    // Later children are tried first. With PaddingLeft 8 and a child at Left 20, x = 50 becomes 22
    // in the child.
    for (size_t i = Children.size(); i-- > 0;) {
      TZDControl* c = Children[i];
      if (!c->Visible) continue;
      if (TZDControl* hit = c->DesignControlAt(x - c->Left - PaddingLeft, y - c->Top - PaddingTop, root))
        return hit;
    }
  }
  // A control not owned by root yields null, so the search goes on to earlier siblings and then to
  // the enclosing control.
  return root && GetOwner() == root ? this : nullptr;
}

}  // namespace zp
