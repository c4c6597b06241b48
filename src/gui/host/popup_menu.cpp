/*
 * Shows a menu as an overlay panel drawn on a host's surface and runs the chosen item. The menu
 * owns the items and makes its view on demand; the view measures, paints and tracks the highlight,
 * and turns mouse and key input into calls on the menu. An open submenu is one reused child menu,
 * FSub, filled with a copy of the item's list, while FSubIndex names the row it belongs to.
 * Closing passes through the view's Closed, which closes submenus first, hands the keyboard back
 * and then fires OnClose.
 */
#include "gui/host/popup_menu.h"

#include <algorithm>

#include "gui/render/canvas.h"

namespace zp {

namespace {

constexpr Word kKeyReturn = 13, kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40;
constexpr Single kMinWidth = 120, kTextInset = 12, kIconSize = 16, kIconWidth = kIconSize + 6;
// Room for the submenu arrow after the caption; a submenu overlaps its parent by this much.
constexpr Single kArrowWidth = 16, kSubmenuOverlap = 2;

}  // namespace

// ---- menu ----

TZDPopupMenuItem& TZDPopupMenuItem::Add(const UnicodeString& caption, TNotifyEvent onClick) {
  // The returned reference points into Items, so finish setting up the item before anything
  // changes that list.
  Items.push_back({caption, true, std::move(onClick), nullptr, {}});
  return Items.back();
}

void TZDPopupMenu::BeginDetach() {
  // Closing comes before the view is freed, so the keyboard goes back and OnClose fires while the
  // view still exists.
  Close();
  if (FView && IsLiveObject(FView)) FreeObject(FView);
  FView = nullptr;
  SetPopupComponent(nullptr);
  inherited::BeginDetach();
}

void TZDPopupMenu::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation != opRemove) return;
  if (component == FPopupComponent) FPopupComponent = nullptr;
  if (component == FView) FView = nullptr;
  if (component == FSub) FSub = nullptr;
}

void TZDPopupMenu::SetPopupComponent(TComponent* component) {
  if (component == FPopupComponent) return;
  if (FPopupComponent) FPopupComponent->RemoveFreeNotification(this);
  FPopupComponent = component;
  if (component) component->FreeNotification(this);
}

TZDPopupMenuItem& TZDPopupMenu::Add(const UnicodeString& caption, TNotifyEvent onClick) {
  Items.push_back({caption, true, std::move(onClick), nullptr, {}});
  return Items.back();
}

// Asks the surface rather than keeping a flag, so a pop-up the surface closed by itself counts as
// closed too.
bool TZDPopupMenu::Showing() const {
  return FView && FView->Surface && FView->Surface->OverlayVisible(FView);
}

void TZDPopupMenu::Popup(LongInt screenX, LongInt screenY) {
  // The popup component may be a host itself or a control inside one.
  TZDHostControl* host = dynamic_cast<TZDHostControl*>(FPopupComponent);
  if (!host) host = ZDHostOf(dynamic_cast<TZDControl*>(FPopupComponent));
  if (!host || !host->GetSurface() || Items.empty()) return;
  // An open menu is closed before the focus is read below, so the control remembered is the one
  // that had the keyboard before the menu, not the menu's own view.
  Close();
  const TPoint origin = host->ClientToScreen({0, 0});
  TZDSurface* surface = host->GetSurface();
  ShowOn(surface, host->ClientToSurface(screenX - origin.X, screenY - origin.Y),
         surface->Focused != FView ? surface->Focused : nullptr);
}

void TZDPopupMenu::EnsureView(TZDSurface* surface) {
  // A view lives in one surface's tree, so showing the menu on another surface needs a new view.
  if (FView && FView->Surface != surface) {
    FreeObject(FView);
    FView = nullptr;
  }
  if (!FView) {
    FView = NewControl<TZDPopupMenuView>(surface->Root);
    FView->Menu = this;
    FView->FreeNotification(this);
  }
}

void TZDPopupMenu::ShowOn(TZDSurface* surface, TZDPoint at, TZDControl* focusBefore) {
  EnsureView(surface);
  // Runs before PlaceAt, so the panel is measured with the items the handler leaves. The handler
  // may also empty the list or free the menu or its view, hence the check that follows.
  if (OnPopup) OnPopup(this);
  if (!IsLiveObject(this) || !FView || Items.empty()) return;
  FView->PlaceAt(at);
  FView->SetVisible(true);
  FView->BringToFront();
  surface->ShowOverlay(FView);
  FView->FocusBefore = focusBefore;
  FView->SetFocus();
  FView->Invalidate();
}

void TZDPopupMenu::Close() {
  if (!Showing()) return;
  FView->Surface->HideOverlay(FView);
  FView->Closed();
}

TZDPopupMenu* TZDPopupMenu::Submenu() const {
  return FSub && FSub->Showing() ? FSub : nullptr;
}

void TZDPopupMenu::CloseSubmenu() {
  if (FSub) FSub->Close();
  FSubIndex = -1;
}

// A row without an enabled submenu just closes the open one. With keys set, the keyboard moves
// into the submenu and its first usable item is highlighted; otherwise the focus returns to this
// menu. Calling it again for the row already open only does the keyboard part.
void TZDPopupMenu::OpenSubmenu(LongInt index, bool keys) {
  if (!Showing() || index < 0 || index >= Count()) return;
  const TZDPopupMenuItem& item = Items[size_t(index)];
  if (!item.HasSubmenu() || !item.Enabled) {
    CloseSubmenu();
    return;
  }
  if (!Submenu() || FSubIndex != index) {
    CloseSubmenu();
    if (!FSub) {
      FSub = NewComponent<TZDPopupMenu>(this);
      FSub->FreeNotification(this);
    }
    FSub->FParentMenu = this;
    // A copy: changes a handler makes to the submenu's items do not reach the parent item, and
    // opening another row overwrites them.
    FSub->Items = item.Items;
    FSubIndex = index;
    // Beside the item's row: to the right of the panel, or to its left where the surface has no room.
    TZDSurface* surface = FView->Surface;
    const TZDRect row = FView->ItemRect(index);
    // Lifted by the padding, so the submenu's first row lines up with the parent row.
    TZDPoint at{FView->Left + FView->Width - kSubmenuOverlap,
                FView->Top + row.Top - TZDPopupMenuView::kPadding};
    FSub->EnsureView(surface);
    // The width is needed to choose the side, before ShowOn places the panel. With this panel at
    // 150, both panels 120 wide and the surface 350, the right side would start at 268 and end at
    // 388, so the submenu goes to 150 - 120 + 2 = 32.
    const Single w = FSub->FView->Measure().X;
    if (at.X + w > Single(surface->LogicalWidth)) at.X = std::max(0.0f, FView->Left - w + kSubmenuOverlap);
    // This view is passed as the earlier focus, so closing the submenu gives the keyboard back to
    // it. OnPopup runs inside the call and may free the submenu, hence the next check.
    FSub->ShowOn(surface, at, FView);
    if (!FSub || !FSub->FView) return;
    // The keys stay with this menu until they move into the submenu.
    if (!keys) FView->SetFocus();
    FView->Invalidate();
  }
  if (keys && FSub && FSub->FView) {
    FSub->FView->SetFocus();
    if (FSub->FView->Hot() < 0) FSub->FView->MoveHot(1);
  }
}

void TZDPopupMenu::Run(LongInt index) {
  if (index < 0 || index >= Count() || Items[size_t(index)].IsSeparator() || !Items[size_t(index)].Enabled)
    return;
  if (Items[size_t(index)].HasSubmenu()) {
    OpenSubmenu(index);
    return;
  }
  // A copy: the handler may change the items or free the menu.
  const TNotifyEvent handler = Items[size_t(index)].OnClick;
  // Climbs only while the parent still shows this menu as its open submenu; a parent link left
  // from an earlier opening does not count. Closing the top menu closes the whole chain, so the
  // handler runs with every panel gone. Its sender is the menu that held the item, not the top
  // one.
  TZDPopupMenu* top = this;
  while (top->FParentMenu && top->FParentMenu->Submenu() == top) top = top->FParentMenu;
  top->Close();
  if (handler) handler(this);
}

// ---- drawn panel ----

void TZDPopupMenuView::Init() {
  inherited::Init();
  Visible = false;
  TabStop = true;
}

void TZDPopupMenuView::BeginDetach() {
  if (Surface) Surface->HideOverlay(this);
  inherited::BeginDetach();
}

// Adds up the row heights from the top; they must match those in Measure, or the rows would not
// fill the panel. An index out of range gives an empty rectangle.
TZDRect TZDPopupMenuView::ItemRect(LongInt index) const {
  Single top = kPadding;
  for (LongInt i = 0; Menu && i < Menu->Count(); ++i) {
    const Single h = Menu->Items[size_t(i)].IsSeparator() ? kSeparatorHeight : kRowHeight;
    if (i == index) return ZDRect(kPadding, top, Width - kPadding, top + h);
    top += h;
  }
  return ZDRect(0, 0, 0, 0);
}

LongInt TZDPopupMenuView::ItemAt(Single x, Single y) const {
  for (LongInt i = 0; Menu && i < Menu->Count(); ++i) {
    if (Menu->Items[size_t(i)].IsSeparator()) continue;
    const TZDRect r = ItemRect(i);
    // The right and bottom edges are left out, so a point on the line between two rows belongs to
    // the lower one alone.
    if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return i;
  }
  return -1;
}

namespace {

// One checked item is enough to indent every row, which keeps the captions aligned.
bool HasMarks(const TZDPopupMenu& menu) {
  for (const TZDPopupMenuItem& item : menu.Items)
    if (item.Checked) return true;
  return false;
}

}  // namespace

// The widest caption sets the width, never under kMinWidth, which is also the result without a
// font. Marks, an icon and a submenu arrow add 22 + 22 + 16 = 60 to a caption's width and insets.
// PaintOverlay lays out the same columns, so change both together.
TZDPoint TZDPopupMenuView::Measure() {
  TZDFont* font = GetFont();
  Single w = kMinWidth, h = 2 * kPadding;
  const Single marks = HasMarks(*Menu) ? kIconWidth : 0;
  for (const TZDPopupMenuItem& item : Menu->Items) {
    if (font && !item.IsSeparator())
      w = std::max(w, font->TextWidth(item.Caption) + 2 * (kTextInset + kPadding) + marks +
                          (item.Icon ? kIconWidth : 0) + (item.HasSubmenu() ? kArrowWidth : 0));
    h += item.IsSeparator() ? kSeparatorHeight : kRowHeight;
  }
  return {w, h};
}

void TZDPopupMenuView::PlaceAt(TZDPoint p) {
  const TZDPoint size = Measure();
  const Single w = size.X, h = size.Y;
  const Single sw = Single(Surface->LogicalWidth), sh = Single(Surface->LogicalHeight);
  // Pushed back inside the surface: a 120 wide panel asked for at 750 on an 800 wide surface lands
  // at 680. A panel larger than the surface starts at 0 and runs over the far edge.
  const Single x = std::max(0.0f, std::min(p.X, sw - w)), y = std::max(0.0f, std::min(p.Y, sh - h));
  SetBounds(x, y, w, h);
  FHot = -1;
}

TZDControl* TZDPopupMenuView::OverlayHitTest(Single x, Single y) {
  const TZDPoint p = AbsoluteToLocal(x, y);
  return p.X >= 0 && p.Y >= 0 && p.X < Width && p.Y < Height ? this : nullptr;
}

void TZDPopupMenuView::OverlayClosed() {
  inherited::OverlayClosed();
  Closed();
}

void TZDPopupMenuView::Closed() {
  // Closed once: a close by the menu and the surface's close of every pop-up may both reach here.
  if (!Visible) return;
  // The submenu first, so that its keys come back here before they go on.
  if (Menu && Menu->FSub && Menu->FSub->FView && Menu->FSub->FView->Visible) {
    TZDPopupMenuView* sub = Menu->FSub->FView;
    if (sub->Surface) sub->Surface->HideOverlay(sub);
    sub->Closed();
  }
  if (Menu) Menu->FSubIndex = -1;
  // The keys go back where they went before the menu opened.
  if (Surface && Surface->Focused == this) {
    TZDControl* before =
        FocusBefore && IsLiveObject(FocusBefore) && FocusBefore->Surface == Surface ? FocusBefore : nullptr;
    Surface->SetFocused(before);
  }
  FocusBefore = nullptr;
  SetVisible(false);
  FHot = -1;
  // Comes last, when the view is hidden and reset, since the handler may open the menu again or
  // free it.
  if (Menu && Menu->OnClose) Menu->OnClose(Menu);
}

void TZDPopupMenuView::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  const LongInt hot = ItemAt(x, y);
  if (hot == FHot) return;
  FHot = hot;
  // The pointer on another item opens its submenu or closes the open one (a gap keeps it).
  if (Menu && hot >= 0 && hot != Menu->SubmenuIndex()) HotChanged();
  Invalidate();
}

void TZDPopupMenuView::HotChanged() {
  if (!Menu || FHot < 0) return;
  if (Menu->Items[size_t(FHot)].HasSubmenu())
    Menu->OpenSubmenu(FHot);
  else
    Menu->CloseSubmenu();
}

// Clears the highlight but leaves an open submenu alone, so the pointer can cross into it.
void TZDPopupMenuView::MouseLeave() {
  inherited::MouseLeave();
  FHot = -1;
  Invalidate();
}

void TZDPopupMenuView::MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseUp(button, x, y, shift);
  // ItemAt gives -1 for a separator or the padding, which Run ignores.
  if (button == zmbLeft && Menu) Menu->Run(ItemAt(x, y));
}

void TZDPopupMenuView::MoveHot(LongInt step) {
  const LongInt n = Menu ? Menu->Count() : 0;
  // With nothing highlighted the search starts just outside the list: of 4 items, a step of 1
  // begins at item 0 and a step of -1 at item 3.
  const LongInt start = FHot >= 0 ? FHot : step > 0 ? -1 : n;
  for (LongInt k = 1; k <= n; ++k) {
    // Wraps both ways; the second modulo handles negatives, so from item 0 of 4 a step of -1 gives
    // (-1 + 4) % 4 = 3. After n tries without a usable item the highlight stays as it was.
    const LongInt i = ((start + step * k) % n + n) % n;
    const TZDPopupMenuItem& item = Menu->Items[size_t(i)];
    if (!item.IsSeparator() && item.Enabled) {
      FHot = i;
      Invalidate();
      return;
    }
  }
}

// A key the menu uses is set to 0 to mark it handled. The inherited handler runs first and may
// close the menu, so Showing is asked after it. Return on a row with a submenu must be tested
// before the plain Return, as it also moves the keyboard into the submenu.
void TZDPopupMenuView::KeyDown(Word& key, TZDShiftState shift) {
  inherited::KeyDown(key, shift);
  if (!Menu || !Menu->Showing()) return;
  if (key == kKeyUp || key == kKeyDown) {
    MoveHot(key == kKeyDown ? 1 : -1);
    // The highlight moving away from the item of an open submenu closes it.
    if (Menu->Submenu() && FHot != Menu->SubmenuIndex()) Menu->CloseSubmenu();
    key = 0;
  } else if ((key == kKeyRight || key == kKeyReturn) && FHot >= 0 && Menu->Items[size_t(FHot)].HasSubmenu()) {
    key = 0;
    Menu->OpenSubmenu(FHot, true);
  } else if (key == kKeyLeft && Menu->ParentMenu() && Menu->ParentMenu()->Submenu() == Menu) {
    key = 0;
    // Closing through the parent also resets its FSubIndex and returns the keyboard to its view.
    Menu->ParentMenu()->CloseSubmenu();
  } else if (key == kKeyReturn) {
    key = 0;
    Menu->Run(FHot);
  }
}

void TZDPopupMenuView::PaintOverlay(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t || !Menu) return;
  const TZDRect r = ZDRect(0, 0, Width, Height);
  canvas->FillRoundRect(ZDRect(r.Left + 2, r.Top + 3, r.Right + 2, r.Bottom + 3), t->Radius,
                        t->Colors[ztcShadow]);
  canvas->FillRoundRect(r, t->Radius, t->Colors[ztcPanel]);
  canvas->FrameRoundRect(r, t->Radius, t->Colors[ztcBorder], 1);
  TZDFont* font = GetFont();
  const bool marks = HasMarks(*Menu);
  for (LongInt i = 0; i < Menu->Count(); ++i) {
    const TZDPopupMenuItem& item = Menu->Items[size_t(i)];
    const TZDRect row = ItemRect(i);
    if (item.IsSeparator()) {
      // The half unit centres a line of width 1 on a pixel row at scale 1: a centre of 20.3
      // becomes 20.5, covering 20 to 21.
      const Single y = Single(ZDRound(row.CenterY())) + 0.5f;
      canvas->Line(row.Left + 4, y, row.Right - 4, y, t->Colors[ztcBorder], 1);
      continue;
    }
    // The item whose submenu is open stays highlighted while the pointer is in the submenu.
    const bool hot = (i == FHot || i == Menu->SubmenuIndex()) && item.Enabled;
    if (hot) canvas->FillRoundRect(row, 3, t->Colors[ztcAccent]);
    if (!font) continue;
    const TZDColor text = !item.Enabled ? t->Colors[ztcTextDim]
                          : hot         ? t->Colors[ztcAccentText]
                                        : t->Colors[ztcText];
    Single left = row.Left + kTextInset;
    if (marks) {
      const Single cx = left + kIconSize / 2, cy = Single(ZDRound(row.CenterY()));
      if (item.Checked && item.Radio) {
        canvas->FillRoundRect(ZDRect(cx - 3, cy - 3, cx + 3, cy + 3), 3, text);
      } else if (item.Checked) {
        canvas->Line(cx - 5, cy, cx - 1.5f, cy + 4, text, 2);
        canvas->Line(cx - 1.5f, cy + 4, cx + 5, cy - 4.5f, text, 2);
      }
      // Moves unchecked rows too, so all captions start after the mark column.
      left += kIconWidth;
    }
    if (item.Icon && canvas->Renderer)
      if (TZDTexture* tex = item.Icon->Texture(canvas->Renderer)) {
        const Single top = Single(ZDRound(row.CenterY() - kIconSize / 2));
        canvas->DrawTexture(tex, ZDRect(left, top, left + kIconSize, top + kIconSize), 0xFFFFFFFF);
        left += kIconWidth;
      }
    // The caption ends before the arrow's room and is cut with an ellipsis if it is too long.
    const Single right = row.Right - kTextInset - (item.HasSubmenu() ? kArrowWidth : 0);
    canvas->DrawText(font, item.Caption, ZDRect(left, row.Top, right, row.Bottom), text, zhaLeft, zvaCenter,
                     {ztfEllipsis, ztfSingleLine});
    if (item.HasSubmenu()) {
      // A small right-pointing arrow at the row's end.
      const Single cx = row.Right - kTextInset, cy = Single(ZDRound(row.CenterY()));
      canvas->Line(cx - 4, cy - 4, cx, cy, text, 1.5f);
      canvas->Line(cx, cy, cx - 4, cy + 4, text, 1.5f);
    }
  }
}

}  // namespace zp
