#include "gui/controls/collapsible_panel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "gui/controls/form_stream.h"
#include "gui/controls/paint_routines.h"
#include "gui/controls/surface.h"
#include "gui/controls/value_controls.h"

namespace zp {

namespace {

const char16_t* const kDirectionNames[4] = {u"zcdUp", u"zcdDown", u"zcdLeft", u"zcdRight"};

}  // namespace

void TZDCollapsiblePanel::Init() {
  // Expanded first, so that the initial size is taken as the expanded size.
  FExpanded = true;
  inherited::Init();
  FDirection = zcdUp;
  FHeaderHeight = 28;
  Animated = true;
  FBorderVisible = true;
  TabStop = true;
  FContent = NewControl<TZDControl>(this);
  FContent->SetName(u"Content");
  FContent->HitTestVisible = false;
  FContent->SetPadding(TZDEdges::All(6));
  ApplyHeaderPadding(zcdUp);
  SetBounds(Left, Top, 240, 160);
}

bool TZDCollapsiblePanel::InFoldAligns() const {
  if (Align == zalNone) return true;
  return IsVerticalFold() ? (Align == zalTop || Align == zalBottom) : (Align == zalLeft || Align == zalRight);
}

TZDRect TZDCollapsiblePanel::HeaderRect() const {
  const Single H = FHeaderHeight;
  switch (FDirection) {
    case zcdDown:
      return ZDRect(0, std::max(0.0f, Height - H), Width, Height);
    case zcdLeft:
      return ZDRect(0, 0, std::min(Width, H), Height);
    case zcdRight:
      return ZDRect(std::max(0.0f, Width - H), 0, Width, Height);
    default:
      return ZDRect(0, 0, Width, std::min(Height, H));
  }
}

bool TZDCollapsiblePanel::InHeader(Single x, Single y) const {
  const TZDRect r = HeaderRect();
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

TZDRect TZDCollapsiblePanel::ChevronRect() const {
  const TZDRect r = HeaderRect();
  return ZDRectXYWH(r.Left, r.Top, FHeaderHeight, FHeaderHeight);
}

bool TZDCollapsiblePanel::SideFoldsLeft() const {
  if (Align == zalLeft) return true;
  if (Align == zalRight) return false;
  return FDirection == zcdLeft;
}

Single TZDCollapsiblePanel::Openness() const {
  if (FAnimating && FExpandedSize > FHeaderHeight)
    return std::clamp((FoldSize() - FHeaderHeight) / (FExpandedSize - FHeaderHeight), 0.0f, 1.0f);
  return FExpanded ? 1.0f : 0.0f;
}

bool TZDCollapsiblePanel::CanAnimate() const {
  return Animated && Surface && !HasState(csLoading) && !HasState(csDesigning) && IsShowing() &&
         InFoldAligns();
}

void TZDCollapsiblePanel::ApplyHeaderPadding(TZDCollapseDirection previous) {
  TZDEdges p = GetPadding();
  auto edge = [&p](TZDCollapseDirection d) -> Single& {
    switch (d) {
      case zcdDown:
        return p.Bottom;
      case zcdLeft:
        return p.Left;
      case zcdRight:
        return p.Right;
      default:
        return p.Top;
    }
  };
  if (previous != FDirection) edge(previous) = 0;
  edge(FDirection) = FHeaderHeight;
  SetPadding(p);
}

void TZDCollapsiblePanel::ApplyHeight(Single size) {
  FApplying = true;
  try {
    if (IsVerticalFold()) {
      const Single top = (Align == zalNone && FDirection == zcdDown) ? Top + Height - size : Top;
      SetBounds(Left, top, Width, size);
    } else {
      const Single left = (Align == zalNone && FDirection == zcdRight) ? Left + Width - size : Left;
      SetBounds(left, Top, size, Height);
    }
  } catch (...) {
    FApplying = false;
    throw;
  }
  FApplying = false;
}

void TZDCollapsiblePanel::SetBounds(Single aLeft, Single aTop, Single aWidth, Single aHeight) {
  if (!FApplying) {
    if (FExpanded && !FAnimating) {
      FExpandedSize = std::max(IsVerticalFold() ? aHeight : aWidth, FHeaderHeight);
    } else if (!FExpanded && InFoldAligns()) {
      if (IsVerticalFold())
        aHeight = FHeaderHeight;
      else
        aWidth = FHeaderHeight;
    }
  }
  inherited::SetBounds(aLeft, aTop, aWidth, aHeight);
}

void TZDCollapsiblePanel::MoveFocusOutOfContent() {
  if (Surface && Surface->Focused && FContent && Surface->Focused->IsChildOf(FContent)) {
    if (CanFocus())
      Surface->SetFocused(this);
    else
      Surface->SetFocused(nullptr);
  }
}

void TZDCollapsiblePanel::FinishAnimation() {
  if (FAnimating) {
    FAnimating = false;
    StopAnimation();
  }
  if (FExpanded) {
    if (GetFocused()) ScrollIntoView();
  } else {
    MoveFocusOutOfContent();
    if (FContent) FContent->SetVisible(false);
  }
}

void TZDCollapsiblePanel::SetExpanded(bool value) {
  if (value == FExpanded) return;
  FExpanded = value;
  if (value)
    FContent->SetVisible(true);
  else
    MoveFocusOutOfContent();
  const Single target = value ? FExpandedSize : FHeaderHeight;
  if (CanAnimate()) {
    FAnimStart = FoldSize();
    FAnimTarget = target;
    FProgress = 0;
    FAnimating = true;
    StartAnimation();
  } else {
    ApplyHeight(target);
    FinishAnimation();
  }
  Invalidate();
  if (!IsLoading() && OnChange) {
    const TZDNotifyEvent h = OnChange;
    h(this);
  }
}

void TZDCollapsiblePanel::Animate(Double elapsed) {
  if (!FAnimating) {
    StopAnimation();
    return;
  }
  FProgress += Single(elapsed / 160.0);
  if (FProgress >= 1) {
    ApplyHeight(FAnimTarget);
    FinishAnimation();
  } else {
    const Single k = 1 - std::pow(1 - FProgress, 3.0f);
    ApplyHeight(FAnimStart + (FAnimTarget - FAnimStart) * k);
  }
  Invalidate();
}

void TZDCollapsiblePanel::SetExpandedHeight(Single value) {
  FExpandedSize = std::max(value, FHeaderHeight);
  if (FExpanded && !FAnimating) ApplyHeight(FExpandedSize);
  RequestLayout();
}

void TZDCollapsiblePanel::SetHeaderHeight(Single value) {
  if (value == FHeaderHeight) return;
  FHeaderHeight = std::max(0.0f, value);
  ApplyHeaderPadding(FDirection);
  FExpandedSize = std::max(FExpandedSize, FHeaderHeight);
  if (!FExpanded && !FAnimating) ApplyHeight(FHeaderHeight);
  RequestLayout();
  Invalidate();
}

void TZDCollapsiblePanel::SetDirection(TZDCollapseDirection value) {
  if (value == FDirection) return;
  if (FAnimating) {
    ApplyHeight(FAnimTarget);
    FinishAnimation();
  }
  if (!FExpanded && InFoldAligns()) ApplyHeight(FExpandedSize);
  const TZDCollapseDirection old = FDirection;
  const bool wasVertical = IsVerticalFold();
  FDirection = value;
  ApplyHeaderPadding(old);
  if (wasVertical != IsVerticalFold()) FExpandedSize = std::max(FoldSize(), FHeaderHeight);
  if (!FExpanded) ApplyHeight(FHeaderHeight);
  RequestLayout();
  Invalidate();
}

void TZDCollapsiblePanel::SetCaption(const UnicodeString& value) {
  if (value == FCaption) return;
  FCaption = value;
  Invalidate();
}

void TZDCollapsiblePanel::SetBorderVisible(bool value) {
  if (value == FBorderVisible) return;
  FBorderVisible = value;
  Invalidate();
}

void TZDCollapsiblePanel::LayoutChildren() {
  if (FContent && !LayingOut) {
    const TZDRect cr = ClientRect();
    const Single w = cr.Width(), h = cr.Height();
    if (!IsVerticalFold()) {
      const Single c = std::max(0.0f, FExpandedSize - PaddingLeft - PaddingRight);
      FContent->SetBounds(FDirection == zcdRight ? w - c : 0, 0, c, h);
    } else {
      const Single c = std::max(0.0f, FExpandedSize - PaddingTop - PaddingBottom);
      FContent->SetBounds(0, FDirection == zcdDown ? h - c : 0, w, c);
    }
  }
  inherited::LayoutChildren();
}

void TZDCollapsiblePanel::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  FHeaderPress = button == zmbLeft && InHeader(x, y);
  inherited::MouseDown(button, x, y, shift);
}

void TZDCollapsiblePanel::MouseMove(Single x, Single y, TZDShiftState shift) {
  inherited::MouseMove(x, y, shift);
  const bool over = InHeader(x, y);
  if (over != FHeaderHover) {
    FHeaderHover = over;
    Cursor = over ? zcHand : zcDefault;
    Invalidate();
  }
}

void TZDCollapsiblePanel::MouseLeave() {
  inherited::MouseLeave();
  FHeaderHover = false;
  Cursor = zcDefault;
}

void TZDCollapsiblePanel::Click() {
  inherited::Click();
  if (FHeaderPress) Toggle();
}

void TZDCollapsiblePanel::DblClick() {
  inherited::DblClick();
  if (FHeaderPress) Toggle();
}

void TZDCollapsiblePanel::KeyDown(Word& key, TZDShiftState shift) {
  if (!GetFocused() || shift.Contains(zssCtrl) || shift.Contains(zssAlt)) {
    inherited::KeyDown(key, shift);
    return;
  }
  // 0 toggle, 1 expand, -1 collapse, 2 not handled.
  LongInt action = 2;
  const bool vertical = IsVerticalFold();
  const bool left = SideFoldsLeft();
  switch (key) {
    case 32:
    case 13:
      action = 0;
      break;
    case ZDKeyUp:
      if (vertical) action = FDirection == zcdUp ? -1 : 1;
      break;
    case ZDKeyDown:
      if (vertical) action = FDirection == zcdUp ? 1 : -1;
      break;
    case ZDKeyLeft:
      action = vertical ? -1 : (left ? -1 : 1);
      break;
    case ZDKeyRight:
      action = vertical ? 1 : (left ? 1 : -1);
      break;
    default:
      break;
  }
  if (action == 2) {
    inherited::KeyDown(key, shift);
    return;
  }
  key = 0;
  if (action == 0)
    Toggle();
  else
    SetExpanded(action > 0);
}

bool TZDCollapsiblePanel::DialogChar(WideChar ch) {
  if (!ZDIsAccel(ch, FCaption) || !CanFocus()) return false;
  SetExpanded(true);
  if (!IsLiveObject(this)) return true;
  if (TabStop) SetFocus();
  ScrollIntoView();
  return true;
}

bool TZDCollapsiblePanel::DesignMouseDown(Single x, Single y) {
  const TZDRect r = ChevronRect();
  if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) return false;
  Toggle();
  return true;
}

void TZDCollapsiblePanel::DesignRevealChild(TZDControl* child) {
  if (child == FContent && !FExpanded) SetExpanded(true);
}

void TZDCollapsiblePanel::Paint(TZDCanvas* canvas) {
  TZDTheme* t = GetTheme();
  if (!canvas || !t) return;
  const TZDColor* c = t->Colors;
  const Single r = t->Radius, H = FHeaderHeight;
  const TZDRect hr = HeaderRect();
  const bool enabled = IsEnabledEffective();
  const bool content = FoldSize() > H + 0.5f;
  if (content) canvas->FillRoundRect(LocalRect(), r, Color != 0 ? Color : c[ztcPanel]);
  const TZDColor head = !enabled                                    ? c[ztcFaceDisabled]
                        : (FHeaderHover && Pressed && FHeaderPress) ? c[ztcFaceDown]
                        : FHeaderHover                              ? c[ztcFaceHover]
                                                                    : c[ztcFace];
  canvas->FillRoundRect(hr, r, head);
  if (content) {
    const TZDColor line = c[ztcPanelBorder];
    switch (FDirection) {
      case zcdUp:
        canvas->FillRect(0, std::max(0.0f, hr.Bottom - r), Width, hr.Bottom, head);
        canvas->Line(0, hr.Bottom, Width, hr.Bottom, line, 1);
        break;
      case zcdDown:
        canvas->FillRect(0, hr.Top, Width, std::min(Height, hr.Top + r), head);
        canvas->Line(0, hr.Top, Width, hr.Top, line, 1);
        break;
      case zcdLeft:
        canvas->FillRect(std::max(0.0f, hr.Right - r), 0, hr.Right, Height, head);
        canvas->Line(hr.Right, 0, hr.Right, Height, line, 1);
        break;
      case zcdRight:
        canvas->FillRect(hr.Left, 0, std::min(Width, hr.Left + r), Height, head);
        canvas->Line(hr.Left, 0, hr.Left, Height, line, 1);
        break;
    }
  }
  if (FBorderVisible) canvas->FrameRoundRect(LocalRect(), r, c[ztcPanelBorder], t->BorderWidth);
  const TZDColor fg = enabled ? c[ztcText] : c[ztcTextDisabled];
  const TZDRect ch = ChevronRect();
  const Single cx = ch.Left + H / 2 + 1, cy = ch.Top + H / 2;
  constexpr Single pi = std::numbers::pi_v<Single>;
  Single a = 0, b = 0;
  if (FDirection == zcdUp) {
    b = pi / 2;
  } else if (FDirection == zcdDown) {
    b = -pi / 2;
  } else if (SideFoldsLeft()) {
    b = pi;
  } else {
    a = pi;
  }
  const Single th = a + (b - a) * Openness();
  const Single cs = std::cos(th), sn = std::sin(th);
  auto map = [&](Single u, Single v) { return TZDPoint{cx + u * cs - v * sn, cy + u * sn + v * cs}; };
  const TZDPoint p0 = map(-2, -4), p1 = map(2, 0), p2 = map(-2, 4);
  canvas->Line(p0.X, p0.Y, p1.X, p1.Y, fg, 1.6f);
  canvas->Line(p2.X, p2.Y, p1.X, p1.Y, fg, 1.6f);
  if (!FCaption.empty()) {
    if (TZDFont* font = GetFont()) {
      if (IsVerticalFold()) {
        TZDTextFlags f = AccelTextFlags();
        f.Include(ztfSingleLine);
        f.Include(ztfEllipsis);
        canvas->DrawText(font, FCaption, ZDRect(hr.Left + H, hr.Top, hr.Right - 8, hr.Bottom), fg, zhaLeft,
                         zvaCenter, f);
      } else {
        const Single room = hr.Bottom - 8 - (ch.Bottom + 4);
        if (room > 0) {
          const UnicodeString s = canvas->FitEllipsis(font, ZDStripAccel(FCaption), room);
          canvas->PushClip(hr);
          canvas->DrawTextRotated(font, s, hr.Left + (hr.Width() - font->LineHeight) / 2, ch.Bottom + 4, fg,
                                  true);
          canvas->PopClip();
        }
      }
    }
  }
  if (GetFocused()) ZDPaintFocusRing(canvas, hr.Inflate(-2, -2), t, std::max(0.0f, r - 2));
}

void TZDCollapsiblePanel::WriteOwnProperties(TBinaryObjectWriter& w) {
  if (!FCaption.empty()) {
    w.WritePropName(u"Caption");
    w.WriteString(FCaption);
  }
  if (FDirection != zcdUp) {
    w.WritePropName(u"Direction");
    w.WriteIdent(kDirectionNames[FDirection]);
  }
  if (FHeaderHeight != 28) {
    w.WritePropName(u"HeaderHeight");
    w.WriteDouble(FHeaderHeight);
  }
  if (!FExpanded) {
    w.WritePropName(u"ExpandedSize");
    w.WriteDouble(FExpandedSize);
    w.WritePropName(u"Expanded");
    w.WriteBoolean(false);
  }
  if (!Animated) {
    w.WritePropName(u"Animated");
    w.WriteBoolean(false);
  }
  if (!FBorderVisible) {
    w.WritePropName(u"BorderVisible");
    w.WriteBoolean(false);
  }
}

bool TZDCollapsiblePanel::ReadOwnProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name == u"Caption") {
    SetCaption(r.ReadString());
  } else if (name == u"Direction") {
    const UnicodeString v = r.ReadIdent();
    LongInt d = -1;
    for (LongInt i = 0; i < 4; ++i)
      if (v == kDirectionNames[i]) d = i;
    if (d < 0) throw EReadError(u"Invalid property value: " + v);
    SetDirection(TZDCollapseDirection(d));
  } else if (name == u"HeaderHeight") {
    SetHeaderHeight(Single(r.ReadDouble()));
  } else if (name == u"ExpandedSize" || name == u"ExpandedHeight") {
    SetExpandedHeight(Single(r.ReadDouble()));
  } else if (name == u"Expanded") {
    SetExpanded(r.ReadBoolean());
  } else if (name == u"Animated") {
    Animated = r.ReadBoolean();
  } else if (name == u"BorderVisible") {
    SetBorderVisible(r.ReadBoolean());
  } else {
    return false;
  }
  return true;
}

void TZDCollapsiblePanel::EventNames(std::vector<const char16_t*>& names) {
  inherited::EventNames(names);
  names.push_back(u"OnChange");
}

bool TZDCollapsiblePanel::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name == u"OnChange") {
    slot = ZDEventSlot(OnChange);
    return true;
  }
  return inherited::EventSlot(name, slot);
}

}  // namespace zp
