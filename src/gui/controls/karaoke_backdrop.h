// The karaoke backdrop: fills the area behind the karaoke screen with a theme picture shipped beside
// the program, a picture the user chose, or nothing. The picture is read on a decoder thread of its
// own (point-sampled to at most 2048 pixels on its longest side, with bounded memory, plus a 160- and
// a 24-pixel copy), handed to the GUI thread through a release/acquire done flag, uploaded to textures
// at the next paint and drawn through one of five filters ("plain", "lens", "mosaic", "led",
// "frost"), four of which move slowly. A tint and two fades in the palette's background colour lie
// over every filter; while the cover control is visible the backdrop is dimmed almost completely.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "foundation/platform/platform_thread.h"
#include "gui/controls/control.h"
#include "gui/render/glow_layer.h"

namespace zp {

// The largest picture the backdrop reads (source pixels); larger ones are refused and logged.
extern Int64 ZDBackdropMaxSourcePixels;

// The picture decoder: one per load, started at once, freed by its control.
class TBackdropDecoder : public TThread {
 public:
  explicit TBackdropDecoder(UnicodeString fileName);
  ~TBackdropDecoder() override;
  bool Done() const { return FDone.load(std::memory_order_acquire); }

  const UnicodeString FileName;
  // Written by the thread; read by the GUI thread only once Done.
  std::vector<TZDColor> FullPixels, SmallPixels, TinyPixels;
  LongInt FullWidth = 0, FullHeight = 0, SmallWidth = 0, SmallHeight = 0, TinyWidth = 0, TinyHeight = 0;

 protected:
  void Execute() override;

 private:
  std::atomic<bool> FDone{false};
};

class TKaraokeBackdrop : public TZDControl {
  ZP_CLASS(TKaraokeBackdrop, TZDControl)
 public:
  void Init() override;
  void BeginDetach() override;
  void Paint(TZDCanvas* canvas) override;
  void Animate(Double elapsed) override;
  // The backdrop asks for each of its frames itself (about 30 a second while it moves): the host's
  // other ticks draw nothing for it.
  bool AnimationRenders() override { return false; }

  // Reads the four settings and loads the picture they name.
  void Reload();
  void ReloadFilter();
  void NextThemePicture();
  void Load(const UnicodeString& fileName);
  void DropTexture();
  bool Covered() const;
  // The texture window that makes a w × h picture cover the control without distortion.
  TZDRect CoverUV(Single w, Single h) const;
  // The sample colour under a control point for a texture window.
  TZDColor ColorAt(Single x, Single y, const TZDRect& uv) const;
  // The theme pictures beside the program, sorted.
  std::vector<UnicodeString> ThemePictures() const;

  TZDControl* CoverControl = nullptr;
  const UnicodeString& Filter() const { return FFilter; }
  bool AnimateOn() const { return FAnimate; }
  const UnicodeString& FileName() const { return FFileName; }
  LongInt ThemeIndex() const { return FThemeIndex; }
  TBackdropDecoder* Decoder() const { return FDecoder; }
  TZDTexture* PictureTexture() const { return FTexture; }
  TZDTexture* TinyTexture() const { return FTiny; }
  LongInt SampleWidth() const { return FSampleW; }
  LongInt SampleHeight() const { return FSampleH; }
  Double FilterClock() const { return FClock; }

  // Seams: the folder the theme pictures are looked for in (the executable's when empty), the
  // random choice (a uniform index below count), the clock of the last paint.
  UnicodeString BaseFolder;
  std::function<LongInt(LongInt count)> RandomIndex;

 private:
  void PaintPlain(TZDCanvas* c, const TZDRect& uv);
  void PaintLens(TZDCanvas* c, const TZDRect& uv, Double t);
  void PaintMosaic(TZDCanvas* c, const TZDRect& uv, Double t);
  void PaintLED(TZDCanvas* c, const TZDRect& uv, Double t);
  void PaintFrost(TZDCanvas* c, Double t);
  void TakeOver(TZDCanvas* canvas);

  TBackdropDecoder* FDecoder = nullptr;
  TZDTexture* FTexture = nullptr;
  TZDTexture* FTiny = nullptr;
  // The lens filter's highlight, one glow of one size and colour for every cell: drawn once into a
  // picture and added from there.
  TZDGlowLayer FLensGlow;
  std::vector<TZDColor> FSample;
  LongInt FSampleW = 0, FSampleH = 0;
  UnicodeString FFileName;
  UnicodeString FFilter = u"lens";
  bool FAnimate = true;
  Double FClock = 0;
  Double FAccumulator = 0;
  LongInt FThemeIndex = -1;
  Int64 FLastPaint = 0;
};

// Box-filters a w × h picture down to at most m pixels on its longest side (opaque, truncated means).
void BoxDown(const std::vector<TZDColor>& src, LongInt sw, LongInt sh, LongInt m, std::vector<TZDColor>& dst,
             LongInt& tw, LongInt& th);

}  // namespace zp
