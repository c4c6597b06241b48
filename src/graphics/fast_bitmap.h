// TFastBitmap: the 32-bit in-memory picture of the bitmap layer. Rows top first; a pixel in a row is
// the colour word with its bytes reversed (byte 0 alpha, 1 blue, 2 green, 3 red). Reads and writes
// JPEG (TurboJPEG), PNG (libpng, through TPngObject), BMP (own code) and its own raw ".pgf" file.
#pragma once

#include <vector>

#include "foundation/objects/better_object.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/small_types.h"
#include "graphics/color_conversion.h"
#include "graphics/fast_canvas.h"

namespace zp {

class TStream;
class TPngObject;
class TBitmap;
class TJPEGImage;
class TPicture;
class TGraphic;

// The 36-byte header of a ".pgf" file (little-endian).
#pragma pack(push, 1)
struct TFBMHeader {
  Int64 Signature = 0;
  Int64 Width = 0;
  Int64 Height = 0;
  LongWord One = 0;
  LongWord BytesPerPixel = 0;
  LongWord Zero = 0;
  void Init() {
    *this = {};
    Signature = 0x0000001010011010;
    One = 1;
  }
};
#pragma pack(pop)
static_assert(sizeof(TFBMHeader) == 36);

// Largest side a ".pgf" header may give.
constexpr Int64 PGF_MAX_SIDE = 4096;

class TFastBitmap : public TBetterObject {
  ZP_CLASS(TFastBitmap, TBetterObject)
 public:
  LongInt Width = 0;
  LongInt Height = 0;
  TFastCanvas* Canvas = nullptr;
  TXPixelFormat PixelFormat = xpf32bit;
  LongInt BytesPerPixel = 4;
  Single AverageLuminence = 0;
  Single MaxLuminence = 0;
  Single MinLuminence = 0;
  bool HasAlpha = false;
  Int64 AllocatedRows = 0;
  UnicodeString FileName;
  Single CenterX = 0, CenterY = 0;

  TFastBitmap();
  ~TFastBitmap() override;
  static TFastBitmap* CopyCreate(const TFastBitmap* source);
  static IPtr<IHolder<TFastBitmap>> CreateH();
  static IPtr<IHolder<TFastBitmap>> CopyCreateH(const TFastBitmap* source);
  static IPtr<IHolder<TFastBitmap>> CopyCreateH(const IPtr<IHolder<TFastBitmap>>& source);

  void SetWidth(LongInt w) { Width = w; }
  void SetHeight(LongInt h) { Height = h; }
  void New();
  // Rows are zero-filled. Raises ECritical for a negative size or one beyond the decoder bounds.
  void Allocate(LongInt w, LongInt h);
  void FreeAllocation();
  void SetPixelFormat(TXPixelFormat format);
  Byte* GetScanline(LongInt y) { return FRows.data() + static_cast<size_t>(y) * RowBytes(); }
  const Byte* GetScanline(LongInt y) const { return FRows.data() + static_cast<size_t>(y) * RowBytes(); }
  void RemoveAlpha(TColor unused = TColor(0));
  Single GetAverageLuminence() const { return AverageLuminence; }
  Single GetMaxLuminence() const { return MaxLuminence; }

  void Assign(TFastBitmap* source);
  void FromFastBitmap(const TFastBitmap* source);
  // Pixels outside the source read as 0.
  void FromFastBitmapRect(TFastBitmap* source, const TPixelRect& rect);
  bool IsEqualTo(const TFastBitmap* other) const;
  TBytes ToByteArray() const;
  void FromByteArray(const TBytes& bytes);
  // w x h packed blue, green, red pixels, bottom row first. Raises ECritical when size is shorter than
  // w x h x 3; the bitmap is then unchanged.
  void From24BitRGB(const Byte* data, size_t size, LongInt w, LongInt h);

  void FromPNG(TPngObject* png);
  // A new picture owned by the caller: colour type 6 with the alpha plane when HasAlpha, else opaque.
  TPngObject* ToPNG() const;

  // Conversions with the picture classes of lcl_picture.h (fast_bitmap_lcl.cpp). FromBitmap switches
  // a bitmap that is not 24-bit to 32 bits and takes its pixels as alpha 0, blue, green, red;
  // ToBitmap gives a new 32-bit bitmap (blue, green, red, alpha); FromPicture raises ECritical
  // "picture graphic is nil" for an empty picture.
  void FromBitmap(TBitmap* bitmap);
  void FromBitmap24(TBitmap* bitmap);
  void FromJPEG(TJPEGImage* jpeg);
  void FromPicture(TPicture* picture);
  TBitmap* ToBitmap() const;
  // The pixels as a 32-bit bitmap given to the picture: target takes a copy (Assign), picture holds the
  // bitmap. A missing target or picture raises ECritical.
  void AssignToControl(TGraphic* target) const;
  void AssignToPicture(TPicture* picture) const;
  // LoadFromFile_JPG up to tries times, waiting a second before another try when the file exists;
  // the last failure is raised.
  void LoadFromFile_JPG_Guarantee(const UnicodeString& name, LongInt tries);

  void LoadFromFile(const UnicodeString& name);
  void LoadFromFile_JPG(const UnicodeString& name);
  void LoadFromFile_PNG(const UnicodeString& name);
  void LoadFromFile_BMP(const UnicodeString& name);
  void LoadFromMemory_JPG(const void* data, size_t size);
  // The pixels FromPNG gives from a loaded TPngObject (HasAlpha set), decoded straight into the rows.
  // Raises ECritical for bad data; the bitmap is then unchanged.
  void LoadFromMemory_PNG(const void* data, size_t size);
  void LoadFromStream_JPG(TStream* stream);
  void LoadFromStream(TStream* stream);
  void SaveToStream(TStream* stream) const;
  void SaveToFile(const UnicodeString& name);
  void SaveToFile_BMP(const UnicodeString& name);
  void SaveToFile_JPG(const UnicodeString& name);
  void SaveToFile_PNG(const UnicodeString& name);
  void SaveToStream_JPG(TStream* stream, LongInt quality) const;
  // Searches the quality whose size lands within budget +- tolerance; true when the stream ends below
  // the upper bound.
  bool SaveToStreamBudgeted_JPG(TStream* stream, Int64 budget, Single tolerance) const;
  // Written atomically.
  void SaveToProprietaryFile(const UnicodeString& name);
  void LoadFromProprietaryFile(const UnicodeString& name);

  // The encoded JPEG of the pixels (quality 1..100; 75 is the default of the file savers).
  std::string EncodeJPG(LongInt quality) const;

 private:
  size_t RowBytes() const { return static_cast<size_t>(Width) * static_cast<size_t>(BytesPerPixel); }
  void DecodeJPG(const Byte* data, size_t size);
  std::vector<Byte> FRows;
};

// The default JPEG quality of the savers.
constexpr LongInt DEFAULT_JPEG_QUALITY = 75;

}  // namespace zp
