/*
 * Runs the start-up slide show from picture files to painted frames. LoadSlides lists the files
 * and hands them to a decoder, whose loop on a pool thread fills one slide after another and
 * raises a flag for each. Animate, called per frame, advances the clock, turns at most one flagged
 * slide into a texture and moves the sparks. Paint keeps no state of its own: the slides, their
 * zoom and their fades follow from the clock and the number of textures uploaded so far. The
 * decoder must be stopped before its slides go away, which DropTextures does by destroying it.
 */
#include "player/startup/welcome_art.h"

#include <algorithm>
#include <condition_variable>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/platform/paths.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_pool.h"
#include "graphics/jpeg_codec.h"
#include "graphics/png_object.h"
#include "gui/controls/zelto_brand.h"
#include "gui/host/host_control.h"
#include "gui/render/canvas.h"

namespace zp {

namespace {

// These times depend on each other: the fade ends with the period (5200 + 1800 = 7000), and a
// slide moves from the start of its fade-in to the end of its own period (1800 + 7000 = 8800).
// Change one and the others must follow, or the motion jumps where periods meet.
constexpr double kPeriodMs = 7000, kFadeStartMs = 5200, kFadeMs = 1800, kMotionMs = 8800;
constexpr double kZoom = 0.14;
// Horizontal and vertical pan direction, picked by the period modulo 4.
constexpr double kPanDirs[4][2] = {{1.0, 0.35}, {-1.0, -0.25}, {0.6, -0.8}, {-0.7, 0.6}};

namespace fs = std::filesystem;

fs::path FsPath(const UnicodeString& p) {
  return fs::path(StringToUTF8(p));
}

bool IsPicture(const UnicodeString& name) {
  const UnicodeString lower = LowerCase(name);
  for (const char16_t* ext : {u".png", u".jpg", u".jpeg"}) {
    const UnicodeStringView e(ext);
    // The length test comes first because the subtraction would wrap for a name shorter than the
    // extension.
    if (lower.size() >= e.size() && UnicodeStringView(lower).substr(lower.size() - e.size()) == e)
      return true;
  }
  return false;
}

bool EndsWithPng(const UnicodeString& path) {
  const UnicodeString lower = LowerCase(path);
  return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, u".png") == 0;
}

void ReadFile(const UnicodeString& path, std::vector<Byte>& bytes) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) throw Exception(u"cannot open the file");
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // This also catches a failed tellg, which answers -1. Past this point the size is at least 1.
  if (size <= 0) throw Exception(u"the file is empty");
  in.seekg(0);
  bytes.resize(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) throw Exception(u"cannot read the file");
}

std::mt19937& ProcessRandom() {
  // One generator for the process, seeded at first use. It has no lock, so its callers have to
  // stay on one thread.
  static std::mt19937 gen{std::random_device{}()};
  return gen;
}

}  // namespace

TZDColor C_BG_TOP() {
  return gZeltoPalette.Background;
}
TZDColor C_BG_BOTTOM() {
  return ZDColorLerp(gZeltoPalette.Background, 0xFF000000u, 0.5f);
}
TZDColor C_CARD() {
  return gZeltoPalette.Face;
}
TZDColor C_CARD_EDGE() {
  return gZeltoPalette.Border;
}
TZDColor C_GOLD() {
  return gZeltoPalette.Accent;
}
TZDColor C_GOLD_HI() {
  return gZeltoPalette.AccentHover;
}
TZDColor C_AMBER() {
  return gZeltoPalette.Highlight;
}
TZDColor C_AMBER_DK() {
  return gZeltoPalette.HighlightDark;
}
TZDColor C_CREAM() {
  return gZeltoPalette.Text;
}
TZDColor C_CREAM_DIM() {
  return gZeltoPalette.TextDim;
}
TZDColor C_INK() {
  return gZeltoPalette.AccentText;
}

TZDColor AlphaTimes(TZDColor c, double factor) {
  // The clamp keeps the new alpha within 0..255, so the shift by 24 loses no bits. Alpha 255 at
  // factor 0.16 gives 40.8, stored as 41.
  factor = std::clamp(factor, 0.0, 1.0);
  const auto a = LongWord(std::lround(double(c >> 24) * factor));
  return (c & 0x00FFFFFFu) | a << 24;
}

TZDColor AtPercent(TZDColor c, double percent) {
  return AlphaTimes(c, percent / 100.0);
}

// ---- decoding ------------------------------------------------------------------------------------

LongInt SlideStep(LongInt width, LongInt height) {
  const LongInt side = std::max(width, height);
  // Division rounded up, so the sampled side never exceeds the limit. A side of 4000 gives 5599 /
  // 1600 = 3 and so 1333 pixels; 1600 gives step 1, and 1601 already gives step 2 and 800 pixels.
  return std::max<LongInt>(1, (side + kSlideMaxSide - 1) / kSlideMaxSide);
}

TSlidePixels DecodeSlide(const UnicodeString& path, const std::function<bool()>& stop, bool& stopped,
                         TSlideScratch* scratch) {
  stopped = false;
  TSlideScratch own;
  // Without a caller's scratch the buffers live only for this call.
  TSlideScratch& buf = scratch ? *scratch : own;
  ReadFile(path, buf.File);
  const std::vector<Byte>& bytes = buf.File;
  const bool png = EndsWithPng(path);
  LongInt w = 0, h = 0;
  Byte* full = nullptr;
  // The decoder calls this with the picture's size and writes into the memory it returns. A buffer
  // that is already large enough is reused, so its length can exceed w * h * 4 and must not be
  // taken for the picture's size.
  auto alloc = [&](LongInt aw, LongInt ah) {
    w = aw;
    h = ah;
    const size_t size = size_t(aw) * size_t(ah) * 4;
    if (size > buf.PictureSize) {
      buf.Picture.reset();
      buf.Picture.reset(new Byte[size]);
      buf.PictureSize = size;
    }
    full = buf.Picture.get();
    return full;
  };
  // Both decoders give the bytes alpha (or padding), blue, green, red per pixel.
  if (png)
    DecodePNGToABGR(bytes.data(), bytes.size(), alloc);
  else
    DecodeJPEGToXBGR(bytes.data(), bytes.size(), alloc);
  TSlidePixels out;
  // full is still null when the decoder never asked for memory.
  if (!full || w <= 0 || h <= 0) throw Exception(u"the picture is empty");
  const LongInt step = SlideStep(w, h);
  // The remainder is dropped: 4000 x 3000 at step 3 becomes 1333 x 1000. A very thin picture can
  // come out with a side of 0 (1 x 5000 at step 4), and Animate makes no texture for such a slide.
  const LongInt ow = w / step, oh = h / step;
  out.Pixels.resize(size_t(ow) * size_t(oh));
  const auto* src = reinterpret_cast<const LongWord*>(full);
  // A JPEG's fourth byte is padding, not alpha, so it is forced to 255. A PNG keeps its own alpha.
  const LongWord alphaOr = png ? 0u : 0xFF000000u;
  // Collects the AND of all the alphas. It stays 0xFF000000 only while each pixel has alpha 255;
  // one lower alpha clears a bit for good.
  LongWord alphaAnd = 0xFF000000u;
  for (LongInt y = 0; y < oh; ++y) {
    if (stop && stop()) {
      stopped = true;
      return {};
    }
    // The factors are widened before multiplying so that the offset into a large picture cannot
    // overflow 32 bits.
    const LongWord* row = src + size_t(y) * size_t(step) * size_t(w);
    LongWord* dst = out.Pixels.data() + size_t(y) * size_t(ow);
    for (LongInt x = 0; x < ow; ++x) {
      const LongWord v = row[size_t(x) * size_t(step)];
      // Read as a little-endian word, the bytes alpha, blue, green, red are 0xRRGGBBAA, and moving
      // alpha to the top gives 0xAARRGGBB. Bytes FF 10 20 30 read as 0x302010FF and become
      // 0xFF302010.
      dst[x] = (v >> 8) | (v << 24) | alphaOr;
      alphaAnd &= dst[x];
    }
  }
  out.Width = ow;
  out.Height = oh;
  out.Opaque = alphaAnd == 0xFF000000u;
  return out;
}

// The pool thread that runs one decoder at a time. Offer hands it a decoder; Withdraw returns once the
// thread no longer touches it (at once when the thread had not taken it yet).
class TSlideDecodeThread : public TManagedThread {
  ZP_CLASS(TSlideDecodeThread, TManagedThread)
 public:
  void InitFromPool() override {
    inherited::InitFromPool();
    Loop = true;
    evHasWork->Signal(false);
  }
  void Offer(TSlideDecoder* decoder) {
    {
      // The decoder and both flags change together under the lock, and only then is the thread
      // started and signalled, so the woken thread finds the new decoder.
      std::lock_guard<std::mutex> g(FLock);
      FDecoder = decoder;
      FTaken = false;
      FDone = false;
    }
    if (!Started()) Start();
    SetHasWork(true);
  }
  void Withdraw() {
    std::unique_lock<std::mutex> g(FLock);
    // Not taken yet: with the pointer cleared, a later DoExecute finds nothing and returns.
    if (!FTaken) {
      FDecoder = nullptr;
      return;
    }
    // Taken: wait for the end of Run, or return at once if it has already ended. This does not ask
    // the decoder to stop, so the caller sets its stop flag first.
    FDoneCond.wait(g, [this] { return FDone; });
  }

 protected:
  void DoExecute() override {
    // Cleared before the pointer is read, so an Offer that comes in afterwards raises the signal
    // again and is not lost.
    SetHasWork(false);
    TSlideDecoder* decoder;
    {
      std::lock_guard<std::mutex> g(FLock);
      decoder = FDecoder;
      // Set under the same lock as the read, so Withdraw sees the decoder either untouched or
      // taken, never something between.
      FTaken = decoder != nullptr;
    }
    if (!decoder) return;
    // Run goes without the lock; otherwise Withdraw could not get as far as its wait while
    // pictures are decoded.
    decoder->Run();
    std::lock_guard<std::mutex> g(FLock);
    FDecoder = nullptr;
    // From here on the thread does not touch the decoder, and its owner may destroy it.
    FDone = true;
    FDoneCond.notify_all();
  }

 private:
  std::mutex FLock;
  std::condition_variable FDoneCond;
  TSlideDecoder* FDecoder = nullptr;
  // Stays true after the decoder has finished, until the next Offer. FDone then tells the two
  // cases apart.
  bool FTaken = false;
  bool FDone = true;
};

TSlideDecoder::TSlideDecoder(std::vector<UnicodeString> paths)
    : FPaths(std::move(paths)), FSlides(FPaths.size()), FReady(new std::atomic<bool>[FPaths.size()]) {
  // The flags must be false before the thread gets the decoder, since Ready may be asked from the
  // first frame on.
  for (size_t i = 0; i < FPaths.size(); ++i) FReady[i].store(false);
  if (FPaths.empty()) return;
  if (!TPM()) {
    Log(u"Startup art: no thread pool runs, the pictures are not decoded");
    return;
  }
  FThread = TPM()->NeedThread<TSlideDecodeThread>(nullptr);
  FThread->SetName(u"Startup art decoder");
  // Last step of the construction: the thread may enter Run at once and use the paths, slides and
  // flags.
  FThread->Offer(this);
}

TSlideDecoder::~TSlideDecoder() {
  Stop();
}

void TSlideDecoder::Stop() {
  // The flag goes first so that Run leaves at its next test. Reading and decoding a file are not
  // interrupted, so the wait below can last as long as one picture takes.
  FStop.store(true);
  if (!FThread) return;
  FThread->Withdraw();
  if (TPM()) TPM()->NoNeedThread(FThread);
  // Makes a second call, such as the destructor's after an explicit Stop, return early.
  FThread = nullptr;
}

void TSlideDecoder::Run() {
  for (size_t i = 0; i < FPaths.size(); ++i) {
    if (FStop.load()) return;
    bool stopped = false;
    try {
      FSlides[i] = DecodeSlide(
          FPaths[i], [this] { return FStop.load(); }, stopped);
    } catch (const std::exception& e) {
      // A picture that failed leaves an empty slide and is still flagged ready below. Animate
      // takes slides strictly in order and would otherwise wait at this one for ever.
      FSlides[i] = {};
      Log(u"Startup art: " + FPaths[i] + u": " + AnonExceptionMessage(e));
    }
    // A slide cut short stays unflagged, so nobody reads it.
    if (stopped) return;
    FReady[i].store(true, std::memory_order_release);
  }
}

// ---- finding the pictures ------------------------------------------------------------------------

std::vector<UnicodeString> WelcomePicturesOf(const UnicodeString& folder) {
  std::vector<UnicodeString> names;
  std::error_code ec;
  const fs::path dir = FsPath(folder);
  if (!fs::is_directory(dir, ec)) return {};
  // The error_code forms do not raise: a folder that cannot be read on ends the loop with the
  // names found so far.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const UnicodeString name = UTF8ToString(it->path().filename().string());
    if (IsPicture(name)) names.push_back(name);
  }
  // A directory is listed in no defined order, and the show follows this list.
  std::sort(names.begin(), names.end(),
            [](const UnicodeString& a, const UnicodeString& b) { return CompareText(a, b) < 0; });
  // An empty folder gets no slash, which would turn relative names into paths from the root.
  const UnicodeString prefix = folder.empty() || folder.back() == u'/' ? folder : folder + u"/";
  for (UnicodeString& n : names) n = prefix + n;
  return names;
}

std::vector<UnicodeString> FindWelcomePictures(const UnicodeString& base, const UnicodeString& paletteKey) {
  std::vector<UnicodeString> paths;
  for (const UnicodeString& d : {base, base + u"../Resources/", base + u"../../../"}) {
    // With base "/app/" and key "night" the order is "/app/welcome/night", then "/app/welcome"
    // together with "/app/splash.png", and only then the same under the next folder. A palette
    // folder that holds pictures shuts out both the common ones and the splash.
    if (paletteKey != u"zelto") paths = WelcomePicturesOf(d + u"welcome/" + paletteKey);
    if (paths.empty()) {
      paths = WelcomePicturesOf(d + u"welcome");
      const UnicodeString splash = d + u"splash.png";
      std::error_code ec;
      if (fs::is_regular_file(FsPath(splash), ec) &&
          std::find(paths.begin(), paths.end(), splash) == paths.end())
        paths.insert(paths.begin(), splash);
    }
    if (!paths.empty()) break;
  }
  return paths;
}

// ---- the show's arithmetic -----------------------------------------------------------------------

double Smooth(double x) {
  x = std::clamp(x, 0.0, 1.0);
  // The slope is 0 at both ends, so zooms and fades start and stop softly. 0.25 gives 0.15625 and
  // 0.5 gives 0.5.
  return x * x * (3 - 2 * x);
}

// With 3 slides at 6100 ms, slide 0 lies below at progress 7900 / 8800 and slide 1 above it at 900
// / 8800 with opacity Smooth(0.5) = 0.5. At 7000 ms slide 1 becomes the lower layer at 1800 /
// 8800, exactly where its fade-in ended, so the handover does not show.
std::vector<TSlideLayer> SlideLayersAt(double timeMs, LongInt n) {
  std::vector<TSlideLayer> layers;
  if (n < 1) return layers;
  const auto k = Int64(std::floor(timeMs / kPeriodMs));
  const double local = timeMs - kPeriodMs * double(k);
  // The second modulo keeps the index in 0..n-1 for negative periods too: -1 with 3 slides gives
  // 2.
  const auto slideOf = [n](Int64 p) { return LongInt(((p % n) + n) % n); };
  layers.push_back({slideOf(k), k, (local + kFadeMs) / kMotionMs, 1.0});
  if (n >= 2 && local > kFadeStartMs)
    layers.push_back({slideOf(k + 1), k + 1, (local - kFadeStartMs) / kMotionMs,
                      Smooth((local - kFadeStartMs) / kFadeMs)});
  return layers;
}

// The heights must not be 0; DrawSlide tests them. A 1600 x 900 picture in a 400 x 600 view keeps
// the full height and 0.667 / 1.778 = 0.375 of the width, and the zoom then shrinks both shares by
// up to 1.14.
TZDRect SlideSourceRect(double viewW, double viewH, double texW, double texH, Int64 period, double progress) {
  const double view = viewW / viewH, pic = texW / texH;
  double u = 1, v = 1;
  if (pic > view)
    u = view / pic;
  else
    v = pic / view;
  const double s = Smooth(progress);
  const bool even = period % 2 == 0;
  const double z = even ? 1 + kZoom * s : 1 + kZoom - kZoom * s;
  u /= z;
  v /= z;
  const double* dir = kPanDirs[((period % 4) + 4) % 4];
  // The travel grows with the hidden share (1 - u), so a side shown in full does not pan. The
  // clamp needs u and v of at most 1, which holds as z is never below 1. With v = 1 its range is
  // just 0.5, and the vertical start of 0.45 becomes 0.5.
  const double cx = std::clamp(0.5 + dir[0] * (progress - 0.5) * (1 - u) * 0.35, u / 2, 1 - u / 2);
  const double cy = std::clamp(0.45 + dir[1] * (progress - 0.5) * (1 - v) * 0.35, v / 2, 1 - v / 2);
  return ZDRect(Single(cx - u / 2), Single(cy - v / 2), Single(cx + u / 2), Single(cy + v / 2));
}

// ---- the control ---------------------------------------------------------------------------------

void TWelcomeArt::Init() {
  inherited::Init();
  HitTestVisible = false;
  FSparks.resize(kSparks);
  // Positions are fractions of the control, so sparks survive a resize. Speed is in heights per
  // second: 0.012 to 0.042, or roughly 25 to 88 seconds from bottom to top.
  for (TSpark& s : FSparks) {
    s.X = NextRandom();
    s.Y = NextRandom();
    s.Speed = 0.012 + 0.03 * NextRandom();
    s.Size = 1.2 + 2.8 * NextRandom();
    s.Phase = 2 * M_PI * NextRandom();
  }
}

void TWelcomeArt::BeginDetach() {
  // The decoder thread and the textures go before the inherited detach.
  DropTextures();
  inherited::BeginDetach();
}

double TWelcomeArt::NextRandom() {
  if (Random) return Random();
  return std::uniform_real_distribution<double>(0.0, 1.0)(ProcessRandom());
}

void TWelcomeArt::DropTextures() {
  FSweep.DropTexture();
  // Destroying the decoder waits for its thread. Without it Animate uploads nothing, and with the
  // lists empty Paint falls back to the gradient.
  FDecoder.reset();
  for (TZDTexture* t : FTextures)
    if (t) t->Free();
  FTextures.clear();
  FOpaque.clear();
  FNextUpload = 0;
}

void TWelcomeArt::LoadSlides(TZDHostControl* host) {
  FSlideHost = host;
  DropTextures();
  FPaths.clear();
  UnicodeString base = BaseFolder.empty() ? ExtractFilePath(DLLName()) : BaseFolder;
  if (!base.empty() && base.back() != u'/') base += u'/';
  FPaths = FindWelcomePictures(base, gZeltoPalette.Key);
  // Paths, textures and opacity flags share one index. A null texture means not uploaded yet, or
  // failed, and is skipped when painting.
  FTextures.assign(FPaths.size(), nullptr);
  FOpaque.assign(FPaths.size(), false);
  if (!FPaths.empty()) FDecoder = std::make_unique<TSlideDecoder>(FPaths);
  Log(u"Startup art: " + IntToStr(Int64(FPaths.size())) + u" pictures, renderer " +
      (host ? host->GetRendererName() : UnicodeString(u"(none)")));
  StartAnimation();
}

std::vector<TZDTexture*> TWelcomeArt::Uploaded() const {
  std::vector<TZDTexture*> list;
  for (TZDTexture* t : FTextures)
    if (t) list.push_back(t);
  return list;
}

void TWelcomeArt::Animate(Double elapsed) {
  FTime += elapsed;
  TZDRenderer* renderer = Surface ? Surface->Renderer : nullptr;
  // One slide per frame spreads the upload cost. Slides go up in path order, so a ready one waits
  // for those before it, and without a renderer they all wait.
  if (FDecoder && size_t(FNextUpload) < FPaths.size() && FDecoder->Ready(size_t(FNextUpload)) && renderer) {
    const size_t i = size_t(FNextUpload);
    TSlidePixels& slide = FDecoder->Slide(i);
    if (slide.Width > 0 && slide.Height > 0) {
      TZDTexture* t = nullptr;
      try {
        t = renderer->CreateTexture(slide.Width, slide.Height);
        t->Upload(slide.Pixels.data(), slide.Width * 4);
        // Stored only once the upload has succeeded. Until then t belongs to this block, and the
        // handler frees it.
        FTextures[i] = t;
        FOpaque[i] = slide.Opaque;
      } catch (const std::exception& e) {
        if (t) t->Free();
        Log(u"Startup art: upload " + FPaths[i] + u": " + AnonExceptionMessage(e));
      }
    }
    // Gives the pixels back at once (1600 x 1200 takes about 7.7 MB), after a failure as well,
    // since the index moves on and the slide is not tried again.
    slide = {};
    ++FNextUpload;
    if (size_t(FNextUpload) == FPaths.size())
      Log(u"Startup art: " + IntToStr(Int64(FPaths.size())) + u" pictures on the GPU");
  }
  for (TSpark& s : FSparks) {
    s.Y -= s.Speed * elapsed / 1000;
    // A sideways sway of at most 0.12 widths per second, shifted by each spark's phase so that
    // they do not move in step.
    s.X += std::sin(FTime / 1900 + s.Phase) * 0.00012 * elapsed;
    // The 3% margins let a spark leave at the top and come back from below without popping in or
    // out of view.
    if (s.Y < -0.03) {
      s.Y = 1.03;
      s.X = NextRandom();
    }
  }
  Invalidate();
}

void TWelcomeArt::DrawSlide(TZDCanvas* canvas, TZDTexture* texture, Int64 period, double progress,
                            double opacity) {
  // An opacity this low would round to alpha 0 or 1 of 255. The height tests also protect the
  // divisions in SlideSourceRect.
  if (!texture || opacity <= 0.002 || texture->Height <= 0 || Width <= 0 || Height <= 0) return;
  const TZDRect src = SlideSourceRect(Width, Height, texture->Width, texture->Height, period, progress);
  const auto alpha = LongWord(std::lround(255 * std::clamp(opacity, 0.0, 1.0)));
  canvas->DrawTexture(texture, ZDRect(0, 0, Width, Height), src, alpha << 24 | 0x00FFFFFFu);
}

void TWelcomeArt::Paint(TZDCanvas* canvas) {
  const Single w = Width, h = Height;
  std::vector<TZDTexture*> slides;
  std::vector<bool> opaque;
  // Only uploaded textures take part, and the layers index these shortened lists, so the show runs
  // while later pictures are still being decoded.
  for (size_t i = 0; i < FTextures.size(); ++i)
    if (FTextures[i]) {
      slides.push_back(FTextures[i]);
      opaque.push_back(FOpaque[i]);
    }
  const auto n = LongInt(slides.size());
  const std::vector<TSlideLayer> layers = SlideLayersAt(FTime, n);
  // The gradient only shows where no opaque slide of this renderer covers the control at full opacity.
  const bool covered = !layers.empty() && opaque[size_t(layers[0].Slide)] && canvas->Renderer &&
                       slides[size_t(layers[0].Slide)]->RendererSerial == canvas->Renderer->Serial;
  if (!covered)
    canvas->FillRectVGradient(ZDRect(0, 0, w, h), ZDColorLerp(C_BG_TOP(), C_CARD(), 0.6f), C_BG_BOTTOM());
  for (const TSlideLayer& l : layers)
    DrawSlide(canvas, slides[size_t(l.Slide)], l.Period, l.Progress, l.Opacity);
  // Masking with 0x00FFFFFF gives the same colour at alpha 0, so the shading changes only in
  // strength and not in hue.
  canvas->FillRectVGradient(ZDRect(0, 0, w, 0.25f * h), AtPercent(C_BG_TOP(), 55), C_BG_TOP() & 0x00FFFFFFu);
  canvas->FillRectVGradient(ZDRect(0, 0.52f * h, w, h), C_BG_BOTTOM() & 0x00FFFFFFu,
                            AtPercent(C_BG_BOTTOM(), 92));
  canvas->FillRectGradient(ZDRect(w - 110, 0, w, h), C_BG_TOP() & 0x00FFFFFFu, C_BG_TOP(),
                           C_BG_BOTTOM() & 0x00FFFFFFu, C_BG_BOTTOM());
  {
    // Additive blending ends with this block; the texts and dots after it must be drawn normally.
    TZDBlendScope additive(canvas, zbAdditive);
    // Runs from 0 to 1 every 13 seconds and carries the sweep from -0.4 to 1.4 widths.
    const double p = FTime / 13000 - std::floor(FTime / 13000);
    FSweep.Draw(canvas, Single(-0.4 * w + 1.8 * p * w), 0.28f * h, 0.55f * w, 0.42f * h,
                AtPercent(C_AMBER(), 10));
    canvas->FillGlow(0.5f * w, 0.92f * h, 0.9f * w, 0.3f * h,
                     AlphaTimes(C_AMBER(), 0.16 + 0.05 * std::sin(FTime / 1700)));
    for (const TSpark& s : FSparks) {
      // Between 0.1 and 1, so a spark dims but never goes out.
      const double pulse = 0.55 + 0.45 * std::sin(FTime / 520 + 3 * s.Phase);
      const auto x = Single(s.X * w), y = Single(s.Y * h);
      canvas->FillGlow(x, y, Single(4 * s.Size), Single(4 * s.Size), AlphaTimes(C_GOLD(), 0.2 * pulse));
      canvas->FillCircle(x, y, Single(0.55 * s.Size), AlphaTimes(C_GOLD_HI(), 0.75 * pulse));
    }
  }
  if (TZDFont* title = ThemeFont(40, TZDFontStyles{zfsBold}))
    canvas->DrawText(title, u"ZeltoPlayer", ZDRect(34, h - 132, w - 20, h - 82), AtPercent(C_GOLD(), 98),
                     zhaLeft, zvaCenter, TZDTextFlags{ztfSingleLine});
  if (TZDFont* tag = ThemeFont(15, {}))
    canvas->DrawText(tag, u"Karaoke  \u00B7  music videos  \u00B7  lights  \u00B7  your crowd",
                     ZDRect(36, h - 82, w - 20, h - 56), AtPercent(C_CREAM(), 80), zhaLeft, zvaCenter,
                     TZDTextFlags{ztfSingleLine});
  if (n >= 2) {
    // The first layer is the lower one, so the dot moves on only when the fade is complete. With n
    // >= 2 there is always a first layer.
    const LongInt showing = SlideLayersAt(FTime, n).front().Slide;
    for (LongInt i = 0; i < n; ++i)
      canvas->FillCircle(Single(40 + 14 * i), h - 36, 3.2f,
                         i == showing ? C_GOLD() : AtPercent(C_CREAM(), 35));
  }
}

}  // namespace zp
