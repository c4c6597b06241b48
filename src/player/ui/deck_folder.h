// The small pieces the deck panels share: the fold container that slides deck columns and lanes
// shut and open (TZDFolder, with its easing curve FoldEase), the one test of whether a deck is in
// use (ZDDeckInUse), the silent setter of a toggle button's state (ZDSetDownSilently), and the
// lookup of a control the window's layout must contain (NeedControl). GUI thread only.
#pragma once
#include <vector>

#include "gui/controls/buttons.h"
#include "gui/controls/control.h"

namespace zp {

// One folded control: its width (horizontal) or height (vertical) runs between 0 and its full size.
struct TZDFoldItem {
  TZDControl* Control = nullptr;  // not owned
  bool Vertical = false;
  Single BaseSize = 0;  // the driven size when the control was added
  Single Progress = 1;  // 0 shut, 1 open
  bool Open = true;     // the wanted state
};

// The smoothstep of x clamped to 0..1: the easing of every fold.
Single FoldEase(Single x);

// An invisible control that animates its items between their full size and zero (280 ms from shut
// to open). In fill mode the open vertical items share the parent's client height in proportion to
// their easing; otherwise they keep their full sizes, shrunk in proportion where the parent's client
// height is less than they take together. The driven controls may have other parents: the folder only sets
// their sizes and visibility.
class TZDFolder : public TZDControl {
  ZP_CLASS(TZDFolder, TZDControl)
 public:
  static constexpr Double FoldMs = 280;
  void Init() override;
  void Animate(Double elapsed) override;

  // Appends an item at the control's current size, open (a missing control is ignored).
  void Add(TZDControl* control, bool vertical);
  // Wants the control open or shut: animated while the folder is showing, at once otherwise.
  void SetOpen(TZDControl* control, bool open);
  // Sets the control open or shut at once, without the animation.
  void Jump(TZDControl* control, bool open);
  void SetFillHeight(bool value);
  bool GetFillHeight() const { return FillHeight; }
  // Lays out again when the parent's client height changed.
  void Sync();
  // Lays the items out at their progress.
  void Apply();
  // The item of a control (nullptr when it has none).
  const TZDFoldItem* ItemOf(const TZDControl* control) const;
  // Whether some item is still between its states.
  bool Moving() const;

  std::vector<TZDFoldItem> Items;
  bool FillHeight = false;
  Single LastHeight = 0;
};

// True when the deck (0..3) is the controller's active deck, the deck of its pending play request
// while a transition runs, or a deck that plays. False without a controller or for other numbers.
bool ZDDeckInUse(LongInt deck);

// Sets a toggle button's state without firing its OnChange (the handler is put back even when the
// change raises). A button already in the state is not touched.
void ZDSetDownSilently(TZDButton* button, bool down);

// Whether the user holds the control: pressed with the left mouse button, or focused (the keyboard). The deck
// panels' controls act on the engine only for such changes.
bool ZDUserHolds(const TZDControl* control);
// Whether the user holds the control with the left mouse button.
bool ZDMouseHolds(const TZDControl* control);

// The descendant of root named name; a missing control or one of another class is a fault of the
// layout: logged and raised as "ZDDecks: <name> (<class>) missing from <root>".
TZDControl* NeedControl(TZDControl* root, const UnicodeString& name, const TClass& controlClass);
template <class T>
T* NeedControl(TZDControl* root, const UnicodeString& name) {
  return static_cast<T*>(NeedControl(root, name, T::StaticClass()));
}

}  // namespace zp
