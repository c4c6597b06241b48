/*
 * Scrolls a content control under a fixed viewport, and draws a captioned frame that groups other
 * controls. In the scroll box, the content size comes from the children or from SetContentSize;
 * UpdateLayout then decides which bars are needed, sets their ranges and calls BarChanged, which
 * places the content at the negated bar positions. Wheel, pixel and into-view scrolling change the
 * bars, and the bars' OnChange leads to the same BarChanged. The group box keeps its top padding
 * in step with the font so that children start below the caption.
 */
#include "gui/controls/scroll_group_box.h"

#include <algorithm>

#include "gui/controls/form_stream.h"
#include "gui/controls/surface.h"

namespace zp {

// ---- scroll box ----

void TZDScrollBox::Init() {
  inherited::Init();
  AutoContentSize = true;
  WheelStep = 40;
  Width = 200;
  Height = 200;
  FContent = NewControl<TZDControl>(this);
  FContent->SetName(u"Content");
  FContent->ClipChildren = false;
  FContent->HitTestVisible = false;
  FContent->SetBounds(0, 0, Width, Height);
  // The bars are created after the content and start hidden; UpdateLayout shows them when the
  // content outgrows the box.
  FVBar = NewControl<TZDScrollBar>(this);
  FVBar->SetOrientation(zoVertical);
  FVBar->SetVisible(false);
  FVBar->OnChange = [this](TZDControl* s) { BarChanged(s); };
  FHBar = NewControl<TZDScrollBar>(this);
  FHBar->SetOrientation(zoHorizontal);
  FHBar->SetVisible(false);
  FHBar->OnChange = [this](TZDControl* s) { BarChanged(s); };
}

void TZDScrollBox::SetContentSize(Single width, Single height) {
  // Without this the next paint or resize would measure the children again and overwrite the given
  // size.
  AutoContentSize = false;
  FContent->SetBounds(FContent->Left, FContent->Top, width, height);
  UpdateLayout();
}

void TZDScrollBox::ScrollTo(Single x, Single y) {
  FHBar->SetPosition(x);
  FVBar->SetPosition(y);
}

// Measures the visible children, then widens the result to at least the viewport. Top-aligned
// children count for the height alone, left- and right-aligned ones for the width alone, and
// unaligned ones for both.
void TZDScrollBox::UpdateContentSizeFromChildren() {
  if (!FContent) return;
  Single right = 0, bottom = 0;
  for (TZDControl* c : FContent->Children) {
    if (!c->Visible) continue;
    if (c->Align == zalNone || c->Align == zalLeft || c->Align == zalRight)
      right = std::max(right, c->Left + c->Width + c->MarginRight);
    if (c->Align == zalNone || c->Align == zalTop)
      bottom = std::max(bottom, c->Top + c->Height + c->MarginBottom);
  }
  const Single w = right + FContent->PaddingLeft + FContent->PaddingRight;
  const Single h = bottom + FContent->PaddingTop + FContent->PaddingBottom;
  Single vw = Width, vh = Height;
  if (TZDTheme* t = GetTheme()) {
    const Single S = t->ScrollBarSize;
    // The space taken by the bars must be worked out as in UpdateLayout. Take a 200 by 200 box,
    // bars of 12 and children needing 150 by 300: the content becomes 188 wide. At 200 it would be
    // wider than the 188 left beside the vertical bar and would call up a needless horizontal one.
    if (h > Height) vw -= S;
    if (vw < w) {
      vh = Height - S;
      if (!(h > Height) && h > vh) vw -= S;
    }
  }
  FContent->SetBounds(FContent->Left, FContent->Top, std::max(w, vw), std::max(h, vh));
  UpdateLayout();
}

void TZDScrollBox::UpdateLayout() {
  TZDTheme* t = GetTheme();
  if (!t || !FVBar || !FHBar || !FContent) return;
  const Single cw = FContent->Width, ch = FContent->Height, W = Width, H = Height, S = t->ScrollBarSize;
  // One bar can make the other necessary, hence the second round of tests. In a 200 by 200 box
  // with bars of 12, content of 250 by 195 first needs the horizontal bar; that leaves a height of
  // 188, which is less than 195, so the vertical bar appears too.
  bool vert = ch > H;
  Single vw = vert ? W - S : W;
  bool horz = cw > W;
  Single vh = horz ? H - S : H;
  if (!vert && ch > vh) {
    vert = true;
    vw -= S;
  }
  if (!horz && cw > vw) {
    horz = true;
    vh -= S;
  }
  FVBar->SetVisible(vert);
  FHBar->SetVisible(horz);
  FVBar->SetBounds(vw, 0, S, vh);
  FHBar->SetBounds(0, vh, vw, S);
  FVBar->Min = 0;
  FVBar->SetMax(ch);
  FVBar->SetPageSize(vh);
  FVBar->SmallStep = WheelStep / 3;
  FHBar->Min = 0;
  FHBar->SetMax(cw);
  FHBar->SetPageSize(vw);
  FHBar->SmallStep = WheelStep / 3;
  // Puts the content where the bars now stand, whether or not setting their ranges raised
  // OnChange.
  BarChanged(nullptr);
  const LongInt n = GetChildCount();
  // The bars must be the last two children to lie above the content. The test avoids reordering on
  // every layout, which matters because Paint can lead here as well.
  if (!(n >= 2 && Children[size_t(n - 2)] == FVBar && Children[size_t(n - 1)] == FHBar)) {
    FVBar->BringToFront();
    FHBar->BringToFront();
  }
}

void TZDScrollBox::BarChanged(TZDControl*) {
  if (!FContent) return;
  FContent->SetBounds(-FHBar->GetPosition(), -FVBar->GetPosition(), FContent->Width, FContent->Height);
}

void TZDScrollBox::Resized() {
  inherited::Resized();
  if (!FContent || !FVBar || !FHBar) return;
  if (AutoContentSize)
    UpdateContentSizeFromChildren();
  else
    UpdateLayout();
}

void TZDScrollBox::Paint(TZDCanvas* canvas) {
  if (canvas && Color != 0) canvas->FillRect(LocalRect(), Color);
  // Picks up children that were moved, resized or hidden without the box itself being resized.
  if (AutoContentSize) UpdateContentSizeFromChildren();
}

// A positive delta scrolls back towards the start. Shift selects the horizontal bar if it can
// scroll, otherwise the vertical one is tried; false means the wheel was not used.
bool TZDScrollBox::MouseWheel(LongInt delta, Single, Single, TZDShiftState shift) {
  const Single step = delta <= 0 ? WheelStep : -WheelStep;
  if (shift.Contains(zssShift) && FHBar->CanScroll()) {
    FHBar->Scroll(step);
    return true;
  }
  if (FVBar->CanScroll()) {
    FVBar->Scroll(step);
    return true;
  }
  return false;
}

void TZDScrollBox::ScrollChildIntoView(TZDControl* child) {
  if (!child || !FContent || !child->IsChildOf(FContent)) return;
  // Brings the bar ranges up to date first, so that a child added since the last layout can be
  // reached.
  if (AutoContentSize) UpdateContentSizeFromChildren();
  const TZDRect a = child->AbsoluteRect();
  // Measuring from the content's origin makes the child's place independent of the current scroll
  // position.
  const TZDPoint o = FContent->AbsoluteOrigin();
  const Single l = a.Left - o.X, t = a.Top - o.Y, r = a.Right - o.X, b = a.Bottom - o.Y;
  if (FVBar->Visible) {
    Single p = FVBar->GetPosition();
    // Scrolls no further than needed, with a margin of 4. For a page of 100 at position 0, a child
    // from 150 to 180 gives 180 + 4 - 100 = 84. The test of the near edge comes second so that a
    // child larger than the page shows its beginning.
    if (b + 4 > p + FVBar->GetPageSize()) p = b + 4 - FVBar->GetPageSize();
    if (t - 4 < p) p = t - 4;
    FVBar->SetPosition(p);
  }
  if (FHBar->Visible) {
    Single p = FHBar->GetPosition();
    if (r + 4 > p + FHBar->GetPageSize()) p = r + 4 - FHBar->GetPageSize();
    if (l - 4 < p) p = l - 4;
    FHBar->SetPosition(p);
  }
}

// The signs are reversed because a positive distance moves the content right or down, which means
// a lower bar position.
bool TZDScrollBox::ScrollByPixels(Single dx, Single dy) {
  bool done = false;
  if (FVBar->CanScroll() && dy != 0) {
    FVBar->Scroll(-dy);
    done = true;
  }
  if (FHBar->CanScroll() && dx != 0) {
    FHBar->Scroll(-dx);
    done = true;
  }
  return done;
}

// Defaults are left out of the stream, so the values compared here must match those set by Init.
void TZDScrollBox::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (!AutoContentSize) {
    w.WritePropName(u"AutoContentSize");
    w.WriteBoolean(false);
  }
  if (WheelStep != 40) {
    w.WritePropName(u"WheelStep");
    w.WriteDouble(WheelStep);
  }
}

bool TZDScrollBox::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"AutoContentSize")
    AutoContentSize = r.ReadBoolean();
  else if (name == u"WheelStep")
    WheelStep = Single(r.ReadDouble());
  else
    return false;
  return true;
}

// ---- group box ----

void TZDGroupBox::Init() {
  inherited::Init();
  Width = 200;
  Height = 120;
  PaddingLeft = 10;
  // Equals a line height of 16 plus 10; SurfaceChanged replaces it once a font is available.
  PaddingTop = 26;
  PaddingRight = 10;
  PaddingBottom = 10;
}

void TZDGroupBox::SurfaceChanged() {
  inherited::SurfaceChanged();
  if (TZDFont* f = GetFont()) SetPadding({10, f->LineHeight + 10, 10, 10});
}

bool TZDGroupBox::DialogChar(WideChar ch) {
  // The order matters: SelectFirst moves the focus, so it runs after the character has matched and
  // the box can take focus.
  return ZDIsAccel(ch, Caption) && CanFocus() && SelectFirst();
}

void TZDGroupBox::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  TZDFont* font = GetFont();
  if (!canvas || !t) return;
  const Single lh = font ? font->LineHeight : 16.0f, R = t->Radius;
  const TZDRect frame = ZDRect(0, lh / 2, Width, Height);
  if (Color != 0) canvas->FillRoundRect(frame, R, Color);
  canvas->FrameRoundRect(frame, R, t->Colors[ztcPanelBorder], 1);
  if (Caption.empty() || !font) return;
  const Single tw = font->TextWidth(ZDStripAccel(Caption)) + 8;
  // Covers the frame line behind the caption: a full-height patch when the box has its own Color,
  // otherwise a strip 3 high in the background colour.
  if (Color != 0)
    canvas->FillRect(10, 0, 10 + tw, lh, Color);
  else
    canvas->FillRect(10, lh / 2 - 1, 10 + tw, lh / 2 + 2, t->Colors[ztcBackground]);
  TZDTextFlags f = AccelTextFlags();
  f.Include(ztfSingleLine);
  f.Include(ztfNoClip);
  canvas->DrawText(font, Caption, ZDRect(14, 0, 14 + tw, lh), t->Colors[ztcTextDim], zhaLeft, zvaTop, f);
}

void TZDGroupBox::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (Caption.empty()) return;
  w.WritePropName(u"Caption");
  w.WriteString(Caption);
}

bool TZDGroupBox::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name != u"Caption") return false;
  Caption = r.ReadString();
  return true;
}

}  // namespace zp
