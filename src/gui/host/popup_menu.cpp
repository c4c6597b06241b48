#include "gui/host/popup_menu.h"

#include <algorithm>

#include "gui/render/canvas.h"

namespace zp {

namespace {

constexpr Word kKeyReturn = 13, kKeyUp = 38, kKeyDown = 40;
constexpr Single kMinWidth = 120, kTextInset = 12, kIconSize = 16, kIconWidth = kIconSize + 6;

}  // namespace

// ---- menu ----

void TZDPopupMenu::BeginDetach() {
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
}

void TZDPopupMenu::SetPopupComponent(TComponent* component) {
  if (component == FPopupComponent) return;
  if (FPopupComponent) FPopupComponent->RemoveFreeNotification(this);
  FPopupComponent = component;
  if (component) component->FreeNotification(this);
}

TZDPopupMenuItem& TZDPopupMenu::Add(const UnicodeString& caption, TNotifyEvent onClick) {
  Items.push_back({caption, true, std::move(onClick), nullptr});
  return Items.back();
}

bool TZDPopupMenu::Showing() const {
  return FView && FView->Surface && FView->Surface->OverlayVisible(FView);
}

void TZDPopupMenu::Popup(LongInt screenX, LongInt screenY) {
  TZDHostControl* host = dynamic_cast<TZDHostControl*>(FPopupComponent);
  if (!host) host = ZDHostOf(dynamic_cast<TZDControl*>(FPopupComponent));
  if (!host || !host->GetSurface() || Items.empty()) return;
  Close();
  TZDSurface* surface = host->GetSurface();
  if (FView && FView->Surface != surface) {
    FreeObject(FView);
    FView = nullptr;
  }
  if (!FView) {
    FView = NewControl<TZDPopupMenuView>(surface->Root);
    FView->Menu = this;
    FView->FreeNotification(this);
  }
  if (OnPopup) OnPopup(this);
  if (!IsLiveObject(this) || !FView) return;
  const TPoint origin = host->ClientToScreen({0, 0});
  FView->PlaceAt(host->ClientToSurface(screenX - origin.X, screenY - origin.Y));
  FView->SetVisible(true);
  FView->BringToFront();
  surface->ShowOverlay(FView);
  FView->FocusBefore = surface->Focused != FView ? surface->Focused : nullptr;
  FView->SetFocus();
  FView->Invalidate();
}

void TZDPopupMenu::Close() {
  if (!Showing()) return;
  FView->Surface->HideOverlay(FView);
  FView->Closed();
}

void TZDPopupMenu::Run(LongInt index) {
  if (index < 0 || index >= Count() || Items[size_t(index)].IsSeparator() || !Items[size_t(index)].Enabled)
    return;
  // A copy: the handler may change the items or free the menu.
  const TNotifyEvent handler = Items[size_t(index)].OnClick;
  Close();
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
    if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return i;
  }
  return -1;
}

void TZDPopupMenuView::PlaceAt(TZDPoint p) {
  TZDFont* font = GetFont();
  Single w = kMinWidth, h = 2 * kPadding;
  for (const TZDPopupMenuItem& item : Menu->Items) {
    if (font && !item.IsSeparator())
      w = std::max(
          w, font->TextWidth(item.Caption) + 2 * (kTextInset + kPadding) + (item.Icon ? kIconWidth : 0));
    h += item.IsSeparator() ? kSeparatorHeight : kRowHeight;
  }
  const Single sw = Single(Surface->LogicalWidth), sh = Single(Surface->LogicalHeight);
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
  // The keys go back where they went before the menu opened.
  if (Surface && Surface->Focused == this) {
    TZDControl* before =
        FocusBefore && IsLiveObject(FocusBefore) && FocusBefore->Surface == Surface ? FocusBefore : nullptr;
    Surface->SetFocused(before);
  }
  FocusBefore = nullptr;
  SetVisible(false);
  FHot = -1;
  if (Menu && Menu->OnClose) Menu->OnClose(Menu);
}

void TZDPopupMenuView::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  const LongInt hot = ItemAt(x, y);
  if (hot == FHot) return;
  FHot = hot;
  Invalidate();
}

void TZDPopupMenuView::MouseLeave() {
  inherited::MouseLeave();
  FHot = -1;
  Invalidate();
}

void TZDPopupMenuView::MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseUp(button, x, y, shift);
  if (button == zmbLeft && Menu) Menu->Run(ItemAt(x, y));
}

void TZDPopupMenuView::MoveHot(LongInt step) {
  const LongInt n = Menu ? Menu->Count() : 0;
  const LongInt start = FHot >= 0 ? FHot : step > 0 ? -1 : n;
  for (LongInt k = 1; k <= n; ++k) {
    const LongInt i = ((start + step * k) % n + n) % n;
    const TZDPopupMenuItem& item = Menu->Items[size_t(i)];
    if (!item.IsSeparator() && item.Enabled) {
      FHot = i;
      Invalidate();
      return;
    }
  }
}

void TZDPopupMenuView::KeyDown(Word& key, TZDShiftState shift) {
  inherited::KeyDown(key, shift);
  if (!Menu || !Menu->Showing()) return;
  if (key == kKeyUp || key == kKeyDown) {
    MoveHot(key == kKeyDown ? 1 : -1);
    key = 0;
  } else if (key == kKeyReturn && Menu) {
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
  for (LongInt i = 0; i < Menu->Count(); ++i) {
    const TZDPopupMenuItem& item = Menu->Items[size_t(i)];
    const TZDRect row = ItemRect(i);
    if (item.IsSeparator()) {
      const Single y = Single(ZDRound(row.CenterY())) + 0.5f;
      canvas->Line(row.Left + 4, y, row.Right - 4, y, t->Colors[ztcBorder], 1);
      continue;
    }
    const bool hot = i == FHot && item.Enabled;
    if (hot) canvas->FillRoundRect(row, 3, t->Colors[ztcAccent]);
    if (!font) continue;
    const TZDColor text = !item.Enabled ? t->Colors[ztcTextDim]
                          : hot         ? t->Colors[ztcAccentText]
                                        : t->Colors[ztcText];
    Single left = row.Left + kTextInset;
    if (item.Icon && canvas->Renderer)
      if (TZDTexture* tex = item.Icon->Texture(canvas->Renderer)) {
        const Single top = Single(ZDRound(row.CenterY() - kIconSize / 2));
        canvas->DrawTexture(tex, ZDRect(left, top, left + kIconSize, top + kIconSize), 0xFFFFFFFF);
        left += kIconWidth;
      }
    canvas->DrawText(font, item.Caption, ZDRect(left, row.Top, row.Right - kTextInset, row.Bottom), text,
                     zhaLeft, zvaCenter, {ztfEllipsis, ztfSingleLine});
  }
}

}  // namespace zp
