// The start-up screen's art strip: a slow slide show of the pictures shipped beside the program (each
// zooms and pans for about nine seconds and cross-fades into the next) under warm shading, two moving
// glows, rising gold sparks, the product name and one dot per picture. A thread decodes and
// point-samples the pictures; the GUI thread turns one decoded picture per frame into a texture.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "gui/controls/control.h"
#include "gui/render/glow_layer.h"

namespace zp {

class TZDHostControl;
class TZDTexture;

// The screen's colours, read from the palette in force (gZeltoPalette) at each call.
TZDColor C_BG_TOP();
TZDColor C_BG_BOTTOM();
TZDColor C_CARD();
TZDColor C_CARD_EDGE();
TZDColor C_GOLD();
TZDColor C_GOLD_HI();
TZDColor C_AMBER();
TZDColor C_AMBER_DK();
TZDColor C_CREAM();
TZDColor C_CREAM_DIM();
TZDColor C_INK();
// The colour with its alpha multiplied by percent / 100, rounded.
TZDColor AtPercent(TZDColor c, double percent);
// The colour with its alpha multiplied by factor (clamped to 0..1), rounded.
TZDColor AlphaTimes(TZDColor c, double factor);

// One decoded picture: 0xAARRGGBB pixels, rows from the top.
struct TSlidePixels {
  LongInt Width = 0, Height = 0;
  std::vector<LongWord> Pixels;
  // Every pixel has alpha 255.
  bool Opaque = false;
};

constexpr LongInt kSlideMaxSide = 1600;
// The whole-number step that brings the larger side to at most 1600 pixels (at least 1).
LongInt SlideStep(LongInt width, LongInt height);
// The file and full-size picture buffers of one decode, kept for the next picture (grown, never shrunk).
struct TSlideScratch {
  std::vector<Byte> File;
  std::unique_ptr<Byte[]> Picture;
  size_t PictureSize = 0;
};
// Reads a PNG (by its extension) or JPEG file and point-samples it by SlideStep. stop() is asked
// before each output row; when it answers true the result is empty and stopped is set. Raises for a
// file that cannot be read or decoded. With scratch, its buffers are used and kept.
TSlidePixels DecodeSlide(const UnicodeString& path, const std::function<bool()>& stop, bool& stopped,
                         TSlideScratch* scratch = nullptr);

class TSlideDecodeThread;

// Decodes the pictures in order on a thread of the master pool, started at construction. Each slide
// is written before its ready flag (release); the GUI thread reads the flag (acquire) before the slide.
// Without a master pool nothing is decoded (and that is logged).
class TSlideDecoder {
 public:
  explicit TSlideDecoder(std::vector<UnicodeString> paths);
  // Stop and Wait.
  ~TSlideDecoder();
  TSlideDecoder(const TSlideDecoder&) = delete;
  TSlideDecoder& operator=(const TSlideDecoder&) = delete;
  // Asks the decoding to stop (it is tested before each picture and each output row) and waits until
  // the thread no longer touches the decoder; the thread goes back to the pool.
  void Stop();
  size_t Count() const { return FPaths.size(); }
  bool Ready(size_t i) const { return FReady[i].load(std::memory_order_acquire); }
  // Only after Ready(i).
  TSlidePixels& Slide(size_t i) { return FSlides[i]; }
  // The decoding loop (on the pool thread).
  void Run();

 private:
  std::vector<UnicodeString> FPaths;
  std::vector<TSlidePixels> FSlides;
  std::unique_ptr<std::atomic<bool>[]> FReady;
  std::atomic<bool> FStop{false};
  TSlideDecodeThread* FThread = nullptr;
};

// The pictures of a folder (".png", ".jpg", ".jpeg" in any letter case), full paths sorted by name
// without regard to letter case; empty when the folder does not exist.
std::vector<UnicodeString> WelcomePicturesOf(const UnicodeString& folder);
// The slide list for a base folder (with its trailing separator): the first of base, base +
// "../Resources/" and base + "../../../" that gives any picture. In each, a palette other than the
// brand palette ("zelto") takes "welcome/<key>" when that holds pictures; else "welcome" is taken, with
// "splash.png" beside it put first.
std::vector<UnicodeString> FindWelcomePictures(const UnicodeString& base, const UnicodeString& paletteKey);

// x clamped to 0..1, then x * x * (3 - 2x).
double Smooth(double x);

// One slide drawn at a moment of the show: which of the n uploaded slides, its motion progress and
// its opacity; the period k decides the zoom direction and the pan.
struct TSlideLayer {
  LongInt Slide = 0;
  Int64 Period = 0;
  double Progress = 0, Opacity = 1;
};
// The layers at timeMs with n slides, bottom first: none without slides, one alone, a second one
// fading in during the last 1800 ms of each 7000 ms period when n >= 2.
std::vector<TSlideLayer> SlideLayersAt(double timeMs, LongInt n);
// The texture region (0..1 coordinates) shown of a picture of texW x texH over a view of viewW x
// viewH: cover-cropped, zoomed in on even periods and out on odd ones, panned in one of four
// directions, never past the picture's edges.
TZDRect SlideSourceRect(double viewW, double viewH, double texW, double texH, Int64 period, double progress);

struct TSpark {
  double X = 0, Y = 0, Speed = 0, Size = 0, Phase = 0;
};

class TWelcomeArt : public TZDControl {
  ZP_CLASS(TWelcomeArt, TZDControl)
 public:
  static constexpr LongInt kSparks = 46;
  void Init() override;
  void BeginDetach() override;
  void Animate(Double elapsed) override;
  void Paint(TZDCanvas* canvas) override;

  // Finds the pictures for the palette in force and starts decoding them; the host's renderer makes
  // the textures. Drops what an earlier call made.
  void LoadSlides(TZDHostControl* host);
  // Stops the decoder (waiting for it) and frees the textures.
  void DropTextures();
  // Draws one slide over the whole control.
  void DrawSlide(TZDCanvas* canvas, TZDTexture* texture, Int64 period, double progress, double opacity);

  const std::vector<UnicodeString>& Paths() const { return FPaths; }
  // The textures uploaded so far, in path order (pictures that failed are left out).
  std::vector<TZDTexture*> Uploaded() const;
  LongInt NextUpload() const { return FNextUpload; }
  TSlideDecoder* Decoder() const { return FDecoder.get(); }
  double Time() const { return FTime; }
  std::vector<TSpark>& Sparks() { return FSparks; }

  // The folder the pictures are looked for from (empty: the running program's folder).
  UnicodeString BaseFolder;
  // Random numbers in 0..1 for the sparks (empty: the process's own generator).
  std::function<double()> Random;

 private:
  double NextRandom();
  TZDHostControl* FSlideHost = nullptr;
  std::vector<UnicodeString> FPaths;
  std::vector<TZDTexture*> FTextures;
  // Per texture: no pixel lets what is under it show.
  std::vector<bool> FOpaque;
  LongInt FNextUpload = 0;
  std::unique_ptr<TSlideDecoder> FDecoder;
  double FTime = 0;
  std::vector<TSpark> FSparks;
  // The glow that sweeps across, drawn once into a picture and added from there.
  TZDGlowLayer FSweep;
};

}  // namespace zp
