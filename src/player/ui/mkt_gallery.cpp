/*
 * Draws a large picture that cross-fades into the next, with a thumbnail strip below, and steers
 * both by pointer and by time. Clicks and the idle timer both end in Go, which records the
 * outgoing picture and restarts Fade; Animate then advances Fade and Idle, and Paint turns Fade
 * into opacities. UpdateAnimation decides from the shared state whether frames are needed, so code
 * that changes Fade, Hovering or the picture count calls it afterwards.
 */
#include "player/ui/mkt_gallery.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/sysutils.h"
#include "gui/controls/surface.h"

namespace zp {

namespace {

constexpr TZDFontStyles kBold{zfsBold};

TZDColor WhiteWithAlpha(Double alpha) {
  // Clamped before the cast so the value fits the top byte: 255 * 0.55 = 140.25 gives 140, hence
  // 0x8CFFFFFF.
  const Double a = std::clamp<Double>(Double(Round(alpha)), 0, 255);
  return 0x00FFFFFFu | TZDColor(a) << 24;
}

}  // namespace

void TMktGallery::Init() {
  inherited::Init();
  Current = 0;
  Previous = -1;
  Fade = 1;
  Cursor = zcHand;
  UpdateAnimation();
}

void TMktGallery::BeginDetach() {
  // From here Count() is 0, so a later Paint finds no texture to draw.
  DropTextures();
  inherited::BeginDetach();
}

bool TMktGallery::Animating() const {
  return Surface &&
         std::find(Surface->Animating.begin(), Surface->Animating.end(), this) != Surface->Animating.end();
}

void TMktGallery::UpdateAnimation() {
  if (!Surface) return;
  // A running fade finishes even under the pointer; hovering only holds back the automatic turns.
  const bool moving = Fade < 1 || (Count() >= 2 && !Hovering);
  if (moving && IsShowing())
    StartAnimation();
  else
    StopAnimation();
}

void TMktGallery::DropTextures() {
  for (TZDTexture*& t : Textures) FreeAndNil(t);
  Textures.clear();
}

void TMktGallery::SetCount(LongInt count, const UnicodeString& emptyText) {
  DropTextures();
  Textures.assign(size_t(std::max<LongInt>(0, count)), nullptr);
  Current = 0;
  Previous = -1;
  Fade = 1;
  Idle = 0;
  EmptyText = emptyText;
  UpdateAnimation();
  Invalidate();
}

void TMktGallery::SetPicture(LongInt index, const TMktPixels& pixels) {
  if (index < 0 || index >= Count()) return;
  // The slot is nil before MakeTexture runs, so a failed upload leaves it empty rather than
  // dangling.
  FreeAndNil(Textures[size_t(index)]);
  Textures[size_t(index)] = MakeTexture(this, pixels);
  Invalidate();
}

void TMktGallery::Go(LongInt index) {
  const LongInt count = Count();
  if (count == 0) return;
  // The remainder of a negative index is negative, hence the added count: with 5 pictures, -1
  // becomes 4 and 5 becomes 0.
  const LongInt target = ((index % count) + count) % count;
  if (target == Current) return;
  Previous = Current;
  Current = target;
  Fade = 0;
  // The wait restarts as the fade begins, so the fade's 450 ms count towards the six seconds.
  Idle = 0;
  UpdateAnimation();
  Invalidate();
}

void TMktGallery::Animate(Double elapsed) {
  if (!IsShowing()) {
    // Hidden (this gallery or a parent): no more steps until it is painted again.
    StopAnimation();
    return;
  }
  // Taken before the step, so the frame in which Fade reaches 1 still repaints and the new picture
  // ends fully opaque.
  const bool fading = Fade < 1;
  if (fading) Fade = std::min<Double>(1, Fade + elapsed / FadeMs);
  if (!Hovering) Idle += elapsed;
  if (Idle >= AdvanceMs && Count() >= 2) Go(Current + 1);
  if (fading) Invalidate();
  UpdateAnimation();
}

void TMktGallery::MouseEnter() {
  Hovering = true;
  UpdateAnimation();
  Invalidate();
}

void TMktGallery::MouseLeave() {
  Hovering = false;
  // Leaving grants a full wait, whatever had built up before the pointer came in.
  Idle = 0;
  UpdateAnimation();
  Invalidate();
}

void TMktGallery::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  inherited::MouseDown(button, x, y, shift);
  Idle = 0;
  const TZDRect hero = HeroRect();
  if (y < hero.Bottom) {
    // The leftmost 70 units go back, the rest of the width forward; Go wraps at both ends.
    if (Count() >= 2) Go(x < hero.Left + 70 ? Current - 1 : Current + 1);
    return;
  }
  for (LongInt i = 0; i < Count(); ++i) {
    const TZDRect r = ThumbRect(i);
    if (x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom) {
      Go(i);
      return;
    }
  }
}

TZDRect TMktGallery::HeroRect() const {
  return ZDRect(0, 0, Width, std::max<Single>(40, Height - 86));
}

LongInt TMktGallery::FirstThumb() const {
  // The last thumbnail needs no gap after it, so one gap is added to the width. At Width 600, 608
  // / 132.4 gives 4 per row; with Current 5 the strip then starts at 2 and ends at 5.
  const LongInt perRow =
      std::max<LongInt>(1, LongInt(std::floor((Width + ThumbGap) / (ThumbWidth + ThumbGap))));
  return Current >= perRow ? Current - perRow + 1 : 0;
}

TZDRect TMktGallery::ThumbRect(LongInt index) const {
  // Negative for thumbnails scrolled off to the left, which Paint skips.
  const Single x = Single(index - FirstThumb()) * (ThumbWidth + ThumbGap);
  const Single y = Height - 78 + 4;
  return ZDRect(x, y, x + ThumbWidth, y + ThumbHeight);
}

void TMktGallery::Paint(TZDCanvas* canvas) {
  // Painted means shown: a gallery that stopped while hidden picks up its fade or its turns again.
  if (!Animating()) UpdateAnimation();
  TZDTheme* theme = GetTheme();
  if (!theme) return;
  const TZDColor backdrop = ZDColorLerp(theme->Colors[ztcBackground], 0xFF000000u, 0.55f);
  const TZDRect hero = HeroRect();
  canvas->FillRoundRect(hero, 6, backdrop);
  auto texAt = [this](LongInt i) -> TZDTexture* {
    return i >= 0 && i < Count() ? Textures[size_t(i)] : nullptr;
  };
  // While the current picture has no texture, EmptyText stands in its place and the previous
  // picture is not drawn either.
  if (TZDTexture* cur = texAt(Current)) {
    TZDTexture* prev = texAt(Previous);
    // At Fade 0.25 the old picture is drawn at alpha 191 and the new one over it at 64.
    if (Fade < 1 && prev)
      canvas->DrawTexture(prev, FitRect(hero, prev->Width, prev->Height), WhiteWithAlpha(255 * (1 - Fade)));
    canvas->DrawTexture(cur, FitRect(hero, cur->Width, cur->Height), WhiteWithAlpha(255 * Fade));
  } else if (TZDFont* font = ThemeFont(15, {})) {
    canvas->DrawText(font, EmptyText, hero, theme->Colors[ztcTextDim], zhaCenter, zvaCenter, {ztfSingleLine});
  }
  if (Hovering && Count() >= 2) {
    const Single m = hero.CenterY();
    TZDFont* arrowFont = ThemeFont(28, kBold);
    canvas->FillCircle(hero.Left + 34, m, 22, 0x8C000000u);
    canvas->FillCircle(hero.Right - 34, m, 22, 0x8C000000u);
    if (arrowFont) {
      canvas->DrawText(arrowFont, u"\u2039", ZDRect(hero.Left + 12, m - 22, hero.Left + 56, m + 22),
                       theme->Colors[ztcText], zhaCenter, zvaCenter, {ztfSingleLine});
      canvas->DrawText(arrowFont, u"\u203A", ZDRect(hero.Right - 56, m - 22, hero.Right - 12, m + 22),
                       theme->Colors[ztcText], zhaCenter, zvaCenter, {ztfSingleLine});
    }
  }
  for (LongInt i = 0; i < Count(); ++i) {
    const TZDRect r = ThumbRect(i);
    // Later thumbnails lie further right, so the first one that does not fit whole ends the strip.
    if (r.Right > Width) break;
    if (r.Left < 0) continue;
    canvas->FillRect(r, backdrop);
    // An empty slot still shows backdrop and frame. CoverUV crops to fill: an 800 x 600 picture
    // keeps its full width and the middle 75% of its height.
    if (TZDTexture* t = Textures[size_t(i)])
      canvas->DrawTexture(t, r, CoverUV(r, t->Width, t->Height),
                          i == Current ? 0xFFFFFFFFu : WhiteWithAlpha(255 * 0.55));
    if (i == Current)
      canvas->FrameRect(r, theme->Colors[ztcAccent], 2);
    else
      canvas->FrameRect(r, theme->Colors[ztcBorder], 1);
  }
}

}  // namespace zp
