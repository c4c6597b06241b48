// The pop-up menu a host shows for the element under a right click, drawn with the toolkit: a panel
// of items in the host surface's overlay layer, at the click, kept inside the surface. The pointer
// highlights an item and a left click on an enabled one closes the menu and runs its OnClick; a
// click elsewhere, Escape or Close closes it without running anything. Up and Down move the
// highlight over the enabled items and Enter runs the highlighted one.
//
// An item with child items opens them as a submenu beside its row (to the right, or to the left where
// the surface has no room) when the pointer rests on it, when it is clicked, or with Right or Enter
// (which also move the keys into the submenu); it runs no OnClick of its own. Left, or the pointer on
// another item of the parent, closes the submenu. Running an item of a submenu closes the whole chain,
// and a menu that closes closes its submenu first.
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
  // The items of the submenu this item opens (empty: a plain item).
  std::vector<TZDPopupMenuItem> Items;
  // A checked item shows a check mark (a radio item a dot) in a column before its caption, which the
  // menu keeps for every item once one is checked.
  bool Checked = false, Radio = false;
  bool IsSeparator() const { return Caption == u"-"; }
  bool HasSubmenu() const { return !Items.empty(); }
  // Appends a child item; the reference holds until the next Add to this item.
  TZDPopupMenuItem& Add(const UnicodeString& caption, TNotifyEvent onClick = {});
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
  // Opens the submenu of item index beside its row (nothing for an item without children or one that is
  // disabled; another open submenu closes first); with keys, the submenu takes the keys and highlights
  // its first enabled item.
  void OpenSubmenu(LongInt index, bool keys = false);
  void CloseSubmenu();
  // The open submenu (nullptr when none is showing), the item that opened it, the menu this one is the
  // submenu of (nullptr for a menu of its own).
  TZDPopupMenu* Submenu() const;
  LongInt SubmenuIndex() const { return Submenu() ? FSubIndex : -1; }
  TZDPopupMenu* ParentMenu() const { return FParentMenu; }

  std::vector<TZDPopupMenuItem> Items;
  TNotifyEvent OnPopup, OnClose;

 private:
  friend class TZDPopupMenuView;
  void Run(LongInt index);
  // Shows the panel on a surface with its top-left corner at a surface point.
  void ShowOn(TZDSurface* surface, TZDPoint at, TZDControl* focusBefore);
  // Makes the panel on the surface (once per surface).
  void EnsureView(TZDSurface* surface);
  TComponent* FPopupComponent = nullptr;
  TZDPopupMenuView* FView = nullptr;
  TZDPopupMenu* FSub = nullptr;  // made on first use, owned by this menu
  TZDPopupMenu* FParentMenu = nullptr;
  LongInt FSubIndex = -1;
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
  // The panel's size for its items.
  TZDPoint Measure();
  LongInt Hot() const { return FHot; }
  // Moves the highlight to the next (step 1) or previous (-1) enabled item, wrapping.
  void MoveHot(LongInt step);
  // The menu was closed (by the surface or by Close): hides the panel and reports OnClose.
  void Closed();

  static constexpr Single kRowHeight = 24, kSeparatorHeight = 9, kPadding = 4;
  TZDPopupMenu* Menu = nullptr;
  // The control that had the keys when the menu opened.
  TZDControl* FocusBefore = nullptr;

 private:
  void HotChanged();
  LongInt FHot = -1;
};

}  // namespace zp
