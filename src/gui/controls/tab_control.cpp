/*
 * Keeps a list of pages alongside the control's children and shows the page whose index is
 * current, hiding the others. Child hooks fill and shrink that list, and clicks, keys,
 * accelerators and design-time calls choose a tab through SetTabIndex, which hands the layout to
 * UpdatePages. TabRect is the one source of tab geometry, so painting and hit testing agree. While
 * a form loads, the index is stored unchecked and Loaded brings it into range. Event handlers may
 * free objects, so liveness is tested after several of the calls that can run them.
 */
#include "gui/controls/tab_control.h"

#include <algorithm>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "gui/controls/form_stream.h"
#include "gui/controls/paint_routines.h"
#include "gui/controls/surface.h"

namespace zp {

// ---- page ----

void TZDTabPage::Init() {
  inherited::Init();
  BorderVisible = true;
  Radius = 0;
}

TZDTabControl* TZDTabPage::TabControl() const {
  return dynamic_cast<TZDTabControl*>(Parent);
}

LongInt TZDTabPage::PageIndex() const {
  // Gives -1 both for a page outside a tab control and for one that its parent does not list.
  const TZDTabControl* t = TabControl();
  return t ? t->IndexOfPage(this) : -1;
}

void TZDTabPage::SetCaption(const UnicodeString& value) {
  if (value == FCaption) return;
  FCaption = value;
  // The caption is drawn in the parent's strip and sets the tab's width, so the parent repaints,
  // not the page.
  if (Parent) Parent->Invalidate();
}

void TZDTabPage::SetTabVisible(bool value) {
  if (value == !FTabHidden) return;
  FTabHidden = !value;
  TZDTabControl* t = TabControl();
  if (!t) return;
  // Hiding the active tab moves to the first visible one counted from 0, not to a neighbour: with
  // pages 0, 1 and 2 all visible, hiding 2 selects 0. FTabHidden is already set, so the scan skips
  // this page. If no tab is visible the index stays as it is.
  if (!value && t->GetActivePage() == this) {
    for (LongInt i = 0; i < t->GetPageCount(); ++i)
      if (t->GetPage(i)->GetTabVisible()) {
        t->SetTabIndex(i);
        break;
      }
    // SetTabIndex runs OnShow and OnChange handlers, which may free the tab control.
    if (!IsLiveObject(t)) return;
  }
  t->Invalidate();
}

void TZDTabPage::SetParentComponent(TComponent* value) {
  if (auto* t = dynamic_cast<TZDTabControl*>(value)) {
    SetParent(t);
    return;
  }
  inherited::SetParentComponent(value);
}

void TZDTabPage::VisibleChanged() {
  inherited::VisibleChanged();
  // OnShow is held back while the page or its owner is loading and in the designer, so streaming a
  // form in does not run user code on a half-built form.
  if (!Visible || !OnShow || HasState(csLoading) || HasState(csDesigning)) return;
  if (TComponent* o = GetOwner(); o && o->HasState(csLoading)) return;
  // Calls a copy, because the handler may reassign OnShow or free the page that holds it.
  const TZDNotifyEvent h = OnShow;
  h(this);
}

void TZDTabPage::WriteOwnProperties(TBinaryObjectWriter& w) {
  inherited::WriteOwnProperties(w);
  if (!FCaption.empty()) {
    w.WritePropName(u"Caption");
    w.WriteString(FCaption);
  }
}

bool TZDTabPage::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Caption") {
    SetCaption(r.ReadString());
    return true;
  }
  return inherited::ReadOwnProperty(r, name);
}

void TZDTabPage::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(u"OnShow");
}

bool TZDTabPage::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name == u"OnShow") {
    slot = ZDEventSlot(OnShow);
    return true;
  }
  return inherited::EventSlot(name, slot);
}

// ---- tab control ----

void TZDTabControl::Init() {
  inherited::Init();
  TabStop = true;
  TabHeight = 30;
  FTabIndex = -1;
  FHotTab = -1;
  Width = 300;
  Height = 200;
  FPages.clear();
  // Until this is set, ChildAdded and ChildRemoved leave the page list alone.
  FPagesAlive = true;
}

void TZDTabControl::BeginDetach() {
  // The pages are children and go with them; the list goes first so the child hooks stop.
  FPagesAlive = false;
  FPages.clear();
  inherited::BeginDetach();
}

TZDTabPage* TZDTabControl::GetPage(LongInt index) const {
  // Throws on a bad index, unlike GetActivePage, which returns null, and RemoveTab, which does
  // nothing.
  if (index < 0 || index >= GetPageCount())
    throw EListError(u"List index out of bounds (" + IntToStr(index) + u")");
  return FPages[size_t(index)];
}

LongInt TZDTabControl::IndexOfPage(const TZDTabPage* page) const {
  const auto it = std::find(FPages.begin(), FPages.end(), page);
  return it == FPages.end() ? -1 : LongInt(it - FPages.begin());
}

TZDTabPage* TZDTabControl::AddTab(const UnicodeString& caption) {
  auto* page = NewControl<TZDTabPage>(this);
  page->SetName(u"Page" + IntToStr(GetPageCount()));
  page->SetCaption(caption);
  return page;
}

void TZDTabControl::RemoveTab(LongInt index) {
  if (index < 0 || index >= GetPageCount()) return;
  // The list is not edited here: ChildRemoved takes the page out and corrects the index as the
  // page leaves its parent.
  FreeObject(FPages[size_t(index)]);
}

TZDTabPage* TZDTabControl::GetActivePage() const {
  return (FTabIndex >= 0 && FTabIndex < GetPageCount()) ? FPages[size_t(FTabIndex)] : nullptr;
}

void TZDTabControl::SetActivePage(TZDTabPage* page) {
  // A page of another control gives index -1, which SetTabIndex ignores once loading is over.
  if (page) SetTabIndex(IndexOfPage(page));
}

void TZDTabControl::SetTabIndex(LongInt index) {
  // The index can be read before the pages it refers to exist, so it is kept without a range check
  // and without OnChange until Loaded settles it.
  if (HasState(csLoading)) {
    FTabIndex = index;
    return;
  }
  if (index < 0 || index >= GetPageCount() || index == FTabIndex) return;
  FTabIndex = index;
  // The pages are switched before OnChange runs, so its handler already sees the new page in
  // place. The old page's visibility and the new page's OnShow therefore come first.
  UpdatePages();
  if (!IsLiveObject(this)) return;
  if (OnChange) {
    const TZDNotifyEvent h = OnChange;
    h(this);
  }
}

void TZDTabControl::UpdatePages() {
  // A page's OnShow may change the pages: work on a copy and skip the ones that went.
  const std::vector<TZDTabPage*> pages = FPages;
  for (size_t i = 0; i < pages.size(); ++i) {
    TZDTabPage* p = pages[i];
    if (!IsLiveObject(this)) return;
    if (!IsLiveObject(p) || p->Parent != this) continue;
    // The page fills what lies below the strip: a height of 200 with a TabHeight of 30 leaves 170,
    // and a control lower than its strip gives 0 instead of a negative height.
    p->SetBounds(0, TabHeight, Width, std::max(0.0f, Height - TabHeight));
    if (!IsLiveObject(this)) return;
    if (!IsLiveObject(p) || p->Parent != this) continue;
    // The active page is looked up again on each pass, so if a handler switches tabs midway, the
    // remaining pages follow the new choice.
    p->SetVisible(p == GetActivePage());
  }
  Invalidate();
}

void TZDTabControl::Resized() {
  inherited::Resized();
  UpdatePages();
}

void TZDTabControl::ChildAdded(TZDControl* child) {
  inherited::ChildAdded(child);
  if (!FPagesAlive) return;
  auto* page = dynamic_cast<TZDTabPage*>(child);
  // The lookup keeps a page from being listed twice.
  if (page && IndexOfPage(page) < 0) FPages.push_back(page);
  // The first page added becomes active without OnChange. During loading the index is left alone,
  // since the streamed value may come later.
  if (FTabIndex < 0 && !HasState(csLoading) && !FPages.empty()) FTabIndex = 0;
  UpdatePages();
}

void TZDTabControl::ChildRemoved(TZDControl* child) {
  inherited::ChildRemoved(child);
  if (!FPagesAlive) return;
  if (auto* page = dynamic_cast<TZDTabPage*>(child)) {
    const LongInt i = IndexOfPage(page);
    if (i >= 0) FPages.erase(FPages.begin() + i);
  }
  // Removing the last of three pages while it is active turns index 2 into 1; removing the only
  // page gives -1. OnChange is not called for this.
  if (FTabIndex >= GetPageCount()) FTabIndex = GetPageCount() - 1;
  UpdatePages();
}

void TZDTabControl::Loaded() {
  inherited::Loaded();
  // Clamps the stored index: 5 with three pages becomes 2, and with no pages it ends at -1. The
  // next line then picks page 0 if pages exist but none was chosen.
  if (FTabIndex >= GetPageCount()) FTabIndex = GetPageCount() - 1;
  if (FTabIndex < 0 && GetPageCount() > 0) FTabIndex = 0;
  UpdatePages();
}

TZDControl* TZDTabControl::StreamingChildParent() {
  TZDTabPage* p = GetActivePage();
  return p ? static_cast<TZDControl*>(p) : this;
}

void TZDTabControl::GetChildren(const TGetChildProc& proc, TComponent* root) {
  if (!root) return;
  // Iterates over a copy, so proc may change the child list. Only children owned by root are
  // reported.
  const std::vector<TZDControl*> children = Children;
  for (TZDControl* c : children)
    if (c->GetOwner() == root) proc(c);
}

TZDRect TZDTabControl::TabRect(LongInt index) {
  TZDFont* font = GetFont();
  Single x = 0;
  for (LongInt i = 0; i < GetPageCount(); ++i) {
    const TZDTabPage* p = FPages[size_t(i)];
    // Hidden tabs take no width, and asking for one falls through to the empty rectangle.
    if (!p->GetTabVisible()) continue;
    // The accelerator mark is stripped before measuring. A caption 40 wide makes a tab of 68, so a
    // following visible tab starts at x = 68. Without a font each tab is 28 wide.
    const Single w = (font ? font->TextWidth(ZDStripAccel(p->GetCaption())) : 0.0f) + 28;
    if (i == index) return ZDRect(x, 0, x + w, TabHeight);
    x += w;
  }
  return TZDRect::Empty();
}

LongInt TZDTabControl::TabAt(Single x, Single y) {
  if (y >= TabHeight) return -1;
  for (LongInt i = 0; i < GetPageCount(); ++i) {
    if (!FPages[size_t(i)]->GetTabVisible()) continue;
    const TZDRect r = TabRect(i);
    // The right edge is exclusive, so a point on the border of two tabs belongs to the right-hand
    // one only.
    if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return i;
  }
  return -1;
}

void TZDTabControl::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  const TZDColor* c = t->Colors;
  TZDFont* font = GetFont();
  canvas->FillRect(0, 0, Width, TabHeight, c[ztcBackground]);
  canvas->FillRect(0, TabHeight - 1, Width, TabHeight, c[ztcPanelBorder]);
  TZDTextFlags flags = AccelTextFlags();
  flags.Include(ztfSingleLine);
  for (LongInt i = 0; i < GetPageCount(); ++i) {
    if (!FPages[size_t(i)]->GetTabVisible()) continue;
    const TZDRect r = TabRect(i);
    const bool active = i == FTabIndex;
    const TZDColor face = active ? c[ztcPanel] : i == FHotTab ? c[ztcFaceHover] : c[ztcFace];
    // The shape reaches below the strip by the corner radius, so the rounded lower corners fall
    // outside the strip and the tab's sides run straight down to its edge.
    canvas->FillRoundRect(ZDRect(r.Left + 1, r.Top + 3, r.Right - 1, r.Bottom + t->Radius), t->Radius, face);
    if (active) {
      canvas->FillRect(r.Left + 1, r.Bottom - 1, r.Right - 1, r.Bottom, c[ztcPanel]);
      canvas->FillRect(r.Left + 6, r.Top + 3, r.Right - 6, r.Top + 5, c[ztcAccent]);
    }
    if (font)
      canvas->DrawText(font, FPages[size_t(i)]->GetCaption(), r, active ? c[ztcText] : c[ztcTextDim],
                       zhaCenter, zvaCenter, flags);
  }
  TZDTabPage* ap = GetActivePage();
  if (GetFocused() && ap && ap->GetTabVisible()) {
    const TZDRect r = TabRect(FTabIndex);
    ZDPaintFocusRing(canvas, ZDRect(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2), t, t->Radius);
  }
}

void TZDTabControl::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  const LongInt i = TabAt(x, y);
  if (i >= 0) SetTabIndex(i);
}

void TZDTabControl::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  const LongInt i = TabAt(x, y);
  // Repaints only when the pointer crosses to another tab, not on every move.
  if (i != FHotTab) {
    FHotTab = i;
    Invalidate();
  }
}

void TZDTabControl::MouseLeave() {
  inherited::MouseLeave();
  FHotTab = -1;
}

void TZDTabControl::Step(LongInt direction) {
  // Skips hidden tabs and does not wrap: with page 1 hidden, a step of 1 from 0 lands on 2, and a
  // step past either end changes nothing.
  LongInt i = FTabIndex + direction;
  while (i >= 0 && i < GetPageCount() && !FPages[size_t(i)]->GetTabVisible()) i += direction;
  if (i >= 0 && i < GetPageCount()) SetTabIndex(i);
}

void TZDTabControl::KeyDown(Word& key, TZDShiftState shift) {
  if (key == 37 || key == 39) {
    const LongInt dir = key == 37 ? -1 : 1;
    // The key is consumed even when no tab lies in that direction, so it does not travel on to the
    // parents.
    key = 0;
    Step(dir);
    return;
  }
  inherited::KeyDown(key, shift);
}

bool TZDTabControl::DialogChar(WideChar ch) {
  if (!CanFocus()) return false;
  for (LongInt i = 0; i < GetPageCount(); ++i) {
    TZDTabPage* p = FPages[size_t(i)];
    // Disabled pages and hidden tabs do not answer to their accelerator; the first match in page
    // order wins.
    if (!p->Enabled || !p->GetTabVisible() || !ZDIsAccel(ch, p->GetCaption())) continue;
    SetTabIndex(i);
    // OnChange may have freed the control. The character counts as handled even if that tab was
    // already active.
    if (IsLiveObject(this) && TabStop) SetFocus();
    return true;
  }
  return false;
}

bool TZDTabControl::DesignMouseDown(Single x, Single y) {
  const LongInt i = TabAt(x, y);
  // A point off the tabs is not handled here.
  if (i < 0) return false;
  SetTabIndex(i);
  return true;
}

void TZDTabControl::DesignRevealChild(TZDControl* child) {
  if (auto* p = dynamic_cast<TZDTabPage*>(child); p && IndexOfPage(p) >= 0) SetActivePage(p);
}

void TZDTabControl::WriteOwnProperties(TBinaryObjectWriter& w) {
  // Values equal to the Init defaults are left out of the stream, so a change of default there
  // must be matched here.
  if (FTabIndex != -1) {
    w.WritePropName(u"TabIndex");
    w.WriteInteger(FTabIndex);
  }
  if (TabHeight != 30) {
    w.WritePropName(u"TabHeight");
    w.WriteDouble(TabHeight);
  }
}

bool TZDTabControl::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"TabIndex") {
    SetTabIndex(LongInt(r.ReadInteger()));
    return true;
  }
  if (name == u"TabHeight") {
    TabHeight = Single(r.ReadDouble());
    return true;
  }
  return false;
}

void TZDTabControl::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(u"OnChange");
}

bool TZDTabControl::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name == u"OnChange") {
    slot = ZDEventSlot(OnChange);
    return true;
  }
  return inherited::EventSlot(name, slot);
}

}  // namespace zp
