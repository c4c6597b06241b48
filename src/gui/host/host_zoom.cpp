// Zoom of a host, the hint window for hints that do not fit the surface, and its placement.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "foundation/base/sysutils.h"
#include "gui/host/host_control.h"
#include "gui/render/canvas.h"
#include "gui/render/renderer_soft.h"

namespace zp {

namespace {

constexpr Double kZoomSteps[] = {0.25, 0.33, 0.5, 0.67, 0.75, 0.8, 0.9, 1.0,
                                 1.1,  1.25, 1.5, 1.75, 2.0,  2.5, 3.0, 4.0};

}  // namespace

Double TZDHostControl::EffectiveZoom() const {
  return HasState(csDesigning) ? 1.0 : FZoom;
}

bool TZDHostControl::StoredZoom() const {
  return std::fabs(FZoom - 1.0) > 0.000001;
}

void TZDHostControl::SetZoom(Double value) {
  value = std::clamp(value, 0.25, 4.0);
  if (std::fabs(value - FZoom) <= 0.000001) return;
  FZoom = value;
  if (!FSurface || HasState(csDesigning) || HasState(csLoading)) return;
  UpdatePixelScale();
  FSurface->Root->LayoutChildren();
  FSurface->Invalidate();
  if (OnZoomChange) OnZoomChange(this);
}

void TZDHostControl::ZoomIn() {
  for (Double s : kZoomSteps)
    if (s > FZoom + 0.001) {
      SetZoom(s);
      return;
    }
}

void TZDHostControl::ZoomOut() {
  for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
    if (*it < FZoom - 0.001) {
      SetZoom(*it);
      return;
    }
}

void TZDHostControl::ZoomByWheel(LongInt wheelDelta) {
  const Double factor = std::pow(1.04, Double(wheelDelta) / 120.0);
  Double next = FZoom * factor;
  // Crossing 1.0 stops there once.
  if ((FZoom - 1.0) * (next - 1.0) < 0) next = 1.0;
  SetZoom(next);
}

TZDHostControl* TZDHostControl::ZoomTarget() {
  TZDHostControl* target = this;
  for (TZDNativeControl* p = GetParent(); p; p = p->GetParent())
    if (auto* h = dynamic_cast<TZDHostControl*>(p)) target = h;
  return target;
}

TRect ZDPlaceHint(TRect r, TPoint anchor, TPoint pointer, const TRect& work) {
  const LongInt w = r.Width(), h = r.Height();
  r = {anchor.X, anchor.Y, anchor.X + w, anchor.Y + h};
  if (r.Right > work.Right) {
    r.Left -= r.Right - work.Right;
    r.Right = work.Right;
  }
  if (r.Left < work.Left) {
    r.Right += work.Left - r.Left;
    r.Left = work.Left;
  }
  if (r.Bottom > work.Bottom) {
    r.Bottom = pointer.Y - 4;
    r.Top = r.Bottom - h;
  }
  if (r.Top < work.Top) {
    r.Bottom += work.Top - r.Top;
    r.Top = work.Top;
  }
  return r;
}

bool TZDHostControl::HintPopup(TZDHintLayer*, const UnicodeString& text, Single x, Single y) {
  if (HasState(csDesigning) || !HandleAllocated() || !IsVisible() || !FSurface) return false;
  if (!FHintWindow) FHintWindow = New<TZDHintWindow>();
  const Double zoom = EffectiveZoom();
  const TZDTheme* theme = FSurface->Theme;
  FHintWindow->Color = theme->Colors[ztcTooltip] | 0xFF000000u;
  FHintWindow->BorderColor = theme->Colors[ztcBorder] | 0xFF000000u;
  FHintWindow->FontColor = theme->Colors[ztcTooltipText] | 0xFF000000u;
  if (!theme->FontFamily.empty()) FHintWindow->FontName = theme->FontFamily;
  FHintWindow->FontHeight = -std::max<LongInt>(1, LongInt(Round(theme->FontSizeSmall * zoom)));
  const LongInt maxWidth = std::max<LongInt>(1, LongInt(Round(320 * zoom)));
  const TRect measured = FHintWindow->CalcHintRect(maxWidth, text);
  const TPoint anchor = ClientToScreen(SurfaceToClient(ZDPoint(x, y)));
  const TPoint pointer = ClientToScreen(SurfaceToClient(ZDPoint(FSurface->LastMouseX, FSurface->LastMouseY)));
  const TRect placed = ZDPlaceHint(measured, anchor, pointer, Form()->WorkAreaAt(pointer));
  FHintWindow->ActivateHint(placed, text);
  return true;
}

void TZDHostControl::HintPopupClose(TZDHintLayer*) {
  if (FHintWindow) FHintWindow->Hide();
}

// ---- the hint window ----

namespace {

// The hint box: filled in the window colour, outlined in the border colour, the text word-wrapped
// inside a 4-pixel inset, ampersands shown as they are.
class THintBox : public TZDControl {
  ZP_CLASS(THintBox, TZDControl)
 public:
  void Paint(TZDCanvas* c) override {
    c->FillRect(ZDRect(0, 0, Width, Height), Fill);
    c->FrameRect(ZDRect(0, 0, Width, Height), Border, 1);
    c->DrawText(GetFont(), Text, ZDRect(4, 4, Width - 4, Height - 4), Ink, zhaLeft, zvaTop,
                TZDTextFlags{ztfWordWrap});
  }
  TZDColor Fill = 0, Border = 0, Ink = 0;
  UnicodeString Text;
};

// A small surface for measuring and drawing the hint with the software renderer.
struct THintPainter {
  TOwned<TZDSurface> Surface = NewOwned<TZDSurface>();
  THintPainter(const UnicodeString& family, LongInt height, LongInt w, LongInt h) {
    if (!family.empty()) Surface->Theme->FontFamily = family;
    Surface->Theme->FontSize = std::max<LongInt>(1, std::abs(height));
    Surface->Resize(std::max<LongInt>(w, 1), std::max<LongInt>(h, 1));
  }
};

}  // namespace

void TZDHintWindow::BeginDetach() {
  if (FWindow) SDL_DestroyWindow(static_cast<SDL_Window*>(FWindow));
  FWindow = nullptr;
  inherited::BeginDetach();
}

TRect TZDHintWindow::CalcHintRect(LongInt maxWidth, const UnicodeString& text) {
  THintPainter p(FontName, FontHeight, maxWidth, 64);
  const Single inner = Single(std::max<LongInt>(maxWidth - 8, 1));
  const TZDPoint size =
      p.Surface->Canvas->MeasureText(p.Surface->DefaultFont(), text, inner, TZDTextFlags{ztfWordWrap});
  return {0, 0, LongInt(std::ceil(size.X)) + 8, LongInt(std::ceil(size.Y)) + 8};
}

void TZDHintWindow::ActivateHint(const TRect& rect, const UnicodeString& text) {
  FRect = rect;
  FCaption = text;
  FShowing = true;
  if (!ZDVideoStarted()) return;
  const int w = std::max<LongInt>(rect.Width(), 1), h = std::max<LongInt>(rect.Height(), 1);
  if (!FWindow)
    FWindow = SDL_CreateWindow("", rect.Left, rect.Top, w, h,
                               SDL_WINDOW_BORDERLESS | SDL_WINDOW_TOOLTIP | SDL_WINDOW_HIDDEN);
  if (!FWindow) return;
  SDL_SetWindowPosition(static_cast<SDL_Window*>(FWindow), rect.Left, rect.Top);
  SDL_SetWindowSize(static_cast<SDL_Window*>(FWindow), w, h);
  SDL_ShowWindow(static_cast<SDL_Window*>(FWindow));
  PaintWindow();
}

void TZDHintWindow::Hide() {
  FShowing = false;
  if (FWindow) SDL_HideWindow(static_cast<SDL_Window*>(FWindow));
}

void TZDHintWindow::PaintWindow() {
  SDL_Surface* target = SDL_GetWindowSurface(static_cast<SDL_Window*>(FWindow));
  if (!target) return;
  const LongInt w = target->w, h = target->h;
  THintPainter p(FontName, FontHeight, w, h);
  auto* soft = New<TZDRendererSoft>(w, h);
  p.Surface->SetRenderer(soft);
  auto* box = NewControl<THintBox>(p.Surface->Root);
  box->SetBounds(0, 0, Single(w), Single(h));
  box->Fill = Color;
  box->Border = BorderColor;
  box->Ink = FontColor;
  box->Text = FCaption;
  p.Surface->Render();
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(soft->PixelPtr(), w, h, 32, soft->StrideBytes(),
                                                        SDL_PIXELFORMAT_ARGB8888);
  if (src) {
    SDL_BlitSurface(src, nullptr, target, nullptr);
    SDL_FreeSurface(src);
  }
  SDL_UpdateWindowSurface(static_cast<SDL_Window*>(FWindow));
}

}  // namespace zp
