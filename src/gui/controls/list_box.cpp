/*
 * Keeps a list of strings, a selected index and a scroll bar in step. The bar's position is the
 * one record of scrolling: its whole part is the top row and its fraction shifts the rows, so
 * painting and hit testing both derive from it. Changes to the strings go through ItemsChanged,
 * which corrects the selection and the bar's limits, while mouse, keyboard and stream set the
 * selection through SetItemIndex. Init creates the strings and the bar, which the other methods
 * rely on.
 */
#include "gui/controls/list_box.h"

#include <algorithm>

#include "gui/controls/form_stream.h"
#include "gui/controls/paint_routines.h"
#include "gui/controls/surface.h"

namespace zp {

void TZDListBox::Init() {
  inherited::Init();
  TabStop = true;
  FItemIndex = -1;
  FHot = -1;
  FMargin = 2;
  Width = 160;
  Height = 200;
  FItems = New<TZDStrings>();
  FItems->OnChange = [this](TObject* sender) { ItemsChanged(sender); };
  FBar = NewControl<TZDScrollBar>(this);
  FBar->OnChange = [this](TZDControl* sender) { BarChanged(sender); };
  FBar->SetVisible(false);
  FBar->SmallStep = 1;
}

TZDListBox::~TZDListBox() {
  FreeAndNil(FItems);
}

Single TZDListBox::GetItemHeight() {
  if (FItemHeight > 0) return FItemHeight;
  TZDTheme* t = GetTheme();
  return (t ? t->ControlHeight - 4 : 22.0f) + ZDFontGrowth(this);
}

// Counts rows that fit completely and returns at least 1. With height 200, margin 2 and rows of
// 22, 196 / 22 gives 8.
LongInt TZDListBox::VisibleRows() {
  const Single ih = GetItemHeight();
  const LongInt n = ih > 0 ? LongInt((Height - 2 * FMargin) / ih) : 1;
  return std::max(n, 1);
}

// At position 3.25 with rows 20 high, the top row is 3 and frac is 5, so row 3 starts at 2 - 5 =
// -3 and row 4 at 17.
TZDRect TZDListBox::ItemRect(LongInt index) {
  const Single ih = GetItemHeight();
  const Single frac = (FBar->GetPosition() - Single(TopIndex())) * ih;
  const Single w = Width - 2 * FMargin - (FBar->Visible ? FBar->Width : 0.0f);
  const Single top = FMargin + Single(index - TopIndex()) * ih - frac;
  return ZDRect(FMargin, top, FMargin + w, top + ih);
}

LongInt TZDListBox::ItemAt(Single y) {
  const Single ih = GetItemHeight();
  // The height test also prevents a division by zero below. The arithmetic reverses ItemRect: in
  // its example, y = 18 gives (18 - 2 + 5) / 20, truncated to 1, hence row 4.
  if (y < FMargin || !(ih > 0)) return -1;
  const Single frac = (FBar->GetPosition() - Single(TopIndex())) * ih;
  const LongInt i = TopIndex() + LongInt((y - FMargin + frac) / ih);
  return i >= 0 && i < FItems->GetCount() ? i : -1;
}

// Scrolls no further than needed. With 8 visible rows starting at 0, row 12 sets the position to
// 5, which makes it the last full row.
void TZDListBox::EnsureVisible(LongInt index) {
  if (index < 0) return;
  if (index < TopIndex())
    FBar->SetPosition(Single(index));
  else if (index >= TopIndex() + VisibleRows())
    FBar->SetPosition(Single(index - VisibleRows() + 1));
}

void TZDListBox::SetItemIndex(LongInt value) {
  const LongInt n = FItems->GetCount();
  // The upper clamp comes first, so an empty list turns an index of 0 or more into -1, meaning no
  // selection.
  if (value >= n) value = n - 1;
  if (value < -1) value = -1;
  if (value == FItemIndex) return;
  FItemIndex = value;
  EnsureVisible(value);
  Invalidate();
  // The handler runs last, when the index, scroll position and repaint request are already up to
  // date. Loading a form does not fire it.
  if (OnSelect && !IsLoading()) OnSelect(this);
}

void TZDListBox::UpdateScrollBar() {
  TZDTheme* t = GetTheme();
  // The bar and the strings are null until Init has created them, so an earlier resize or surface
  // change has nothing to update.
  if (!t || !FBar || !FItems) return;
  const Single sb = t->ScrollBarSize;
  FBar->SetBounds(Width - sb - 1, 1, sb, Height - 2);
  FBar->Min = 0;
  // Both limits change before the position is clamped once against them.
  const Single pos = FBar->GetPosition();
  FBar->SetPageSize(0);
  FBar->SetMax(Single(FItems->GetCount()));
  FBar->SetPageSize(Single(VisibleRows()));
  FBar->SetPosition(pos);
  FBar->SetVisible(VisibleRows() < FItems->GetCount());
}

void TZDListBox::ItemsChanged(TObject*) {
  // After a removal the selection falls back to the new last row, or to -1 when the list is empty.
  // OnSelect is not called for this.
  if (FItemIndex >= FItems->GetCount()) FItemIndex = FItems->GetCount() - 1;
  UpdateScrollBar();
  Invalidate();
}

void TZDListBox::Resized() {
  inherited::Resized();
  UpdateScrollBar();
}

void TZDListBox::SurfaceChanged() {
  inherited::SurfaceChanged();
  UpdateScrollBar();
}

bool TZDListBox::MouseWheel(LongInt delta, Single, Single, TZDShiftState) {
  // Returning false reports the wheel movement as unused when there is nothing to scroll.
  if (!FBar->CanScroll()) return false;
  FBar->Scroll(delta > 0 ? -3.0f : 3.0f);
  return true;
}

bool TZDListBox::ScrollByPixels(Single, Single dy) {
  const Single ih = GetItemHeight();
  if (!FBar->CanScroll() || ih <= 0 || dy == 0) return false;
  // The bar counts in rows, so pixels are divided by the row height: a dy of 11 with rows of 22
  // moves the position back by half a row.
  FBar->Scroll(-dy / ih);
  return true;
}

void TZDListBox::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (button != zmbLeft) return;
  const LongInt i = ItemAt(y);
  if (i >= 0) SetItemIndex(i);
}

void TZDListBox::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  const LongInt i = ItemAt(y);
  if (i != FHot) {
    FHot = i;
    Invalidate();
  }
}

void TZDListBox::MouseLeave() {
  inherited::MouseLeave();
  FHot = -1;
}

// Without a selection FItemIndex is -1, so Up and Down both choose row 0, and Page Down with 8
// visible rows chooses row 7. In an empty list SetItemIndex turns the result back into -1.
void TZDListBox::KeyDown(Word& key, TZDShiftState shift) {
  const LongInt n = FItems->GetCount();
  const LongInt vis = VisibleRows();
  LongInt v;
  switch (key) {
    case ZDKeyPageUp:
      v = FItemIndex >= vis ? FItemIndex - vis : 0;
      break;
    case ZDKeyPageDown:
      v = std::min(FItemIndex + vis, n - 1);
      break;
    case ZDKeyEnd:
      v = n - 1;
      break;
    case ZDKeyHome:
      v = 0;
      break;
    case ZDKeyUp:
      v = FItemIndex <= 0 ? 0 : FItemIndex - 1;
      break;
    case ZDKeyDown:
      v = std::min(FItemIndex + 1, n - 1);
      break;
    default:
      inherited::KeyDown(key, shift);
      return;
  }
  // A zero key marks the stroke as used; keys passed to the inherited method return before this.
  key = 0;
  SetItemIndex(v);
}

void TZDListBox::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  canvas->FillRoundRect(LocalRect(), t->Radius, t->Colors[ztcInput]);
  canvas->PushClip(ZDRect(1, 1, Width - 1, Height - 1));
  const LongInt n = FItems->GetCount();
  const LongInt top = TopIndex();
  // One row more than fits completely is included, because a fractional position or leftover
  // height can show part of it.
  const LongInt last = std::min(top + VisibleRows(), n - 1);
  const bool over = GetMouseOver();
  TZDFont* font = GetFont();
  for (LongInt i = top; i <= last; ++i) {
    const TZDRect r = ItemRect(i);
    const bool sel = i == FItemIndex;
    const bool hover = i == FHot && over;
    if (OnDrawItem) {
      // The handler is called through a copy, since it may replace OnDrawItem or free this list
      // box while it is still running.
      const TZDDrawItemEvent handler = OnDrawItem;
      handler(this, canvas, i, r, sel, hover);
      if (!IsLiveObject(this)) return;
      continue;
    }
    if (sel)
      canvas->FillRoundRect(r, 3, t->Colors[ztcAccent]);
    else if (hover)
      canvas->FillRoundRect(r, 3, t->Colors[ztcFaceHover]);
    canvas->DrawText(font, FItems->GetItem(i), ZDRect(r.Left + 6, r.Top, r.Right - 6, r.Bottom),
                     sel ? t->Colors[ztcAccentText] : t->Colors[ztcText], zhaLeft, zvaCenter,
                     {ztfEllipsis, ztfSingleLine});
  }
  canvas->PopClip();
  // The border is drawn after the clip is removed, because the clip leaves out the outermost pixel
  // on each side.
  canvas->FrameRoundRect(LocalRect(), t->Radius,
                         GetFocused() ? t->Colors[ztcBorderFocus] : t->Colors[ztcInputBorder], 1);
}

void TZDListBox::WriteOwnProperties(TBinaryObjectWriter& w) {
  // The strings are written before ItemIndex because reading clamps the index to the rows present;
  // in the reverse order it would become -1 on a new list.
  FItems->WriteProperties(w, u"Items.");
  if (FItemIndex != -1) {
    w.WritePropName(u"ItemIndex");
    w.WriteInteger(FItemIndex);
  }
  if (FItemHeight != 0) {
    w.WritePropName(u"ItemHeight");
    w.WriteDouble(FItemHeight);
  }
}

bool TZDListBox::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Items.ItemsText")
    FItems->ReadProperty(r, u"ItemsText");
  else if (name == u"ItemIndex")
    SetItemIndex(LongInt(r.ReadInteger()));
  else if (name == u"ItemHeight")
    FItemHeight = Single(r.ReadDouble());
  else
    return false;
  return true;
}

void TZDListBox::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(u"OnSelect");
  names.push_back(u"OnDrawItem");
}

bool TZDListBox::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name == u"OnSelect")
    slot = ZDEventSlot(OnSelect);
  else if (name == u"OnDrawItem")
    slot = ZDEventSlot(OnDrawItem);
  else
    return inherited::EventSlot(name, slot);
  return true;
}

}  // namespace zp
