/*
 * Lays out, binds and paints a scrolling list whose scroll bar position is the one source for what
 * is in view: the top row, the pixel offset, hit tests and drop marks are computed from it. The
 * wheel, the glide, the keys and dragging just move the bar, and its change handler runs Relayout,
 * which places the pooled rows and binds those whose data index changed. A slot map beside the
 * pool records which index each row shows, and each row remembers the index it last bound, so both
 * must be reset to force a new bind. Setters that change the content size update the bar before
 * they lay out.
 */
#include "gui/audio_widgets/frame_list_view.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/form_io.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

// Clears a flag when the scope ends, also by an exception.
class TFlagGuard {
 public:
  // Leaving the scope sets the flag to false, not to its earlier value, so guards on one flag must
  // not be nested.
  explicit TFlagGuard(bool& flag) : FFlag(flag) { flag = true; }
  ~TFlagGuard() { FFlag = false; }
  TFlagGuard(const TFlagGuard&) = delete;
  TFlagGuard& operator=(const TFlagGuard&) = delete;

 private:
  bool& FFlag;
};

bool Interactive(const TZDControl* c) {
  return c->TabStop || c->Cursor != zcDefault || c->OnClick || c->OnDblClick || c->OnMouseDown ||
         c->OnMouseUp;
}

}  // namespace

TZDListRow* ZDListRowOf(TZDControl* control) {
  for (TZDControl* c = control; c; c = c->Parent)
    if (auto* row = dynamic_cast<TZDListRow*>(c)) return row;
  return nullptr;
}

// ---- row ----

void TZDListRow::Init() {
  inherited::Init();
  Index = -1;
  BoundIndex = -1;
  HitTestVisible = false;
  ClipChildren = false;
}

// Index is set on each call, but the handlers run only when BoundIndex differs, which is why
// RebindAll resets BoundIndex first. DoBind runs before OnBindRow, so the handler can replace what
// DoBind set, Text included.
void TZDListRow::Bind(LongInt index) {
  Index = index;
  if (index != BoundIndex) {
    // Recorded before the handlers run, so a Bind to the same index from inside one of them does
    // not bind again.
    BoundIndex = index;
    TFlagGuard g(Binding);
    DoBind(index);
    if (ListView && ListView->FOnBindRow) {
      // A copy is called, so a handler that assigns a new OnBindRow does not destroy the function
      // it is running in.
      const TZDBindRowEvent handler = ListView->FOnBindRow;
      handler(this, index);
    }
  }
  // The row and what is in it paint anew; a child the binding placed, showed or hid asked for a
  // whole frame itself.
  InvalidatePaint();
}

// DoUnbind runs once for a bound row and not for one that is already unbound. Index goes back to
// -1, which can be neither selected nor hot.
void TZDListRow::Unbind() {
  if (BoundIndex >= 0) {
    BoundIndex = -1;
    DoUnbind();
  }
  Index = -1;
  SetVisible(false);
}

void TZDListRow::DoBind(LongInt index) {
  // Without OnRowText the old Text stays, so a list that sets Text in OnBindRow keeps it.
  if (ListView && ListView->FOnRowText) Text = ListView->RowTextAt(index);
}

void TZDListRow::DoPaint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  TZDFont* font = GetFont();
  if (!t || !font) return;
  canvas->DrawText(font, Text, ZDRect(8, 0, Width - 8, Height), t->Colors[ztcText], zhaLeft, zvaCenter,
                   {ztfSingleLine, ztfEllipsis});
}

void TZDListRow::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  // The separator is left out under the last row: of 3 rows, 0 and 1 draw it, and row 2 fails 3 <
  // 3.
  if (t && ListView && Index + 1 < ListView->GetRowCount())
    canvas->Line(6, Height - 0.5f, Width - 6, Height - 0.5f, ZDColorAlpha(t->Colors[ztcBorder], 0.4f), 1);
  DoPaint(canvas);
}

void TZDListRow::PaintForeground(TZDCanvas* canvas) {
  inherited::PaintForeground(canvas);
  TZDTheme* t = GetTheme();
  if (!t || !ListView) return;
  // Selection wins over hover, so a selected row under the mouse gets one tint, not two. An
  // OnRowSelected handler is asked here on each paint and should be quick.
  if (ListView->IsRowSelected(Index))
    canvas->FillRoundRect(LocalRect(), t->Radius, t->Colors[ztcSelection]);
  else if (ListView->HotIndex == Index && Index >= 0)
    canvas->FillRoundRect(LocalRect(), t->Radius, ZDColorAlpha(t->Colors[ztcFaceHover], 0.55f));
}

// Climbs from the deepest control hit to the first one that reacts to the mouse. The row never
// returns itself, so plain labels and panels in a row do not take the mouse.
TZDControl* TZDListRow::HitTest(Single x, Single y) {
  for (TZDControl* c = inherited::HitTest(x, y); c && c != this; c = c->Parent)
    if (Interactive(c)) return c;
  return nullptr;
}

// ---- list ----

void TZDFrameListView::Init() {
  inherited::Init();
  TabStop = true;
  SmoothScrollMs = 60;
  ScrollBar = NewControl<TZDScrollBar>(this);
  ScrollBar->SetOrientation(zoVertical);
  ScrollBar->SetAlign(zalRight);
  ScrollBar->SmallStep = 1;
  // Code that scrolls only sets the bar's position; the rows follow through this handler.
  ScrollBar->OnChange = [this](TZDControl*) { BarChanged(); };
}

void TZDFrameListView::BeginDetach() {
  ClearRows();
  if (FTemplate) {
    // Undoes the FreeNotification made in FindTemplateChild.
    FTemplate->RemoveFreeNotification(this);
    FTemplate = nullptr;
  }
  inherited::BeginDetach();
}

void TZDFrameListView::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  // A template freed by its owner must not stay cached; the next layout searches the children
  // again.
  if (operation == opRemove && component == FTemplate) FTemplate = nullptr;
}

void TZDFrameListView::BarChanged() {
  Relayout();
  Invalidate();
}

void TZDFrameListView::SetRowClass(TZDListRowClass rowClass) {
  if (rowClass == FRowClass) return;
  FRowClass = rowClass;
  // The pooled rows are instances of the previous class and can't be reused. With nullptr as the
  // class, the emptied pool lets Relayout fall back to TZDListRow.
  ClearRows();
  Relayout();
  Invalidate();
}

void TZDFrameListView::SetRowCount(LongInt count) {
  if (count == FRowCount) return;
  FRowCount = count;
  // FRowCount is already the new count, because SetItemIndex clamps against it: with row 9
  // selected, a count of 5 selects row 4 and a count of 0 selects -1.
  if (FItemIndex >= count) SetItemIndex(count - 1);
  // The bar comes first, as it may pull the position back and Relayout reads the top row from it.
  UpdateScrollBar();
  Relayout();
  Invalidate();
}

void TZDFrameListView::SetItemIndex(LongInt index) {
  // An index out of range is clamped, not refused: in a list of 5 rows, 8 becomes 4 and -3 becomes
  // -1, no selection. OnSelectRow fires only when the clamped value differs from the current one.
  index = std::max(-1, std::min(index, FRowCount - 1));
  if (index == FItemIndex) return;
  FItemIndex = index;
  Invalidate();
  if (OnSelectRow) {
    const TZDNotifyEvent handler = OnSelectRow;
    handler(this);
  }
}

void TZDFrameListView::RebindAll() {
  // Both records are cleared: the slot map so that Relayout calls Bind, BoundIndex so that Bind
  // runs the handlers. With no slot bound, KeepBoundRows leaves the rows in their places.
  std::fill(FSlotMap.begin(), FSlotMap.end(), -1);
  for (TZDListRow* row : FPool) row->BoundIndex = -1;
  Relayout();
  // The rows show their data again where they are: only the list's own painting changes (a row
  // placed, shown or hidden by the layout asks for a whole frame itself). The program rebinds its
  // lists on a timer whether or not their rows changed.
  InvalidatePaint();
}

bool TZDFrameListView::IsRowSelected(LongInt index) {
  if (index < 0) return false;
  // The handler replaces the list's own answer, so several rows can show as selected; the item
  // index still moves but no longer decides the tint.
  if (OnRowSelected) return OnRowSelected(this, index);
  return index == FItemIndex;
}

void TZDFrameListView::SetOnBindRow(TZDBindRowEvent event) {
  FOnBindRow = std::move(event);
  if (!IsLoading()) RebindAll();
}

void TZDFrameListView::SetOnRowText(TZDRowTextEvent event) {
  FOnRowText = std::move(event);
  if (!IsLoading()) RebindAll();
}

void TZDFrameListView::SetRowHeight(Single height) {
  // Zero or a negative height selects DefaultRowHeight in GetRowHeight, so the divisions by the
  // row height never see zero.
  FRowHeight = height;
  UpdateScrollBar();
  Relayout();
  Invalidate();
}

void TZDFrameListView::ClearRows() {
  std::vector<TZDListRow*> pool;
  // The members are emptied before the first row is freed, so code that runs while rows die finds
  // no pool. The slot map goes with it, or new rows would pass for bound ones.
  pool.swap(FPool);
  FSlotMap.clear();
  for (TZDListRow* row : pool)
    if (IsLiveObject(row)) FreeObject(row);
}

UnicodeString TZDFrameListView::RowTextAt(LongInt index) {
  return FOnRowText ? FOnRowText(this, index) : UnicodeString();
}

TZDListRow* TZDFrameListView::SlotRow(LongInt slot) const {
  return slot >= 0 && slot < LongInt(FPool.size()) ? FPool[size_t(slot)] : nullptr;
}

Single TZDFrameListView::ContentHeight() const {
  return Single(std::max(0, FRowCount)) * GetRowHeight();
}

LongInt TZDFrameListView::VisibleRows() const {
  // Height 100 with rows of 28 gives ceil(3.57) + 1 = 5; the extra row covers a top row that is
  // partly scrolled out. Page Up and Page Down move by this number too.
  return LongInt(std::ceil(Height / GetRowHeight())) + 1;
}

LongInt TZDFrameListView::TopIndex() const {
  // Position 70 with rows of 28 gives 2, and ScrollFrac gives the other 14 pixels.
  return std::max(0, LongInt(std::trunc(ScrollBar->GetPosition() / GetRowHeight())));
}

Single TZDFrameListView::ScrollFrac() const {
  return std::max(0.0f, ScrollBar->GetPosition() - Single(TopIndex()) * GetRowHeight());
}

LongInt TZDFrameListView::ItemAt(Single y) const {
  if (y < Inset) return -1;
  // With the position at 70 and rows of 28, y = 50 gives trunc((50 - 1 + 14) / 28) = 2, plus the
  // top index 2: row 4. The space below the last row gives -1.
  const LongInt i = LongInt(std::trunc((y - Inset + ScrollFrac()) / GetRowHeight())) + TopIndex();
  return i >= 0 && i < FRowCount ? i : -1;
}

TZDRect TZDFrameListView::ItemRect(LongInt index) const {
  const Single h = GetRowHeight();
  // The inverse of ItemAt: at position 70, row 4 starts at 1 + 2 * 28 - 14 = 43. The index is not
  // checked, so a row out of view gets a rectangle outside the list.
  const Single top = Inset + Single(index - TopIndex()) * h - ScrollFrac();
  return ZDRect(0, top, Width - ScrollBar->Width, top + h);
}

void TZDFrameListView::UpdateScrollBar() {
  ScrollBar->Min = 0;
  ScrollBar->SetMax(ContentHeight());
  ScrollBar->SetPageSize(std::max(0.0f, Height - 2 * Inset));
  ScrollBar->SmallStep = GetRowHeight();
  // A shorter list takes the position down with it: 10 rows of 28 give a Max of 280, so a position
  // of 2000 becomes 280 at most.
  ScrollBar->SetPosition(std::min(ScrollBar->GetPosition(), ScrollBar->GetMax()));
}

TZDControl* TZDFrameListView::FindTemplateChild() {
  if (FTemplate) return FTemplate;
  TComponent* owner = GetOwner();
  if (!owner) return nullptr;
  for (TZDControl* c : Children) {
    // Ownership picks out the template: it shares the list's owner, unlike the scroll bar the list
    // made for itself. The first match is cached, and a list without an owner has no template.
    if (c == ScrollBar || c->GetOwner() != owner) continue;
    FTemplate = c;
    c->FreeNotification(this);
    return c;
  }
  return nullptr;
}

void TZDFrameListView::CloneTemplateInto(TZDListRow* row) {
  TZDControl* tmpl = FindTemplateChild();
  if (!tmpl) return;
  TComponent* root = GetOwner();
  TBinaryObjectWriter w;
  WriteControl(w, tmpl, root);
  TBinaryObjectReader r(std::move(w.Bytes));
  TZDControl* copy = ReadControl(r, row, row, root);
  // Relayout hides the template before it clones, so the copy is streamed as hidden and has to be
  // shown.
  copy->SetVisible(true);
  copy->SetAlign(zalClient);
  if (copy->Parent != row) copy->SetParent(row);
}

// Brings the pool in line with the scroll position: grows it to the rows needed, moves rows that
// are still in view to their new slots, then places and binds the rest. Slot i shows data row top
// + i.
void TZDFrameListView::Relayout() {
  const Single h = GetRowHeight();
  const Single rowWidth = Width - ScrollBar->Width - 2 * Inset;
  if (HasState(csDesigning)) {
    // At design time there are no live rows; the template itself stands in the first row's place,
    // where it can be edited.
    ClearRows();
    if (TZDControl* tmpl = FindTemplateChild()) {
      tmpl->SetVisible(true);
      tmpl->SetBounds(Inset, Inset, rowWidth, h - 1);
    }
    return;
  }
  TZDControl* tmpl = FindTemplateChild();
  if (tmpl) {
    if (!FRowClass) FRowClass = &TZDListRow::StaticClass();
    if (tmpl->Visible) tmpl->SetVisible(false);
  }
  if (!FRowClass && FPool.empty()) FRowClass = &TZDListRow::StaticClass();
  const LongInt top = TopIndex();
  // Height 100, rows of 28, top 2 and 50 rows: last = min(2 + 5, 49) = 7, so 6 rows are needed. An
  // empty list gives last = -1 and needs none.
  const LongInt last = std::min(top + VisibleRows(), FRowCount - 1);
  const LongInt need = last >= top ? last - top + 1 : 0;
  // The pool only grows here; rows beyond the need are hidden further down and kept for a later,
  // larger view.
  while (LongInt(FPool.size()) < need) {
    TObject* made = FRowClass->Create();
    auto* row = dynamic_cast<TZDListRow*>(made);
    if (!row) {
      // The object has no parent or pool entry yet, so it is freed here before the throw.
      FreeObject(made);
      throw EConvertError(u"The row class of a frame list view must be a TZDListRow");
    }
    row->SetParent(this);
    row->ListView = this;
    row->SetVisible(false);
    // Pooled before the template is cloned, so that ClearRows still frees the row if cloning
    // throws.
    FPool.push_back(row);
    if (tmpl) CloneTemplateInto(row);
  }
  if (FSlotMap.size() < FPool.size()) FSlotMap.resize(FPool.size(), -1);
  // Must run after the pool has grown to the need and before rows are placed, as it reorders the
  // pool and the slot map together.
  KeepBoundRows(top, need);
  const Single frac = ScrollFrac();
  for (LongInt i = 0; i < LongInt(FPool.size()); ++i) {
    TZDListRow* row = FPool[size_t(i)];
    if (i < need) {
      row->SetVisible(true);
      row->SetBounds(Inset, Inset + Single(i) * h - frac, rowWidth, h - 1);
      if (FSlotMap[size_t(i)] == top + i) {
        row->InvalidatePaint();
      } else {
        // Recorded before Bind, so a layout that the bind handler sets off at the same position
        // does not bind this slot again.
        FSlotMap[size_t(i)] = top + i;
        row->Bind(top + i);
      }
    } else {
      if (FSlotMap[size_t(i)] != -1) {
        FSlotMap[size_t(i)] = -1;
        row->Unbind();
      }
      row->SetVisible(false);
    }
  }
}

void TZDFrameListView::KeepBoundRows(LongInt top, LongInt need) {
  // A row already bound to an index that stays on screen moves to that index's slot, so scrolling by
  // k rows binds only the k rows that came into view. The others fill the free slots in their order.
  const size_t n = FPool.size();
  // Nothing has to move when each bound index is out of view or already in its slot, the usual
  // case for a scroll of less than a row.
  bool inPlace = true;
  for (size_t i = 0; i < n && inPlace; ++i) {
    const LongInt d = FSlotMap[i];
    inPlace = d < top || d >= top + need || d == top + LongInt(i);
  }
  if (inPlace) return;
  FScratchRows.assign(n, nullptr);
  FScratchMap.assign(n, -1);
  std::vector<bool> taken(n, false);
  for (size_t i = 0; i < n; ++i) {
    const LongInt d = FSlotMap[i];
    // With 6 rows on 0..5 and top going from 0 to 2, the rows on 2..5 move to slots 0..3. The rows
    // on 0 and 1 take slots 4 and 5, where Relayout binds them to 6 and 7. If an index occurs
    // twice, the first row keeps it and the second counts as free.
    if (d >= top && d < top + need && !FScratchRows[size_t(d - top)]) {
      FScratchRows[size_t(d - top)] = FPool[i];
      FScratchMap[size_t(d - top)] = d;
      taken[i] = true;
    }
  }
  // Rows and slots are equal in number, so each row left over finds an empty slot and the search
  // stays within the array.
  size_t free = 0;
  for (size_t i = 0; i < n; ++i) {
    if (taken[i]) continue;
    while (FScratchRows[free]) ++free;
    FScratchRows[free] = FPool[i];
    // The old index moves along with the row, so Relayout sees the mismatch and binds or unbinds
    // it.
    FScratchMap[free] = FSlotMap[i];
  }
  FPool.swap(FScratchRows);
  std::copy(FScratchMap.begin(), FScratchMap.end(), FSlotMap.begin());
}

void TZDFrameListView::Resized() {
  inherited::Resized();
  UpdateScrollBar();
  Relayout();
}

void TZDFrameListView::ChildAdded(TZDControl* child) {
  inherited::ChildAdded(child);
  if (HasState(csDesigning) && child != ScrollBar) Relayout();
}

// A notch of 120 moves three rows. During a glide further notches add to the target, not to the
// current position: two quick notches with rows of 28 aim 168 pixels away.
bool TZDFrameListView::MouseWheel(LongInt delta, Single, Single, TZDShiftState) {
  if (!ScrollBar->CanScroll()) return false;
  const Single h = GetRowHeight();
  if (SmoothScrollMs <= 0) {
    ScrollBar->Scroll(delta > 0 ? -3 * h : 3 * h);
    return true;
  }
  const bool wasGliding = FGliding;
  if (!wasGliding) {
    FGlideCurrent = ScrollBar->GetPosition();
    FGlideTarget = FGlideCurrent;
    FGlideLast = FGlideCurrent;
  }
  // The furthest position still fills the page; beyond it the glide would chase a target the bar
  // can't reach.
  const Double hi = std::max(0.0, Double(ScrollBar->GetMax()) - ScrollBar->GetPageSize());
  FGlideTarget = std::clamp(FGlideTarget + (-Double(delta) / 120.0) * 3.0 * h, Double(ScrollBar->Min), hi);
  if (!wasGliding) {
    FGliding = true;
    StartAnimation();
  }
  return true;
}

void TZDFrameListView::StopSmoothScroll() {
  if (!FGliding) return;
  FGliding = false;
  StopAnimation();
}

void TZDFrameListView::Animate(Double elapsed) {
  // If the bar is more than a pixel from where the last step left it, something else moved it,
  // such as a drag of its thumb, and the glide gives way.
  if (!FGliding || std::abs(Double(ScrollBar->GetPosition()) - FGlideLast) > 1.0) {
    FGliding = false;
    StopAnimation();
    return;
  }
  // The exponential makes the glide independent of the frame rate: with SmoothScrollMs at 60, an
  // elapsed 16 covers 1 - exp(-16 / 60), about 23 % of the remaining way.
  const Double k = SmoothScrollMs <= 0 ? 1.0 : 1.0 - std::exp(-elapsed / Double(SmoothScrollMs));
  FGlideCurrent += (FGlideTarget - FGlideCurrent) * k;
  // An exponential approach never quite arrives, so the last half pixel is jumped.
  if (std::abs(FGlideTarget - FGlideCurrent) < 0.5) {
    FGlideCurrent = FGlideTarget;
    FGliding = false;
    StopAnimation();
  }
  ScrollBar->SetPosition(Single(FGlideCurrent));
  // Read back from the bar, which may have altered the value, so the next step does not mistake
  // that for a foreign move.
  FGlideLast = ScrollBar->GetPosition();
}

bool TZDFrameListView::ScrollByPixels(Single, Single dy) {
  if (!ScrollBar->CanScroll() || dy == 0) return false;
  // A running glide would otherwise pull the list back to its old target.
  StopSmoothScroll();
  ScrollBar->Scroll(-dy);
  return true;
}

void TZDFrameListView::EnsureVisible(LongInt index) {
  if (index < 0 || index >= FRowCount) return;
  StopSmoothScroll();
  const Single h = GetRowHeight();
  const Single p = ScrollBar->GetPosition();
  // Scrolls no further than needed: a row above goes to the top edge, a row below to the bottom
  // edge. Row 10 of height 28 with a page of 98 ends at 308, so the position becomes 210.
  if (Single(index) * h < p)
    ScrollBar->SetPosition(Single(index) * h);
  else if (Single(index + 1) * h > p + ScrollBar->GetPageSize())
    ScrollBar->SetPosition(Single(index + 1) * h - ScrollBar->GetPageSize());
}

void TZDFrameListView::KeyDown(Word& key, TZDShiftState shift) {
  LongInt next;
  switch (key) {
    case ZDKeyPageUp:
      next = FItemIndex < VisibleRows() ? 0 : FItemIndex - VisibleRows();
      break;
    case ZDKeyPageDown:
      next = std::min(FRowCount - 1, FItemIndex + VisibleRows());
      break;
    case ZDKeyEnd:
      next = FRowCount - 1;
      break;
    case ZDKeyHome:
      next = 0;
      break;
    case ZDKeyUp:
      next = FItemIndex <= 0 ? 0 : FItemIndex - 1;
      break;
    case ZDKeyDown:
      next = std::min(FRowCount - 1, FItemIndex + 1);
      break;
    default:
      inherited::KeyDown(key, shift);
      return;
  }
  // Read before key is set to 0, which marks the key as handled.
  const bool home = key == ZDKeyHome;
  key = 0;
  SetItemIndex(next);
  // On an empty list SetItemIndex leaves -1, and EnsureVisible ignores both that and row 0.
  EnsureVisible(home ? 0 : FItemIndex);
}

void TZDFrameListView::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (button == zmbMiddle) return;
  const LongInt i = ItemAt(y);
  if (i < 0) return;
  // Runs before the selection changes, so the handler still sees the old item index. It may free
  // the list, hence the check after it.
  if (OnRowMouseDown) {
    const TZDRowMouseEvent handler = OnRowMouseDown;
    handler(this, i, button, x, y, shift);
    if (!IsLiveObject(this)) return;
  }
  {
    // Lets an OnSelectRow handler tell a selection by mouse from one by key or program.
    TFlagGuard g(MouseSelecting);
    SetItemIndex(i);
  }
  if (TabStop && CanFocus()) SetFocus();
  // Only arms the drag; MouseMove starts it after more than 4 pixels, so a plain click never
  // reorders. A handle width of 0 lets the whole row be grabbed.
  if (button == zmbLeft && AllowReorder && (ReorderHandleWidth <= 0 || x < ReorderHandleWidth)) {
    FDragSource = i;
    FDragStartY = y;
    FDragging = false;
    FDropGap = -1;
    FDropOnto = -1;
  }
}

// Sets at most one of the two targets. With rows of 28, content y 100 is 16 pixels into row 3,
// inside its middle half (7 to 21), so it drops onto row 3; y 108 is 24 pixels in and rounds to
// gap 4.
void TZDFrameListView::UpdateDropIndex(Single y) {
  FDropGap = -1;
  FDropOnto = -1;
  if (FDragSource < 0) return;
  const Single h = GetRowHeight();
  const Single c = y - Inset + ScrollBar->GetPosition();
  if (AllowDropOnto) {
    const LongInt r = LongInt(std::floor(c / h));
    const Single within = c - Single(r) * h;
    if (r >= 0 && r < FRowCount && r != FDragSource && within >= 0.25f * h && within <= 0.75f * h) {
      FDropOnto = r;
      return;
    }
  }
  const LongInt g = std::clamp(LongInt(ZDRound(c / h)), 0, FRowCount);
  // Gap g lies before row g, counted with the dragged row still in place. The gaps on either side
  // of that row would not move it and count as no target.
  if (g != FDragSource && g != FDragSource + 1) FDropGap = g;
}

void TZDFrameListView::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  if (FDragSource >= 0 && Pressed) {
    if (!FDragging && std::abs(y - FDragStartY) > 4) FDragging = true;
    if (FDragging) {
      const Single h = GetRowHeight();
      // Near an edge each mouse move scrolls by half a row. This comes before UpdateDropIndex,
      // which reads the new position.
      if (y < h / 2)
        ScrollBar->Scroll(-h / 2);
      else if (y > Height - h / 2)
        ScrollBar->Scroll(h / 2);
      UpdateDropIndex(y);
      Invalidate();
    }
  }
  const LongInt hot = ItemAt(y);
  if (hot != HotIndex) {
    HotIndex = hot;
    Invalidate();
  }
}

void TZDFrameListView::MouseLeave() {
  inherited::MouseLeave();
  if (HotIndex != -1) {
    HotIndex = -1;
    Invalidate();
  }
}

void TZDFrameListView::MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseUp(button, x, y, shift);
  if (button != zmbLeft) return;
  // The drag is copied and cleared before a handler runs, so a handler that changes the list finds
  // no drag in progress.
  const LongInt source = FDragSource, gap = FDropGap, onto = FDropOnto;
  const bool dragging = FDragging;
  FDragSource = FDropGap = FDropOnto = -1;
  FDragging = false;
  if (!dragging) return;
  Invalidate();
  if (onto >= 0 && OnDropOnto) {
    const TZDRowDropOntoEvent handler = OnDropOnto;
    handler(this, source, onto);
  } else if (gap >= 0 && OnReorder) {
    const TZDRowReorderEvent handler = OnReorder;
    handler(this, source, gap);
  }
}

void TZDFrameListView::Paint(TZDCanvas* canvas) {
  inherited::Paint(canvas);
  TZDTheme* t = GetTheme();
  if (!t) return;
  canvas->FillRoundRect(LocalRect(), t->Radius, t->Colors[ztcInput]);
  canvas->FrameRoundRect(LocalRect(), t->Radius,
                         GetFocused() ? t->Colors[ztcBorderFocus] : t->Colors[ztcInputBorder], 1);
}

void TZDFrameListView::PaintForeground(TZDCanvas* canvas) {
  inherited::PaintForeground(canvas);
  TZDTheme* t = GetTheme();
  if (!t || !FDragging) return;
  if (FDropOnto >= 0) {
    const TZDRect r = ItemRect(FDropOnto);
    canvas->FrameRoundRect(ZDRect(r.Left + 3, r.Top + 2, r.Right - 3, r.Bottom - 2), t->Radius,
                           t->Colors[ztcAccent], 2);
  } else if (FDropGap >= 0) {
    // Clamped so that the mark, 4 pixels high, stays whole at the edges: gap 0 at position 0 gives
    // 1, raised to 2, and paints from 0 to 4.
    const Single y =
        std::clamp(Inset + Single(FDropGap) * GetRowHeight() - ScrollBar->GetPosition(), 2.0f, Height - 2);
    canvas->FillRect(8, y - 2, Width - ScrollBar->Width - 8, y + 2, t->Colors[ztcAccent]);
  }
}

// ---- streaming ----

namespace {

// Each name here needs its branch in EventSlot.
constexpr const char16_t* kListEvents[] = {u"OnSelectRow", u"OnRowMouseDown", u"OnRowSelected", u"OnReorder",
                                           u"OnDropOnto",  u"OnBindRow",      u"OnRowText"};

}  // namespace

void TZDFrameListView::WriteOwnProperties(TBinaryObjectWriter& w) {
  // Only values that differ from the defaults are written, so these tests must match the initial
  // values. RowCount goes before ItemIndex because reading ItemIndex clamps it to the count: with
  // no rows yet, it would become -1.
  if (FRowCount != 0) {
    w.WritePropName(u"RowCount");
    w.WriteInteger(FRowCount);
  }
  if (SmoothScrollMs != 60) {
    w.WritePropName(u"SmoothScrollMs");
    w.WriteInteger(SmoothScrollMs);
  }
  if (FRowHeight != 0) {
    w.WritePropName(u"RowHeight");
    w.WriteDouble(FRowHeight);
  }
  if (FItemIndex != -1) {
    w.WritePropName(u"ItemIndex");
    w.WriteInteger(FItemIndex);
  }
  if (AllowReorder) {
    w.WritePropName(u"AllowReorder");
    w.WriteBoolean(true);
  }
  if (ReorderHandleWidth != 0) {
    w.WritePropName(u"ReorderHandleWidth");
    w.WriteDouble(ReorderHandleWidth);
  }
  if (AllowDropOnto) {
    w.WritePropName(u"AllowDropOnto");
    w.WriteBoolean(true);
  }
}

bool TZDFrameListView::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"RowCount")
    SetRowCount(LongInt(r.ReadInteger()));
  else if (name == u"SmoothScrollMs")
    SmoothScrollMs = LongInt(r.ReadInteger());
  else if (name == u"RowHeight")
    SetRowHeight(Single(r.ReadDouble()));
  else if (name == u"ItemIndex")
    SetItemIndex(LongInt(r.ReadInteger()));
  else if (name == u"AllowReorder")
    AllowReorder = r.ReadBoolean();
  else if (name == u"ReorderHandleWidth")
    ReorderHandleWidth = Single(r.ReadDouble());
  else if (name == u"AllowDropOnto")
    AllowDropOnto = r.ReadBoolean();
  else
    return false;
  return true;
}

void TZDFrameListView::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.insert(names.end(), std::begin(kListEvents), std::end(kListEvents));
}

bool TZDFrameListView::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name == u"OnSelectRow") return slot = ZDEventSlot(OnSelectRow), true;
  if (name == u"OnRowMouseDown") return slot = ZDEventSlot(OnRowMouseDown), true;
  if (name == u"OnRowSelected") return slot = ZDEventSlot(OnRowSelected), true;
  if (name == u"OnReorder") return slot = ZDEventSlot(OnReorder), true;
  if (name == u"OnDropOnto") return slot = ZDEventSlot(OnDropOnto), true;
  if (name == u"OnBindRow") {
    slot = ZDEventSlot(FOnBindRow);
    const auto set = slot.Set;
    // Assigning through the slot bypasses SetOnBindRow, so the rebind is added here around the
    // slot's own setter. The closure holds the list's pointer and must not outlive it.
    slot.Set = [this, set](const std::any& v) {
      set(v);
      if (!IsLoading()) RebindAll();
    };
    return true;
  }
  if (name == u"OnRowText") {
    slot = ZDEventSlot(FOnRowText);
    const auto set = slot.Set;
    slot.Set = [this, set](const std::any& v) {
      set(v);
      if (!IsLoading()) RebindAll();
    };
    return true;
  }
  return inherited::EventSlot(name, slot);
}

}  // namespace zp
