/*
 * Writes a tree of controls to the binary form stream and rebuilds it from there. WriteOne emits
 * each control as class name, component name, name/value pairs, an end marker, its children and a
 * second end marker; ReadOne consumes exactly that order, so the two must change together.
 * ReadProperty applies plain values at once but queues handlers and component references, which
 * ResolveFixups binds once the whole tree exists. ReadControl keeps one TReadState per call,
 * holding the queued names and the objects created, so a failure can free them. Both directions
 * share the name tables and the process-local handler table.
 */
#include "gui/controls/form_io.h"

#include "foundation/base/sysutils.h"
#include "gui/controls/image_list.h"

namespace zp {

namespace {

// The position of a name is the enum value: writing indexes the table with the value and reading
// casts the index back, so "zalLeft" stands for TZDAlign(3). Reordering a table without its enum
// changes the meaning of stored forms.
const char16_t* const kAlignNames[] = {u"zalNone", u"zalTop",   u"zalBottom",
                                       u"zalLeft", u"zalRight", u"zalClient"};
const char16_t* const kAnchorNames[] = {u"zaLeft", u"zaTop", u"zaRight", u"zaBottom"};
const char16_t* const kCursorNames[] = {u"zcDefault", u"zcArrow",   u"zcIBeam", u"zcHand", u"zcSizeWE",
                                        u"zcSizeNS",  u"zcSizeAll", u"zcWait",  u"zcNo"};
// Indexed by the theme metric number passed to SetFloat and GetFloat. The loops run to
// ZDThemeMetricCount, so the table needs an entry for each metric; kSizeNames has the same tie to
// ZDThemeFontSizeCount.
const char16_t* const kMetricNames[] = {u"Radius", u"BorderWidth", u"ControlHeight", u"ScrollBarSize",
                                        u"Spacing"};
const char16_t* const kSizeNames[] = {u"FontSize", u"FontSizeSmall", u"FontSizeLarge"};
// The order is the edge index taken by SetMarginEdge, SetPaddingEdge and EdgeOf.
const char16_t* const kEdgeNames[] = {u"Left", u"Top", u"Right", u"Bottom"};

template <size_t N>
LongInt IndexOfName(const char16_t* const (&names)[N], UnicodeStringView name) {
  // The comparison is exact, including case; a name outside the table raises instead of falling
  // back to a default.
  for (size_t i = 0; i < N; ++i)
    if (name == names[i]) return LongInt(i);
  throw EReadError(u"Invalid property value: " + UnicodeString(name));
}

// A reference read from the stream and resolved once the whole form is read, so a control may name a
// handler or a popup menu that comes later in the stream. List is set (and Control not) for a handler
// of an image list.
struct TFixup {
  // The field order matters, as the entries are built by position: {control, property, name}
  // leaves List null, while the image list form passes nullptr first and the list last.
  TZDControl* Control;
  UnicodeString Property;
  UnicodeString Name;
  TZDImageList* List = nullptr;
};

struct TReadState {
  // Counts each entry into ReadOne, image lists included, and starts from zero with every
  // ReadControl call.
  LongInt Components = 0;
  std::vector<TFixup> Fixups;
  // Every control made so far, parents before children.
  std::vector<TZDControl*> Made;
  // The image lists made so far.
  std::vector<TComponent*> MadeLists;
};

// Handlers assigned in code without a name: stored under a process-local name so a form written and
// read in the same process (a template cloned into new controls) keeps them.
TZDMethodTable& SyntheticMethods() {
  // Allocated on first use and never deleted, so the table stays usable while other statics are
  // being destroyed.
  static TZDMethodTable* table = new TZDMethodTable();
  return *table;
}
// Incremented before use, so the first generated name is "@handler1".
LongInt SyntheticCount = 0;
constexpr char16_t kSyntheticPrefix[] = u"@handler";

const std::any* FindMethod(TComponent* root, UnicodeStringView name) {
  // The 8 is the length of kSyntheticPrefix and must change with it. Names with the prefix never
  // reach the root, so they resolve even when root is null or publishes no methods.
  if (name.substr(0, 8) == kSyntheticPrefix) return SyntheticMethods().Find(name);
  // A null root, or one that does not implement IZDMethodRoot, makes the cast null and the name
  // counts as not found.
  auto* provider = dynamic_cast<IZDMethodRoot*>(root);
  return provider ? provider->ZDMethods().Find(name) : nullptr;
}

// Runs after ReadOne has returned for the outermost control, when every named component of the
// stream exists. The first name that cannot be resolved raises, and ReadControl then frees the
// whole tree.
void ResolveFixups(TReadState& st, TComponent* root) {
  for (const TFixup& f : st.Fixups) {
    if (f.List) {
      ZDBindHandler(f.List, root, f.Property, f.Name);
      continue;
    }
    // The same test, in the same order, as in ReadProperty: a queued name is either a reference to
    // a component or the name of an event.
    if (f.Control->IsReferenceProperty(f.Property)) {
      TComponent* target = root ? root->FindComponent(f.Name) : nullptr;
      if (!target)
        throw EReadError(u"Error reading " + f.Control->GetName() + u"." + f.Property + u": component \"" +
                         f.Name + u"\" not found");
      f.Control->SetReference(f.Property, target);
      continue;
    }
    ZDBindHandler(f.Control, root, f.Property, f.Name);
  }
}

TZDControl* ReadOne(TBinaryObjectReader& r, TComponent* owner, TComponent* parent, TReadState& st);

// Each branch consumes exactly one value, the one after the name; otherwise the next name would be
// read from the middle of a value. When no branch matches, nothing has been consumed yet, so
// ReadOwnProperty still finds the value in front of it.
void ReadProperty(TBinaryObjectReader& r, TZDControl* c, const UnicodeString& name, TReadState& st) {
  const UnicodeStringView n = name;
  if (c->IsReferenceProperty(n)) return st.Fixups.push_back({c, name, r.ReadIdent()});
  TZDEventSlot slot;
  // A name that starts with "On" but is no event of this control falls through and may still be
  // one of its own properties.
  if (n.substr(0, 2) == u"On" && c->EventSlot(n, slot)) return st.Fixups.push_back({c, name, r.ReadIdent()});
  if (n == u"Align") return c->SetAlign(TZDAlign(IndexOfName(kAlignNames, r.ReadIdent())));
  if (n == u"Anchors") {
    // The stored set replaces the anchors as a whole. A set of zaLeft and zaRight gives indexes 0
    // and 2, and the control then has just those two.
    TZDAnchors a;
    for (const UnicodeString& m : r.ReadSet()) a.Include(TZDAnchor(IndexOfName(kAnchorNames, m)));
    return c->SetAnchors(a);
  }
  if (n == u"Left") return c->SetLeft(Single(r.ReadDouble()));
  if (n == u"Top") return c->SetTop(Single(r.ReadDouble()));
  if (n == u"Width") return c->SetWidth(Single(r.ReadDouble()));
  if (n == u"Height") return c->SetHeight(Single(r.ReadDouble()));
  if (n == u"Visible") return c->SetVisible(r.ReadBoolean());
  if (n == u"Enabled") return c->SetEnabled(r.ReadBoolean());
  if (n == u"HitTestVisible") return void(c->HitTestVisible = r.ReadBoolean());
  if (n == u"ClipChildren") return void(c->ClipChildren = r.ReadBoolean());
  if (n == u"TabStop") return void(c->TabStop = r.ReadBoolean());
  if (n == u"Hint") return void(c->Hint = r.ReadString());
  if (n == u"Cursor") return void(c->Cursor = TZDCursor(IndexOfName(kCursorNames, r.ReadIdent())));
  if (n == u"Color") return void(c->Color = TZDColor(r.ReadInteger()));
  if (n == u"Alpha") return void(c->Alpha = Single(r.ReadDouble()));
  if (n == u"Tag") return c->SetTag(NativeInt(r.ReadInteger()));
  // Tries both prefixes for each edge: "PaddingTop" matches at i = 1 and sets padding edge 1.
  for (LongInt i = 0; i < 4; ++i) {
    if (n == u"Margin" + UnicodeString(kEdgeNames[i])) return c->SetMarginEdge(i, Single(r.ReadDouble()));
    if (n == u"Padding" + UnicodeString(kEdgeNames[i])) return c->SetPaddingEdge(i, Single(r.ReadDouble()));
  }
  // The rest of the name is looked up among colors, then metrics, then font sizes, then
  // FontFamily. "Style.Radius" leaves "Radius", which is metric 0. An unmatched rest goes on to
  // ReadOwnProperty and, if refused there, raises.
  if (n.substr(0, 6) == u"Style.") {
    const UnicodeStringView sub = n.substr(6);
    TZDStyle* s = c->GetStyle();
    for (LongInt i = 0; i < ZDThemeColorCount; ++i)
      if (sub == ZDThemeColorNames[i]) return s->SetColor(i, TZDColor(r.ReadInteger()));
    for (LongInt i = 0; i < ZDThemeMetricCount; ++i)
      if (sub == kMetricNames[i]) return s->SetFloat(i, Single(r.ReadDouble()));
    for (LongInt i = 0; i < ZDThemeFontSizeCount; ++i)
      if (sub == kSizeNames[i]) return s->SetFontSize(i, LongInt(r.ReadInteger()));
    if (sub == u"FontFamily") return s->SetFontFamily(r.ReadString());
  }
  // The class gets its turn last, so a property of its own that bears one of the names tested
  // above would never reach it.
  if (c->ReadOwnProperty(r, name)) return;
  throw EReadError(u"Error reading " + c->ClassName() + u"." + name + u": Unknown property: \"" + name +
                   u"\"");
}

// An image list stored with the form: made in the owner, or, when the owner already holds an image
// list of that name, read into that one (a form whose controls were stored one by one carries its
// lists in each stream). It has no parent and no children.
void ReadImageList(TBinaryObjectReader& r, TComponent* owner, const TClass& cls, TReadState& st) {
  const UnicodeString name = r.ReadPropName();
  // The cast also gives null when the owner holds a component of that name which is not an image
  // list. Without an owner or a name, a new list is made each time.
  auto* list = owner && !name.empty() ? dynamic_cast<TZDImageList*>(owner->FindComponent(name)) : nullptr;
  if (!list) {
    TObject* made = cls.Create();
    list = dynamic_cast<TZDImageList*>(made);
    if (!list) {
      FreeObject(made);
      throw EReadError(u"Class \"" + cls.ClassName() + u"\" not found");
    }
    // Recorded before the calls that may raise, so ReadControl can free it. A list that the owner
    // already held is not recorded and survives a failed read.
    st.MadeLists.push_back(list);
    if (owner) owner->InsertComponent(list);
    list->SetName(name);
  }
  list->SetState(csLoading, true);
  while (!r.EndOfList()) {
    const UnicodeString prop = r.ReadPropName();
    TZDEventSlot slot;
    if (UnicodeStringView(prop).substr(0, 2) == u"On" && list->EventSlot(prop, slot)) {
      // Only events are queued for a list; its other properties are read on the spot.
      st.Fixups.push_back({nullptr, prop, r.ReadIdent(), list});
      continue;
    }
    if (!list->ReadStoredProperty(r, prop))
      throw EReadError(u"Error reading " + cls.ClassName() + u"." + prop + u": Unknown property: \"" + prop +
                       u"\"");
  }
  // Two end markers follow, as for a control: this one closes the properties, the next one the
  // children, which must be empty.
  r.ReadListEnd();
  if (!r.EndOfList()) throw EReadError(u"Error reading " + name + u": an image list has no children");
  r.ReadListEnd();
  list->Loaded();
}

TZDControl* ReadOne(TBinaryObjectReader& r, TComponent* owner, TComponent* parent, TReadState& st) {
  // Counted before the class is looked up, so the component after the ZDMaxStreamComponents-th
  // raises before anything is created for it.
  if (++st.Components > ZDMaxStreamComponents) throw EReadError(u"Too many components in the stream");
  const UnicodeString className = r.ReadPropName();
  // The name is only looked up in the registry; a class that was not registered gives a negative
  // index and is refused below.
  const NativeInt index = ZDComponentClasses().IndexOf(className);
  const TClass* cls = index >= 0 ? &ZDComponentClasses().GetClass(index) : nullptr;
  // Image lists come among the children of the control written first.
  if (cls && parent && cls->InheritsFrom(TZDImageList::StaticClass())) {
    // The null result tells that no control was made; the loop over the children ignores it.
    // Without a parent this branch is skipped, and an image list is then refused by the check for
    // a control class.
    ReadImageList(r, owner, *cls, st);
    return nullptr;
  }
  if (!cls || !cls->InheritsFrom(TZDControl::StaticClass()))
    throw EReadError(u"Class \"" + className + u"\" not found");
  TObject* made = cls->Create();
  auto* c = dynamic_cast<TZDControl*>(made);
  if (!c) {
    FreeObject(made);
    throw EReadError(u"Class \"" + className + u"\" not found");
  }
  // On failure ReadControl frees every control made, owned ones included.
  st.Made.push_back(c);
  // The control is owned, marked as loading and placed under its parent before its name and
  // properties are read, so the setters called by ReadProperty run with csLoading set.
  if (owner) owner->InsertComponent(c);
  c->SetState(csLoading, true);
  c->SetParentComponent(parent);
  c->SetName(r.ReadPropName());
  while (!r.EndOfList()) ReadProperty(r, c, r.ReadPropName(), st);
  r.ReadListEnd();
  while (!r.EndOfList()) ReadOne(r, owner, c, st);
  r.ReadListEnd();
  // Children have had their Loaded call by now, as they were read in the loop above. Handlers and
  // references are still unbound here, because ResolveFixups runs later, so Loaded must not count
  // on them.
  c->Loaded();
  return c;
}

}  // namespace

const std::any* TZDMethodTable::Find(UnicodeStringView name) const {
  // The map's transparent comparison allows a lookup by view without building a string. The
  // pointer stays valid while the entry exists, even when other names are added.
  auto it = FMethods.find(name);
  return it == FMethods.end() ? nullptr : &it->second;
}

namespace {

// Binds the event of a control or an image list (anything with EventSlot and HandlerNames).
template <class T>
void BindHandler(T* target, TComponent* root, UnicodeStringView eventName, UnicodeStringView methodName) {
  // Fills slot with access to the event on the target; the handler itself is set further down,
  // once the method is found.
  TZDEventSlot slot;
  if (!target->EventSlot(eventName, slot))
    throw EReadError(u"Unknown event \"" + UnicodeString(eventName) + u"\" of " + target->ClassName());
  const std::any* method = FindMethod(root, methodName);
  if (!method)
    throw EReadError(u"Error reading " + target->GetName() + u"." + UnicodeString(eventName) +
                     u": method \"" + UnicodeString(methodName) + u"\" not found" +
                     (root ? u" in " + root->ClassName() : UnicodeString()));
  try {
    // Set raises EReadError when the stored std::any does not hold the handler type of this event;
    // the catch replaces that error with one naming the component, event and method.
    slot.Set(*method);
  } catch (const EReadError&) {
    throw EReadError(u"Error reading " + target->GetName() + u"." + UnicodeString(eventName) +
                     u": method \"" + UnicodeString(methodName) + u"\" has the wrong kind for this event");
  }
  // Remembered only after Set succeeded, so a failed binding does not change the name that
  // WriteHandlers would store.
  target->HandlerNames[UnicodeString(eventName)] = UnicodeString(methodName);
}

// Writes the handlers that are set by their method names; a handler assigned in code without a name
// gets a process-local one.
template <class T>
void WriteHandlers(TBinaryObjectWriter& w, T* source) {
  std::vector<const char16_t*> events;
  source->EventNames(events);
  for (const char16_t* e : events) {
    TZDEventSlot slot;
    // Events without a handler are not written, so reading leaves them as the class made them.
    if (!source->EventSlot(e, slot) || !slot.IsSet()) continue;
    auto it = source->HandlerNames.find(e);
    if (it == source->HandlerNames.end()) {
      const UnicodeString name = kSyntheticPrefix + IntToStr(++SyntheticCount);
      std::any handler = slot.Get();
      SyntheticMethods().Add(name, handler);
      // The generated name is kept with the source, so writing the same control again reuses it
      // and adds no second table entry.
      it = source->HandlerNames.emplace(e, name).first;
    }
    w.WritePropName(e);
    w.WriteIdent(it->second);
  }
}

}  // namespace

void ZDBindHandler(TZDControl* control, TComponent* root, UnicodeStringView eventName,
                   UnicodeStringView methodName) {
  BindHandler(control, root, eventName, methodName);
}

void ZDBindHandler(TZDImageList* list, TComponent* root, UnicodeStringView eventName,
                   UnicodeStringView methodName) {
  BindHandler(list, root, eventName, methodName);
}

TClassFactory<TComponent>& ZDComponentClasses() {
  // Never deleted, so classes can be registered during static initialization and looked up until
  // the process ends.
  static TClassFactory<TComponent>* classes = New<TClassFactory<TComponent>>();
  return *classes;
}

void RegisterClasses(std::initializer_list<const TClass*> classes) {
  // Null entries and names already present are skipped: registering a class twice is harmless, and
  // the first class under a name stays.
  for (const TClass* cls : classes)
    if (cls && ZDComponentClasses().IndexOf(cls->ClassName()) < 0) ZDComponentClasses().RegisterClass(*cls);
}

static void WriteOne(TBinaryObjectWriter& w, TZDControl* c, TComponent* root, bool first);

void WriteControl(TBinaryObjectWriter& w, TZDControl* c, TComponent* root) {
  // Only this outermost call passes true, so the image lists of root are written once and not
  // again for each child.
  WriteOne(w, c, root, true);
}

// Values equal to the default are mostly left out, as reading starts from a newly created control.
// An error on the way leaves the bytes written so far in w, so the output is then incomplete.
static void WriteOne(TBinaryObjectWriter& w, TZDControl* c, TComponent* root, bool first) {
  w.WritePropName(c->ClassName());
  w.WritePropName(c->GetName());
  if (c->GetTag() != 0) {
    w.WritePropName(u"Tag");
    w.WriteInteger(c->GetTag());
  }
  if (c->Align != zalNone) {
    w.WritePropName(u"Align");
    w.WriteIdent(kAlignNames[c->Align]);
  }
  if (!(c->Anchors == TZDAnchors{zaLeft, zaTop})) {
    std::vector<UnicodeString> members;
    for (LongInt i = 0; i < 4; ++i)
      if (c->Anchors.Contains(TZDAnchor(i))) members.push_back(kAnchorNames[i]);
    w.WritePropName(u"Anchors");
    w.WriteSet(members);
  }
  if (c->StoredLeft()) w.WriteDoubleProp(u"Left", c->Left);
  if (c->StoredTop()) w.WriteDoubleProp(u"Top", c->Top);
  if (c->StoredWidth()) w.WriteDoubleProp(u"Width", c->Width);
  if (c->StoredHeight()) w.WriteDoubleProp(u"Height", c->Height);
  if (!c->Visible) w.WriteBoolProp(u"Visible", false);
  if (!c->Enabled) w.WriteBoolProp(u"Enabled", false);
  // Against the class's own default: a label does not take the mouse unless told to.
  if (c->HitTestVisible != c->Prototype()->HitTestVisible)
    w.WriteBoolProp(u"HitTestVisible", c->HitTestVisible);
  if (!c->ClipChildren) w.WriteBoolProp(u"ClipChildren", false);
  // Also false when the class takes the focus by default (edits, lists), or reading would restore it.
  if (c->TabStop || c->Prototype()->TabStop) w.WriteBoolProp(u"TabStop", c->TabStop);
  if (!c->Hint.empty()) {
    w.WritePropName(u"Hint");
    w.WriteString(c->Hint);
  }
  // The second test catches a control set back to zcDefault although its class starts with another
  // cursor, say zcHand: without a stored value, reading would bring zcHand back.
  if (c->Cursor != zcDefault || c->Cursor != c->Prototype()->Cursor) {
    w.WritePropName(u"Cursor");
    w.WriteIdent(kCursorNames[c->Cursor]);
  }
  if (c->Color != 0) {
    w.WritePropName(u"Color");
    w.WriteInteger(Int64(c->Color));
  }
  if (c->StoredAlpha()) w.WriteDoubleProp(u"Alpha", c->Alpha);
  const TZDStyle* s = c->GetStyle();
  for (LongInt i = 0; i < ZDThemeColorCount; ++i) {
    // Zero stands for a color not set in this style and is not stored; font size 0 is treated the
    // same way below.
    if (s->GetColor(i) == 0) continue;
    w.WritePropName(u"Style." + UnicodeString(ZDThemeColorNames[i]));
    w.WriteInteger(Int64(s->GetColor(i)));
  }
  for (LongInt i = 0; i < ZDThemeMetricCount; ++i)
    if (s->StoredFloatIdx(i))
      w.WriteDoubleProp((u"Style." + UnicodeString(kMetricNames[i])).c_str(), s->GetFloat(i));
  if (!s->GetFontFamily().empty()) {
    w.WritePropName(u"Style.FontFamily");
    w.WriteString(s->GetFontFamily());
  }
  for (LongInt i = 0; i < ZDThemeFontSizeCount; ++i) {
    if (s->GetFontSize(i) == 0) continue;
    w.WritePropName(u"Style." + UnicodeString(kSizeNames[i]));
    w.WriteInteger(s->GetFontSize(i));
  }
  const TZDEdges m = c->GetMargins(), p = c->GetPadding();
  for (LongInt i = 0; i < 4; ++i)
    if (c->StoredMargin(i))
      w.WriteDoubleProp((u"Margin" + UnicodeString(kEdgeNames[i])).c_str(), EdgeOf(m, i));
  for (LongInt i = 0; i < 4; ++i)
    if (c->StoredPadding(i))
      w.WriteDoubleProp((u"Padding" + UnicodeString(kEdgeNames[i])).c_str(), EdgeOf(p, i));
  // Counterpart of ReadOwnProperty: the class must read back each name it writes here, or reading
  // the form raises.
  c->WriteOwnProperties(w);
  if (TComponent* menu = c->GetPopupMenu()) {
    // The stream holds just the menu's name, so a menu without one could not be found again.
    if (menu->GetName().empty())
      throw EWriteError(u"The popup menu of " + c->GetName() + u" has no name and cannot be stored");
    w.WritePropName(u"PopupMenu");
    w.WriteIdent(menu->GetName());
  }
  WriteHandlers(w, c);
  w.WriteListEnd();
  c->GetChildren(
      [&](TComponent* child) {
        if (auto* cc = dynamic_cast<TZDControl*>(child)) WriteOne(w, cc, root, false);
      },
      root);
  // The root's image lists go with the control written first, after its own children, so a stored
  // control brings the lists its form holds.
  if (first && root) {
    for (LongInt i = 0; i < root->GetComponentCount(); ++i) {
      auto* list = dynamic_cast<TZDImageList*>(root->GetComponent(i));
      if (!list) continue;
      // ReadImageList uses the name to find a list the owner already holds, so a nameless one is
      // refused.
      if (list->GetName().empty())
        throw EWriteError(u"An image list of " + c->GetName() + u"'s form has no name and cannot be stored");
      w.WritePropName(list->ClassName());
      w.WritePropName(list->GetName());
      list->WriteStoredProperties(w);
      WriteHandlers(w, list);
      // The first marker ends the properties and the second an empty list of children, giving an
      // image list the same outline as a control.
      w.WriteListEnd();
      w.WriteListEnd();
    }
  }
  w.WriteListEnd();
}

TZDControl* ReadControl(TBinaryObjectReader& r, TComponent* owner, TComponent* parent) {
  // With owner as root, names in the stream are looked up in the component that owns the new
  // controls.
  return ReadControl(r, owner, parent, owner);
}

TZDControl* ReadControl(TBinaryObjectReader& r, TComponent* owner, TComponent* parent, TComponent* root) {
  TReadState st;
  try {
    // The result is returned only after all names are resolved, so the caller gets a complete tree
    // or an exception.
    TZDControl* c = ReadOne(r, owner, parent, st);
    ResolveFixups(st, root);
    return c;
  } catch (...) {
    // Children first; a parent frees the children nobody owns, so each is checked before it is freed.
    for (auto it = st.Made.rbegin(); it != st.Made.rend(); ++it)
      if (IsLiveObject(*it)) FreeObject(*it);
    // Checked as well, since freeing the controls may already have freed a list.
    for (TComponent* list : st.MadeLists)
      if (IsLiveObject(list)) FreeObject(list);
    throw;
  }
}

}  // namespace zp
