/*
 * Keeps equally sized images back to back in FPixels and draws them from a texture atlas built
 * from that array. The editing methods change the pixels and then call Changed, which drops the
 * atlas, repaints the registered clients and fires OnChange; between BeginUpdate and EndUpdate
 * these calls collapse into one. Drawing goes through Texture, which rebuilds a missing or
 * outdated atlas. In stored form the images travel as one PNG strip, cut up again by the list's
 * width, so the width has to be known before the strip is read.
 */
#include "gui/controls/image_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/base/log.h"
#include "foundation/platform/stream.h"
#include "graphics/png_object.h"
#include "gui/controls/form_stream.h"

namespace zp {

TZDImageList::~TZDImageList() {
  FreeAtlas();
}

void TZDImageList::FreeAtlas() {
  FreeAndNil(FAtlas);
  FAtlasSerial = 0;
}

// Every change of the pixels, the count or the image size has to end here, as the atlas is
// otherwise drawn with the old content. Inside an update only FPending is set, and the outermost
// EndUpdate calls this again.
void TZDImageList::Changed() {
  if (FUpdateDepth > 0) {
    FPending = true;
    return;
  }
  FPending = false;
  FreeAtlas();
  for (TZDControl* c : FClients) c->Invalidate();
  if (OnChange) OnChange(this);
}

bool TZDImageList::EventSlot(UnicodeStringView name, TZDEventSlot& slot) {
  if (name != u"OnChange") return false;
  slot = ZDEventSlot(OnChange);
  return true;
}

// A surplus call does not take the depth below zero, and without a pending change nobody is
// notified.
void TZDImageList::EndUpdate() {
  if (FUpdateDepth > 0) --FUpdateDepth;
  if (FUpdateDepth == 0 && FPending) Changed();
}

// Each target pixel averages the block of source pixels that it covers. dst must hold FWidth x
// FHeight pixels, and stride counts bytes, not pixels.
void TZDImageList::ScaleInto(TZDColor* dst, const TZDColor* src, LongInt sw, LongInt sh,
                             LongInt stride) const {
  const LongInt W = FWidth, H = FHeight;
  if (stride < 1) stride = sw * 4;
  const auto* base = reinterpret_cast<const Byte*>(src);
  if (sw == W && sh == H) {
    for (LongInt y = 0; y < H; ++y)
      std::memcpy(dst + size_t(y) * size_t(W), base + size_t(y) * size_t(stride), size_t(W) * 4);
    return;
  }
  for (LongInt y = 0; y < H; ++y) {
    const LongInt y0 = LongInt(Int64(y) * sh / H);
    // At least one source row is taken, which matters when enlarging. From 32 rows to 16, target
    // row 3 covers rows 6 and 7; from 8 rows to 16, target row 2 would cover none (1 to 1) and
    // gets row 1.
    const LongInt y1 = std::max(LongInt(Int64(y + 1) * sh / H), y0 + 1);
    for (LongInt x = 0; x < W; ++x) {
      const LongInt x0 = LongInt(Int64(x) * sw / W);
      const LongInt x1 = std::max(LongInt(Int64(x + 1) * sw / W), x0 + 1);
      LongWord n = 0, sa = 0, sr = 0, sg = 0, sb = 0;
      for (LongInt yy = y0; yy < y1; ++yy) {
        const auto* row = reinterpret_cast<const TZDColor*>(base + size_t(yy) * size_t(stride));
        for (LongInt xx = x0; xx < x1; ++xx) {
          const LongWord c = row[xx];
          const LongWord a = c >> 24;
          ++n;
          // Colours are weighted by alpha so that the hidden colour of transparent pixels does not
          // bleed into edges. An opaque red and a transparent pixel give alpha (255 + 1) / 2 = 128
          // with red still at 255, not a darkened red.
          sa += a;
          sr += ((c >> 16) & 0xFF) * a;
          sg += ((c >> 8) & 0xFF) * a;
          sb += (c & 0xFF) * a;
        }
      }
      TZDColor out = 0;
      // A block that is wholly transparent has no weight to divide by and stays 0.
      if (sa != 0) {
        const LongWord a = (sa + n / 2) / n;
        out = (a << 24) | ((sr / sa) << 16) | ((sg / sa) << 8) | (sb / sa);
      }
      dst[size_t(y) * size_t(W) + size_t(x)] = out;
    }
  }
}

// src must not point into this list's own pixels, such as a result of ImagePixels, because the
// resize may move the array before src is read.
LongInt TZDImageList::AddPixels(const TZDColor* src, LongInt w, LongInt h, LongInt stride) {
  if (!src || w < 1 || h < 1) return -1;
  const LongInt index = FCount;
  FPixels.resize(size_t(FCount + 1) * ImageSize());
  ScaleInto(FPixels.data() + size_t(index) * ImageSize(), src, w, h, stride);
  ++FCount;
  Changed();
  return index;
}

LongInt TZDImageList::AddStrip(const TZDColor* src, LongInt w, LongInt h, LongInt stride) {
  if (!src || w < 1 || h < 1) return -1;
  // For a list of 16 x 16, a strip of 100 x 24 gives frames 24 wide and n = 4; the last 4 columns
  // are ignored.
  LongInt fw = h == FHeight ? FWidth : LongInt(std::lround(Double(FWidth) * h / FHeight));
  fw = std::max<LongInt>(fw, 1);
  LongInt n = std::max<LongInt>(w / fw, 1);
  // A picture with room for fewer than two frames is taken whole and scaled, instead of losing its
  // right part.
  if (n == 1) fw = w;
  if (stride < 1) stride = w * 4;
  LongInt first = -1;
  BeginUpdate();
  try {
    for (LongInt k = 0; k < n; ++k) {
      // Only the start moves by one frame; the stride remains that of the whole strip, so each row
      // step lands in the same frame.
      const LongInt i = AddPixels(src + size_t(k) * size_t(fw), fw, h, stride);
      if (k == 0) first = i;
    }
  } catch (...) {
    // The depth must be brought back on an exception as well, or the list would hold back its
    // notifications from then on.
    EndUpdate();
    throw;
  }
  EndUpdate();
  return first;
}

LongInt TZDImageList::AddPNGStream(TStream* stream, bool asStrip) {
  std::vector<TZDColor> px;
  LongInt w = 0, h = 0;
  if (!ZDDecodePNG(stream, px, w, h)) return -1;
  return asStrip ? AddStrip(px.data(), w, h, w * 4) : AddPixels(px.data(), w, h, w * 4);
}

LongInt TZDImageList::AddPNGFile(const UnicodeString& fileName, bool asStrip) {
  TFileStream fs(fileName, Word(fmOpenRead | fmShareDenyWrite));
  return AddPNGStream(&fs, asStrip);
}

// The picture's bytes are decoded as a PNG, so one whose bytes do not decode that way returns -1
// like an empty one.
LongInt TZDImageList::AddPicture(TZDPicture* picture) {
  if (!picture || picture->Empty()) return -1;
  TBytesStream s(picture->Bytes());
  return AddPNGStream(&s, false);
}

void TZDImageList::ReplacePixels(LongInt index, const TZDColor* src, LongInt w, LongInt h, LongInt stride) {
  if (!Valid(index) || !src || w < 1 || h < 1) return;
  ScaleInto(FPixels.data() + size_t(index) * ImageSize(), src, w, h, stride);
  Changed();
}

// The images behind the deleted one move down, so their indexes drop by one. An invalid index is
// ignored without a notification.
void TZDImageList::Delete(LongInt index) {
  if (!Valid(index)) return;
  const size_t n = ImageSize();
  FPixels.erase(FPixels.begin() + std::ptrdiff_t(size_t(index) * n),
                FPixels.begin() + std::ptrdiff_t(size_t(index + 1) * n));
  --FCount;
  Changed();
}

// toIndex is the position the image has afterwards; those in between shift by one. With A B C D,
// Move(1, 3) gives A C D B and Move(3, 1) gives A D B C.
void TZDImageList::Move(LongInt fromIndex, LongInt toIndex) {
  if (!Valid(fromIndex) || !Valid(toIndex) || fromIndex == toIndex) return;
  const size_t n = ImageSize();
  auto begin = [&](LongInt i) { return FPixels.begin() + std::ptrdiff_t(size_t(i) * n); };
  if (fromIndex < toIndex)
    std::rotate(begin(fromIndex), begin(fromIndex + 1), begin(toIndex + 1));
  else
    std::rotate(begin(toIndex), begin(fromIndex), begin(fromIndex + 1));
  Changed();
}

void TZDImageList::Clear() {
  if (FCount == 0) return;
  FCount = 0;
  FPixels.clear();
  FPixels.shrink_to_fit();
  Changed();
}

void TZDImageList::SetWidth(LongInt value) {
  if (value == FWidth || value <= 0) return;
  FWidth = value;
  // The stored pixels are laid out for the old ImageSize and would be read at wrong offsets under
  // the new one, so they go along with the count.
  FCount = 0;
  FPixels.clear();
  Changed();
}

void TZDImageList::SetHeight(LongInt value) {
  if (value == FHeight || value <= 0) return;
  FHeight = value;
  FCount = 0;
  FPixels.clear();
  Changed();
}

// The pointer leads into FPixels and holds only until the next change of the list; an invalid
// index gives null.
const TZDColor* TZDImageList::ImagePixels(LongInt index) const {
  return Valid(index) ? FPixels.data() + size_t(index) * ImageSize() : nullptr;
}

// A control is kept once however often it registers. FreeNotification asks for word of its
// removal, upon which Notification takes it off the list that Changed walks.
void TZDImageList::RegisterClient(TZDControl* control) {
  if (!control || std::find(FClients.begin(), FClients.end(), control) != FClients.end()) return;
  FClients.push_back(control);
  control->FreeNotification(this);
}

void TZDImageList::UnregisterClient(TZDControl* control) {
  FClients.erase(std::remove(FClients.begin(), FClients.end(), control), FClients.end());
}

void TZDImageList::Notification(TComponent* component, TOperation operation) {
  inherited::Notification(component, operation);
  if (operation == opRemove)
    if (auto* c = dynamic_cast<TZDControl*>(component)) UnregisterClient(c);
}

// Copies the size and the images only; clients, OnChange and HandlerNames stay the target's own. A
// null source removes the images but keeps the size.
void TZDImageList::Assign(TPersistent* source) {
  if (!source) {
    Clear();
    return;
  }
  if (auto* other = dynamic_cast<TZDImageList*>(source)) {
    if (other == this) return;
    FWidth = other->FWidth;
    FHeight = other->FHeight;
    FCount = other->FCount;
    FPixels = other->FPixels;
    Changed();
    return;
  }
  inherited::Assign(source);
}

TZDTexture* TZDImageList::Texture(TZDRenderer* renderer, LongInt index, TZDRect& uv) {
  uv = ZDRect(0, 0, 1, 1);
  if (!renderer || !Valid(index)) return nullptr;
  // One atlas is held at a time: a renderer with another Serial, or a texture no longer valid,
  // leads to a new build.
  if (!(FAtlas && FAtlasSerial == renderer->Serial && FAtlas->IsValid())) {
    FreeAtlas();
    const LongInt M = renderer->GetMaxTextureSize();
    // The grid is made nearly square, then narrowed to the texture limit. Ten images of 16 x 16
    // take 4 columns and 3 rows of 17 x 17 cells, a texture of 68 x 51.
    LongInt c = LongInt(std::ceil(std::sqrt(Double(FCount))));
    c = std::max<LongInt>(std::min(c, FCount), 1);
    c = std::max<LongInt>(std::min(c, M / (FWidth + 1)), 1);
    const LongInt r = (FCount + c - 1) / c;
    const LongInt aw = c * (FWidth + 1), ah = r * (FHeight + 1);
    if (M < ah) return nullptr;
    // The build buffer is kept between builds, so a rebuild of the same size allocates nothing.
    FAtlasBuffer.assign(size_t(aw) * size_t(ah), 0);
    for (LongInt i = 0; i < FCount; ++i) {
      const LongInt x = (i % c) * (FWidth + 1), y = (i / c) * (FHeight + 1);
      const TZDColor* img = FPixels.data() + size_t(i) * ImageSize();
      for (LongInt row = 0; row < FHeight; ++row)
        std::memcpy(FAtlasBuffer.data() + size_t(y + row) * size_t(aw) + size_t(x),
                    img + size_t(row) * size_t(FWidth), size_t(FWidth) * 4);
    }
    FAtlas = renderer->CreateTexture(aw, ah);
    if (!FAtlas) return nullptr;
    FAtlas->Upload(FAtlasBuffer.data(), aw * 4);
    FAtlasSerial = renderer->Serial;
    // Set only with a finished atlas, since AtlasUV works out cells from this column count.
    FColumns = c;
  }
  uv = AtlasUV(index);
  return FAtlas;
}

// Leaves out the gutter at the right and bottom of the cell. In that 68 x 51 atlas, index 5 is
// column 1, row 1, so x runs from 17 / 68 to 33 / 68 and y from 17 / 51 to 33 / 51.
TZDRect TZDImageList::AtlasUV(LongInt index) const {
  if (!FAtlas || FAtlas->Width <= 0 || FAtlas->Height <= 0) return ZDRect(0, 0, 1, 1);
  const LongInt c = std::max<LongInt>(FColumns, 1);
  const Single x = Single((index % c) * (FWidth + 1)), y = Single((index / c) * (FHeight + 1));
  const Single tw = Single(FAtlas->Width), th = Single(FAtlas->Height);
  return ZDRect(x / tw, y / th, (x + Single(FWidth)) / tw, (y + Single(FHeight)) / th);
}

void TZDImageList::StretchDraw(TZDCanvas* canvas, const TZDRect& rect, LongInt index, TZDColor color) {
  if (!canvas) return;
  TZDRect uv;
  TZDTexture* tex = Texture(canvas->Renderer, index, uv);
  if (tex) canvas->DrawTexture(tex, rect, uv, color);
}

void TZDImageList::Draw(TZDCanvas* canvas, Single x, Single y, LongInt index, bool enabled) {
  // Whole coordinates with the exact image size keep the image from being smeared across
  // neighbouring units.
  const Single rx = Single(ZDRound(x)), ry = Single(ZDRound(y));
  StretchDraw(canvas, ZDRect(rx, ry, rx + Single(FWidth), ry + Single(FHeight)), index,
              enabled ? TZDColor(0xFFFFFFFF) : TZDColor(0x66FFFFFF));
}

void TZDImageList::WriteProperties(TBinaryObjectWriter& w) const {
  if (FCount <= 0) return;
  const LongInt pw = FCount * FWidth, ph = FHeight;
  TPngObject png;
  png.SetSize(pw, ph);
  png.CreateAlpha();
  for (LongInt y = 0; y < ph; ++y) {
    Byte* alpha = png.GetAlphaScanline(y);
    for (LongInt x = 0; x < pw; ++x) {
      const LongInt i = x / FWidth, ix = x % FWidth;
      const LongWord c = FPixels[size_t(i) * ImageSize() + size_t(y) * size_t(FWidth) + size_t(ix)];
      // TColor holds red in the low byte.
      png.SetPixel(x, y, TColor(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16)));
      if (alpha) alpha[x] = Byte(c >> 24);
    }
  }
  const std::string data = png.SaveToBytes();
  w.WritePropName(u"Bitmap");
  w.WriteBinary(TBytes(data.begin(), data.end()));
}

bool TZDImageList::ReadProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  if (name != u"Bitmap") return false;
  // Read before anything is decided, so the reader stands at the next property even when the
  // picture turns out to be unusable. The old images are dropped in either case.
  const TBytes data = r.ReadBinary();
  FCount = 0;
  FPixels.clear();
  std::vector<TZDColor> px;
  LongInt w = 0, h = 0;
  if (ZDDecodePNGBytes(data.data(), data.size(), px, w, h)) {
    // The strip's height becomes the image height; set directly, it causes no notification of its
    // own ahead of the one at the end. With FWidth 16, a 64 x 16 strip yields 4 images.
    FHeight = h;
    const LongInt n = std::max<LongInt>(w / FWidth, 1);
    FPixels.resize(size_t(n) * ImageSize());
    for (LongInt k = 0; k < n; ++k) {
      const LongInt sx = std::min(k * FWidth, w - 1);
      // Matters for a strip narrower than FWidth: its single image is then scaled up from the w
      // columns there are.
      const LongInt sw = std::min(FWidth, w - k * FWidth);
      ScaleInto(FPixels.data() + size_t(k) * ImageSize(), px.data() + sx, std::max<LongInt>(sw, 1), h, w * 4);
    }
    FCount = n;
  } else if (!data.empty()) {
    Log(this, u"The stored images are not a PNG picture; the image list stays empty");
  }
  Changed();
  return true;
}

void TZDImageList::WriteStoredProperties(TBinaryObjectWriter& w) const {
  // 16 is the fields' initial value, so leaving it out reads back the same in a new list.
  if (FWidth != 16) {
    w.WritePropName(u"Width");
    w.WriteInteger(FWidth);
  }
  if (FHeight != 16) {
    w.WritePropName(u"Height");
    w.WriteInteger(FHeight);
  }
  WriteProperties(w);
}

bool TZDImageList::ReadStoredProperty(TBinaryObjectReader& r, UnicodeStringView name) {
  // Sizes are read before the images (they are written first), as SetWidth and SetHeight discard them.
  if (name == u"Width" || name == u"Height") {
    const Int64 v = r.ReadInteger();
    // Checked while still 64 bits wide, because the cast to LongInt could turn a huge value into
    // one that looks valid.
    if (v < 1 || v > 65535) throw EReadError(u"Invalid property value: " + UnicodeString(name));
    name == u"Width" ? SetWidth(LongInt(v)) : SetHeight(LongInt(v));
    return true;
  }
  return ReadProperty(r, name);
}

}  // namespace zp
