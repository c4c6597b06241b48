// TZDTreeView: a TZDTreeNodes hierarchy shown as a flat, lazily rebuilt list of the visible rows, with
// indents, connector lines, expand buttons, optional cascading tri-state check boxes, one selected
// node, keyboard navigation, type-to-search and two embedded scroll bars. Only the rows in view are
// painted or hit-tested.
#pragma once

#include "gui/controls/control.h"
#include "gui/controls/tree_nodes.h"
#include "gui/controls/value_controls.h"

namespace zp {

// HitTestNode hands one of these back through its part argument, beside the node it returns.
// zthNone comes first, so it has the value 0, and it is also the starting value of FHotPart and
// FPressedPart.
enum TZDTreeHitPart : Byte { zthNone, zthButton, zthIndent, zthCheck, zthLabel, zthRow };

using TZDTreeNodeEvent = std::function<void(TZDControl* sender, TZDTreeNode* node)>;
using TZDTreeNodeAllowEvent = std::function<void(TZDControl* sender, TZDTreeNode* node, bool& allow)>;
using TZDDrawNodeEvent = std::function<void(TZDControl* sender, TZDCanvas* canvas, TZDTreeNode* node,
                                            const TZDRect& r, bool selected, bool hover)>;

// Option indexes of GetOpt / SetOpt.
enum : LongInt { ztoShowLines, ztoShowButtons, ztoShowRoot, ztoCheckBoxes, ztoCheckCascade };

// Selected, FHotNode, FPressedNode and FRows hold plain node pointers, and nothing in the language
// clears them when a node is freed. Whoever deletes a node has to drop it from all four places
// before they are next used, or a paint or mouse event could read freed memory.
class TZDTreeView : public TZDControl {
  ZP_CLASS(TZDTreeView, TZDControl)
 public:
  void BeginDetach() override;
  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void DblClick() override;
  void KeyDown(Word& key, TZDShiftState shift) override;
  void KeyPress(WideChar& key) override;
  void Resized() override;
  void SurfaceChanged() override;
  void ThemeChanged() override;
  void Init() override;
  bool DesignMouseDown(Single x, Single y) override;
  bool WantsChars() override { return true; }
  bool ScrollByPixels(Single dx, Single dy) override;
  void WriteOwnProperties(TBinaryObjectWriter& w) override;
  bool ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) override;
  void EventNames(std::vector<const char16_t*>& names) override;
  bool EventSlot(UnicodeStringView name, TZDEventSlot& slot) override;

  // Geometry (local logical units).
  Single GetItemHeight();
  void SetItemHeight(Single value);
  Single GetIndent() const { return FIndent; }
  void SetIndent(Single value);
  bool GetOpt(LongInt index) const;
  // The index runs from ztoShowLines to ztoCheckCascade, in the same order as the five bool fields
  // below: ztoCheckBoxes is 3 and CheckBoxes is the fourth field.
  void SetOpt(LongInt index, bool value);
  TZDRect ViewRect() const;
  LongInt TopIndex() const;
  LongInt VisibleRows();
  Single OriginX() const;
  Single ContentX(const TZDTreeNode* node) const;
  Single CheckSize();
  Single LabelX(const TZDTreeNode* node);
  TZDFont* NodeFont(const TZDTreeNode* node);
  bool NodeHasButton(const TZDTreeNode* node) const;
  LongInt GetRowCount();
  // Raises ERangeError outside 0..RowCount-1.
  TZDTreeNode* GetRow(LongInt index);
  LongInt RowOf(const TZDTreeNode* node);
  TZDRect NodeRect(const TZDTreeNode* node);
  TZDTreeNode* HitTestNode(Single x, Single y, TZDTreeHitPart& part);
  TZDTreeNode* NodeAt(Single x, Single y);
  Single ContentWidth() const { return FContentWidth; }

  void SetSelected(TZDTreeNode* node);
  void SelectRow(LongInt index);
  void EnsureVisible(TZDTreeNode* node);
  void FullExpand();
  void FullCollapse();
  void ToggleCheck(TZDTreeNode* node);
  LongInt SearchFrom(LongInt start, UnicodeStringView text);
  void EnsureRows();
  void UpdateScrollbars();
  void StructureChanged();
  void ResetTextWidths();
  bool EventsAllowed() const;
  // Takes the one argument with which TZDScrollBar raises OnChange, so a single method can serve
  // both bars and tell them apart by sender.
  void BarChanged(TZDControl* sender);

  // Call-backs from the nodes.
  void NodeDestroying(TZDTreeNode* node);
  void NodesCleared();
  bool DoExpanding(TZDTreeNode* node);
  bool DoCollapsing(TZDTreeNode* node);
  void DoExpandedChanged(TZDTreeNode* node);
  void DoCheck(TZDTreeNode* node);

  // Null until the bars have been created, since both pointers start as nullptr.
  TZDScrollBar* VBar() const { return FVBar; }
  TZDScrollBar* HBar() const { return FHBar; }
  const UnicodeString& SearchText() const { return FSearchText; }
  TZDTreeNode* HotNode() const { return FHotNode; }
  // Rows the last paint drew (for tests of painting cost).
  LongInt LastPaintedRows() const { return FLastPaintedRows; }

  TZDTreeNodes* Items = nullptr;
  TZDTreeNode* Selected = nullptr;
  // Plain public fields: assigning one runs no code, so by itself it neither repaints nor marks
  // the row list stale.
  bool ShowLines = true, ShowButtons = true, ShowRoot = true, CheckBoxes = false, CheckCascade = true;
  TZDNotifyEvent OnSelect;
  // Handlers receive allow by reference and can set it to false to refuse the change. An unset
  // event is an empty std::function, which throws when called, so it has to be tested first.
  TZDTreeNodeAllowEvent OnExpanding, OnCollapsing;
  TZDTreeNodeEvent OnExpanded, OnCollapsed, OnCheck;
  TZDDrawNodeEvent OnDrawNode;

 private:
  void AddRows(TZDTreeNode* parent, LongInt level);
  void PaintRow(TZDCanvas* canvas, TZDTreeNode* node, const TZDRect& rr);
  Single NodeTextWidth(TZDTreeNode* node);
  void FireSelect();

  std::vector<TZDTreeNode*> FRows;
  // Starts true because FRows starts empty: the list counts as out of date until it is first
  // built.
  bool FRowsDirty = true;
  Single FContentWidth = 0;
  TZDTreeNode* FHotNode = nullptr;
  TZDTreeHitPart FHotPart = zthNone;
  TZDTreeNode* FPressedNode = nullptr;
  TZDTreeHitPart FPressedPart = zthNone;
  TZDScrollBar* FVBar = nullptr;
  TZDScrollBar* FHBar = nullptr;
  // Zero at construction, and GetItemHeight is not an inline getter like GetIndent, so read the
  // height through that method and not from here.
  Single FItemHeight = 0;
  Single FIndent = 18;
  Single FMargin = 2;
  UnicodeString FSearchText;
  UInt64 FLastSearchKey = 0;
  LongInt FLastPaintedRows = 0;
};

}  // namespace zp
