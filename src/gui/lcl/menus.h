// The main menu of a form, drawn with the toolkit: a bar of top-level items at the top of the form's
// surface; clicking one opens its items as a drop-down (the host's pop-up menu), and clicking an item
// with items of its own opens those beside it. Items carry a caption ("-" for a separator), a tag, a
// check mark, a radio group (the drop-down draws "(o)" for a checked radio item and "[x]" for a
// checked plain one), an enabled and a visible state, a Ctrl shortcut shown after the caption, and a
// click handler. The form hands its key presses to IsShortCut before its controls see them.
#pragma once
#include <vector>

#include "gui/controls/control.h"
#include "gui/host/popup_menu.h"

namespace zp::lcl {

// A shortcut: a virtual-key code with the Ctrl, Shift and Alt state (0 = none).
struct TShortCut {
  Word Key = 0;
  bool Ctrl = false, Shift = false, Alt = false;
  bool Empty() const { return Key == 0; }
  bool operator==(const TShortCut&) const = default;
};
// Ctrl with a virtual-key code.
inline TShortCut CtrlShortCut(Word key) {
  return {key, true, false, false};
}
// "Ctrl+=", "Ctrl+-", "Ctrl+0", "Ctrl+A"...
UnicodeString ShortCutToText(const TShortCut& s);

class TMenuItem : public TComponent {
  ZP_CLASS(TMenuItem, TComponent)
 public:
  void BeginDetach() override;
  // Appends a child (the item takes it; it is freed with the item).
  void Add(TMenuItem* item);
  // Puts a child at index (clamped to 0..Count()).
  void Insert(LongInt index, TMenuItem* item);
  // Takes a child out without freeing it.
  void Remove(TMenuItem* item);
  LongInt Count() const { return LongInt(FItems.size()); }
  TMenuItem* Items(LongInt i) const { return FItems[size_t(i)]; }
  LongInt IndexOf(const TMenuItem* item) const;
  TMenuItem* ParentItem() const { return FParent; }
  // The child with that caption (exactly, ampersands included), or nullptr.
  TMenuItem* Find(const UnicodeString& caption) const;
  // Runs OnClick when the item and all its parents are enabled and visible.
  void Click();
  bool IsSeparator() const { return Caption == u"-"; }
  // The caption without its "&" markers ("&&" stays one "&").
  UnicodeString PlainCaption() const;

  UnicodeString Caption;
  UnicodeString Hint;
  NativeInt Tag = 0;
  bool Checked = false;
  bool RadioItem = false;
  Byte GroupIndex = 0;
  bool Enabled = true;
  bool Visible = true;
  TShortCut ShortCut;
  TNotifyEvent OnClick;

 private:
  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
};

// Makes an item with a caption and a handler, ready to Add.
TMenuItem* NewMenuItem(TComponent* owner, const UnicodeString& caption, TNotifyEvent onClick = {});

// The visible children of a menu item as the toolkit pop-up's items, in order: each with its caption
// ("[x] " before a checked one), its enabled state and a click that clicks the menu item (nothing once
// that is freed); an item with visible children of its own opens them as a submenu.
std::vector<TZDPopupMenuItem> PopupItemsOf(TMenuItem* parent);

class TMainMenuBar;

class TMainMenu : public TComponent {
  ZP_CLASS(TMainMenu, TComponent)
 public:
  void Init() override;
  void BeginDetach() override;
  // The top-level items.
  TMenuItem* Items() const { return FRoot; }
  // The bar that shows the menu at the top of root (made on first call; one per menu).
  TMainMenuBar* ShowIn(TZDControl* root);
  TMainMenuBar* Bar() const { return FBar; }
  // The enabled, visible item (at any depth) whose shortcut matches, clicked; false when none.
  bool IsShortCut(Word key, bool ctrl, bool shift, bool alt);
  // The item reached by a path of plain captions ("View", "Theme", "Dark"), or nullptr.
  TMenuItem* ItemByPath(const std::vector<UnicodeString>& path) const;

 private:
  TMenuItem* FRoot = nullptr;
  TMainMenuBar* FBar = nullptr;
};

// The drawn bar: one cell per visible top-level item.
class TMainMenuBar : public TZDControl {
  ZP_CLASS(TMainMenuBar, TZDControl)
 public:
  void Init() override;
  void BeginDetach() override;
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  // The top-level item under a local x, or -1; its cell.
  LongInt ItemAt(Single x) const;
  TZDRect CellRect(LongInt index) const;
  // Opens the drop-down of a top-level item (what a click on its cell does); an item without
  // children is clicked instead.
  void OpenItem(LongInt index);
  // Opens the children of an item as a drop-down at a surface point.
  void OpenSubmenu(TMenuItem* item, TZDPoint at);
  // The drop-down shown now (nullptr when none), and the item whose children it shows.
  TZDPopupMenu* DropDown() const { return FDropDown; }
  TMenuItem* DropDownItem() const { return FDropDownItem; }
  // The caption the drop-down shows for an item: mark, caption, shortcut, ">" for a submenu.
  static UnicodeString DropDownCaption(const TMenuItem* item);

  TMainMenu* Menu = nullptr;
  static constexpr Single kHeight = 24, kCellPadding = 10;

 private:
  TZDPopupMenu* FDropDown = nullptr;
  TMenuItem* FDropDownItem = nullptr;
};

}  // namespace zp::lcl
