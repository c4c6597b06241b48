// The pop-up menu a host shows for the element under a right click, drawn with the toolkit: a panel
// of items in the host surface's overlay layer, at the click, kept inside the surface. The pointer
// highlights an item and a left click on an enabled one closes the menu and runs its OnClick; a
// click elsewhere, Escape or Close closes it without running anything. Up and Down move the
// highlight over the enabled items and Enter runs the highlighted one.
//
// Usage: make the menu (a component of the form), Add its items, and set it as an element's
// PopupMenu; the host calls SetPopupComponent and Popup with the click's screen point.
#pragma once

#include <memory>
#include <vector>

#include "gui/controls/models.h"
#include "gui/host/host_control.h"

namespace zp {

class TZDPopupMenuView;

struct TZDPopupMenuItem {
  // "-" draws a separator line.
  UnicodeString Caption;
  bool Enabled = true;
  TNotifyEvent OnClick;
  // A picture drawn before the caption at 16 x 16 (empty: none); items may share one.
  std::shared_ptr<TZDPicture> Icon;
  bool IsSeparator() const { return Caption == u"-"; }
};

class TZDPopupMenu : public TComponent, public IZDPopupMenu {
  ZP_CLASS(TZDPopupMenu, TComponent)
 public:
  void BeginDetach() override;
  void Notification(TComponent* component, TOperation operation) override;

  // The host (or a toolkit element, whose host is used) the menu pops up on.
  void SetPopupComponent(TComponent* component) override;
  TComponent* PopupComponent() const { return FPopupComponent; }
  // Shows the menu with its top-left corner at a screen point of the popup component's window.
  void Popup(LongInt screenX, LongInt screenY) override;
  void Close();
  bool Showing() const;

  TZDPopupMenuItem& Add(const UnicodeString& caption, TNotifyEvent onClick = {});
  LongInt Count() const { return LongInt(Items.size()); }
  // The panel drawn in the overlay (nullptr before the first Popup).
  TZDPopupMenuView* View() const { return FView; }

  std::vector<TZDPopupMenuItem> Items;
  TNotifyEvent OnPopup, OnClose;

 private:
  friend class TZDPopupMenuView;
  void Run(LongInt index);
  TComponent* FPopupComponent = nullptr;
  TZDPopupMenuView* FView = nullptr;
};

// The drawn panel: its bounds are the menu's rectangle in surface coordinates.
class TZDPopupMenuView : public TZDControl {
  ZP_CLASS(TZDPopupMenuView, TZDControl)
 public:
  void Init() override;
  void BeginDetach() override;
  void PaintOverlay(TZDCanvas* canvas) override;
  TZDControl* OverlayHitTest(Single x, Single y) override;
  void OverlayClosed() override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  void MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void KeyDown(Word& key, TZDShiftState shift) override;

  // The item at a local point (separators and gaps: -1), and an item's rectangle.
  LongInt ItemAt(Single x, Single y) const;
  TZDRect ItemRect(LongInt index) const;
  // Measures the items and places the panel at p, moved left and up to stay inside the surface.
  void PlaceAt(TZDPoint p);
  LongInt Hot() const { return FHot; }
  // The menu was closed (by the surface or by Close): hides the panel and reports OnClose.
  void Closed();

  static constexpr Single kRowHeight = 24, kSeparatorHeight = 9, kPadding = 4;
  TZDPopupMenu* Menu = nullptr;
  // The control that had the keys when the menu opened.
  TZDControl* FocusBefore = nullptr;

 private:
  void MoveHot(LongInt step);
  LongInt FHot = -1;
};

}  // namespace zp
