#include "graphics/png_fast_decode.h"

#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graphics/png_object.h"

// Why this exists: libpng inflates a file row by row through zlib's streaming inflate, and that inflate
// with its checksum is most of a PNG load's time. Most PNGs the player loads (saved frames, cover art,
// overlays) are 8-bit RGB or RGBA stored row after row, so for that one form the whole
// compressed stream is inflated in a single libdeflate call into a scratch area, and each row is then
// unfiltered and written straight into the caller's rows in alpha, blue, green, red order. Anything this
// path is not sure to decode exactly as libpng does goes back to libpng untouched.

namespace zp {

namespace {

LongWord BigEndian32(const Byte* p) {
  return (LongWord(p[0]) << 24) | (LongWord(p[1]) << 16) | (LongWord(p[2]) << 8) | LongWord(p[3]);
}

constexpr LongWord ChunkType(const char (&name)[5]) {
  return (LongWord(Byte(name[0])) << 24) | (LongWord(Byte(name[1])) << 16) | (LongWord(Byte(name[2])) << 8) |
         LongWord(Byte(name[3]));
}

constexpr LongWord kIHDR = ChunkType("IHDR");
constexpr LongWord kIDAT = ChunkType("IDAT");
constexpr LongWord kIEND = ChunkType("IEND");
constexpr LongWord kTRNS = ChunkType("tRNS");

constexpr Byte kSignature[8] = {137, 'P', 'N', 'G', '\r', '\n', 26, '\n'};

// libpng handles a chunk other than IDAT longer than its chunk allocation limit in ways of its own
// (warnings, refused memory); such files go to it.
#ifdef PNG_USER_CHUNK_MALLOC_MAX
constexpr size_t kLargestOtherChunk = PNG_USER_CHUNK_MALLOC_MAX;
#else
constexpr size_t kLargestOtherChunk = 8000000;
#endif

// A thread keeps scratch areas up to this size (a 3840 x 2160 RGBA picture's rows); larger pictures get
// areas of their own for the call.
constexpr size_t kKeptArea = size_t(32) << 20;

// The decompressor and the scratch areas of a thread, kept between pictures.
struct TScratch {
  libdeflate_decompressor* Decompressor = nullptr;
  std::unique_ptr<Byte[]> Rows;  // the inflated rows, each led by its filter type byte
  size_t RowsSize = 0;
  std::unique_ptr<Byte[]> Stream;  // the compressed data of several IDAT chunks joined
  size_t StreamSize = 0;
  ~TScratch() { libdeflate_free_decompressor(Decompressor); }
};

TScratch& Scratch() {
  thread_local TScratch s;
  return s;
}

// n bytes of the thread's kept area, or of one owned by the call (own) when n is above the kept size.
// The bytes are not cleared: the caller writes all of them before reading.
Byte* Area(std::unique_ptr<Byte[]>& kept, size_t& keptSize, std::unique_ptr<Byte[]>& own, size_t n) {
  if (n > kKeptArea) {
    own.reset(new Byte[n]);
    return own.get();
  }
  if (keptSize < n) {
    kept.reset();
    keptSize = 0;
    kept.reset(new Byte[n]);
    keptSize = n;
  }
  return kept.get();
}

bool IsLetter(Byte c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One chunk of the file: its type and its body.
struct TChunk {
  LongWord Type = 0;
  const Byte* Body = nullptr;
  size_t Length = 0;
};

// Reads the chunk at pos and moves pos past it; false when it runs past the data, is longer than
// 2^31 - 1 bytes, has a type that is not four letters (the third one upper case) or fails its CRC.
bool NextChunk(const Byte* data, size_t size, size_t& pos, TChunk& chunk) {
  if (size - pos < 12) return false;
  const Byte* p = data + pos;
  const LongWord length = BigEndian32(p);
  if (length > 0x7FFFFFFFu || size - pos - 12 < length) return false;
  for (int i = 4; i < 8; ++i)
    if (!IsLetter(p[i])) return false;
  if ((p[6] & 0x20) != 0) return false;
  if (libdeflate_crc32(0, p + 4, size_t(length) + 4) != BigEndian32(p + 8 + length)) return false;
  chunk.Type = BigEndian32(p + 4);
  chunk.Body = p + 8;
  chunk.Length = length;
  pos += size_t(length) + 12;
  return true;
}

// The header fields the fast path needs; false unless the header describes its form within the bounds.
bool ReadHeader(const TChunk& ihdr, LongWord& w, LongWord& h, size_t& bpp) {
  if (ihdr.Type != kIHDR || ihdr.Length != 13) return false;
  const Byte* b = ihdr.Body;
  w = BigEndian32(b);
  h = BigEndian32(b + 4);
  const Byte depth = b[8], colorType = b[9], compression = b[10], filter = b[11], interlace = b[12];
  if (depth != 8 || (colorType != 2 && colorType != 6) || compression != 0 || filter != 0 || interlace != 0)
    return false;
  if (w == 0 || h == 0 || w > MAX_PICTURE_SIDE || h > MAX_PICTURE_SIDE || Int64(w) * h > MAX_PICTURE_PIXELS)
    return false;
  bpp = colorType == 6 ? 4 : 3;
  return true;
}

// The picture's compressed data: where its IDAT chunks start and their total length. False for any
// chunk the fast path leaves to libpng: a critical one other than IDAT and IEND, tRNS, an ancillary one
// above libpng's size limit, compressed data longer than the rows stored uncompressed, IDAT chunks with other
// chunks between them, or a file without IDAT or IEND. Other ancillary chunks (gAMA, sRGB, iCCP, text
// ...) change nothing in what libpng decodes here, as no transform that reads them is set.
bool FindImageData(const Byte* data, size_t size, size_t pos, size_t rowSize, size_t rawSize,
                   size_t& firstIdat, size_t& idatChunks, size_t& idatBytes) {
  // The compressed data may be at most as long as the rows in stored blocks of a row each (of at most
  // 32566 bytes) plus the zlib framing: no encoder goes beyond that without padding, it stays below
  // libpng's own limit for one IDAT, and it bounds the joined data by the picture size. Longer data goes
  // to libpng.
  const size_t block = std::min<size_t>(rowSize, 32566);
  const size_t largestData = rawSize + 6 + 5 * (rawSize / block + 1);
  bool idatEnded = false;
  idatChunks = 0;
  idatBytes = 0;
  TChunk c;
  while (NextChunk(data, size, pos, c)) {
    if (c.Type == kIDAT) {
      if (idatEnded) return false;
      if (idatChunks == 0) firstIdat = pos - c.Length - 12;
      ++idatChunks;
      idatBytes += c.Length;
      if (idatBytes > largestData) return false;
      continue;
    }
    if (idatChunks > 0) idatEnded = true;
    if (c.Type == kIEND) return c.Length == 0 && idatChunks > 0;
    const bool critical = (c.Type & 0x20000000u) == 0;
    if (critical || c.Type == kTRNS || c.Length > kLargestOtherChunk) return false;
  }
  return false;
}

#if defined(__SSE2__)
// Sub, Average and Paeth chain each byte to the one a pixel to its left, so a row is undone pixel by
// pixel; the channels of a pixel are independent and go together in the 16-bit lanes of one register
// (a 1080p load takes about a fifth less time than byte by byte, where Paeth's branches dominated).

__m128i LoadPixel(const Byte* p, size_t bpp) {
  int v = 0;
  std::memcpy(&v, p, bpp);
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

void StorePixel(Byte* p, size_t bpp, __m128i v) {
  const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
  std::memcpy(p, &bytes, bpp);
}

__m128i Abs16(__m128i v) {
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

__m128i PaethPredictor(__m128i a, __m128i b, __m128i c) {
  const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
  const __m128i pa = Abs16(bc), pb = Abs16(ac), pc = Abs16(_mm_add_epi16(bc, ac));
  // a where pa is the smallest, else b where pb is, else c: the ties go to a, then b.
  const __m128i smallest = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
  const __m128i takeA = _mm_cmpeq_epi16(pa, smallest);
  const __m128i takeB = _mm_andnot_si128(takeA, _mm_cmpeq_epi16(pb, smallest));
  const __m128i takeC = _mm_andnot_si128(_mm_or_si128(takeA, takeB), _mm_set1_epi16(-1));
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(takeA, a), _mm_and_si128(takeB, b)),
                      _mm_and_si128(takeC, c));
}

// Undoes Sub (1), Average (3) or Paeth (4) of a row of n bytes, a pixel of bpp bytes at a time.
template <size_t Bpp, int Filter>
void UnfilterByPixel(Byte* row, const Byte* prev, size_t n) {
  const __m128i lowByte = _mm_set1_epi16(0xFF);
  __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
  for (size_t i = 0; i < n; i += Bpp) {
    const __m128i b = Filter == 1 ? a : LoadPixel(prev + i, Bpp);
    __m128i predicted;
    if constexpr (Filter == 1)
      predicted = a;
    else if constexpr (Filter == 3)
      predicted = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
    else
      predicted = PaethPredictor(a, b, c);
    a = _mm_and_si128(_mm_add_epi16(LoadPixel(row + i, Bpp), predicted), lowByte);
    StorePixel(row + i, Bpp, a);
    c = b;
  }
}
#else
// Paeth's predictor of a byte from its left (a), upper (b) and upper left (c) neighbours.
inline int Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}
#endif

// Undoes the row's filter in place; prev is the row above, already unfiltered (zeros above the first).
// The bytes left of the row's first pixel count as 0.
template <size_t Bpp>
void Unfilter(Byte filter, Byte* row, const Byte* prev, size_t n) {
  switch (filter) {
    case 2:  // Up
      for (size_t i = 0; i < n; ++i) row[i] = Byte(row[i] + prev[i]);
      break;
#if defined(__SSE2__)
    case 1:
      UnfilterByPixel<Bpp, 1>(row, prev, n);
      break;
    case 3:
      UnfilterByPixel<Bpp, 3>(row, prev, n);
      break;
    case 4:
      UnfilterByPixel<Bpp, 4>(row, prev, n);
      break;
#else
    case 1:  // Sub
      for (size_t i = Bpp; i < n; ++i) row[i] = Byte(row[i] + row[i - Bpp]);
      break;
    case 3:  // Average
      for (size_t i = 0; i < Bpp; ++i) row[i] = Byte(row[i] + (prev[i] >> 1));
      for (size_t i = Bpp; i < n; ++i) row[i] = Byte(row[i] + ((row[i - Bpp] + prev[i]) >> 1));
      break;
    case 4:  // Paeth
      for (size_t i = 0; i < Bpp; ++i) row[i] = Byte(row[i] + prev[i]);
      for (size_t i = Bpp; i < n; ++i) row[i] = Byte(row[i] + Paeth(row[i - Bpp], prev[i], prev[i - Bpp]));
      break;
#endif
    default:  // None
      break;
  }
}

// Unfilters every row of the inflated data (filter bytes already checked) into the destination as
// alpha, blue, green, red; RGB rows get alpha 0xFF, as libpng's opaque filler gives them.
template <size_t Bpp>
void UnfilterRows(Byte* raw, LongWord w, LongWord h, Byte* dest) {
  const size_t n = size_t(w) * Bpp;
  const std::vector<Byte> zeros(n);
  const Byte* prev = zeros.data();
  for (LongWord y = 0; y < h; ++y) {
    Byte* row = raw + size_t(y) * (n + 1);
    Unfilter<Bpp>(row[0], row + 1, prev, n);
    const Byte* s = row + 1;
    Byte* d = dest + size_t(y) * w * 4;
    for (LongWord x = 0; x < w; ++x, s += Bpp, d += 4) {
      d[0] = Bpp == 4 ? s[3] : 0xFF;
      d[1] = s[2];
      d[2] = s[1];
      d[3] = s[0];
    }
    prev = row + 1;
  }
}

}  // namespace

bool TryDecodePNGToABGRFast(const Byte* data, size_t size,
                            const std::function<Byte*(LongInt w, LongInt h)>& alloc) {
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return false;
  size_t pos = 8;
  TChunk ihdr;
  LongWord w = 0, h = 0;
  size_t bpp = 0;
  if (!NextChunk(data, size, pos, ihdr) || !ReadHeader(ihdr, w, h, bpp)) return false;
  const size_t rawSize = size_t(h) * (1 + size_t(w) * bpp);
  size_t firstIdat = 0, idatChunks = 0, idatBytes = 0;
  if (!FindImageData(data, size, pos, rawSize / h, rawSize, firstIdat, idatChunks, idatBytes)) return false;
  // Deflate yields at most 1032 bytes per input byte (a 258-byte match in two bits): a picture larger
  // than that cannot come out of the data, and gets no scratch area.
  if (rawSize / 1032 > idatBytes) return false;

  TScratch& scratch = Scratch();
  std::unique_ptr<Byte[]> ownStream, ownRows;
  // One IDAT is inflated where it lies; several are joined first (consecutive, so each is a whole chunk).
  const Byte* stream = data + firstIdat + 8;
  if (idatChunks > 1) {
    Byte* joined = Area(scratch.Stream, scratch.StreamSize, ownStream, idatBytes);
    size_t at = firstIdat, filled = 0;
    for (size_t i = 0; i < idatChunks; ++i) {
      const size_t length = BigEndian32(data + at);
      std::memcpy(joined + filled, data + at + 8, length);
      filled += length;
      at += length + 12;
    }
    stream = joined;
  }
  // The zlib header: deflate, no preset dictionary, and a window that reaches back over every byte a
  // distance may name. A smaller window than the data lets a stream name bytes that zlib (and so libpng)
  // would refuse and libdeflate would not check.
  if (idatBytes < 2) return false;
  const Byte cmf = stream[0], flg = stream[1];
  const size_t window = size_t(1) << ((cmf >> 4) + 8);
  if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (flg & 0x20) != 0) return false;
  if (window < 32768 && window < rawSize) return false;

  if (!scratch.Decompressor) scratch.Decompressor = libdeflate_alloc_decompressor();
  if (!scratch.Decompressor) return false;
  Byte* raw = Area(scratch.Rows, scratch.RowsSize, ownRows, rawSize);
  size_t used = 0;
  if (libdeflate_zlib_decompress_ex(scratch.Decompressor, stream, idatBytes, raw, rawSize, &used, nullptr) !=
          LIBDEFLATE_SUCCESS ||
      used != idatBytes)
    return false;
  const size_t stride = rawSize / h;
  for (LongWord y = 0; y < h; ++y)
    if (raw[size_t(y) * stride] > 4) return false;

  Byte* dest = alloc(static_cast<LongInt>(w), static_cast<LongInt>(h));
  if (bpp == 4)
    UnfilterRows<4>(raw, w, h, dest);
  else
    UnfilterRows<3>(raw, w, h, dest);
  return true;
}

}  // namespace zp
