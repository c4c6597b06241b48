// TFrameListView: a list model (virtual_list_models.h) shown as a vertical stack of row frames, one
// frame per row on screen, with its own scroll bars, smooth scrolling, hover colouring, single or
// multiple selection and drag reordering with a drop marker and a drag ghost. Rows are instances of a
// frame class (the product) derived from TFrameListViewFrame; frame_list_rows.h has four of them. It
// does for panels with labels what the binder of list_binder.h does for the toolkit's rows, on the
// same models. No window uses it yet; the classes are registered by name for stored forms.
//
// Colours of the frames are colour words (red in the low byte) with the system colours of the form
// layer (clWindow, clHighlight ...), resolved through its table when painted. The smooth scroll and the
// drag scroll step on the surface's animation clock. GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include "graphics/color_conversion.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/value_controls.h"
#include "gui/host/lcl_conversions.h"
#include "player/ui/virtual_list_models.h"

namespace zp {

class TFrameListView;

// Colour words the rows use (red in the low byte), and the "no colour of its own" marker.
namespace flv {
constexpr TColor clDefault = TColor(0x20000000u);
constexpr TColor clBlack = TColor(0x000000u), clWhite = TColor(0xFFFFFFu), clGray = TColor(0x808080u),
                 clGreen = TColor(0x008000u), clSilver = TColor(0xC0C0C0u), clPurple = TColor(0x800080u),
                 clRed = TColor(0x0000FFu), clAqua = TColor(0xFFFF00u), clBlue = TColor(0xFF0000u),
                 clFuchsia = TColor(0xFF00FFu), clYellow = TColor(0x00FFFFu), clLime = TColor(0x00FF00u);
}  // namespace flv

enum TFrameListViewHorzScroll : Byte { hzOff, hzAuto, hzOn };
using TFrameListReorderEvent =
    std::function<void(TObject* sender, TVirtualListItem* item, TVirtualListItem* beforeItem)>;
using TFrameListNotifyEvent = std::function<void(TObject* sender)>;
// TFrameListViewFrame or a descendant.
using TFrameListViewFrameClass = const TClass*;

// A light colour (luminance >= 128) moved 7 % toward black, a dark one 12 % toward white.
TColor HoverAdjustedColor(TColor c);

class TFrameListViewFrame : public TZDPanel {
  ZP_CLASS(TFrameListViewFrame, TZDPanel)
 public:
  void Init() override;
  virtual void DoBind() {}
  virtual void DoUnbind() {}
  // Highlight for a selected item, else the base colour, hover-adjusted while hovered.
  virtual void ApplyRowState();
  virtual void ApplyTheme() {}
  // The row height the frame wants (its own height when not positive).
  virtual LongInt GetPreferredRowHeight() { return LongInt(Height); }
  // The pointer over the frame or any control on it is over the frame's row.
  void MouseEnter() override;
  void MouseLeave() override;
  void ChildAdded(TZDControl* child) override;

  void BindModel(TVirtualListItem* item, LongInt visibleIndex);
  void UnbindModel();
  void SetHovered(bool b);
  // A press on control starts a drag of the frame's item.
  void RegisterReorderSurface(TZDControl* control);
  // The control takes drops (its moves and its release go to the list while a drag runs).
  void RegisterReorderDropSurface(TZDControl* control);
  // The frame's colour word (clDefault: the list's); painted as the panel's colour.
  void SetFrameColor(TColor c);
  TColor GetFrameColor() const { return FFrameColor; }
  // The list's colour, or clWindow without a list.
  TColor ListColor() const;

  TVirtualListItem* Item = nullptr;
  TFrameListView* List = nullptr;
  LongInt VisibleIndex = -1;
  bool Hovered = false;
  TColor BaseColor = flv::clDefault;
  Int64 PassSerial = 0;

 private:
  TColor FFrameColor = flv::clDefault;
};

class TFrameListView : public TZDControl {
  ZP_CLASS(TFrameListView, TZDControl)
 public:
  static constexpr Single ScrollBarSize = 17;

  void Init() override;
  void BeginDetach() override;
  void Paint(TZDCanvas* canvas) override;
  void Resized() override;
  void SurfaceChanged() override;
  void MouseMove(Single x, Single y, TZDShiftState shift) override;
  void MouseLeave() override;
  bool MouseWheel(LongInt delta, Single x, Single y, TZDShiftState shift) override;
  void Animate(Double elapsed) override;
  void EnabledChanged() override { RebindRows(); }
  bool AcceptsDesignChildren() override { return false; }

  void SetModel(TVirtualListView* model);
  TVirtualListView* GetModel() const { return FModel; }
  void SetProduct(TFrameListViewFrameClass frameClass);
  void SetRowHeight(LongInt h);
  LongInt GetRowHeight() const { return FRowHeight; }
  void SetPooled(bool b);
  void SetHorzScroll(TFrameListViewHorzScroll mode);
  void SetContentWidth(LongInt w);
  // Only 0 .. 100 are taken.
  void SetScrollIntoViewBuffer(LongInt percent);
  LongInt GetScrollIntoViewBuffer() const { return FScrollIntoViewBuffer; }
  // Turning it off cancels a reorder in progress.
  void SetAllowReorder(bool b);
  // The list's colour word (clWindow by default); a change rebinds the rows.
  void SetListColor(TColor c);
  TColor GetListColor() const { return FListColor; }
  void BeginUpdate();
  void EndUpdate();
  void SyncFromVirtual();
  void RebindRows();
  // Unbinds every frame and clears the model.
  void Clear();
  void SelectItem(TVirtualListItem* item);
  void ScrollToVisibleRow(LongInt row);
  void ScrollToY(LongInt y, bool smooth);
  void GlideTo(Double y, bool fromScrollBar);
  void ScrollToContentX(LongInt x);
  TVirtualListItem* ItemAtPos(Single y) const;
  // The n-th item that is not hidden (nullptr past the end).
  TVirtualListItem* GetVisibleItem(LongInt n) const;
  LongInt VisibleIndexAtClientPos(Single x, Single y) const;
  LongInt RowsOnScreen() const;
  LongInt FullRowsOnScreen() const;
  bool HorzScrollBarVisible() const;
  bool VertScrollBarVisible() const;
  void BeginItemDrag(TVirtualListItem* item, Single absX, Single absY);
  bool StartItemReorder(TVirtualListItem* item) const;
  void CancelItemReorder();
  // The drag's pointer moves and release, in surface coordinates (from the reorder surfaces).
  void DragMoveAbs(Single absX, Single absY);
  void DragDropAbs(Single absX, Single absY);
  // The layout pass.
  void RebuildVisible();
  // The hovered visible row (-1: none) and every frame's Hovered after it.
  void SetHoverRow(LongInt row);
  // The frames made so far (pooled or per item), for inspection.
  std::vector<TFrameListViewFrame*> Frames() const;
  TFrameListViewFrame* FrameOf(const TVirtualListItem* item) const;
  Single ClientWidth() const;
  Single ClientHeight() const;

  bool AllowReorder = false;
  TFrameListReorderEvent OnReorder;
  bool MultiSelect = false;
  TFrameListNotifyEvent OnSelectItem;
  LongInt SmoothScrollMs = 60;
  LongInt WheelScrollStep = 0;

  // Scroll state.
  LongInt ScrollY = 0, TopRow = 0, MaxScrollY = 0, ScrollX = 0;
  LongInt HoverRow = -1;
  // Reorder state.
  TVirtualListItem* DragItem = nullptr;
  TVirtualListItem* DropBefore = nullptr;
  bool DropValid = false;
  bool Dragging = false;
  TZDPanel* DropMarker = nullptr;
  TZDPanel* Ghost = nullptr;
  TZDLabel* GhostLabel = nullptr;
  // Glide state.
  bool Gliding = false;
  Double GlidePos = 0, GlideTarget = 0;
  bool GlideFromBar = false;
  TZDScrollBar* VBar = nullptr;
  TZDScrollBar* HBar = nullptr;

 private:
  friend class TFrameListViewFrame;
  TFrameListViewFrame* NewFrame();
  void LayoutPass();
  void UpdateScrollRange();
  void PlaceBars();
  void ApplyScrollY(LongInt y);
  void UpdateHover();
  void FreeFrames();
  void PruneItemFrames();
  void UnbindAll();
  void ForgetGoneItems();
  LongInt ContentWidthNow() const;
  LongInt VisibleCount() const;
  void UpdateDropTarget(Single localY);
  void ShowGhost(Single absX, Single absY);
  void EndReorder();
  void UpdateAnimation();

  TVirtualListView* FModel = nullptr;
  TFrameListViewFrameClass FProduct = nullptr;
  LongInt FRowHeight = 28;
  bool FRowHeightSet = false;
  bool FPooled = true;
  TFrameListViewHorzScroll FHorzScroll = hzAuto;
  LongInt FContentWidth = 0, FProductWidth = 0;
  LongInt FScrollIntoViewBuffer = 10;
  TColor FListColor = TColor(clWindow);
  std::vector<TFrameListViewFrame*> FPool;
  std::map<const TVirtualListItem*, TFrameListViewFrame*> FItemFrames;
  LongInt FUpdateCount = 0;
  bool FPendingSync = false, FPendingRebind = false;
  bool FRebuilding = false, FRebuildAgain = false;
  Int64 FPassSerial = 0;
  Int64 FSeenRemovals = 0;
  bool FDestroying = false;
  Single FDragStartX = 0, FDragStartY = 0;
  bool FDragPending = false;
  Single FDragLocalY = -1;
  Double FDragScrollMs = 0;
};

// Registers TFrameListView and TFrameListViewFrame with the stored-form reader by class name.
void RegisterFrameListViewClasses();

}  // namespace zp
