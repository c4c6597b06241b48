/*
 * Reduces a PNG picture to at most 256 indexed colours and encodes it as a single-image GIF
 * through giflib. Colour reduction and indexing run on a private copy under one process-wide
 * mutex; encoding into memory and the write to disk follow outside it. The queue keeps a file name
 * listed until its conversion has ended and stores a failure under the lower-cased name. A caller
 * waiting for its file converts the entries ahead of it itself.
 */
#include "graphics/gif_conversion.h"

#include <gif_lib.h>

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "graphics/png_object.h"
#include "graphics/png_quantize.h"

namespace zp {

namespace {

// At most one conversion at a time in the process.
std::mutex& ConversionLock() {
  // Not recursive, so the file overload of ConvertPNGToGIF must not hold it when it calls the
  // picture overload.
  static std::mutex m;
  return m;
}

int OnGifWrite(GifFileType* gif, const GifByteType* data, int count) {
  static_cast<std::string*>(gif->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
  // giflib treats any result other than the requested count as a failed write.
  return count;
}

[[noreturn]] void GifFail(int code) {
  const char* msg = GifErrorString(code);
  throw ECritical(u"GIF write error: " + UTF8ToString(msg ? msg : "unknown"));
}

// Only a dot after the last slash starts an extension: "a.b/pic" and "a.b/pic.png" both give
// "a.b/pic.gif".
UnicodeString ChangeExtToGif(const UnicodeString& name) {
  const size_t dot = name.find_last_of(u'.');
  const size_t slash = name.find_last_of(u'/');
  if (dot == UnicodeString::npos || (slash != UnicodeString::npos && slash > dot)) return name + u".gif";
  return name.substr(0, dot) + u".gif";
}

}  // namespace

void TGIFImage::Assign(TPngObject* png) {
  const LongInt w = png->GetWidth(), h = png->GetHeight();
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<TColor> palette;
  std::vector<Byte> indices(n);
  LongInt transparent = -1;
  if (CountPNGColors(png, 257) <= 256) {
    std::unordered_map<LongWord, Byte> index;
    for (LongInt y = 0; y < h; ++y)
      for (LongInt x = 0; x < w; ++x) {
        const LongWord key = ColorKey(png, x, y);
        auto it = index.find(key);
        if (it == index.end()) {
          const auto i = static_cast<Byte>(palette.size());
          palette.push_back(TColor(key >> 8));
          if (key == 0) transparent = i;
          it = index.emplace(key, i).first;
        }
        indices[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = it->second;
      }
  } else {
    std::vector<GifByteType> r(n), g(n), b(n);
    bool anyTransparent = false;
    for (LongInt y = 0; y < h; ++y) {
      const Byte* alpha = png->GetAlphaScanline(y);
      for (LongInt x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
        const TColor c = png->GetPixel(x, y);
        r[i] = Red(c);
        g[i] = Green(c);
        b[i] = Blue(c);
        if (alpha && alpha[x] == 0) anyTransparent = true;
      }
    }
    // One slot is held back for transparency: after 255 quantised colours the extra entry gets
    // index 255, the last a byte can hold.
    int size = anyTransparent ? 255 : 256;
    std::vector<GifColorType> map(256);
    if (GifQuantizeBuffer(static_cast<unsigned>(w), static_cast<unsigned>(h), &size, r.data(), g.data(),
                          b.data(), indices.data(), map.data()) != GIF_OK)
      throw ECritical(u"GIF colour quantisation failed");
    for (int i = 0; i < size; ++i)
      palette.push_back(RGBToColor(map[static_cast<size_t>(i)].Red, map[static_cast<size_t>(i)].Green,
                                   map[static_cast<size_t>(i)].Blue));
    if (anyTransparent) {
      transparent = static_cast<LongInt>(palette.size());
      palette.push_back(TColor(0));
      // The quantiser saw only red, green and blue, so fully transparent pixels hold an ordinary
      // colour index until this pass replaces it.
      for (LongInt y = 0; y < h; ++y) {
        const Byte* alpha = png->GetAlphaScanline(y);
        if (!alpha) continue;
        for (LongInt x = 0; x < w; ++x)
          if (alpha[x] == 0)
            indices[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                static_cast<Byte>(transparent);
      }
    }
  }
  // Stored last, so an exception while indexing leaves the previous picture whole.
  Width = w;
  Height = h;
  Palette = std::move(palette);
  Indices = std::move(indices);
  TransparentIndex = transparent;
}

std::string TGIFImage::SaveToBytes() const {
  if (Width <= 0 || Height <= 0 || Palette.empty()) throw ECritical(u"cannot save an empty GIF picture");
  std::string out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, OnGifWrite, &error);
  if (!gif) GifFail(error);
  // Closes the encoder when a later step throws. Declared after out, it is destroyed first, so
  // whatever giflib writes on closing still reaches a live string.
  struct TClose {
    GifFileType* gif;
    ~TClose() {
      if (gif) EGifCloseFile(gif, nullptr);
    }
  } close{gif};
  // A GIF colour table has a power-of-two size: 5 colours need 3 bits and 8 entries, the last
  // three staying black; a single colour is raised to 1 bit and 2 entries.
  const int bits = std::max(1, GifBitSize(static_cast<int>(Palette.size())));
  std::vector<GifColorType> colours(static_cast<size_t>(1) << bits);
  for (size_t i = 0; i < Palette.size(); ++i)
    colours[i] = {Red(Palette[i]), Green(Palette[i]), Blue(Palette[i])};
  ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
  if (!map) throw ECritical(u"GIF colour map could not be made");
  const int rc = EGifPutScreenDesc(gif, Width, Height, bits, 0, map);
  // giflib keeps its own copy, so the map is freed before the result check and does not leak when
  // GifFail throws.
  GifFreeMapObject(map);
  if (rc != GIF_OK) GifFail(gif->Error);
  if (TransparentIndex >= 0) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.TransparentColor = TransparentIndex;
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext) != GIF_OK)
      GifFail(gif->Error);
  }
  if (EGifPutImageDesc(gif, 0, 0, Width, Height, false, nullptr) != GIF_OK) GifFail(gif->Error);
  // EGifPutLine takes a writable line and may mask its pixels, so it gets a scratch row instead of
  // Indices.
  std::vector<GifPixelType> row(static_cast<size_t>(Width));
  for (LongInt y = 0; y < Height; ++y) {
    std::memcpy(row.data(), Indices.data() + static_cast<size_t>(y) * static_cast<size_t>(Width), row.size());
    if (EGifPutLine(gif, row.data(), Width) != GIF_OK) GifFail(gif->Error);
  }
  // Disarms the guard first so the handle is not closed twice; the explicit close lets a failure
  // in the final write raise.
  close.gif = nullptr;
  if (EGifCloseFile(gif, &error) != GIF_OK) GifFail(error);
  return out;
}

void TGIFImage::SaveToFile(const UnicodeString& fileName) const {
  WriteFileAtomic(fileName, SaveToBytes());
}

TGIFImage* ConvertPNGToGIF(TPngObject* png) {
  std::lock_guard<std::mutex> lock(ConversionLock());
  TOwned<TPngObject> copy(New<TPngObject>());
  copy->Assign(*png);
  AutoQuantizePNG(copy.get(), 220, true, true);
  TOwned<TGIFImage> gif(New<TGIFImage>());
  gif->Assign(copy.get());
  return gif.release();
}

bool ConvertPNGToGIF(const UnicodeString& source, UnicodeString destination) {
  TOwned<TPngObject> png(New<TPngObject>());
  png->LoadFromFile(source);
  if (destination.empty()) destination = ChangeExtToGif(source);
  TOwned<TGIFImage> gif(ConvertPNGToGIF(png.get()));
  gif->SaveToFile(destination);
  return true;
}

void TGIFConversionQueue::AddToQueue(const UnicodeString& file) {
  LockWrite();
  try {
    Log(this, u"GIFQUEUE:" + file + u" added to queue", u"GIFQueue");
    // The name keeps its case because it later opens the file; a duplicate becomes a separate
    // entry.
    FFiles.push_back(file);
  } catch (...) {
    UnlockWrite();
    throw;
  }
  UnlockWrite();
}

UnicodeString TGIFConversionQueue::GetFileFromQueue() {
  LockRead();
  // The entry is read, not taken out, so IsStillInQueue stays true while the file is being
  // converted.
  UnicodeString f = FFiles.empty() ? UnicodeString() : FFiles.front();
  UnlockRead();
  return f;
}

bool TGIFConversionQueue::IsStillInQueue(const UnicodeString& file) {
  const UnicodeString key = LowerCase(file);
  LockRead();
  bool found = false;
  for (const auto& f : FFiles)
    if (LowerCase(f) == key) found = true;
  UnlockRead();
  return found;
}

void TGIFConversionQueue::RemoveFromQueue(const UnicodeString& file) {
  const UnicodeString key = LowerCase(file);
  LockWrite();
  for (auto it = FFiles.begin(); it != FFiles.end(); ++it)
    if (LowerCase(*it) == key) {
      FFiles.erase(it);
      break;
    }
  UnlockWrite();
}

bool TGIFConversionQueue::ProcessSingle() {
  const UnicodeString f = GetFileFromQueue();
  if (f.empty()) return false;
  try {
    ConvertPNGToGIF(f, u"");
  } catch (const Exception& e) {
    // The message is stored before the entry is removed: a waiter that sees its file gone must
    // already find the error. The conversion itself runs without the queue's lock, so files can be
    // added meanwhile.
    LockWrite();
    FErrors[LowerCase(f)] = e.Message();
    UnlockWrite();
    RemoveFromQueue(f);
    throw;
  }
  LockWrite();
  FErrors.erase(LowerCase(f));
  UnlockWrite();
  RemoveFromQueue(f);
  return true;
}

void TGIFConversionQueue::ProcessAll() {
  // A failed conversion ends this loop with its exception; its entry is already gone, so another
  // call continues with the next file.
  while (ProcessSingle()) {
  }
}

UnicodeString TGIFConversionQueue::TakeError(const UnicodeString& file) {
  LockWrite();
  UnicodeString e;
  const auto it = FErrors.find(LowerCase(file));
  if (it != FErrors.end()) {
    e = it->second;
    FErrors.erase(it);
  }
  UnlockWrite();
  return e;
}

TGIFConversionQueue* GIFQueue() {
  static const TOwned<TGIFConversionQueue> queue(New<TGIFConversionQueue>());
  return queue.get();
}

bool QueueConvertPNGToGIF(const UnicodeString& file) {
  TGIFConversionQueue* q = GIFQueue();
  // Drops the message of an earlier attempt, which would otherwise be taken for this one's result.
  q->TakeError(file);
  q->AddToQueue(file);
  // With A and B queued ahead of C, a call for C converts A, B and then C, unless another thread
  // removes some first.
  while (q->IsStillInQueue(file)) {
    try {
      q->ProcessSingle();
    } catch (const Exception&) {
      // Recorded for its file; another file's failure must not stop this one.
    }
  }
  return q->TakeError(file).empty();
}

}  // namespace zp
