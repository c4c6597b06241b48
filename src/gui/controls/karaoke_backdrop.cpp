/*
 * Paints a picture behind the karaoke view through one of five filters and then veils it with the
 * palette's background colour. Reload picks the filter and the file, and Load starts a
 * TBackdropDecoder that reads and shrinks the picture on its own thread. Animate polls that
 * thread; once it is done, the next Paint hands the pixels to textures in TakeOver and deletes the
 * decoder. After that Animate advances FClock, from which the moving filters compute their whole
 * state, and Paint and Animate keep each other going while the backdrop is visible. Loading
 * another picture or detaching goes through DropTexture, which ends the thread first.
 */
#include "gui/controls/karaoke_backdrop.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "graphics/picture_sampler.h"
#include "gui/controls/surface.h"
#include "gui/controls/zelto_brand.h"
#include "gui/render/canvas.h"

namespace zp {

// 67,108,864 pixels, for instance 8192 x 8192; the decoder thread passes it to ReadPictureSampled.
Int64 ZDBackdropMaxSourcePixels = Int64(1) << 26;

namespace {

// Colours are 0xAARRGGBB; the cast to Byte cuts off the channels above the wanted one.
Byte ChanR(TZDColor c) {
  return Byte(c >> 16);
}
Byte ChanG(TZDColor c) {
  return Byte(c >> 8);
}
Byte ChanB(TZDColor c) {
  return Byte(c);
}

// Brightness from 0 for black to 1 for white, as the weights add up to 1; alpha is ignored.
Double Luma(TZDColor c) {
  return (0.299 * ChanR(c) + 0.587 * ChanG(c) + 0.114 * ChanB(c)) / 255.0;
}

// Factors above 1 brighten, so each channel is clamped: 200 at 1.5 would be 300 and becomes 255.
// The result is opaque whatever the alpha of c.
TZDColor Shade(TZDColor c, Double f) {
  auto ch = [f](Byte v) { return TZDColor(std::clamp<Int64>(Round(v * f), 0, 255)); };
  return 0xFF000000u | ch(ChanR(c)) << 16 | ch(ChanG(c)) << 8 | ch(ChanB(c));
}

// Maps -1..1 onto itself with 0 and both ends fixed. Near 0 it climbs at only 0.22 of the normal
// rate, so the middle of a cell looks magnified and its rim squeezed: 0.5 maps to 0.5 * (0.22 +
// 0.39) = 0.305.
Single Lens(Single s) {
  return s * (0.22f + 0.78f * std::fabs(s));
}

// A new filter needs its name here and a branch in Paint; ReloadFilter replaces names refused here
// with "lens".
bool IsFilterName(const UnicodeString& f) {
  return f == u"plain" || f == u"lens" || f == u"mosaic" || f == u"led" || f == u"frost";
}

// Lists the pictures directly in the folder, without subfolders; a missing folder gives an empty
// list. Directory order is unspecified, so the names are sorted to give NextThemePicture a steady
// sequence.
std::vector<UnicodeString> InDir(const UnicodeString& folder) {
  namespace fs = std::filesystem;
  std::vector<UnicodeString> list;
  std::error_code ec;
  const fs::path dir(U8(folder));
  if (!fs::is_directory(dir, ec)) return list;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (e.is_directory(ec)) continue;
    const UnicodeString ext = LowerCase(UTF8ToString(e.path().extension().string()));
    if (ext == u".png" || ext == u".jpg" || ext == u".jpeg")
      list.push_back(folder + u"/" + UTF8ToString(e.path().filename().string()));
  }
  std::sort(list.begin(), list.end(),
            [](const UnicodeString& a, const UnicodeString& b) { return LowerCase(a) < LowerCase(b); });
  return list;
}

// count must be at least 1, as the distribution needs a non-empty range; Reload deals with an
// empty list beforehand. The generator is seeded once, on the first call.
LongInt DefaultRandomIndex(LongInt count) {
  static std::mt19937 rng{std::random_device{}()};
  return std::uniform_int_distribution<LongInt>(0, count - 1)(rng);
}

}  // namespace

// Shrinks src so that its longer side is at most m, averaging blocks of pixels; a smaller picture
// keeps its size. 2048 x 1024 with m = 160 has scale 12.8 and becomes 160 x 80. Alpha is dropped
// and the result is opaque. Bad sizes or too few pixels leave dst empty with tw and th at 0. dst
// is cleared first, so it must not be the same vector as src.
void BoxDown(const std::vector<TZDColor>& src, LongInt sw, LongInt sh, LongInt m, std::vector<TZDColor>& dst,
             LongInt& tw, LongInt& th) {
  dst.clear();
  tw = th = 0;
  if (sw <= 0 || sh <= 0 || m <= 0 || src.size() < size_t(sw) * size_t(sh)) return;
  const Double scale = std::max(1.0, Double(std::max(sw, sh)) / Double(m));
  tw = std::max<LongInt>(1, LongInt(Round(sw / scale)));
  th = std::max<LongInt>(1, LongInt(Round(sh / scale)));
  dst.resize(size_t(tw) * size_t(th));
  for (LongInt y = 0; y < th; ++y) {
    const LongInt y0 = LongInt(Int64(y) * sh / th);
    // Keeps each block at least one row high, so n below is never 0.
    const LongInt y1 = std::max(LongInt(Int64(y + 1) * sh / th), y0 + 1);
    for (LongInt x = 0; x < tw; ++x) {
      const LongInt x0 = LongInt(Int64(x) * sw / tw);
      const LongInt x1 = std::max(LongInt(Int64(x + 1) * sw / tw), x0 + 1);
      UInt64 r = 0, g = 0, b = 0, n = 0;
      for (LongInt yy = y0; yy < y1; ++yy)
        for (LongInt xx = x0; xx < x1; ++xx) {
          const TZDColor c = src[size_t(yy) * size_t(sw) + size_t(xx)];
          r += ChanR(c);
          g += ChanG(c);
          b += ChanB(c);
          ++n;
        }
      dst[size_t(y) * size_t(tw) + size_t(x)] =
          0xFF000000u | TZDColor(r / n) << 16 | TZDColor(g / n) << 8 | TZDColor(b / n);
    }
  }
}

// ---- decoder ----

TBackdropDecoder::TBackdropDecoder(UnicodeString fileName) : TThread(), FileName(std::move(fileName)) {
  // Started in the body, once FileName and the other members are set up, because Execute uses them
  // from the new thread.
  Start();
}

// Waits for Execute before the members go away, since it writes to them until it returns.
TBackdropDecoder::~TBackdropDecoder() {
  Terminate();
  WaitFor();
}

void TBackdropDecoder::Execute() {
  try {
    TSampledPicture pic;
    if (!ReadPictureSampled(
            FileName, 2048, ZDBackdropMaxSourcePixels, [this] { return Terminated(); }, pic))
      return;  // asked to stop: Done stays unset
    FullPixels = std::move(pic.Pixels);
    BoxDown(FullPixels, pic.Width, pic.Height, 160, SmallPixels, SmallWidth, SmallHeight);
    // Made from the small copy rather than the full picture, which leaves far fewer pixels to
    // average.
    BoxDown(SmallPixels, SmallWidth, SmallHeight, 24, TinyPixels, TinyWidth, TinyHeight);
    FullWidth = pic.Width;
    FullHeight = pic.Height;
  } catch (const std::exception& e) {
    // A failure may come between the steps, so all partial results go. Zero sizes make TakeOver
    // create no texture.
    FullPixels.clear();
    SmallPixels.clear();
    TinyPixels.clear();
    FullWidth = FullHeight = SmallWidth = SmallHeight = TinyWidth = TinyHeight = 0;
    Log(u"Karaoke backdrop: " + FileName + u": " + ExceptionMessage(e));
  }
  // Stored last and with release order, so that a thread which sees the flag through an acquiring
  // load also sees the finished pixels and sizes. It is set after a failure too, or the control
  // would go on polling.
  FDone.store(true, std::memory_order_release);
}

// ---- control ----

void TKaraokeBackdrop::Init() {
  inherited::Init();
  HitTestVisible = false;
}

void TKaraokeBackdrop::BeginDetach() {
  DropTexture();
  inherited::BeginDetach();
}

// CoverControl is not owned and may be gone already, so it is checked for life before Visible is
// read.
bool TKaraokeBackdrop::Covered() const {
  return CoverControl && IsLiveObject(CoverControl) && CoverControl->Visible;
}

void TKaraokeBackdrop::ReloadFilter() {
  UnicodeString f = APGet(u"karaoke_backdrop_filter", u"lens");
  if (!IsFilterName(f)) f = u"lens";
  FFilter = f;
  FAnimate = APGet(u"karaoke_backdrop_animate", true);
  FClock = 0;
  // Started without conditions; Animate stops itself when there is nothing to move or wait for.
  StartAnimation();
  Invalidate();
}

void TKaraokeBackdrop::Reload() {
  // Comes before Load, which writes FFilter to the log.
  ReloadFilter();
  const UnicodeString mode = APGet(u"karaoke_backdrop", u"theme");
  if (mode == u"none") {
    Load(u"");
  } else if (mode == u"custom") {
    Load(APGet(u"karaoke_backdrop_file", u""));
  } else {
    const std::vector<UnicodeString> list = ThemePictures();
    if (list.empty()) {
      Load(u"");
      return;
    }
    const LongInt n = LongInt(list.size());
    // RandomIndex, when set, replaces the built-in choice; its answer is clamped, so a 7 for three
    // pictures gives the last one, index 2.
    FThemeIndex = std::clamp<LongInt>(RandomIndex ? RandomIndex(n) : DefaultRandomIndex(n), 0, n - 1);
    Load(list[size_t(FThemeIndex)]);
  }
}

void TKaraokeBackdrop::NextThemePicture() {
  // The folder is read again on each call, and the remainder keeps the index in range even if the
  // list has become shorter.
  const std::vector<UnicodeString> list = ThemePictures();
  if (list.empty()) return;
  FThemeIndex = (FThemeIndex + 1) % LongInt(list.size());
  if (FThemeIndex < 0) FThemeIndex = 0;
  Load(list[size_t(FThemeIndex)]);
}

// The old picture goes at once, before the new file is looked at, so an empty name or a missing
// file leaves the plain state without a picture. StartAnimation has to follow DropTexture, which
// stops the animation, because Animate is what notices the finished decoder.
void TKaraokeBackdrop::Load(const UnicodeString& fileName) {
  DropTexture();
  FFileName = fileName;
  Invalidate();
  if (fileName.empty()) return;
  if (FileExistsEx(fileName)) {
    Log(u"Karaoke backdrop: " + fileName + u" (" + FFilter + u")");
    FDecoder = new TBackdropDecoder(fileName);
    StartAnimation();
  } else {
    Log(u"Karaoke backdrop: no such picture " + fileName);
  }
}

// Also used while a decoder is still running: the call blocks until the thread has seen the
// request to stop and returned. Only then may the decoder, whose buffers the thread fills, be
// deleted.
void TKaraokeBackdrop::DropTexture() {
  if (FDecoder) {
    FDecoder->Terminate();
    FDecoder->WaitFor();
    delete FDecoder;
    FDecoder = nullptr;
  }
  FreeAndNil(FTexture);
  FreeAndNil(FTiny);
  FLensGlow.DropTexture();
  FSample.clear();
  FSampleW = FSampleH = 0;
  StopAnimation();
}

// The first root with any picture wins. Under each root the folder named after the palette's key
// is tried first and, if it holds pictures, used alone; otherwise the shared "welcome" folder is
// taken with splash.png at its head. The key "zelto" has no folder of its own and uses the shared
// one directly.
std::vector<UnicodeString> TKaraokeBackdrop::ThemePictures() const {
  UnicodeString base = BaseFolder.empty() ? DLLPath() : BaseFolder;
  if (!base.empty() && base.back() != u'/') base += u'/';
  const UnicodeString key = gZeltoPalette.Key;
  for (const UnicodeString& root : {base, base + u"../Resources/", base + u"../../../"}) {
    if (key != u"zelto") {
      std::vector<UnicodeString> own = InDir(root + u"welcome/" + key);
      if (!own.empty()) return own;
    }
    std::vector<UnicodeString> list = InDir(root + u"welcome");
    if (FileExistsEx(root + u"splash.png")) list.insert(list.begin(), root + u"splash.png");
    if (!list.empty()) return list;
  }
  return {};
}

// Picks the part of a w x h picture that fills the control without distortion. A 2000 x 1000
// picture in a square control gives d = 0.5 and shows x from 0.25 to 0.75. A 1000 x 2000 one shows
// y from 0.175 to 0.675, so less is cut off at the top than at the bottom.
TZDRect TKaraokeBackdrop::CoverUV(Single w, Single h) const {
  if (!(w > 0) || !(h > 0) || !(Width > 0) || !(Height > 0)) return ZDRect(0, 0, 1, 1);
  const Double a = Double(w) / h, c = Double(Width) / Height;
  if (a > c) {
    const Double d = c / a;
    const Double u = (1 - d) * 0.5;
    return ZDRect(Single(u), 0, Single(u + d), 1);
  }
  const Double d = a / c;
  const Double v = (1 - d) * 0.35;
  return ZDRect(0, Single(v), 1, Single(v + d));
}

// Looks up a control position in the small copy kept in main memory, so no texture has to be read
// back. At the right or bottom edge the product can equal the sample size, hence the clamp to the
// last column and row.
TZDColor TKaraokeBackdrop::ColorAt(Single x, Single y, const TZDRect& uv) const {
  if (FSample.empty() || !(Width > 0) || !(Height > 0)) return 0xFF000000u;
  const Double gx = std::clamp<Double>(x / Width, 0, 1), gy = std::clamp<Double>(y / Height, 0, 1);
  const LongInt col = std::clamp<LongInt>(
      LongInt(std::trunc((uv.Left + (uv.Right - uv.Left) * gx) * FSampleW)), 0, FSampleW - 1);
  const LongInt row = std::clamp<LongInt>(
      LongInt(std::trunc((uv.Top + (uv.Bottom - uv.Top) * gy) * FSampleH)), 0, FSampleH - 1);
  return FSample[size_t(row) * size_t(FSampleW) + size_t(col)];
}

// Runs inside Paint, where the canvas supplies the renderer, and only after Done, when the thread
// no longer writes the buffers. The decoder is used up whatever the outcome, so a failed upload is
// not tried again on every frame.
void TKaraokeBackdrop::TakeOver(TZDCanvas* canvas) {
  TBackdropDecoder* d = FDecoder;
  if (d->FullWidth > 0 && d->FullHeight > 0 && canvas && canvas->Renderer) {
    try {
      FTexture = canvas->Renderer->CreateTexture(d->FullWidth, d->FullHeight);
      if (FTexture) FTexture->Upload(d->FullPixels.data(), d->FullWidth * 4);
      if (d->TinyWidth > 0) {
        FTiny = canvas->Renderer->CreateTexture(d->TinyWidth, d->TinyHeight);
        if (FTiny) FTiny->Upload(d->TinyPixels.data(), d->TinyWidth * 4);
      }
      FSample = std::move(d->SmallPixels);
      FSampleW = d->SmallWidth;
      FSampleH = d->SmallHeight;
    } catch (const std::exception& e) {
      Log(u"Karaoke backdrop: upload " + FFileName + u": " + ExceptionMessage(e));
      // Both textures go together, so that Paint finds no picture instead of half of one.
      FreeAndNil(FTexture);
      FreeAndNil(FTiny);
    }
  }
  FDecoder = nullptr;
  delete d;
}

void TKaraokeBackdrop::Paint(TZDCanvas* canvas) {
  inherited::Paint(canvas);
  if (FDecoder) {
    if (!FDecoder->Done()) {
      // Keeps Animate polling; nothing is drawn until the pixels have arrived.
      StartAnimation();
      return;
    }
    TakeOver(canvas);
  }
  if (!FTexture || !(Width > 0) || !(Height > 0)) return;
  // Animate compares this with the current tick and stops about a second after the last paint, for
  // example when the backdrop is no longer shown; the next Paint starts it again.
  FLastPaint = GetTicker();
  if (FAnimate && FFilter != u"plain" && !Covered()) StartAnimation();
  const Double t = FClock / 1000.0;
  const TZDRect uv = CoverUV(Single(FTexture->Width), Single(FTexture->Height));
  if (FFilter == u"plain")
    PaintPlain(canvas, uv);
  else if (FFilter == u"mosaic")
    PaintMosaic(canvas, uv, t);
  else if (FFilter == u"led")
    PaintLED(canvas, uv, t);
  else if (FFilter == u"frost")
    PaintFrost(canvas, t);
  else
    PaintLens(canvas, uv, t);
  // The veils lie over every filter so that what is drawn on top stays readable. The top fade is
  // 35 % of the height but at most 220: 140 at a height of 400, 220 at 1000. Masking out the alpha
  // keeps the same colour at the transparent end, so the fade does not drift towards black.
  const TZDColor p = gZeltoPalette.Background;
  const TZDRect all = ZDRect(0, 0, Width, Height);
  canvas->FillRect(all, ZDColorAlpha(p, 0.4f));
  const Single g = std::min(0.35f * Height, 220.0f);
  canvas->FillRectVGradient(ZDRect(0, 0, Width, g), p, p & 0x00FFFFFFu);
  canvas->FillRectVGradient(ZDRect(0, Height - 0.6f * g, Width, Height), p & 0x00FFFFFFu,
                            ZDColorAlpha(p, 0.85f));
  if (Covered()) canvas->FillRect(all, ZDColorAlpha(p, 0.97f));
}

void TKaraokeBackdrop::PaintPlain(TZDCanvas* c, const TZDRect& uv) {
  c->DrawTexture(FTexture, ZDRect(0, 0, Width, Height), uv, 0xFFFFFFFFu);
}

void TKaraokeBackdrop::PaintLens(TZDCanvas* c, const TZDRect& uv, Double t) {
  c->FillRect(ZDRect(0, 0, Width, Height), gZeltoPalette.Background);
  // Rounded up, so cells are at most 96 units a side and fill the area exactly: 1920 x 1080 gives
  // 20 x 12 cells of 96 x 90.
  const LongInt cols = std::max<LongInt>(1, LongInt(std::ceil(Width / 96.0))),
                rows = std::max<LongInt>(1, LongInt(std::ceil(Height / 96.0)));
  const Single cw = Width / Single(cols), ch = Height / Single(rows);
  // Half the width of the picture window seen in a cell. The window spans 3.2 cells' worth of the
  // picture, so neighbouring cells show overlapping parts.
  const Single su = (uv.Right - uv.Left) / Single(cols) * 3.2f * 0.5f;
  const Single sv = (uv.Bottom - uv.Top) / Single(rows) * 3.2f * 0.5f;
  for (LongInt l = 0; l < rows; ++l)
    for (LongInt k = 0; k < cols; ++k) {
      const Single x = Single(k) * cw, y = Single(l) * ch;
      // The window's centre sways around the cell's own place in the picture, with a phase that
      // depends on column and row so that the cells do not move in step.
      const Single cu = uv.Left + (uv.Right - uv.Left) * (Single(k) + 0.5f) / Single(cols) +
                        Single(std::sin(0.45 * t + 0.9 * k + 1.7 * l)) * su * 0.9f;
      const Single cv = uv.Top + (uv.Bottom - uv.Top) * (Single(l) + 0.5f) / Single(rows) +
                        Single(std::cos(0.38 * t + 1.3 * k + 0.6 * l)) * sv * 0.9f;
      const Single ix = x + 1, iy = y + 1, iw = cw - 2, ih = ch - 2;
      // The curve of Lens is approximated by 36 flat pieces; adjoining pieces compute the same
      // edge coordinates, so no seams appear.
      for (LongInt j = 0; j < 6; ++j)
        for (LongInt i = 0; i < 6; ++i) {
          const TZDRect dest = ZDRect(ix + iw * Single(i) / 6, iy + ih * Single(j) / 6,
                                      ix + iw * Single(i + 1) / 6, iy + ih * Single(j + 1) / 6);
          const TZDRect src = ZDRect(
              cu + Lens(2.0f * Single(i) / 6 - 1) * su, cv + Lens(2.0f * Single(j) / 6 - 1) * sv,
              cu + Lens((2.0f * Single(i) + 2) / 6 - 1) * su, cv + Lens((2.0f * Single(j) + 2) / 6 - 1) * sv);
          c->DrawTexture(FTexture, dest, src, 0xFFFFFFFFu);
        }
      c->FillRectVGradient(ZDRect(ix, iy, ix + iw, iy + ih * 0.45f), 0x26FFFFFFu, 0x00FFFFFFu);
      c->FillRectVGradient(ZDRect(ix, iy + ih * 0.6f, ix + iw, iy + ih), 0x00000000u, 0x59000000u);
      c->FillRect(ZDRect(ix, iy, ix + iw, iy + 1), 0x33FFFFFFu);
    }
  c->Blend = zbAdditive;
  for (LongInt l = 0; l < rows; ++l)
    for (LongInt k = 0; k < cols; ++k)
      FLensGlow.Draw(c, Single(k) * cw + 0.3f * cw, Single(l) * ch + 0.28f * ch, 0.22f * cw, 0.14f * ch,
                     0x1CFFFFFFu);
  // Must be reset, because the veils that Paint draws next rely on alpha blending.
  c->Blend = zbAlpha;
}

void TKaraokeBackdrop::PaintMosaic(TZDCanvas* c, const TZDRect& uv, Double t) {
  c->FillRect(ZDRect(0, 0, Width, Height), gZeltoPalette.Background);
  const LongInt cols = std::max<LongInt>(1, LongInt(std::ceil(Width / 30.0))),
                rows = std::max<LongInt>(1, LongInt(std::ceil(Height / 30.0)));
  const Single cw = Width / Single(cols), ch = Height / Single(rows);
  for (LongInt j = 0; j < rows; ++j)
    for (LongInt i = 0; i < cols; ++i) {
      const Single x = Single(i) * cw, y = Single(j) * ch;
      const TZDColor col = ColorAt(x + cw / 2, y + ch / 2, uv);
      // Swings between 0.66 and 1.10; the phase grows with column and row, so the bright band
      // travels towards the lower right.
      const Double brightness = 0.88 + 0.22 * std::sin(1.1 * t - (i + 0.6 * j) * 0.32);
      c->FillRect(ZDRect(x + 1.5f, y + 1.5f, x + cw - 1.5f, y + ch - 1.5f), Shade(col, brightness));
    }
}

void TKaraokeBackdrop::PaintLED(TZDCanvas* c, const TZDRect& uv, Double t) {
  c->FillRect(ZDRect(0, 0, Width, Height), Shade(gZeltoPalette.Background, 0.6));
  const LongInt cols = std::max<LongInt>(1, LongInt(std::ceil(Width * 0.0625))),
                rows = std::max<LongInt>(1, LongInt(std::ceil(Height * 0.0625)));
  for (LongInt j = 0; j < rows; ++j)
    for (LongInt i = 0; i < cols; ++i) {
      const Single x = (Single(i) + 0.5f) * 16, y = (Single(j) + 0.5f) * 16;
      const TZDColor col = ColorAt(x, y, uv);
      const Double d = std::hypot(x - 0.5 * Width, y - 0.4 * Height);
      // Rings run outwards from a point above the middle, with a factor between 0.55 and 1.05.
      const Double wave = 0.8 + 0.25 * std::sin(0.03 * d - 2.2 * t);
      const Double lum = Luma(col);
      const Double r = 8 * (0.35 + 0.6 * lum) * wave;
      if (r < 1) continue;
      // The cap of 7.68 stays below half the spacing of 16, so even the brightest dots do not
      // touch. White at the crest would reach 8 * 0.95 * 1.05 = 7.98.
      c->FillCircle(x, y, Single(std::min(r, 7.68)), Shade(col, 0.75 + 0.6 * wave * lum));
    }
}

void TKaraokeBackdrop::PaintFrost(TZDCanvas* c, Double t) {
  TZDTexture* tex = FTiny ? FTiny : FTexture;
  // Computed anew from the texture in use, as rounding to so few pixels can give the tiny copy a
  // slightly different aspect ratio.
  const TZDRect uv = CoverUV(Single(tex->Width), Single(tex->Height));
  const Double zoom = 1.18 + 0.08 * std::sin(0.07 * t);
  const Double cu = (uv.Left + uv.Right) / 2 + std::sin(0.05 * t) * (uv.Right - uv.Left) * 0.06;
  const Double cv = (uv.Top + uv.Bottom) / 2 + std::cos(0.04 * t) * (uv.Bottom - uv.Top) * 0.06;
  const Double hu = (uv.Right - uv.Left) * 0.5 / zoom, hv = (uv.Bottom - uv.Top) * 0.5 / zoom;
  c->DrawTexture(tex, ZDRect(0, 0, Width, Height),
                 ZDRect(Single(cu - hu), Single(cv - hv), Single(cu + hu), Single(cv + hv)), 0xFFFFFFFFu);
  c->FillRectGradient(ZDRect(0, 0, Width, Height), 0x14FFFFFFu, 0x00FFFFFFu, 0x00000000u, 0x1E000000u);
}

// elapsed is in milliseconds. While a decoder exists the clock stands still, and the repaint asked
// for once it is done lets Paint take the picture over.
void TKaraokeBackdrop::Animate(Double elapsed) {
  if (FDecoder) {
    if (FDecoder->Done()) Invalidate();
    return;
  }
  if (FAnimate && FFilter != u"plain" && FTexture && !Covered() && GetTicker() - FLastPaint <= 1000) {
    FClock += elapsed;
    FAccumulator += elapsed;
    // The clock moves on every call but the picture is redrawn at most about 30 times a second.
    // With frames of 16 ms the sum goes 16, 32, 48, so every third frame redraws, and the speed of
    // the motion does not depend on the frame rate.
    if (FAccumulator >= 33) {
      FAccumulator = 0;
      // Only the picture moved: the frame redraws the backdrop's rectangle alone.
      InvalidatePaint();
    }
    return;
  }
  StopAnimation();
}

}  // namespace zp
