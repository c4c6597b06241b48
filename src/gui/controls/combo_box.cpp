#include "gui/controls/combo_box.h"

#include <algorithm>

#include "gui/controls/edit.h"
#include "gui/controls/form_stream.h"
#include "gui/controls/paint_routines.h"
#include "gui/controls/surface.h"
#include "gui/controls/value_controls.h"

namespace zp {

namespace {

constexpr Word kKeyEscape = 27;

}  // namespace

void TZDComboBox::Init() {
  inherited::Init();
  TabStop = true;
  Cursor = zcHand;
  FItemIndex = -1;
  FHot = -1;
  DropDownCount = 8;
  Width = 160;
  Height = 26;
  FItems = New<TZDStrings>();
  FItems->OnChange = [this](TObject* sender) { ItemsChanged(sender); };
}

void TZDComboBox::BeginDetach() {
  if (FDropped && Surface) Surface->HideOverlay(this);
  FDropped = false;
  inherited::BeginDetach();
}

TZDComboBox::~TZDComboBox() {
  FreeAndNil(FItems);
}

void TZDComboBox::ItemsChanged(TObject*) {
  if (FItemIndex >= FItems->GetCount()) FItemIndex = FItems->GetCount() - 1;
  Invalidate();
}

UnicodeString TZDComboBox::GetText() const {
  return FItemIndex >= 0 && FItemIndex < FItems->GetCount() ? FItems->GetItem(FItemIndex) : UnicodeString();
}

void TZDComboBox::SetItemIndex(LongInt value) {
  const LongInt n = FItems->GetCount();
  if (value >= n) value = n - 1;
  if (value <= -2) value = -1;
  if (value == FItemIndex) return;
  FItemIndex = value;
  Invalidate();
  if (OnChange && !IsLoading()) OnChange(this);
}

Single TZDComboBox::RowHeight() {
  TZDTheme* t = GetTheme();
  return (t ? t->ControlHeight - 2 : 24.0f) + ZDFontGrowth(this);
}

LongInt TZDComboBox::VisibleRows() const {
  return std::max(std::min(FItems->GetCount(), DropDownCount), 1);
}

TZDRect TZDComboBox::DropRect() {
  const Single h = Single(VisibleRows()) * RowHeight() + 4;
  if (FUpward) return ZDRect(0, -h - 2, Width, -2);
  return ZDRect(0, Height + 2, Width, Height + 2 + h);
}

LongInt TZDComboBox::RowAt(Single y) {
  const Single rh = RowHeight();
  if (!(rh > 0)) return -1;
  const LongInt r = FListTop + LongInt((y - DropRect().Top - 2) / rh);
  if (r < FListTop || r > FListTop + VisibleRows() - 1 || r >= FItems->GetCount()) return -1;
  return r;
}

LongInt TZDComboBox::MaxListTop() const {
  return std::max(FItems->GetCount() - VisibleRows(), 0);
}

TZDRect TZDComboBox::ScrollTrackRect() {
  if (!ListScrolls()) return TZDRect();
  TZDTheme* t = GetTheme();
  const Single sw = t ? t->ScrollBarSize : 12.0f;
  const TZDRect r = DropRect();
  return ZDRect(r.Right - 2 - sw, r.Top + 2, r.Right - 2, r.Bottom - 2);
}

TZDRect TZDComboBox::ScrollThumbRect() {
  const TZDRect track = ScrollTrackRect();
  const Single th = track.Bottom - track.Top;
  const LongInt n = FItems->GetCount();
  if (th <= 0 || n == 0) return track;
  const Single h = std::max(th * Single(VisibleRows()) / Single(n), std::min(th, 16.0f));
  const LongInt maxTop = MaxListTop();
  const Single top = maxTop == 0 ? track.Top : track.Top + (th - h) * Single(FListTop) / Single(maxTop);
  return ZDRect(track.Left + 2, top, track.Right - 2, top + h);
}

void TZDComboBox::SetListTop(LongInt value) {
  value = std::clamp(value, 0, MaxListTop());
  if (value == FListTop) return;
  FListTop = value;
  Invalidate();
}

void TZDComboBox::OpenList() {
  if (FDropped || FItems->GetCount() == 0 || !Surface) return;
  FDropped = true;
  FDragging = false;
  FOverBar = false;
  const Single oy = AbsoluteOrigin().Y;
  const Single lh = Single(VisibleRows()) * RowHeight() + 6;
  FUpward = oy + Height + lh > Single(Surface->LogicalHeight) && oy - lh >= 0;
  const LongInt n = FItems->GetCount();
  FListTop = std::max(std::min(FItemIndex - VisibleRows() / 2, n - VisibleRows()), 0);
  FHot = FItemIndex;
  Surface->ShowOverlay(this);
  Invalidate();
}

void TZDComboBox::CloseList() {
  if (!FDropped) return;
  FDropped = false;
  FDragging = false;
  if (Surface) Surface->HideOverlay(this);
  Invalidate();
}

void TZDComboBox::OverlayClosed() {
  inherited::OverlayClosed();
  FDropped = false;
  FDragging = false;
  Invalidate();
}

void TZDComboBox::FocusChanged() {
  inherited::FocusChanged();
  if (!GetFocused()) CloseList();
}

bool TZDComboBox::ContainsPoint(Single x, Single y) {
  if (inherited::ContainsPoint(x, y)) return true;
  return FDropped && DropRect().Contains(x, y);
}

TZDControl* TZDComboBox::OverlayHitTest(Single x, Single y) {
  if (!FDropped) return nullptr;
  const TZDPoint p = AbsoluteToLocal(x, y);
  return DropRect().Contains(p.X, p.Y) ? this : nullptr;
}

void TZDComboBox::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  FSwallowClick = false;
  inherited::MouseDown(button, x, y, shift);
  if (!FDropped || button != zmbLeft || !ListScrolls() || !ScrollTrackRect().Contains(x, y)) return;
  FSwallowClick = true;
  const TZDRect thumb = ScrollThumbRect();
  if (thumb.Contains(x, y)) {
    FDragging = true;
    FGrab = y - thumb.Top;
  } else if (y < thumb.Top) {
    SetListTop(FListTop - VisibleRows());
  } else {
    SetListTop(FListTop + VisibleRows());
  }
  Invalidate();
}

void TZDComboBox::MouseUp(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseUp(button, x, y, shift);
  if (FDragging || (FDropped && ListScrolls() && ScrollTrackRect().Contains(x, y))) {
    FDragging = false;
    FSwallowClick = true;
    Invalidate();
  } else if (FDropped && button == zmbLeft && DropRect().Contains(x, y)) {
    FSwallowClick = true;
    const LongInt r = RowAt(y);
    if (r >= 0) SetItemIndex(r);
    if (!IsLiveObject(this)) return;
    CloseList();
  }
}

void TZDComboBox::Click() {
  inherited::Click();
  if (FSwallowClick) {
    FSwallowClick = false;
    return;
  }
  if (FDropped)
    CloseList();
  else
    OpenList();
}

void TZDComboBox::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  if (!FDropped) return;
  if (FDragging) {
    const TZDRect track = ScrollTrackRect();
    const TZDRect thumb = ScrollThumbRect();
    const Single free = (track.Bottom - track.Top) - (thumb.Bottom - thumb.Top);
    if (free > 0) SetListTop(ZDRound((y - FGrab - track.Top) / free * Single(MaxListTop())));
    return;
  }
  const bool over = ListScrolls() && ScrollTrackRect().Contains(x, y);
  if (over != FOverBar) {
    FOverBar = over;
    Invalidate();
  }
  if (FOverBar) return;
  const LongInt r = RowAt(y);
  if (r >= 0 && r != FHot) {
    FHot = r;
    Invalidate();
  }
}

bool TZDComboBox::MouseWheel(LongInt delta, Single, Single, TZDShiftState) {
  if (FDropped) {
    SetListTop(delta <= 0 ? FListTop + 1 : FListTop - 1);
  } else {
    const LongInt n = FItems->GetCount();
    if (delta <= 0)
      SetItemIndex(std::min(FItemIndex + 1, n - 1));
    else
      SetItemIndex(std::max(FItemIndex - 1, 0));
  }
  return true;
}

void TZDComboBox::KeyDown(Word& key, TZDShiftState shift) {
  const LongInt n = FItems->GetCount();
  switch (key) {
    case ZDKeyReturn:
    case ZDKeySpace:
      key = 0;
      if (FDropped) {
        if (FHot >= 0) SetItemIndex(FHot);
        if (!IsLiveObject(this)) return;
        CloseList();
      } else {
        OpenList();
      }
      return;
    case kKeyEscape:
      if (!FDropped) break;
      key = 0;
      CloseList();
      return;
    case ZDKeyUp:
      key = 0;
      if (FDropped) {
        FHot = std::max(FHot - 1, 0);
        if (FHot < FListTop) FListTop = FHot;
        Invalidate();
      } else {
        SetItemIndex(std::max(FItemIndex - 1, 0));
      }
      return;
    case ZDKeyDown:
      key = 0;
      if (FDropped) {
        FHot = std::min(FHot + 1, n - 1);
        if (FHot >= FListTop + VisibleRows()) FListTop = FHot - VisibleRows() + 1;
        Invalidate();
      } else {
        SetItemIndex(std::min(FItemIndex + 1, n - 1));
      }
      return;
    default:
      break;
  }
  inherited::KeyDown(key, shift);
}

void TZDComboBox::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  const Single W = Width, H = Height;
  const bool enabled = IsEnabledEffective();
  const TZDColor face = !enabled                       ? t->Colors[ztcFaceDisabled]
                        : (GetMouseOver() || FDropped) ? t->Colors[ztcFaceHover]
                                                       : t->Colors[ztcFace];
  canvas->FillRoundRect(ZDRect(0, 0, W, H), t->Radius, face);
  canvas->FrameRoundRect(ZDRect(0, 0, W, H), t->Radius,
                         GetFocused() ? t->Colors[ztcBorderFocus] : t->Colors[ztcBorder], 1);
  const TZDColor textColor = enabled ? t->Colors[ztcText] : t->Colors[ztcTextDisabled];
  UnicodeString text = GetText();
  TZDColor color = textColor;
  if (text.empty()) {
    text = Placeholder;
    color = t->Colors[ztcTextDim];
  }
  canvas->DrawText(GetFont(), text, ZDRect(8, 0, W - 24, H), color, zhaLeft, zvaCenter,
                   {ztfEllipsis, ztfSingleLine});
  const Single ax = W - 14, ay = H * 0.5f;
  const Single d = FDropped ? -2.0f : 2.0f;
  canvas->Line(ax - 4, ay - d, ax, ay + d, textColor, 1.5f);
  canvas->Line(ax, ay + d, ax + 4, ay - d, textColor, 1.5f);
}

void TZDComboBox::PaintOverlay(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!FDropped || !canvas || !t) return;
  const TZDRect r = DropRect();
  const Single rh = RowHeight();
  canvas->FillRoundRect(ZDRect(r.Left, r.Top + 3, r.Right, r.Bottom + 3), t->Radius, t->Colors[ztcShadow]);
  canvas->FillRoundRect(r, t->Radius, t->Colors[ztcPanel]);
  canvas->FrameRoundRect(r, t->Radius, t->Colors[ztcBorder], 1);
  canvas->PushClip(ZDRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1));
  const bool scrolls = ListScrolls();
  const TZDRect track = ScrollTrackRect();
  const Single right = (scrolls ? track.Left : r.Right) - 2;
  const LongInt last = std::min(FListTop + VisibleRows() - 1, FItems->GetCount() - 1);
  TZDFont* font = GetFont();
  for (LongInt i = FListTop; i <= last; ++i) {
    const Single top = r.Top + 2 + Single(i - FListTop) * rh;
    const TZDRect row = ZDRect(r.Left + 2, top, right, top + rh);
    if (i == FHot)
      canvas->FillRoundRect(row, 3, t->Colors[ztcAccent]);
    else if (i == FItemIndex)
      canvas->FillRoundRect(row, 3, t->Colors[ztcFaceHover]);
    canvas->DrawText(font, FItems->GetItem(i), ZDRect(row.Left + 6, row.Top, row.Right - 6, row.Bottom),
                     i == FHot ? t->Colors[ztcAccentText] : t->Colors[ztcText], zhaLeft, zvaCenter,
                     {ztfEllipsis, ztfSingleLine});
  }
  if (scrolls) {
    canvas->FillRoundRect(track, 3, t->Colors[ztcTrack]);
    canvas->FillRoundRect(ScrollThumbRect(), 3,
                          FDragging  ? t->Colors[ztcAccent]
                          : FOverBar ? t->Colors[ztcThumbHover]
                                     : t->Colors[ztcThumb]);
  }
  canvas->PopClip();
}

void TZDComboBox::WriteOwnProperties(TBinaryObjectWriter& w) {
  FItems->WriteProperties(w, u"Items.");
  if (FItemIndex != -1) {
    w.WritePropName(u"ItemIndex");
    w.WriteInteger(FItemIndex);
  }
  if (!Placeholder.empty()) {
    w.WritePropName(u"Placeholder");
    w.WriteString(Placeholder);
  }
  if (DropDownCount != 8) {
    w.WritePropName(u"DropDownCount");
    w.WriteInteger(DropDownCount);
  }
}

bool TZDComboBox::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Items.ItemsText")
    FItems->ReadProperty(r, u"ItemsText");
  else if (name == u"ItemIndex")
    SetItemIndex(LongInt(r.ReadInteger()));
  else if (name == u"Placeholder")
    Placeholder = r.ReadString();
  else if (name == u"DropDownCount")
    DropDownCount = LongInt(r.ReadInteger());
  else
    return false;
  return true;
}

void TZDComboBox::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(u"OnChange");
}

bool TZDComboBox::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name != u"OnChange") return inherited::EventSlot(name, slot);
  slot = ZDEventSlot(OnChange);
  return true;
}

}  // namespace zp
