// The picture gallery of the visualizer marketplace's detail page: one large picture on top that
// cross-fades (450 ms) to the next one and advances by itself six seconds after the last change while
// the pointer is elsewhere, and a strip of 16:9 thumbnails underneath that scrolls so the current
// picture is the last one visible. Pictures arrive one by one, in any order, as reduced pixel buffers
// (mkt_picture.h); the gallery owns their textures.
//
// It asks for frames only while it is shown and something moves: during a fade, or while two or more
// pictures take turns and the pointer is outside (only the fades render). Hidden or settled, it stops
// animating; it starts again when it is painted.
//
// GUI thread only.
#pragma once

#include <vector>

#include "player/ui/mkt_picture.h"

namespace zp {

class TMktGallery : public TZDControl {
  ZP_CLASS(TMktGallery, TZDControl)
 public:
  static constexpr Single ThumbHeight = 70;
  static constexpr Single ThumbWidth = 70.0f * 16.0f / 9.0f;
  static constexpr Single ThumbGap = 8;
  static constexpr Double FadeMs = 450;
  static constexpr Double AdvanceMs = 6000;

  void Paint(TZDCanvas* canvas) override;
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  void MouseEnter() override;
  void MouseLeave() override;
  void Animate(Double elapsed) override;
  void Init() override;
  // Only a running fade changes what is drawn; counting towards the next picture draws nothing.
  bool AnimationRenders() override { return Fade < 1; }
  void VisibleChanged() override { UpdateAnimation(); }
  void SurfaceChanged() override { UpdateAnimation(); }
  void BeginDetach() override;

  // count empty pictures (textures dropped), picture 0 current without a fade.
  void SetCount(LongInt count, const UnicodeString& emptyText);
  // Ignored outside 0 .. count - 1; else replaces the picture's texture (nullptr when the buffer cannot
  // become one).
  void SetPicture(LongInt index, const TMktPixels& pixels);
  // Frees every texture and empties the gallery (before the renderer goes).
  void DropTextures();
  // Shows picture index (wrapping around both ends) with a fade; nothing without pictures or when it is
  // the current one.
  void Go(LongInt index);
  LongInt Count() const { return LongInt(Textures.size()); }
  TZDRect HeroRect() const;
  TZDRect ThumbRect(LongInt index) const;
  // The first thumbnail shown in the strip.
  LongInt FirstThumb() const;
  // Animates exactly when it is shown and a fade runs or pictures take turns.
  void UpdateAnimation();
  bool Animating() const;

  std::vector<TZDTexture*> Textures;
  LongInt Current = 0;
  LongInt Previous = -1;
  Double Fade = 1;
  Double Idle = 0;
  bool Hovering = false;
  UnicodeString EmptyText;
};

}  // namespace zp
