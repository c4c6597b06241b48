// Shows a list model in the toolkit's virtualised row list: a TZDVirtualListBinder joins one model
// to one TZDFrameListView. It keeps the map from visible rows to model items (hidden items are
// skipped), binds each pooled row to its item through a row painter, turns row clicks and keys into
// model selection (single, Ctrl toggle, Shift range), reports drag reorder and drop-onto gestures as
// model items and scrolls a row into view with a margin. Code that changes a model's items, order,
// hidden flags or selection from outside the binder calls SyncFromVirtual afterwards.
//
// Every row is a TDeckListRow: it eases its hover and selection highlight, draws a selection accent
// bar and a separator line, and animates only while a highlight is moving, so an idle list asks for
// no frames. Everything runs on the GUI thread.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "gui/audio_widgets/frame_list_view.h"
#include "gui/controls/component.h"
#include "player/ui/virtual_list_models.h"

namespace zp {

class TZDVirtualListBinder;

// Fills a row's controls from its item.
using TZDVirtualBindProc =
    std::function<void(TZDListRow* row, TVirtualListItem* item, TZDVirtualListBinder* binder)>;
using TZDVirtualReorderEvent =
    std::function<void(TObject* sender, TVirtualListItem* item, TVirtualListItem* beforeItem)>;
using TZDVirtualDropOntoEvent =
    std::function<void(TObject* sender, TVirtualListItem* item, TVirtualListItem* ontoItem)>;
using TZDVirtualNotifyEvent = std::function<void(TObject* sender)>;

class TDeckListRow : public TZDListRow {
  ZP_CLASS(TDeckListRow, TZDListRow)
 public:
  void Paint(TZDCanvas* canvas) override;
  void PaintForeground(TZDCanvas* canvas) override;
  void Animate(Double elapsed) override;
  void DoUnbind() override;

  // Takes item for the row; a new item snaps both highlights to their targets (no fade from the
  // previous item's state). Sets the base face (odd rows their own).
  void Prepare(TVirtualListItem* item);
  // The hover and selection targets: 1 for the hovered / selected row, 0 otherwise (and without a
  // list or while the row is disabled).
  void Targets(double& hover, double& select);
  // True while the row is in its surface's animating set.
  bool Animating() const { return FAnimating; }
  // The row's controls of the given names, in order (nullptr for a name the row lacks), found once by
  // name for a painter and kept until one of them is freed, so that binding the row reads them instead
  // of searching its children by name for every control; while one is missing they are searched on
  // every call. names is the painter's own static list (its address tells the painters apart).
  const std::vector<TZDControl*>& NamedControls(std::span<const UnicodeStringView> names);
  void Notification(TComponent* component, TOperation operation) override;

  TVirtualListItem* Item = nullptr;
  TZDColor FaceColor = 0;
  double HoverAmount = 0;
  double SelectAmount = 0;

 private:
  void StartFade();
  void StopFade();
  void ForgetNamedControls();
  bool FAnimating = false;
  const UnicodeStringView* FNamedFor = nullptr;
  std::vector<TZDControl*> FNamed;
};

class TZDVirtualListBinder : public TComponent {
  ZP_CLASS(TZDVirtualListBinder, TComponent)
 public:
  // Made for list (which owns and frees it); installs the list's row class and handlers.
  static TZDVirtualListBinder* Create(TZDFrameListView* list, TZDVirtualBindProc bindRow);
  void BeginDetach() override;
  void Notification(TComponent* component, TOperation operation) override;

  void SetModel(TVirtualListView* model);
  TVirtualListView* GetModel() const { return Model; }
  // Brings the list in step with the model: the visible map, the row count, the current row, and
  // every row on screen bound again.
  void SyncFromVirtual();
  bool GetAllowReorder() const;
  // Also copies ReorderHandleWidth to the list.
  void SetAllowReorder(bool b);
  bool GetAllowDropOnto() const;
  void SetAllowDropOnto(bool b);
  bool GetEnabled() const;
  // A change rebinds every row, so painters recolour disabled rows.
  void SetEnabled(bool b);
  NativeInt VisibleCount() const { return NativeInt(VisibleMap.size()); }
  // The item at a visible row; nullptr outside the rows, and for every row once items of the model
  // were freed since the last sync (until the next one), so that no row reads a freed item.
  TVirtualListItem* VisibleItem(NativeInt row) const {
    if (row < 0 || row >= NativeInt(VisibleMap.size()) || MapStale()) return nullptr;
    return VisibleMap[size_t(row)];
  }
  bool MapStale() const { return Model && Model->Items->Removals != FMapRemovals; }
  NativeInt VisibleIndexOf(const TVirtualListItem* item) const;
  void SelectItem(TVirtualListItem* item);
  void ScrollToVisibleRow(NativeInt row);

  TZDFrameListView* List = nullptr;
  TVirtualListView* Model = nullptr;
  TZDVirtualBindProc BindRow;
  std::vector<TVirtualListItem*> VisibleMap;
  bool MultiSelect = false;
  TVirtualListItem* Anchor = nullptr;
  TZDVirtualNotifyEvent OnSelectItem;
  TZDVirtualReorderEvent OnReorder;
  TZDVirtualDropOntoEvent OnDropOnto;
  LongInt ScrollMarginPercent = 10;
  Single ReorderHandleWidth = 0;

 private:
  void ListBindRow(TZDListRow* row, LongInt index);
  void ListRowMouseDown(LongInt row, TZDMouseButton button, TZDShiftState shift);
  void ListSelectRow();
  bool ListRowSelected(LongInt row) const;
  void ListReorder(LongInt fromIndex, LongInt toIndex);
  void ListDropOnto(LongInt fromIndex, LongInt ontoIndex);
  void DoSelected();
  bool Dying() const;
  bool FInMouseDown = false;
  Int64 FSyncGeneration = 0;
  Int64 FMapRemovals = 0;
};

}  // namespace zp
