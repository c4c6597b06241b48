/*
 * Keeps a chosen index over a list of strings and turns clicks, arrow keys and accelerator
 * characters into changes of it. All three inputs end in SetItemIndex, which clamps the index,
 * asks for a repaint and then calls OnChange. That handler may free the group, so callers that
 * still need members afterwards check IsLiveObject first. ItemRect is the one source of item
 * geometry: painting, hit testing and label placement go through it. Edits to the list itself
 * arrive through ItemsChanged, which Init hooks up.
 */
#include "gui/controls/radio_group.h"

#include <algorithm>
#include <cmath>

#include "gui/controls/form_stream.h"
#include "gui/controls/surface.h"
#include "gui/controls/value_controls.h"

namespace zp {

void TZDRadioGroup::Init() {
  inherited::Init();
  FItems = New<TZDStrings>();
  FItems->OnChange = [this](TObject*) { ItemsChanged(); };
  TabStop = true;
  Cursor = zcHand;
  FItemIndex = -1;
  FHover = -1;
  FColumns = 1;
  Width = 160;
  Height = 120;
}

void TZDRadioGroup::BeginDetach() {
  FreeAndNil(FItems);
  inherited::BeginDetach();
}

// Outside loading, the index is limited to -1 (nothing chosen) up to the last item: with 3 items,
// 7 becomes 2 and -5 becomes -1, and an empty list gives -1. While loading it is stored as passed
// and OnChange stays silent.
void TZDRadioGroup::SetItemIndex(LongInt index) {
  if (!IsLoading()) index = std::max(std::min(index, FItems->GetCount() - 1), -1);
  if (index == FItemIndex) return;
  FItemIndex = index;
  Invalidate();
  if (!IsLoading() && OnChange) {
    // The local copy keeps the callable alive while it runs, even if the handler reassigns
    // OnChange or frees the group.
    const TZDNotifyEvent h = OnChange;
    h(this);
  }
}

void TZDRadioGroup::SetColumns(LongInt count) {
  FColumns = std::max(1, count);
  Invalidate();
}

// Pulls the index back when the list shrinks: with item 4 chosen and 3 items left it becomes 2,
// and with none left -1. OnChange is not called for this.
void TZDRadioGroup::ItemsChanged() {
  if (FItemIndex >= FItems->GetCount()) FItemIndex = FItems->GetCount() - 1;
  Invalidate();
}

Single TZDRadioGroup::FontHeight() {
  TZDFont* f = GetFont();
  return f ? f->LineHeight : 16.0f;
}

// With a caption, the items start below its text line; without one, 4 units from the top are
// enough.
TZDRect TZDRadioGroup::ItemsRect() {
  if (!Caption.empty()) return ZDRect(8, FontHeight() + 4, Width - 8, Height - 6);
  return ZDRect(8, 4, Width - 8, Height - 4);
}

// Items run down each column before moving right. 5 items in 2 columns give (5 + 1) / 2 = 3 rows,
// so item 3 lands in column 1, row 0. Callers keep index below the item count; a negative index or
// an empty list gives an empty rectangle, which also avoids dividing by zero rows.
TZDRect TZDRadioGroup::ItemRect(LongInt index) {
  const LongInt n = FItems->GetCount();
  if (n == 0 || index < 0) return TZDRect::Empty();
  const LongInt rows = (n + FColumns - 1) / FColumns;
  const TZDRect r = ItemsRect();
  const Single cw = r.Width() / Single(FColumns), ch = r.Height() / Single(rows);
  const LongInt col = index / rows, row = index % rows;
  return ZDRect(r.Left + Single(col) * cw, r.Top + Single(row) * ch, r.Left + Single(col + 1) * cw,
                r.Top + Single(row + 1) * ch);
}

LongInt TZDRadioGroup::ItemAt(Single x, Single y) {
  for (LongInt i = 0; i < FItems->GetCount(); ++i) {
    const TZDRect c = ItemRect(i);
    // Right and bottom edges are excluded, so a point on a shared border belongs to one item.
    if (x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom) return i;
  }
  return -1;
}

// Repeats the mark radius and centre used in Paint, so the two must change together. With a line
// height of 16 the radius is 7.2 and the label starts 22.4 right of the cell. The rectangle grows
// to a full text line when the cell is lower than that.
TZDRect TZDRadioGroup::LabelRect(LongInt index) {
  const TZDRect c = ItemRect(index);
  const Single fh = FontHeight();
  const Single mr = std::min(0.45f * fh, 8.0f);
  const Single cx = c.Left + mr + 1, cy = (c.Top + c.Bottom) / 2;
  return ZDRect(cx + mr + 7, std::min(c.Top, cy - fh / 2), c.Right, std::max(c.Bottom, cy + fh / 2));
}

void TZDRadioGroup::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  const TZDColor* c = t->Colors;
  TZDFont* font = GetFont();
  const Single fh = FontHeight(), r = t->Radius;
  // The frame starts half a text line down so that its top edge runs behind the middle of the
  // caption.
  const TZDRect box = Caption.empty() ? LocalRect() : ZDRect(0, fh / 2, Width, Height);
  if (Color != 0) canvas->FillRoundRect(box, r, Color);
  canvas->FrameRoundRect(box, r, c[ztcPanelBorder], 1);
  TZDTextFlags accel = AccelTextFlags();
  if (!Caption.empty() && font) {
    const Single tw = font->TextWidth(ZDStripAccel(Caption)) + 8;
    // The frame line behind the caption has to be covered: with an own Color by a patch of full
    // text height, otherwise by a thin strip of the theme background around the line.
    if (Color != 0)
      canvas->FillRect(10, 0, 10 + tw, fh, Color);
    else
      canvas->FillRect(10, box.Top - 1, 10 + tw, box.Top + 2, c[ztcBackground]);
    TZDTextFlags f = accel;
    f.Include(ztfSingleLine);
    f.Include(ztfNoClip);
    canvas->DrawText(font, Caption, ZDRect(14, 0, 14 + tw, fh), c[ztcTextDim], zhaLeft, zvaTop, f);
  }
  const bool enabled = IsEnabledEffective();
  const TZDColor text = enabled ? c[ztcText] : c[ztcTextDisabled];
  const Single mr = std::min(0.45f * fh, 8.0f);
  for (LongInt i = 0; i < FItems->GetCount(); ++i) {
    const TZDRect cell = ItemRect(i);
    const Single cx = cell.Left + mr + 1, cy = (cell.Top + cell.Bottom) / 2;
    const TZDColor fill = !enabled                          ? c[ztcFaceDisabled]
                          : (i == FHover && GetMouseOver()) ? c[ztcFaceHover]
                                                            : c[ztcInput];
    canvas->FillCircle(cx, cy, mr, fill);
    canvas->Arc(cx, cy, mr, 0, 2 * 3.14159265f, c[ztcBorder], 1);
    if (i == FItemIndex) {
      canvas->FillCircle(cx, cy, mr - 4, c[ztcAccent]);
      if (GetFocused())
        canvas->Arc(cx, cy, mr + 1.5f, 0, 2 * 3.14159265f, ZDColorAlpha(c[ztcBorderFocus], 0.9f), 1.5f);
    }
    if (font) {
      TZDTextFlags f = accel;
      f.Include(ztfSingleLine);
      f.Include(ztfEllipsis);
      canvas->DrawText(font, FItems->GetItem(i), LabelRect(i), text, zhaLeft, zvaCenter, f);
    }
  }
}

void TZDRadioGroup::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  if (button != zmbLeft) return;
  const LongInt i = ItemAt(x, y);
  if (i >= 0) {
    SetItemIndex(i);
    // The OnChange handler may have freed the group, so TabStop and SetFocus are out of reach
    // then.
    if (!IsLiveObject(this)) return;
  }
  if (TabStop) SetFocus();
}

void TZDRadioGroup::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  const LongInt i = ItemAt(x, y);
  if (i != FHover) {
    FHover = i;
    Invalidate();
  }
}

void TZDRadioGroup::MouseLeave() {
  inherited::MouseLeave();
  if (FHover != -1) {
    FHover = -1;
    Invalidate();
  }
}

// Clearing key marks it as handled. With nothing chosen, either direction picks item 0; at the
// ends the index stays the same and no event fires. All four keys move by one item in list order,
// even with several columns.
void TZDRadioGroup::KeyDown(Word& key, TZDShiftState shift) {
  if (key == ZDKeyUp || key == ZDKeyLeft) {
    key = 0;
    SetItemIndex(std::max(0, FItemIndex - 1));
  } else if (key == ZDKeyDown || key == ZDKeyRight) {
    key = 0;
    SetItemIndex(std::min(FItems->GetCount() - 1, FItemIndex + 1));
  } else {
    inherited::KeyDown(key, shift);
  }
}

// Item accelerators are tried before the caption's, and the first matching item wins. The
// caption's accelerator moves the focus without changing the choice.
bool TZDRadioGroup::DialogChar(WideChar ch) {
  if (!CanFocus()) return false;
  for (LongInt i = 0; i < FItems->GetCount(); ++i)
    if (ZDIsAccel(ch, FItems->GetItem(i))) {
      SetItemIndex(i);
      if (IsLiveObject(this) && TabStop) SetFocus();
      return true;
    }
  if (ZDIsAccel(ch, Caption)) {
    if (TabStop) SetFocus();
    return true;
  }
  return false;
}

void TZDRadioGroup::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (!Caption.empty()) {
    w.WritePropName(u"Caption");
    w.WriteString(Caption);
  }
  // The items go out before ItemIndex because filling the list runs ItemsChanged, which would cut
  // an index read earlier down to the items present so far.
  FItems->WriteProperties(w, u"");
  if (FItemIndex != -1) {
    w.WritePropName(u"ItemIndex");
    w.WriteInteger(FItemIndex);
  }
  if (FColumns != 1) {
    w.WritePropName(u"Columns");
    w.WriteInteger(FColumns);
  }
}

bool TZDRadioGroup::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Caption") {
    Caption = r.ReadString();
  } else if (FItems->ReadProperty(r, name)) {
  } else if (name == u"ItemIndex") {
    // Clamping happens in 64 bits before narrowing, so a huge stored number becomes the largest
    // LongInt instead of wrapping round.
    SetItemIndex(LongInt(std::clamp<Int64>(r.ReadInteger(), -1, 0x7FFFFFFF)));
  } else if (name == u"Columns") {
    SetColumns(LongInt(std::clamp<Int64>(r.ReadInteger(), 1, 1000)));
  } else {
    return false;
  }
  return true;
}

void TZDRadioGroup::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(u"OnChange");
}

bool TZDRadioGroup::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name == u"OnChange") {
    slot = ZDEventSlot(OnChange);
    return true;
  }
  return inherited::EventSlot(name, slot);
}

}  // namespace zp
