/*
 * Draws and drives a tree control whose nodes live in a separate collection, flattening the
 * expanded part of the hierarchy into a row list. Structural changes only mark that list dirty;
 * EnsureRows rebuilds it on demand, numbers the nodes, measures their texts and sets the scroll
 * bars. Painting, hit testing, keyboard moves and scrolling then work on row indexes, with the
 * vertical bar counting rows and the horizontal one pixels. The collection calls back when nodes
 * expand, get checked or die, and those call-backs keep the selection and the hot and pressed
 * pointers valid. User handlers may delete nodes or the view itself, so code that continues after
 * one checks first.
 */
#include "gui/controls/tree_view.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "gui/controls/form_stream.h"
#include "gui/controls/paint_routines.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

// The position in this array is the option index passed to GetOpt and SetOpt, so its order must
// match the zto constants and kOptionDefaults.
constexpr const char16_t* kOptionNames[5] = {u"ShowLines", u"ShowButtons", u"ShowRoot", u"CheckBoxes",
                                             u"CheckCascade"};
// These values must agree with those set in Init: an option equal to its default is not written,
// so a loaded view keeps whatever Init gave it.
constexpr bool kOptionDefaults[5] = {true, true, true, false, true};

// Scales the alpha the colour already has instead of replacing it: alpha 200 with f = 0.35 becomes
// 70.
TZDColor Faded(TZDColor c, Single f) {
  return ZDColorSetAlpha(c, Byte(ZDRound(Single(ZDColorA(c)) * f)));
}

}  // namespace

void TZDTreeView::Init() {
  inherited::Init();
  TabStop = true;
  FMargin = 2;
  FIndent = 18;
  ShowLines = ShowButtons = ShowRoot = CheckCascade = true;
  CheckBoxes = false;
  FRows.clear();
  Items = New<TZDTreeNodes>(this);
  FRowsDirty = true;
  ZDMakeViewScrollBars(this, FVBar, FHBar, [this](TZDControl* s) { BarChanged(s); });
  Width = 200;
  Height = 240;
}

// The pointers into the tree are dropped first, without OnSelect. The collection is unbound from
// the view before it is freed, so it has no view left to call back while its nodes go away.
void TZDTreeView::BeginDetach() {
  Selected = FHotNode = FPressedNode = nullptr;
  if (Items) Items->UnbindView();
  FreeAndNil(Items);
  FRows.clear();
  inherited::BeginDetach();
}

// Gate for the user events: during loading, designing and destruction the state still changes, but
// handlers stay silent.
bool TZDTreeView::EventsAllowed() const {
  return !HasState(csLoading) && !HasState(csDesigning) && !HasState(csDestroying);
}

// A repaint is enough, because the scroll positions are read afresh through TopIndex and OriginX;
// the row list does not depend on them.
void TZDTreeView::BarChanged(TZDControl*) {
  InvalidatePaint();
}

// ---- geometry ----

Single TZDTreeView::GetItemHeight() {
  if (FItemHeight > 0) return FItemHeight;
  TZDTheme* t = GetTheme();
  return (t ? t->ControlHeight - 4 : 22.0f) + ZDFontGrowth(this);
}

void TZDTreeView::SetItemHeight(Single value) {
  if (value == FItemHeight) return;
  FItemHeight = value;
  StructureChanged();
}

// Values below 4 are raised to 4 before the comparison, so setting 1 twice causes a single
// rebuild.
void TZDTreeView::SetIndent(Single value) {
  value = std::max(value, 4.0f);
  if (value == FIndent) return;
  FIndent = value;
  StructureChanged();
}

bool TZDTreeView::GetOpt(LongInt index) const {
  switch (index) {
    case ztoShowLines:
      return ShowLines;
    case ztoShowButtons:
      return ShowButtons;
    case ztoShowRoot:
      return ShowRoot;
    case ztoCheckBoxes:
      return CheckBoxes;
    case ztoCheckCascade:
      return CheckCascade;
    default:
      return false;
  }
}

// An unknown index or an unchanged value does nothing. Each option can alter the layout or look of
// the rows, so a real change goes through StructureChanged.
void TZDTreeView::SetOpt(LongInt index, bool value) {
  bool* f = index == ztoShowLines      ? &ShowLines
            : index == ztoShowButtons  ? &ShowButtons
            : index == ztoShowRoot     ? &ShowRoot
            : index == ztoCheckBoxes   ? &CheckBoxes
            : index == ztoCheckCascade ? &CheckCascade
                                       : nullptr;
  if (!f || *f == value) return;
  *f = value;
  StructureChanged();
}

TZDRect TZDTreeView::ViewRect() const {
  TZDRect r = ZDRect(FMargin, FMargin, Width - FMargin, Height - FMargin);
  if (FVBar && FVBar->Visible) r.Right -= FVBar->Width;
  if (FHBar && FHBar->Visible) r.Bottom -= FHBar->Height;
  return r;
}

// The bar position may be fractional; cutting it off keeps a whole row at the top edge, so
// position 3.7 shows row 3 first.
LongInt TZDTreeView::TopIndex() const {
  return FVBar ? LongInt(std::trunc(FVBar->GetPosition())) : 0;
}

// Counts whole rows only, but at least 1, so paging still moves in a view lower than one row.
LongInt TZDTreeView::VisibleRows() {
  const TZDRect r = ViewRect();
  return std::max(1, LongInt(std::trunc(r.Height() / GetItemHeight())));
}

Single TZDTreeView::OriginX() const {
  return FMargin + 4 - (FHBar ? FHBar->GetPosition() : 0);
}

// Left edge of the node's content after horizontal scrolling. ShowRoot adds one column, which
// gives top-level nodes room for a button and lines. Relies on CacheDepth, so the rows must be up
// to date.
Single TZDTreeView::ContentX(const TZDTreeNode* node) const {
  return OriginX() + Single(node->CacheDepth + (ShowRoot ? 1 : 0)) * FIndent;
}

// The box shrinks with low rows: height 22 gives 14, height 16 gives 10. It is 0 when check boxes
// are off.
Single TZDTreeView::CheckSize() {
  return CheckBoxes ? std::min(14.0f, GetItemHeight() - 6) : 0.0f;
}

Single TZDTreeView::LabelX(const TZDTreeNode* node) {
  return CheckBoxes ? ContentX(node) + CheckSize() + 5 : ContentX(node);
}

TZDFont* TZDTreeView::NodeFont(const TZDTreeNode* node) {
  if (node->GetFontStyle().IsEmpty()) return GetFont();
  TZDTheme* t = GetTheme();
  return t ? ThemeFont(t->FontSize, node->GetFontStyle()) : GetFont();
}

// With ShowRoot off, a top-level node has no column to its left, so it gets no button even when it
// has children.
bool TZDTreeView::NodeHasButton(const TZDTreeNode* node) const {
  return ShowButtons && node->GetHasChildren() && (node->CacheDepth > 0 || ShowRoot);
}

// A negative cache means not measured yet. Without a font it stays negative and the next call
// tries again, which is why users of the cache clamp it to 0.
Single TZDTreeView::NodeTextWidth(TZDTreeNode* node) {
  if (node->CacheTextWidth < 0)
    if (TZDFont* f = NodeFont(node)) node->CacheTextWidth = f->TextWidth(node->GetText());
  return node->CacheTextWidth;
}

LongInt TZDTreeView::GetRowCount() {
  EnsureRows();
  return LongInt(FRows.size());
}

TZDTreeNode* TZDTreeView::GetRow(LongInt index) {
  EnsureRows();
  if (index < 0 || index >= LongInt(FRows.size()))
    throw ERangeError(u"Row index out of range (" + IntToStr(index) + u")");
  return FRows[size_t(index)];
}

// A node hidden by a collapse keeps its old CacheRow, so the number counts only if that slot still
// holds this very node. If a node cached row 5 and another node sits there now, the result is -1.
LongInt TZDTreeView::RowOf(const TZDTreeNode* node) {
  EnsureRows();
  if (!node) return -1;
  const LongInt r = node->CacheRow;
  return (r >= 0 && r < LongInt(FRows.size()) && FRows[size_t(r)] == node) ? r : -1;
}

// Empty for a node without a row. A node that has a row but is scrolled away gets a rectangle
// above or below the view, not an empty one.
TZDRect TZDTreeView::NodeRect(const TZDTreeNode* node) {
  const LongInt row = RowOf(node);
  if (row < 0) return TZDRect::Empty();
  const TZDRect r = ViewRect();
  const Single ih = GetItemHeight();
  const Single top = r.Top + Single(row - TopIndex()) * ih;
  return ZDRect(r.Left, top, r.Right, top + ih);
}

// Splits a row from left to right. With indent 18, a 14 pixel check box and content at x = 24, the
// button takes 6 up to 24, the check box 24 up to 41 (with 3 pixels of slack), and the label runs
// from there to 6 pixels past its text. The rest of the row is zthRow. Left of the content,
// anything that is not the button is zthIndent.
TZDTreeNode* TZDTreeView::HitTestNode(Single x, Single y, TZDTreeHitPart& part) {
  EnsureRows();
  part = zthNone;
  const TZDRect r = ViewRect();
  if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) return nullptr;
  const Single ih = GetItemHeight();
  if (ih <= 0) return nullptr;
  const LongInt row = TopIndex() + LongInt(std::trunc((y - r.Top) / ih));
  if (row < 0 || row >= LongInt(FRows.size())) return nullptr;
  TZDTreeNode* node = FRows[size_t(row)];
  const Single cx = ContentX(node);
  if (x < cx)
    part = (NodeHasButton(node) && x >= cx - FIndent) ? zthButton : zthIndent;
  else if (CheckBoxes && x < cx + CheckSize() + 3)
    part = zthCheck;
  else if (x < LabelX(node) + std::max(node->CacheTextWidth, 0.0f) + 6)
    part = zthLabel;
  else
    part = zthRow;
  return node;
}

TZDTreeNode* TZDTreeView::NodeAt(Single x, Single y) {
  TZDTreeHitPart p;
  return HitTestNode(x, y, p);
}

// ---- rows and bars ----

void TZDTreeView::AddRows(TZDTreeNode* parent, LongInt level) {
  // Depth first without recursion: (parent, next child index, level of its children).
  struct TFrame {
    TZDTreeNode* Node;
    size_t Next;
    LongInt Level;
  };
  std::vector<TFrame> stack{{parent, 0, level}};
  while (!stack.empty()) {
    TFrame& f = stack.back();
    const auto& children = f.Node->Children();
    if (f.Next == children.size()) {
      stack.pop_back();
      continue;
    }
    TZDTreeNode* c = children[f.Next++];
    c->CacheDepth = f.Level;
    // Next has already moved past c, so equality here means that c is the last child.
    c->CacheLastSibling = f.Next == children.size();
    c->CacheRow = LongInt(FRows.size());
    FRows.push_back(c);
    // f is a reference into the stack and this push may reallocate it, so f must not be used
    // afterwards in this pass.
    if (c->GetExpanded() && c->GetCount() > 0) stack.push_back({c, 0, f.Level + 1});
  }
}

// Every reader of FRows or of the row caches has to come through here first. The dirty flag is
// cleared before the work, so a nested call during the rebuild returns at once instead of
// recursing.
void TZDTreeView::EnsureRows() {
  if (!FRowsDirty || !Items) return;
  FRowsDirty = false;
  FRows.clear();
  AddRows(Items->Root(), 0);
  const Single ox = OriginX();
  Single widest = 0;
  const bool checks = CheckBoxes;
  const Single cs = CheckSize();
  for (TZDTreeNode* n : FRows) {
    const Single lx = ContentX(n) + (checks ? cs + 5 : 0);
    // Subtracting the origin removes the scroll offset, so the width does not depend on the
    // current position. A node at depth 2 with ShowRoot, indent 18, a 14 pixel check box and 100
    // pixels of text needs 54 + 19 + 100 + 8 = 181.
    widest = std::max(widest, lx - ox + std::max(NodeTextWidth(n), 0.0f) + 8);
  }
  FContentWidth = widest;
  UpdateScrollbars();
}

void TZDTreeView::UpdateScrollbars() {
  // The bars lie inside the view: showing, hiding and placing them changes only the view's part.
  TZDPaintScope scope(this);
  TZDTheme* t = GetTheme();
  if (!t || !FVBar || !FHBar) return;
  const Single sb = t->ScrollBarSize, ih = GetItemHeight();
  const Single n = Single(FRows.size());
  Single availH = Height - 2 * FMargin, availW = Width - 2 * FMargin;
  bool vert = n * ih > availH;
  if (vert) availW -= sb;
  const bool horz = FContentWidth > availW;
  if (horz) {
    availH -= sb;
    // Each bar takes space from the other, so the vertical need is tested again once the
    // horizontal bar is in. Ten rows of 22 need 220 and fit into 236, but a 17 pixel bar leaves
    // 219, so the vertical bar appears as well and narrows the width.
    if (!vert && n * ih > availH) {
      vert = true;
      availW = Width - 2 * FMargin - sb;
    }
  }
  ZDPlaceViewScrollBars(this, FVBar, FHBar, vert, horz, sb, 0);
  FVBar->Min = 0;
  // The vertical range and page are in rows, the horizontal ones below in pixels; TopIndex,
  // OriginX and the scrolling code depend on these units.
  FVBar->SetMax(n);
  FVBar->SetPageSize(std::max(1.0f, std::trunc(availH / ih)));
  FHBar->Min = 0;
  FHBar->SetMax(FContentWidth);
  FHBar->SetPageSize(std::max(1.0f, availW));
  // Without a bar the user could not scroll back, so a leftover offset is reset.
  if (!horz) FHBar->SetPosition(0);
}

// Only marks the rows, so many changes in a row cost one rebuild at the next EnsureRows.
void TZDTreeView::StructureChanged() {
  FRowsDirty = true;
  // The rows are drawn inside the view; its scroll bars follow in UpdateScrollbars.
  InvalidatePaint();
}

// Visits the whole tree, not just the rows, because nodes inside collapsed branches keep cached
// widths that would be stale when they are expanded later.
void TZDTreeView::ResetTextWidths() {
  if (Items) ZDForEachNode(Items->Root(), [](TZDTreeNode* n, LongInt) { n->CacheTextWidth = -1; });
  StructureChanged();
}

void TZDTreeView::Resized() {
  inherited::Resized();
  UpdateScrollbars();
}

void TZDTreeView::SurfaceChanged() {
  inherited::SurfaceChanged();
  ResetTextWidths();
}

void TZDTreeView::ThemeChanged() {
  inherited::ThemeChanged();
  ResetTextWidths();
}

// ---- selection ----

void TZDTreeView::FireSelect() {
  if (EventsAllowed() && OnSelect) {
    const TZDNotifyEvent handler = OnSelect;
    handler(this);
  }
}

// Selecting the current node again fires nothing, and a node of another collection is ignored.
// Selected is set before MakeVisible, so code that runs inside that call already sees the new
// selection; if the view does not survive the call, no member is touched any more.
void TZDTreeView::SetSelected(TZDTreeNode* node) {
  if (node == Selected) return;
  if (node && node->GetOwner() != Items) return;
  Selected = node;
  if (node) {
    node->MakeVisible();
    if (!IsLiveObject(this)) return;
  }
  Invalidate();
  FireSelect();
}

// Clamps the index, so callers may pass r - 1 or r plus a page without checking the ends. An empty
// tree leaves the selection alone.
void TZDTreeView::SelectRow(LongInt index) {
  EnsureRows();
  if (FRows.empty()) return;
  SetSelected(FRows[size_t(std::clamp(index, 0, LongInt(FRows.size()) - 1))]);
}

// Scrolls as little as possible: with 10 whole rows from row 0, asking for row 12 moves the top to
// 3. A node inside a collapsed branch has no row and is ignored.
void TZDTreeView::EnsureVisible(TZDTreeNode* node) {
  const LongInt row = RowOf(node);
  if (row < 0) return;
  const LongInt top = TopIndex(), vis = VisibleRows();
  if (row < top)
    FVBar->SetPosition(Single(row));
  else if (row >= top + vis)
    FVBar->SetPosition(Single(row - vis + 1));
  if (!FHBar->Visible) return;
  const Single lx = LabelX(node) - OriginX();
  const Single pos = FHBar->GetPosition();
  // The extra indent keeps the node's button in sight along with its label.
  if (lx - FIndent < pos) {
    FHBar->SetPosition(std::max(0.0f, lx - FIndent));
  } else {
    const Single vw = ViewRect().Width();
    // At most half the view width of a label is brought in, so a long text cannot push its own
    // start out. With a 200 pixel view at position 0, a label at 150 that is 500 wide gives right
    // = 250 and position 50.
    const Single right = lx + std::min(std::max(node->CacheTextWidth, 0.0f), vw * 0.5f);
    if (right > pos + vw) FHBar->SetPosition(right - vw);
  }
}

// The update bracket lets the collection fold the many change reports into one.
void TZDTreeView::FullExpand() {
  Items->BeginUpdate();
  for (LongInt i = 0; i < Items->GetCount(); ++i) Items->GetItem(i)->Expand(true);
  Items->EndUpdate();
}

void TZDTreeView::FullCollapse() {
  Items->BeginUpdate();
  for (LongInt i = 0; i < Items->GetCount(); ++i) Items->GetItem(i)->Collapse(true);
  Items->EndUpdate();
}

// A mixed node becomes checked; only a fully checked one is unchecked.
void TZDTreeView::ToggleCheck(TZDTreeNode* node) {
  if (node) node->SetChecked(node->GetCheckState() != zcsChecked);
}

// Prefix search over the rows, wrapping round and testing each row once; nodes in collapsed
// branches are not found. Returns -1 when nothing matches.
LongInt TZDTreeView::SearchFrom(LongInt start, UnicodeStringView text) {
  EnsureRows();
  const LongInt n = LongInt(FRows.size());
  if (n == 0) return -1;
  // Brings any start into 0..n-1, negative ones too, since % keeps the sign: with n = 5, 5 becomes
  // 0 and -1 becomes 4.
  start = ((start % n) + n) % n;
  for (LongInt k = 0; k < n; ++k) {
    const LongInt row = (start + k) % n;
    const UnicodeString& t = FRows[size_t(row)]->GetText();
    if (t.size() >= text.size() && ZDSameTextAscii(UnicodeStringView(t).substr(0, text.size()), text))
      return row;
  }
  return -1;
}

// ---- node call-backs ----

void TZDTreeView::NodeDestroying(TZDTreeNode* node) {
  FRowsDirty = true;
  auto within = [node](const TZDTreeNode* n) { return n && (n == node || n->IsDescendantOf(node)); };
  if (within(FHotNode)) FHotNode = nullptr;
  if (within(FPressedNode)) FPressedNode = nullptr;
  if (within(Selected)) {
    Selected = nullptr;
    FireSelect();
  }
}

// Compares pointers with null only and never looks into a node. The row list is emptied at once,
// so a handler run by FireSelect cannot reach old rows.
void TZDTreeView::NodesCleared() {
  FHotNode = FPressedNode = nullptr;
  FRows.clear();
  FRowsDirty = true;
  if (Selected) {
    Selected = nullptr;
    FireSelect();
  }
}

// The answer stays true when events are held back or no handler is set, so expanding is then
// always allowed.
bool TZDTreeView::DoExpanding(TZDTreeNode* node) {
  bool allow = true;
  if (EventsAllowed() && OnExpanding) {
    const TZDTreeNodeAllowEvent h = OnExpanding;
    h(this, node, allow);
  }
  return allow;
}

bool TZDTreeView::DoCollapsing(TZDTreeNode* node) {
  bool allow = true;
  if (EventsAllowed() && OnCollapsing) {
    const TZDTreeNodeAllowEvent h = OnCollapsing;
    h(this, node, allow);
  }
  return allow;
}

// A selection inside a branch that was just collapsed moves up to the collapsed node. That fires
// OnSelect, whose handler may free the view or the node, hence the two checks before OnExpanded or
// OnCollapsed goes out.
void TZDTreeView::DoExpandedChanged(TZDTreeNode* node) {
  TZDNodeWatch watch(Items, node);
  if (!node->GetExpanded() && Selected && Selected->IsDescendantOf(node)) {
    SetSelected(node);
    if (!IsLiveObject(this) || !watch) return;
  }
  if (!EventsAllowed()) return;
  const TZDTreeNodeEvent h = node->GetExpanded() ? OnExpanded : OnCollapsed;
  if (h) h(this, node);
}

void TZDTreeView::DoCheck(TZDTreeNode* node) {
  Invalidate();
  if (EventsAllowed() && OnCheck) {
    const TZDTreeNodeEvent h = OnCheck;
    h(this, node);
  }
}

// ---- input ----

void TZDTreeView::KeyPress(WideChar& key) {
  EnsureRows();
  // These keys are swallowed even without a selection, so they cannot become part of the search
  // text.
  if (key == u'*' || key == u'+' || key == u'-') {
    if (Selected) {
      if (key == u'*')
        Selected->Expand(true);
      else
        Selected->SetExpanded(key == u'+');
    }
    key = 0;
    return;
  }
  // A space extends a running search, but with check boxes on, or with no search text yet, it goes
  // to the base class.
  if (key < u' ' || (key == u' ' && (CheckBoxes || FSearchText.empty()))) {
    inherited::KeyPress(key);
    return;
  }
  if (FRows.empty()) return;
  const UInt64 now = UInt64(GetTicker());
  // A pause of more than 1000 ticks starts a new search.
  if (now - FLastSearchKey > 1000) FSearchText.clear();
  FLastSearchKey = now;
  const LongInt r = RowOf(Selected);
  LongInt start;
  // Repeating a single letter steps to the next match instead of searching for the doubled letter:
  // with Ant and Apple, pressing a twice goes from one to the other.
  if (FSearchText.size() == 1 && ZDSameTextAscii(FSearchText, UnicodeStringView(&key, 1))) {
    start = r + 1;
  } else {
    const bool running = !FSearchText.empty();
    FSearchText += key;
    // A longer prefix starts at the selected row, which may still match: after a stopped on Ant, n
    // makes "an" and the selection stays there. A fresh search starts one row further down.
    start = running ? std::max(r, 0) : r + 1;
  }
  const LongInt found = SearchFrom(start, FSearchText);
  key = 0;
  if (found >= 0) SelectRow(found);
}

// Keys handled here are set to 0; Enter on a node without children, Space without check boxes or a
// selection, and unknown keys go to the base class. With no selection r is -1, which the
// navigation cases turn into a row near the top.
void TZDTreeView::KeyDown(Word& key, TZDShiftState shift) {
  EnsureRows();
  TZDTreeNode* sel = Selected;
  const LongInt r = RowOf(sel);
  switch (key) {
    case 13:
      if (sel && sel->GetHasChildren()) {
        sel->SetExpanded(!sel->GetExpanded());
        break;
      }
      inherited::KeyDown(key, shift);
      return;
    case 32:
      if (CheckBoxes && sel) {
        ToggleCheck(sel);
        break;
      }
      inherited::KeyDown(key, shift);
      return;
    case ZDKeyPageUp:
      SelectRow(r < VisibleRows() ? 0 : r - VisibleRows());
      break;
    case ZDKeyPageDown:
      SelectRow(std::max(r, 0) + VisibleRows());
      break;
    case ZDKeyEnd:
      SelectRow(LongInt(FRows.size()) - 1);
      break;
    case ZDKeyHome:
      SelectRow(0);
      break;
    case ZDKeyLeft:
      if (sel) {
        // GetCount is tested, not GetHasChildren: an expanded node that only claims to have
        // children has nothing to collapse, so Left goes to its parent. A top-level node has no
        // parent and stays selected.
        if (sel->GetExpanded() && sel->GetCount() > 0)
          sel->SetExpanded(false);
        else if (TZDTreeNode* p = sel->GetParent())
          SetSelected(p);
      }
      break;
    case ZDKeyUp:
      SelectRow(r < 0 ? 0 : r - 1);
      break;
    case ZDKeyRight:
      if (sel) {
        // GetHasChildren also covers nodes that are merely flagged as having children, so
        // OnExpanding gets its chance to add them. A second press then enters the first child.
        if (sel->GetHasChildren() && !sel->GetExpanded())
          sel->SetExpanded(true);
        else if (sel->GetCount() > 0)
          SetSelected(sel->FirstChild());
      }
      break;
    case ZDKeyDown:
      SelectRow(r < 0 ? 0 : r + 1);
      break;
    default:
      inherited::KeyDown(key, shift);
      return;
  }
  key = 0;
}

void TZDTreeView::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  TZDTreeHitPart part;
  TZDTreeNode* node = HitTestNode(x, y, part);
  FPressedNode = node;
  // Kept for DblClick, which has no coordinates of its own to test.
  FPressedPart = part;
  if (!node) return;
  // The button toggles without selecting. Any mouse button other than the left one just selects
  // the node, even over the button or the check box.
  if (button == zmbLeft && part == zthButton) {
    node->SetExpanded(!node->GetExpanded());
  } else if (button == zmbLeft && part == zthCheck) {
    TZDNodeWatch watch(Items, node);
    SetSelected(node);
    // Selecting runs handlers that may delete the node or the view, so both are checked before the
    // toggle.
    if (IsLiveObject(this) && watch) ToggleCheck(node);
  } else {
    SetSelected(node);
  }
}

void TZDTreeView::DblClick() {
  inherited::DblClick();
  // Double clicks on the button or check box are left out, since MouseDown has already acted on
  // those clicks.
  if (FPressedNode && (FPressedPart == zthLabel || FPressedPart == zthRow) && FPressedNode->GetHasChildren())
    FPressedNode->SetExpanded(!FPressedNode->GetExpanded());
}

void TZDTreeView::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  TZDTreeHitPart part;
  TZDTreeNode* node = HitTestNode(x, y, part);
  // The part is compared as well, because PaintRow highlights the button and the check box
  // separately within one row.
  if (node != FHotNode || part != FHotPart) {
    FHotNode = node;
    FHotPart = part;
    Invalidate();
  }
}

void TZDTreeView::MouseLeave() {
  inherited::MouseLeave();
  if (FHotNode) Invalidate();
  FHotNode = nullptr;
  FHotPart = zthNone;
}

bool TZDTreeView::MouseWheel(LongInt delta, Single, Single, TZDShiftState shift) {
  TZDScrollBar* bar = shift.Contains(zssShift) ? FHBar : FVBar;
  // The steps are in the units of the bars: 40 pixels sideways, 3 rows up or down.
  const Single step = shift.Contains(zssShift) ? 40.0f : 3.0f;
  if (!bar->CanScroll()) return false;
  bar->Scroll(delta > 0 ? -step : step);
  return true;
}

bool TZDTreeView::ScrollByPixels(Single dx, Single dy) {
  const Single ih = GetItemHeight();
  if (ih <= 0) return false;
  bool done = false;
  if (FVBar->CanScroll() && dy != 0) {
    // Pixels become rows here: 44 pixels with rows of 22 scroll by 2. The horizontal bar takes
    // pixels as they are.
    FVBar->Scroll(-dy / ih);
    done = true;
  }
  if (FHBar->CanScroll() && dx != 0) {
    FHBar->Scroll(-dx);
    done = true;
  }
  return done;
}

// At design time only the expand button reacts; false leaves any other click unhandled.
bool TZDTreeView::DesignMouseDown(Single x, Single y) {
  TZDTreeHitPart part;
  TZDTreeNode* node = HitTestNode(x, y, part);
  if (!node || part != zthButton) return false;
  node->SetExpanded(!node->GetExpanded());
  return true;
}

// ---- painting ----

void TZDTreeView::Paint(TZDCanvas* canvas) {
  EnsureRows();
  FLastPaintedRows = 0;
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  canvas->FillRoundRect(LocalRect(), t->Radius, Color != 0 ? Color : t->Colors[ztcInput]);
  const TZDRect r = ViewRect();
  canvas->PushClip(r);
  const Single ih = GetItemHeight();
  const LongInt top = TopIndex();
  // One row more than the whole ones is painted, to fill the partly visible strip at the bottom:
  // 236 pixels with rows of 22 hold 10 whole rows, so rows 0 to 10 are drawn and the clip cuts the
  // last.
  const LongInt last = std::min(top + VisibleRows(), LongInt(FRows.size()) - 1);
  for (LongInt i = top; i <= last; ++i) {
    const Single y = r.Top + Single(i - top) * ih;
    PaintRow(canvas, FRows[size_t(i)], ZDRect(r.Left, y, r.Right, y + ih));
    ++FLastPaintedRows;
  }
  canvas->PopClip();
  canvas->FrameRoundRect(LocalRect(), t->Radius,
                         GetFocused() ? t->Colors[ztcBorderFocus] : t->Colors[ztcInputBorder], 1);
}

// Reads depth, row and width from the caches, so it must follow EnsureRows. For the text, the
// colour of a focused selection wins over the disabled colour, and that over the node's own
// colour, where 0 means none.
void TZDTreeView::PaintRow(TZDCanvas* canvas, TZDTreeNode* node, const TZDRect& rr) {
  TZDTheme* t = GetTheme();
  const bool focused = GetFocused();
  const bool sel = node == Selected;
  const bool hover = node == FHotNode && GetMouseOver();
  const bool active = sel && focused;
  const Single cx = ContentX(node), cy = (rr.Top + rr.Bottom) / 2;
  const Single bx = cx - FIndent * 0.5f;
  // Half the size of the arrow, taken from the smaller of indent and row height: 18 and 22 give
  // 3.6.
  const Single e = std::min(FIndent, rr.Height()) * 0.2f;
  const TZDColor* c = t->Colors;
  // 1. Background.
  if (sel)
    canvas->FillRoundRect(ZDRect(rr.Left + 1, rr.Top, rr.Right - 1, rr.Bottom), 3,
                          focused ? c[ztcAccent] : Faded(c[ztcAccent], 0.35f));
  else if (hover)
    canvas->FillRoundRect(ZDRect(rr.Left + 1, rr.Top, rr.Right - 1, rr.Bottom), 3, c[ztcFaceHover]);
  // 2. Text colour.
  const TZDColor text = active                  ? c[ztcAccentText]
                        : !IsEnabledEffective() ? c[ztcTextDisabled]
                        : node->GetTextColor()  ? node->GetTextColor()
                                                : c[ztcText];
  const bool hasButton = NodeHasButton(node);
  // 3. Connector lines.
  if (ShowLines) {
    const TZDColor lc = Faded(active ? c[ztcAccentText] : c[ztcTextDim], 0.35f);
    const LongInt level = node->CacheDepth + (ShowRoot ? 1 : 0);
    if (level > 0) {
      const Single lx = Single(ZDRound(bx));
      // The lines stop 3 pixels short of the arrow, so they do not run through the button.
      const Single gap = hasButton ? e + 3 : 0;
      // The very first row has nothing above it to connect to, so its upper half is left out.
      if (!(node->CacheRow == 0 && node->CacheDepth == 0)) canvas->FillRect(lx, rr.Top, lx + 1, cy - gap, lc);
      if (!node->CacheLastSibling) canvas->FillRect(lx, cy + gap, lx + 1, rr.Bottom, lc);
      const Single hy = Single(ZDRound(cy));
      if (cx - 3 > lx + std::max(gap, 1.0f))
        canvas->FillRect(lx + std::max(gap, 1.0f), hy, cx - 3, hy + 1, lc);
    }
    // An ancestor with siblings further down needs its vertical line carried through this row. One
    // that is the last sibling ends its line at its own row, and one without a column has no line.
    for (TZDTreeNode* a = node->GetParent(); a; a = a->GetParent()) {
      if (a->CacheLastSibling || a->CacheDepth + (ShowRoot ? 1 : 0) <= 0) continue;
      const Single ax = Single(ZDRound(ContentX(a) - FIndent * 0.5f));
      canvas->FillRect(ax, rr.Top, ax + 1, rr.Bottom, lc);
    }
  }
  // 4. Expand button.
  if (hasButton) {
    const TZDColor bc = active                             ? c[ztcAccentText]
                        : (hover && FHotPart == zthButton) ? c[ztcText]
                                                           : c[ztcTextDim];
    if (node->GetExpanded())
      canvas->FillTriangle(bx - e, cy - 0.55f * e, bx + e, cy - 0.55f * e, bx, cy + 0.75f * e, bc);
    else
      canvas->FillTriangle(bx - 0.55f * e, cy - e, bx + 0.75f * e, cy, bx - 0.55f * e, cy + e, bc);
  }
  // 5. Check box.
  if (CheckBoxes) {
    const Single s = CheckSize();
    const TZDRect box = ZDRect(cx + 1, cy - s / 2, cx + 1 + s, cy + s / 2);
    const TZDCheckState st = node->GetCheckState();
    const bool hot = hover && FHotPart == zthCheck;
    const TZDColor fill =
        st != zcsUnchecked ? (hot ? c[ztcAccentHover] : c[ztcAccent]) : (hot ? c[ztcFaceHover] : c[ztcInput]);
    canvas->FillRoundRect(box, 3, fill);
    canvas->FrameRoundRect(box, 3, c[ztcBorder], 1);
    if (st == zcsChecked) {
      const Single L = box.Left, R = box.Right;
      canvas->Line(L + 0.25f * s, cy, L + 0.44f * s, cy + 0.22f * s, c[ztcAccentText], 1.8f);
      canvas->Line(L + 0.44f * s, cy + 0.22f * s, R - 0.22f * s, cy - 0.25f * s, c[ztcAccentText], 1.8f);
    } else if (st == zcsMixed) {
      canvas->FillRect(box.Left + 0.25f * s, cy - 1, box.Right - 0.25f * s, cy + 1, c[ztcAccentText]);
    }
  }
  // 6. Label.
  const Single lx = LabelX(node);
  const TZDRect labelBox =
      ZDRect(lx, rr.Top, std::min(lx + std::max(node->CacheTextWidth, 0.0f) + 4, rr.Right), rr.Bottom);
  // A handler replaces the label only; background, lines, button and check box are already drawn.
  if (OnDrawNode) {
    const TZDDrawNodeEvent h = OnDrawNode;
    h(this, canvas, node, labelBox, sel, hover);
  } else if (TZDFont* f = NodeFont(node)) {
    canvas->DrawText(f, node->GetText(), labelBox, text, zhaLeft, zvaCenter, {ztfSingleLine});
  }
}

// ---- streaming ----

void TZDTreeView::WriteOwnProperties(TBinaryObjectWriter& w) {
  Items->WriteProperties(w);
  if (FItemHeight != 0) {
    w.WritePropName(u"ItemHeight");
    w.WriteDouble(FItemHeight);
  }
  if (FIndent != 18) {
    w.WritePropName(u"Indent");
    w.WriteDouble(FIndent);
  }
  for (LongInt i = 0; i < 5; ++i)
    if (GetOpt(i) != kOptionDefaults[i]) {
      w.WritePropName(kOptionNames[i]);
      w.WriteBoolean(GetOpt(i));
    }
}

// The setters are used, so a stored indent below 4 is raised on loading. False means that the name
// is not known here.
bool TZDTreeView::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (Items->ReadProperty(r, name)) return true;
  if (name == u"ItemHeight") {
    SetItemHeight(Single(r.ReadDouble()));
    return true;
  }
  if (name == u"Indent") {
    SetIndent(Single(r.ReadDouble()));
    return true;
  }
  for (LongInt i = 0; i < 5; ++i)
    if (name == kOptionNames[i]) {
      SetOpt(i, r.ReadBoolean());
      return true;
    }
  return false;
}

void TZDTreeView::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  for (const char16_t* n : {u"OnSelect", u"OnExpanding", u"OnCollapsing", u"OnExpanded", u"OnCollapsed",
                            u"OnCheck", u"OnDrawNode"})
    names.push_back(n);
}

// Has to accept each name that EventNames adds, so a new event belongs in both.
bool TZDTreeView::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name == u"OnSelect")
    slot = ZDEventSlot(OnSelect);
  else if (name == u"OnExpanding")
    slot = ZDEventSlot(OnExpanding);
  else if (name == u"OnCollapsing")
    slot = ZDEventSlot(OnCollapsing);
  else if (name == u"OnExpanded")
    slot = ZDEventSlot(OnExpanded);
  else if (name == u"OnCollapsed")
    slot = ZDEventSlot(OnCollapsed);
  else if (name == u"OnCheck")
    slot = ZDEventSlot(OnCheck);
  else if (name == u"OnDrawNode")
    slot = ZDEventSlot(OnDrawNode);
  else
    return inherited::EventSlot(name, slot);
  return true;
}

}  // namespace zp
