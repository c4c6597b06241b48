/*
 * Shows the visible items of a TVirtualListView as child frames, one frame per row on screen, and
 * scrolls, hovers, selects and drags them. Setters and model changes end in SyncFromVirtual, which
 * drops stale frames, recomputes the scroll range and runs a layout pass that places frames and
 * binds them to items. Scrolling goes through GlideTo or ScrollToY to ApplyScrollY and then to the
 * same pass. Frames report the pointer back to the list as a row index or an absolute position, so
 * hover and drag state live in the list alone. FUpdateCount postpones syncs during a batch, and
 * FRebuilding keeps the bars' handlers and nested passes from recursing.
 */
#include "player/ui/frame_list_view.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "gui/controls/form_io.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

// Pixels the pointer must travel on either axis before a press becomes a drag.
constexpr Single kDragThreshold = 6;
// Height of the bands at the top and bottom of the view where a drag scrolls the list.
constexpr Single kDragEdge = 28;
constexpr Double kDragScrollMs = 30;
constexpr TZDFontStyles kBold{zfsBold};

// Moves a towards b by percent of the distance; the division truncates towards zero. From 200
// towards 0 at 7 percent gives 200 - 14 = 186, while 10 stays 10 because 70 / 100 is 0.
LongInt Channel(LongInt a, LongInt b, LongInt percent) {
  return std::clamp<LongInt>(a + (b - a) * percent / 100, 0, 255);
}

bool PlainLeft(TZDMouseButton button, TZDShiftState shift) {
  return button == zmbLeft && !shift.Contains(zssShift) && !shift.Contains(zssCtrl) &&
         !shift.Contains(zssAlt);
}

}  // namespace

// Light colours are darkened by 7 percent and dark ones lightened by 12, split at a weighted
// brightness of 128: white channels go from 255 to 238, black ones from 0 to 30. The channels are
// read straight from c, so a system colour has to be resolved first, as ApplyRowState does.
TColor HoverAdjustedColor(TColor c) {
  const LongInt r = Red(c), g = Green(c), b = Blue(c);
  const LongInt lum = (r * 299 + g * 587 + b * 114) / 1000;
  const LongInt target = lum >= 128 ? 0 : 255, percent = lum >= 128 ? 7 : 12;
  return TColor(LongWord(Channel(r, target, percent)) | LongWord(Channel(g, target, percent)) << 8 |
                LongWord(Channel(b, target, percent)) << 16);
}

// ---- the row frame ----

void TFrameListViewFrame::Init() {
  inherited::Init();
  BorderVisible = false;
  Radius = 0;
  SetFrameColor(flv::clDefault);
}

TColor TFrameListViewFrame::ListColor() const {
  return List ? List->GetListColor() : TColor(clWindow);
}

// flv::clDefault is stored as it is but painted in the list's colour. FFrameColor is what
// BindModel later takes as the row's base colour.
void TFrameListViewFrame::SetFrameColor(TColor c) {
  FFrameColor = c;
  Color = ZDColorFromTColor(c == flv::clDefault ? ListColor() : c);
  Invalidate();
}

// Selection wins over the row's own colour, which wins over the list's; the hover shade is then
// applied to whichever was chosen. Only Color is written, so BaseColor survives and the row can
// return to it when the state ends.
void TFrameListViewFrame::ApplyRowState() {
  TColor c;
  if (Item && Item->Selected)
    c = TColor(clHighlight);
  else
    c = BaseColor == flv::clDefault ? ListColor() : BaseColor;
  if (Hovered) c = HoverAdjustedColor(ZDResolveColor(c));
  Color = ZDColorFromTColor(c);
  Invalidate();
}

void TFrameListViewFrame::BindModel(TVirtualListItem* item, LongInt visibleIndex) {
  // The old item's link is cleared only while it still points here; another frame may have taken
  // that item over since.
  if (Item && Item->GUIItem == this) Item->GUIItem = nullptr;
  Item = item;
  VisibleIndex = visibleIndex;
  if (item) item->GUIItem = this;
  // Starts from the list's colour so that a recycled frame doesn't carry over the colour of its
  // previous item.
  SetFrameColor(ListColor());
  DoBind();
  ApplyTheme();
  // Whatever DoBind or ApplyTheme set through SetFrameColor becomes the base, so it must be
  // captured after both and before the selection and hover colours go on top.
  BaseColor = FFrameColor;
  ApplyRowState();
}

// Reads the bound item, which must still exist; UnbindAll runs ForgetGoneItems first for that
// reason. DoUnbind runs while Item is still set, so an override can use it.
void TFrameListViewFrame::UnbindModel() {
  if (Item && Item->GUIItem == this) Item->GUIItem = nullptr;
  DoUnbind();
  Item = nullptr;
  Hovered = false;
}

void TFrameListViewFrame::SetHovered(bool b) {
  if (Hovered == b) return;
  Hovered = b;
  ApplyRowState();
}

void TFrameListViewFrame::MouseEnter() {
  inherited::MouseEnter();
  if (List) List->SetHoverRow(VisibleIndex);
}

// Clears the hover only if it is still on this row. If the next row's enter arrives before this
// leave, the new hover stays.
void TFrameListViewFrame::MouseLeave() {
  inherited::MouseLeave();
  if (List && List->HoverRow == VisibleIndex) List->SetHoverRow(-1);
}

// Children lying over the frame receive the pointer in its place, so they pass enter and leave on
// to the list. A child that already has a handler when it is added keeps it and doesn't report
// that event.
void TFrameListViewFrame::ChildAdded(TZDControl* child) {
  inherited::ChildAdded(child);
  if (!child->OnMouseEnter)
    child->OnMouseEnter = [this](TZDControl*) {
      if (List) List->SetHoverRow(VisibleIndex);
    };
  if (!child->OnMouseLeave)
    child->OnMouseLeave = [this](TZDControl*) {
      if (List && List->HoverRow == VisibleIndex) List->SetHoverRow(-1);
    };
}

// Makes control a drag grip: a plain left press on it offers the bound item to the list. It
// replaces the control's mouse-down, move and up handlers. Item is read at press time, so a
// rebound frame drags the item it shows then.
void TFrameListViewFrame::RegisterReorderSurface(TZDControl* control) {
  RegisterReorderDropSurface(control);
  control->OnMouseDown = [this](TZDControl* sender, TZDMouseButton button, Single x, Single y,
                                TZDShiftState shift) {
    if (!List || !Item || !PlainLeft(button, shift)) return;
    const TZDPoint p = sender->LocalToAbsolute(x, y);
    List->BeginItemDrag(Item, p.X, p.Y);
  };
}

// Passes move and release on to the list in absolute coordinates, since the sender may be any
// child at any offset and the list needs one common system. Without a drag item the list ignores
// both calls.
void TFrameListViewFrame::RegisterReorderDropSurface(TZDControl* control) {
  control->OnMouseMove = [this](TZDControl* sender, Single x, Single y, TZDShiftState) {
    if (!List) return;
    const TZDPoint p = sender->LocalToAbsolute(x, y);
    List->DragMoveAbs(p.X, p.Y);
  };
  control->OnMouseUp = [this](TZDControl* sender, TZDMouseButton button, Single x, Single y, TZDShiftState) {
    if (!List || button != zmbLeft) return;
    const TZDPoint p = sender->LocalToAbsolute(x, y);
    List->DragDropAbs(p.X, p.Y);
  };
}

// ---- the list ----

void TFrameListView::Init() {
  // The bars and the marker are made before the final SetBounds, because a sync needs them and
  // returns early without them.
  inherited::Init();
  TabStop = true;
  ClipChildren = true;
  VBar = NewControl<TZDScrollBar>(this);
  VBar->SetOrientation(zoVertical);
  VBar->SetVisible(false);
  VBar->OnChange = [this](TZDControl*) {
    // Set while the list itself moves the bar, so that its own SetPosition isn't taken for a
    // user's scroll.
    if (FRebuilding) return;
    GlideTo(VBar->GetPosition(), true);
  };
  VBar->OnMouseLeave = [this](TZDControl*) {
    HoverRow = -1;
    UpdateHover();
  };
  HBar = NewControl<TZDScrollBar>(this);
  HBar->SetOrientation(zoHorizontal);
  HBar->SmallStep = 16;
  HBar->SetVisible(false);
  HBar->OnChange = [this](TZDControl*) {
    if (FRebuilding) return;
    ScrollToContentX(LongInt(HBar->GetPosition()));
  };
  DropMarker = NewControl<TZDPanel>(this);
  DropMarker->BorderVisible = false;
  DropMarker->Radius = 0;
  DropMarker->Color = 0xFF40B0E0u;  // RGB 64, 176, 224
  // The marker lies over the rows during a drag; without this it would take the pointer events the
  // drag depends on.
  DropMarker->HitTestVisible = false;
  DropMarker->SetVisible(false);
  Color = ZDColorFromTColor(FListColor);
  SetBounds(Left, Top, 240, 200);
}

void TFrameListView::BeginDetach() {
  // Set first, so that any sync set off during the teardown returns at once.
  FDestroying = true;
  CancelItemReorder();
  // The ghost is a child of the surface's root, not of the list, so it has to be freed here, and
  // only while the surface still knows it.
  if (Ghost && Surface && Surface->IsValidControl(Ghost)) {
    Ghost->Free();
    Ghost = nullptr;
    GhostLabel = nullptr;
  }
  // Unbinding comes before freeing, or items would keep GUIItem pointers to freed frames.
  UnbindAll();
  FreeFrames();
  inherited::BeginDetach();
}

void TFrameListView::Paint(TZDCanvas* canvas) {
  canvas->FillRect(LocalRect(), Color);
}

void TFrameListView::Resized() {
  SyncFromVirtual();
}

void TFrameListView::SurfaceChanged() {
  SyncFromVirtual();
}

// Makes a hidden frame of the product class, which must be set. An object of another class is
// freed before the exception is thrown.
TFrameListViewFrame* TFrameListView::NewFrame() {
  TObject* made = FProduct->Create();
  auto* frame = dynamic_cast<TFrameListViewFrame*>(made);
  if (!frame) {
    FreeObject(made);
    throw EConvertError(u"The product of a frame list view must be a TFrameListViewFrame");
  }
  frame->List = this;
  frame->SetVisible(false);
  frame->SetParent(this);
  // The bars and the marker stay in front of the frames.
  VBar->BringToFront();
  HBar->BringToFront();
  DropMarker->BringToFront();
  return frame;
}

// Frees both stores without touching the items' GUIItem links, so callers run UnbindAll first.
void TFrameListView::FreeFrames() {
  for (TFrameListViewFrame* f : FPool) f->Free();
  FPool.clear();
  for (auto& [item, f] : FItemFrames) f->Free();
  FItemFrames.clear();
}

void TFrameListView::UnbindAll() {
  ForgetGoneItems();
  for (TFrameListViewFrame* f : Frames()) f->UnbindModel();
}

// Frames hold plain item pointers, so freed items have to be noticed before one is read. The
// model's removal counter makes the usual case, nothing removed, a single comparison.
void TFrameListView::ForgetGoneItems() {
  const Int64 removals = FModel ? FModel->Items->Removals : 0;
  if (removals == FSeenRemovals) return;
  FSeenRemovals = removals;
  // Items were freed since the last look: a frame whose item is no longer in the model lets go of it
  // without reading it.
  std::vector<const TVirtualListItem*> present;
  if (FModel)
    for (NativeInt i = 0; i < FModel->GetItemCount(); ++i) present.push_back(FModel->GetItem(i));
  // Sorted by address for the binary search; only pointer values are compared, and the items are
  // not read.
  std::sort(present.begin(), present.end());
  for (TFrameListViewFrame* f : Frames())
    if (f->Item && !std::binary_search(present.begin(), present.end(), f->Item)) {
      // UnbindModel would read the item, so the link is dropped directly. DoUnbind doesn't run
      // here; the frame keeps its old content until it is bound or unbound again.
      f->Item = nullptr;
      f->Hovered = false;
    }
}

// Returns a copy of the pointers from both stores. SetPooled frees all frames before switching, so
// only one store is in use at a time.
std::vector<TFrameListViewFrame*> TFrameListView::Frames() const {
  std::vector<TFrameListViewFrame*> all(FPool);
  for (const auto& [item, f] : FItemFrames) all.push_back(f);
  return all;
}

// A frame scrolled out of view stays bound while hidden, so matching the item alone would not be
// enough.
TFrameListViewFrame* TFrameListView::FrameOf(const TVirtualListItem* item) const {
  for (TFrameListViewFrame* f : Frames())
    if (f->Item == item && f->Visible) return f;
  return nullptr;
}

Single TFrameListView::ClientWidth() const {
  return std::max<Single>(0, Width - (VBar->Visible ? ScrollBarSize : 0));
}

Single TFrameListView::ClientHeight() const {
  return std::max<Single>(0, Height - (HBar->Visible ? ScrollBarSize : 0));
}

LongInt TFrameListView::RowsOnScreen() const {
  // The two extra rows cover a partly shown row at each end. With 30-pixel rows in 200 pixels, 6
  // fit whole, but scrolled 29 pixels into a row the view touches 8.
  return FRowHeight > 0 ? std::max<LongInt>(1, LongInt(ClientHeight()) / FRowHeight + 2) : 1;
}

LongInt TFrameListView::FullRowsOnScreen() const {
  return FRowHeight > 0 ? std::max<LongInt>(1, LongInt(ClientHeight()) / FRowHeight) : 1;
}

bool TFrameListView::HorzScrollBarVisible() const {
  return HBar->Visible;
}

bool TFrameListView::VertScrollBarVisible() const {
  return VBar->Visible;
}

LongInt TFrameListView::VisibleCount() const {
  return FModel ? LongInt(FModel->GetVisibleItemCount()) : 0;
}

// Counts only items that aren't hidden, by a walk from the start, so n is a visible index and not
// a model index.
TVirtualListItem* TFrameListView::GetVisibleItem(LongInt n) const {
  if (!FModel || n < 0) return nullptr;
  for (NativeInt i = 0; i < FModel->GetItemCount(); ++i) {
    TVirtualListItem* item = FModel->GetItem(i);
    if (item->Hidden) continue;
    if (n-- == 0) return item;
  }
  return nullptr;
}

LongInt TFrameListView::VisibleIndexAtClientPos(Single, Single y) const {
  if (FRowHeight <= 0 || y < 0 || y >= ClientHeight()) return -1;
  // With 30-pixel rows and ScrollY 45, y = 20 is content pixel 65, which is row 2. Space below the
  // last row gives -1.
  const LongInt row = LongInt(std::floor((y + Single(ScrollY)) / Single(FRowHeight)));
  return row < VisibleCount() ? row : -1;
}

TVirtualListItem* TFrameListView::ItemAtPos(Single y) const {
  return GetVisibleItem(VisibleIndexAtClientPos(0, y));
}

LongInt TFrameListView::ContentWidthNow() const {
  return FContentWidth > 0 ? FContentWidth : FProductWidth;
}

// ---- settings ----

void TFrameListView::SetModel(TVirtualListView* model) {
  if (model == FModel) return;
  // Has to run while FModel is still the old model, because ForgetGoneItems checks the frames'
  // items against it.
  UnbindAll();
  FreeFrames();
  FModel = model;
  FSeenRemovals = model ? model->Items->Removals : 0;
  ScrollY = TopRow = ScrollX = 0;
  Gliding = false;
  SyncFromVirtual();
}

void TFrameListView::SetProduct(TFrameListViewFrameClass frameClass) {
  if (frameClass == FProduct) return;
  UnbindAll();
  FreeFrames();
  FProduct = frameClass;
  FProductWidth = 0;
  if (FProduct) {
    // A sample frame gives the row height (unless it was set) and the content width.
    TFrameListViewFrame* sample = NewFrame();
    FProductWidth = LongInt(sample->Width);
    if (!FRowHeightSet) {
      // The frame's preferred height is used when it is positive, otherwise its actual height. The
      // sample is freed unbound and never joins a store.
      const LongInt h = sample->GetPreferredRowHeight();
      FRowHeight = h > 0 ? h : LongInt(sample->Height);
    }
    sample->Free();
  }
  SyncFromVirtual();
}

void TFrameListView::SetRowHeight(LongInt h) {
  // Marked even when the height doesn't change, so that a later SetProduct leaves the chosen
  // height alone.
  FRowHeightSet = true;
  if (h == FRowHeight) return;
  FRowHeight = h;
  RebindRows();
}

// Pooled frames are recycled among the rows on screen; otherwise each item gets its own frame when
// first shown and keeps it until it leaves the model. The stores differ, so all frames are
// rebuilt.
void TFrameListView::SetPooled(bool b) {
  if (b == FPooled) return;
  UnbindAll();
  FreeFrames();
  FPooled = b;
  SyncFromVirtual();
}

void TFrameListView::SetHorzScroll(TFrameListViewHorzScroll mode) {
  if (mode == FHorzScroll) return;
  FHorzScroll = mode;
  SyncFromVirtual();
}

void TFrameListView::SetContentWidth(LongInt w) {
  if (w == FContentWidth) return;
  FContentWidth = w;
  SyncFromVirtual();
}

void TFrameListView::SetScrollIntoViewBuffer(LongInt percent) {
  if (percent < 0 || percent > 100) return;
  FScrollIntoViewBuffer = percent;
}

void TFrameListView::SetAllowReorder(bool b) {
  AllowReorder = b;
  if (!b) CancelItemReorder();
}

void TFrameListView::SetListColor(TColor c) {
  FListColor = c;
  Color = ZDColorFromTColor(c);
  // A plain sync isn't enough: bound frames took the old list colour as their BaseColor.
  RebindRows();
}

// ---- batching and synchronising ----

void TFrameListView::BeginUpdate() {
  ++FUpdateCount;
}

void TFrameListView::EndUpdate() {
  // A surplus call leaves the count at 0 and doesn't make it negative.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount > 0) return;
  // RebindRows includes a sync, so a pending rebind settles both flags with one pass.
  if (FPendingRebind) {
    FPendingRebind = FPendingSync = false;
    RebindRows();
  } else if (FPendingSync) {
    FPendingSync = false;
    SyncFromVirtual();
  }
}

void TFrameListView::PruneItemFrames() {
  ForgetGoneItems();
  if (FItemFrames.empty()) return;
  std::vector<const TVirtualListItem*> present;
  if (FModel)
    for (NativeInt i = 0; i < FModel->GetItemCount(); ++i) present.push_back(FModel->GetItem(i));
  std::sort(present.begin(), present.end());
  for (auto it = FItemFrames.begin(); it != FItemFrames.end();) {
    if (std::binary_search(present.begin(), present.end(), it->first)) {
      ++it;
      continue;
    }
    // The item has left the model: its frame goes (its item was let go of above).
    it->second->Free();
    it = FItemFrames.erase(it);
  }
}

void TFrameListView::SyncFromVirtual() {
  if (FUpdateCount > 0) {
    FPendingSync = true;
    return;
  }
  if (FDestroying || !VBar || !DropMarker) return;  // not before Init has made the bars
  // The order matters: stale frames go before anything reads their items, and ScrollY is clamped
  // to the new content before rows are placed from it.
  PruneItemFrames();
  UpdateScrollRange();
  RebuildVisible();
}

void TFrameListView::RebindRows() {
  if (FDestroying || !VBar) return;
  if (FUpdateCount > 0) {
    FPendingRebind = true;
    return;
  }
  // Unbinding clears each frame's Item, which makes the layout pass bind every row it shows anew.
  UnbindAll();
  SyncFromVirtual();
}

void TFrameListView::Clear() {
  // Done before the model is emptied, since UnbindModel reads the items.
  UnbindAll();
  if (FModel) FModel->Clear();
  SyncFromVirtual();
}

// ---- scroll range and scrolling ----

void TFrameListView::UpdateScrollRange() {
  // The product is taken in 64 bits, as row height times row count may exceed a LongInt. A
  // negative row height counts as 0.
  const Int64 contentH = Int64(std::max<LongInt>(0, FRowHeight)) * VisibleCount();
  const LongInt contentW = ContentWidthNow();
  // The bars' visibility depends on each other's room: settled in two rounds.
  bool horz = false, vert = false;
  // Example in hzAuto with 16-pixel bars: a 240 x 200 list with content 230 x 300 needs only the
  // vertical bar in round one. That leaves 224 pixels of width, so round two adds the horizontal
  // bar.
  for (int round = 0; round < 2; ++round) {
    const Single cw = Width - (vert ? ScrollBarSize : 0), ch = Height - (horz ? ScrollBarSize : 0);
    horz = FHorzScroll == hzOn || (FHorzScroll == hzAuto && Single(contentW) > cw);
    vert = Single(contentH) > ch;
  }
  VBar->SetVisible(vert);
  HBar->SetVisible(horz);
  PlaceBars();
  // ClientHeight and ClientWidth depend on the bars' visibility, so they are read only after it is
  // set.
  const LongInt viewH = LongInt(ClientHeight());
  MaxScrollY = LongInt(std::max<Int64>(0, contentH - viewH));
  ScrollY = std::clamp(ScrollY, 0, MaxScrollY);
  TopRow = FRowHeight > 0 ? ScrollY / FRowHeight : 0;
  GlidePos = std::clamp<Double>(GlidePos, 0, MaxScrollY);
  GlideTarget = std::clamp<Double>(GlideTarget, 0, MaxScrollY);
  const LongInt maxX = std::max<LongInt>(0, contentW - LongInt(ClientWidth()));
  ScrollX = horz ? std::clamp(ScrollX, 0, maxX) : 0;
  FRebuilding = true;  // the bars' own change handlers stay quiet while they are set
  VBar->SetPageSize(Single(std::max<LongInt>(1, viewH)));
  // Max less the page is MaxScrollY: content 300 in a view of 200 gives a maximum of 300, a page
  // of 200 and a last scroll position of 100.
  VBar->SetMax(Single(MaxScrollY + std::max<LongInt>(1, viewH)));
  VBar->SmallStep = Single(std::max<LongInt>(1, FRowHeight));
  // During a glide started from the bar the thumb is already at the target and the rows are
  // catching up; setting it to ScrollY would pull it back.
  if (!(Gliding && GlideFromBar)) VBar->SetPosition(Single(ScrollY));
  HBar->SetPageSize(std::max<Single>(1, ClientWidth()));
  HBar->SetMax(Single(std::max(contentW, LongInt(ClientWidth()))));
  HBar->SetPosition(Single(ScrollX));
  FRebuilding = false;
}

// Each bar stops short of the other when both are shown, leaving the corner free.
void TFrameListView::PlaceBars() {
  const Single bw = VBar->Visible ? ScrollBarSize : 0, bh = HBar->Visible ? ScrollBarSize : 0;
  VBar->SetBounds(Width - ScrollBarSize, 0, ScrollBarSize, std::max<Single>(0, Height - bh));
  HBar->SetBounds(0, Height - ScrollBarSize, std::max<Single>(0, Width - bw), ScrollBarSize);
  VBar->BringToFront();
  HBar->BringToFront();
}

void TFrameListView::ScrollToY(LongInt y, bool smooth) {
  if (smooth)
    GlideTo(y, false);
  else {
    // A glide still running would move the list away from the new position at the next animation
    // step.
    Gliding = false;
    UpdateAnimation();
    ApplyScrollY(std::clamp(y, 0, MaxScrollY));
  }
}

void TFrameListView::GlideTo(Double y, bool fromScrollBar) {
  y = std::clamp<Double>(y, 0, MaxScrollY);
  if (SmoothScrollMs > 0 && Surface) {
    // A glide already under way keeps its fractional position and only gets a new target, so the
    // motion doesn't jump.
    if (!Gliding) GlidePos = ScrollY;
    GlideTarget = y;
    GlideFromBar = fromScrollBar;
    Gliding = true;
    UpdateAnimation();
    return;
  }
  Gliding = false;
  GlideFromBar = fromScrollBar;
  ApplyScrollY(LongInt(Round(y)));
  // The flag covers only this one jump; left set, it would stop later scrolls from moving the
  // thumb.
  GlideFromBar = false;
}

void TFrameListView::ApplyScrollY(LongInt y) {
  ScrollY = std::clamp(y, 0, MaxScrollY);
  TopRow = FRowHeight > 0 ? ScrollY / FRowHeight : 0;
  if (!GlideFromBar) {
    FRebuilding = true;
    VBar->SetPosition(Single(ScrollY));
    FRebuilding = false;
  }
  RebuildVisible();
}

void TFrameListView::ScrollToContentX(LongInt x) {
  const LongInt maxX = std::max<LongInt>(0, ContentWidthNow() - LongInt(ClientWidth()));
  ScrollX = std::clamp(x, 0, maxX);
  RebuildVisible();
}

// Does nothing when the row is fully in view. With 30-pixel rows in 200 pixels and a 25 percent
// buffer (6 * 25 / 100, so 1 row), row 3 seen from ScrollY 200 scrolls up to 60, leaving one row
// above it. Row 10 seen from 0 scrolls to 330 - 200 = 130, flush with the bottom.
void TFrameListView::ScrollToVisibleRow(LongInt row) {
  if (FRowHeight <= 0 || row < 0) return;
  const LongInt buffer = std::max<LongInt>(1, FScrollIntoViewBuffer * FullRowsOnScreen() / 100);
  const LongInt viewH = LongInt(ClientHeight());
  if (row * FRowHeight < ScrollY)
    ScrollToY(std::max<LongInt>(0, (row - buffer) * FRowHeight), false);
  else if ((row + 1) * FRowHeight > ScrollY + viewH)
    ScrollToY((row + 1) * FRowHeight - viewH, false);
}

bool TFrameListView::MouseWheel(LongInt delta, Single, Single, TZDShiftState shift) {
  if (shift.Contains(zssShift) && HBar->Visible) {
    // Uses only the sign of delta: three small steps, 48 pixels at the step set in Init.
    ScrollToContentX(ScrollX - (delta > 0 ? 3 : -3) * LongInt(HBar->SmallStep));
    return true;
  }
  // Reports the wheel as unhandled when there is nothing to scroll vertically.
  if (!VBar->Visible) return false;
  const LongInt step = WheelScrollStep > 0 ? WheelScrollStep : 3 * FRowHeight;
  // Quick notches add up because each starts from where the running glide will end. By default a
  // delta of 120 is three rows, so -120 with 30-pixel rows moves 90 pixels down.
  const Double from = Gliding ? GlideTarget : Double(ScrollY);
  GlideTo(Double(Round(from - Double(delta) * step / 120)), false);
  return true;
}

// The timer runs only for a glide or for a drag held near an edge; FDragLocalY is -1 whenever the
// pointer isn't in an edge band.
void TFrameListView::UpdateAnimation() {
  if (Gliding || (Dragging && FDragLocalY >= 0))
    StartAnimation();
  else
    StopAnimation();
}

void TFrameListView::Animate(Double elapsed) {
  if (Gliding) {
    // Covers a share of the remaining distance that depends on elapsed time, so the speed doesn't
    // depend on the frame rate: about 63 percent after SmoothScrollMs.
    GlidePos += (GlideTarget - GlidePos) * (1 - std::exp(-elapsed / std::max<LongInt>(1, SmoothScrollMs)));
    // The curve only approaches its target, so the last half pixel is snapped; otherwise the
    // animation wouldn't stop.
    if (std::fabs(GlideTarget - GlidePos) < 0.5) {
      GlidePos = GlideTarget;
      Gliding = false;
    }
    ApplyScrollY(LongInt(Round(GlidePos)));
    if (!Gliding) GlideFromBar = false;
  }
  if (Dragging && FDragLocalY >= 0) {
    FDragScrollMs += elapsed;
    // Turns uneven frame times into fixed 30 ms steps: 70 ms gives two steps and carries 10 ms
    // over.
    while (FDragScrollMs >= kDragScrollMs) {
      FDragScrollMs -= kDragScrollMs;
      // Three tenths of a row per step, at least 2 pixels: 9 for a 30-pixel row.
      const LongInt step = std::max<LongInt>(2, FRowHeight * 3 / 10);
      const Single viewH = ClientHeight();
      if (FDragLocalY < kDragEdge)
        ApplyScrollY(ScrollY - step);
      else if (FDragLocalY > viewH - kDragEdge)
        ApplyScrollY(ScrollY + step);
      // The rows have moved under a still pointer, so the drop position is worked out again.
      UpdateDropTarget(FDragLocalY);
    }
  }
  UpdateAnimation();
}

// ---- the layout pass ----

void TFrameListView::RebuildVisible() {
  // A request made during a pass, for instance from a frame's binding code, is noted and run
  // afterwards, so passes don't nest.
  if (FRebuilding) {
    FRebuildAgain = true;
    return;
  }
  FRebuilding = true;
  do {
    FRebuildAgain = false;
    LayoutPass();
  } while (FRebuildAgain);
  FRebuilding = false;
}

void TFrameListView::LayoutPass() {
  // Frames placed in this pass are stamped with the serial; those without it are hidden at the
  // end.
  ++FPassSerial;
  if (!Surface) return;
  if (!FModel || !FProduct || FRowHeight <= 0) {
    for (TFrameListViewFrame* f : Frames()) f->SetVisible(false);
    return;
  }
  const LongInt rows = RowsOnScreen();
  const Single viewH = ClientHeight(), viewW = ClientWidth();
  const bool horz = HBar->Visible;
  const LongInt contentW = ContentWidthNow();
  if (FPooled) {
    while (LongInt(FPool.size()) < rows) FPool.push_back(NewFrame());
  }
  // Pixels of the top row scrolled out of view. ScrollY 65 with 30-pixel rows gives TopRow 2 and
  // offset 5, so the first frame sits at y = -5.
  const LongInt offset = ScrollY - TopRow * FRowHeight;
  LongInt vis = 0, placed = 0;
  for (NativeInt i = 0; i < FModel->GetItemCount(); ++i) {
    TVirtualListItem* item = FModel->GetItem(i);
    if (item->Hidden) continue;
    if (vis < TopRow) {
      ++vis;
      continue;
    }
    const LongInt y = (vis - TopRow) * FRowHeight - offset;
    if (Single(y) >= viewH || placed >= rows) break;
    TFrameListViewFrame* frame = nullptr;
    if (FPooled) {
      // Consecutive rows, up to the pool's working size, get different frames, and a row keeps its
      // frame while scrolling. With 8 rows, scrolling from row 2 to row 3 at the top only hands
      // frame 2 on to row 10.
      frame = FPool[size_t(vis % rows)];
    } else {
      auto it = FItemFrames.find(item);
      frame = it != FItemFrames.end() ? it->second : (FItemFrames[item] = NewFrame());
    }
    frame->SetBounds(horz ? Single(-ScrollX) : 0, Single(y), horz ? Single(contentW) : viewW,
                     Single(FRowHeight));
    frame->SetVisible(true);
    // Binding is the costly part, so it is skipped while the frame already shows this item and the
    // item hasn't changed.
    if (frame->Item != item || item->Changed) {
      frame->BindModel(item, vis);
    } else {
      // Items added, removed or hidden above can shift a row without changing its item, so the
      // index and the selection colour are refreshed even without a bind.
      frame->VisibleIndex = vis;
      item->GUIItem = frame;
      frame->ApplyRowState();
    }
    item->Changed = false;
    frame->PassSerial = FPassSerial;
    ++vis;
    ++placed;
  }
  for (TFrameListViewFrame* f : Frames())
    if (f->PassSerial != FPassSerial) {
      // The frame stays bound while hidden, so its hover is cleared here or it could come back
      // shaded.
      f->SetHovered(false);
      f->SetVisible(false);
    }
  UpdateHover();
}

// ---- selection and hover ----

void TFrameListView::SelectItem(TVirtualListItem* item) {
  // With MultiSelect the item is added to the selection, and null changes nothing. Without it, an
  // item in the model is selected through its index, and null deselects every item.
  if (!FModel) return;
  const NativeInt index = item ? FModel->Items->IndexOf(item) : -1;
  if (!MultiSelect && index >= 0) {
    FModel->SetItemIndex(index);
  } else {
    if (!MultiSelect)
      for (NativeInt i = 0; i < FModel->GetItemCount(); ++i)
        if (FModel->GetItem(i) != item) FModel->GetItem(i)->SetSelected(false);
    if (item) {
      item->SetSelected(true);
      FModel->SetSelected(item);
    }
  }
  // The handler runs before the sync, so model changes it makes are shown by the same pass.
  if (OnSelectItem) OnSelectItem(this);
  SyncFromVirtual();
}

void TFrameListView::SetHoverRow(LongInt row) {
  HoverRow = row;
  UpdateHover();
}

// Hover is worked out from the row index each time, so after a scroll the shade goes to whichever
// frame now holds that row.
void TFrameListView::UpdateHover() {
  for (TFrameListViewFrame* f : Frames())
    f->SetHovered(f->Visible && HoverRow >= 0 && f->VisibleIndex == HoverRow);
}

void TFrameListView::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  HoverRow = VisibleIndexAtClientPos(x, y);
  UpdateHover();
}

void TFrameListView::MouseLeave() {
  inherited::MouseLeave();
  HoverRow = -1;
  UpdateHover();
}

// ---- drag reordering ----

bool TFrameListView::StartItemReorder(TVirtualListItem* item) const {
  // An OnReorder handler is required because the list doesn't move items itself; it only reports
  // the dropped item and the one it should precede.
  return AllowReorder && Enabled && OnReorder && FModel && item && FModel->Items->IndexOf(item) >= 0 &&
         !item->Hidden;
}

void TFrameListView::BeginItemDrag(TVirtualListItem* item, Single absX, Single absY) {
  if (!StartItemReorder(item)) return;
  DragItem = item;
  // Only pending: DragMoveAbs starts the drag once the pointer has moved far enough, so a simple
  // click on a grip moves nothing.
  FDragPending = true;
  Dragging = false;
  FDragStartX = absX;
  FDragStartY = absY;
}

void TFrameListView::ShowGhost(Single absX, Single absY) {
  TZDControl* root = Surface ? Surface->Root : nullptr;
  if (!root) return;
  if (!Ghost) {
    // Parented to the root so that the list's ClipChildren doesn't cut it off when the pointer
    // leaves the list.
    Ghost = NewControl<TZDPanel>(root);
    Ghost->HitTestVisible = false;
    GhostLabel = NewControl<TZDLabel>(Ghost);
    GhostLabel->HitTestVisible = false;
    GhostLabel->FontSize = 12;
    GhostLabel->FontStyle = kBold;
    GhostLabel->SetAlign(zalClient);
    GhostLabel->SetMarginEdge(0, 8);
  }
  UnicodeString text = DragItem->Caption;
  if (DragItem->SubItems->GetCount() > 0) text += u"   " + DragItem->SubItems->GetStrings(0);
  GhostLabel->SetCaption(text);
  TZDFont* font = GhostLabel->GetFont();
  // Without a font the width is estimated at 7 pixels a character.
  const Single textW = font ? font->TextWidth(text) : Single(text.size() * 7);
  const Single w = std::clamp<Single>(textW + 16, 120, 360);
  const Single h = Single(std::max<LongInt>(FRowHeight, 28));
  const TZDPoint origin = root->AbsoluteOrigin();
  // Places the ghost 10 pixels above the pointer, but not above the root's top edge.
  const Single top = std::max<Single>(0, absY - origin.Y - 10 - h);
  Ghost->SetBounds(absX - origin.X + 12, top, w, h);
  Ghost->SetVisible(true);
  Ghost->BringToFront();
}

void TFrameListView::UpdateDropTarget(Single localY) {
  DropValid = false;
  DropBefore = nullptr;
  if (!FModel || !DragItem) return;
  const NativeInt dragIndex = FModel->Items->IndexOf(DragItem);
  // The default is the end of the model, used when the pointer is below the last row. target is a
  // model index, which counts hidden items, while row is a visible index.
  NativeInt target = FModel->GetItemCount();
  Single boundaryY = Single(VisibleCount() * FRowHeight - ScrollY);
  const LongInt row =
      FRowHeight > 0 ? LongInt(std::floor((localY + Single(ScrollY)) / Single(FRowHeight))) : -1;
  if (row >= 0 && row < VisibleCount()) {
    TVirtualListItem* over = GetVisibleItem(row);
    const Single rowTop = Single(row * FRowHeight - ScrollY);
    // The upper half of a row means before it, the lower half after it.
    const bool lower = localY - rowTop >= Single(FRowHeight) / 2;
    target = FModel->Items->IndexOf(over) + (lower ? 1 : 0);
    boundaryY = rowTop + (lower ? Single(FRowHeight) : 0);
  }
  // Both gaps beside the dragged item leave it in place: for index 4, targets 4 and 5 change
  // nothing, so no drop is offered.
  if (target == dragIndex || target == dragIndex + 1) {
    DropMarker->SetVisible(false);
    return;
  }
  DropValid = true;
  // Null stands for the end of the list.
  DropBefore = target < FModel->GetItemCount() ? FModel->GetItem(target) : nullptr;
  // Centres the 4-pixel marker on the gap and keeps it 2 pixels inside the view's top and bottom.
  const Single y = std::clamp<Single>(boundaryY - 2, 2, std::max<Single>(2, ClientHeight() - 6));
  DropMarker->SetBounds(8, y, std::max<Single>(0, ClientWidth() - 16), 4);
  DropMarker->SetVisible(true);
  DropMarker->BringToFront();
}

void TFrameListView::DragMoveAbs(Single absX, Single absY) {
  if (!DragItem) return;
  if (FDragPending && !Dragging) {
    // Both axes must stay under the threshold for the press to remain a click.
    if (std::fabs(absX - FDragStartX) < kDragThreshold && std::fabs(absY - FDragStartY) < kDragThreshold)
      return;
    Dragging = true;
    FDragPending = false;
  }
  if (!Dragging) return;
  ShowGhost(absX, absY);
  const TZDPoint local = AbsoluteToLocal(absX, absY);
  const bool inside = local.X >= 0 && local.X < Width && local.Y >= 0 && local.Y < Height;
  // Outside the list a release drops nothing and edge scrolling stops, but the drag goes on and
  // can come back in.
  if (!inside) {
    DropValid = false;
    DropMarker->SetVisible(false);
    FDragLocalY = -1;
    UpdateAnimation();
    return;
  }
  UpdateDropTarget(local.Y);
  const bool nearEdge = local.Y < kDragEdge || local.Y > ClientHeight() - kDragEdge;
  FDragLocalY = nearEdge ? local.Y : -1;
  // Time left over from one visit to an edge band doesn't count towards the next.
  if (!nearEdge) FDragScrollMs = 0;
  UpdateAnimation();
}

void TFrameListView::DragDropAbs(Single absX, Single absY) {
  if (!DragItem) return;
  if (!Dragging) {
    // Released before the threshold: it was a click, so only the pending state is cleared.
    EndReorder();
    return;
  }
  // Brings the drop target up to date with the release point, which may differ from the last move.
  DragMoveAbs(absX, absY);
  // Copied because EndReorder clears these fields. The handler is called last, when no drag state
  // is left that could point to items it moves or removes.
  TVirtualListItem* item = DragItem;
  TVirtualListItem* before = DropBefore;
  const bool valid = DropValid;
  EndReorder();
  if (!valid || !OnReorder) return;
  Log(u"REORDER Drop fired Item=" + item->Caption + u" BeforeItem=" +
      (before ? before->Caption : UnicodeString(u"nil")));
  OnReorder(this, item, before);
}

void TFrameListView::EndReorder() {
  DragItem = nullptr;
  DropBefore = nullptr;
  DropValid = false;
  Dragging = false;
  FDragPending = false;
  FDragLocalY = -1;
  FDragScrollMs = 0;
  if (DropMarker) DropMarker->SetVisible(false);
  if (Ghost) Ghost->SetVisible(false);
  // Stops the timer unless a glide is still running.
  UpdateAnimation();
}

void TFrameListView::CancelItemReorder() {
  EndReorder();
}

void RegisterFrameListViewClasses() {
  RegisterClasses({&TFrameListView::StaticClass(), &TFrameListViewFrame::StaticClass()});
}

}  // namespace zp
