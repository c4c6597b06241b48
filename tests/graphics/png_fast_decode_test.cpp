#include "graphics/png_fast_decode.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <png.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/png_object.h"
#include "png_test_writer.h"
#include "support/test_env.h"

namespace zp {
namespace {

using TDecoder = std::function<void(const Byte*, size_t, const std::function<Byte*(LongInt, LongInt)>&)>;

// What a decoder made of a file: the picture's rows, or the error text.
struct TOutcome {
  UnicodeString Error;
  LongInt Width = 0, Height = 0;
  std::vector<Byte> Pixels;
  bool operator==(const TOutcome&) const = default;
};

TOutcome Decode(const TDecoder& decoder, const std::string& file) {
  TOutcome o;
  o.Error = test::MessageOf([&] {
    decoder(reinterpret_cast<const Byte*>(file.data()), file.size(), [&](LongInt w, LongInt h) {
      o.Width = w;
      o.Height = h;
      o.Pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0xCD);
      return o.Pixels.data();
    });
  });
  return o;
}

// The fast path alone; "<not taken>" when it leaves the file to libpng (and then it must not have
// asked for memory).
TOutcome DecodeFast(const std::string& file) {
  TOutcome o;
  bool allocated = false;
  const bool taken = TryDecodePNGToABGRFast(reinterpret_cast<const Byte*>(file.data()), file.size(),
                                            [&](LongInt w, LongInt h) {
                                              allocated = true;
                                              o.Width = w;
                                              o.Height = h;
                                              o.Pixels.assign(static_cast<size_t>(w) * h * 4, 0xCD);
                                              return o.Pixels.data();
                                            });
  if (!taken) {
    EXPECT_FALSE(allocated);
    o.Error = u"<not taken>";
  } else {
    o.Error = u"<no exception>";
  }
  return o;
}

// The samples of pixel (x, y): structure the filters can predict, and texture of small and large
// values that they cannot (small values make the predictors' ties frequent).
Byte Sample(png_uint_32 x, png_uint_32 y, int channel) {
  const LongWord noise = (x * 2654435761u) ^ (y * 2246822519u);
  switch (channel) {
    case 0:
      return Byte(x * 7 + y * 3);
    case 1:
      return Byte((noise >> 13) & 7);
    case 2:
      return Byte(noise >> 24);
    default:
      return Byte(x * 31 + y * 17 + ((noise >> 7) & 3));
  }
}

// A picture written by libpng with the given filters (PNG_FILTER_* flags), its compressed data cut into
// IDAT chunks of at most idatSize bytes.
std::string WriteWithLibpng(int colorType, png_uint_32 w, png_uint_32 h, int filters, size_t idatSize) {
  const int channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  std::vector<std::vector<png_byte>> rows(h);
  for (png_uint_32 y = 0; y < h; ++y)
    for (png_uint_32 x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) rows[y].push_back(Sample(x, y, c));
  return test::WritePngWithLibpng(rows, w, h, 8, colorType, false, [&](png_structp png, png_infop) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_compression_buffer_size(png, idatSize);
  });
}

// Every filter type, alone and mixed, in both colour types, in one IDAT or many, at a size whose
// compressed data has a window smaller than 32 KiB and at one beyond it: the fast path decodes the file
// and gives libpng's pixels byte for byte.
TEST(PngFastDecode, EveryFilterGivesLibpngsPixels) {
  struct TFilter {
    const char* Name;
    int Flags;
  };
  const TFilter filters[] = {{"none", PNG_FILTER_NONE},   {"sub", PNG_FILTER_SUB},
                             {"up", PNG_FILTER_UP},       {"average", PNG_FILTER_AVG},
                             {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS}};
  struct TSize {
    png_uint_32 W, H;
  };
  for (const int colorType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA})
    for (const TFilter& filter : filters)
      for (const size_t idatSize : {size_t(1) << 20, size_t(97)})
        for (const TSize size : {TSize{37, 23}, TSize{211, 67}}) {
          SCOPED_TRACE(testing::Message() << "colour type " << colorType << ", " << filter.Name << ", IDAT "
                                          << idatSize << ", " << size.W << "x" << size.H);
          const std::string file = WriteWithLibpng(colorType, size.W, size.H, filter.Flags, idatSize);
          const TOutcome fast = DecodeFast(file);
          ASSERT_EQ(fast.Error, u"<no exception>");
          const TOutcome reference = Decode(DecodePNGToABGRWithLibpng, file);
          ASSERT_EQ(reference.Error, u"<no exception>");
          ASSERT_EQ(fast.Width, LongInt(size.W));
          ASSERT_EQ(fast.Height, LongInt(size.H));
          ASSERT_TRUE(fast == reference);
          // And the public decoder gives the same.
          EXPECT_TRUE(Decode(DecodePNGToABGR, file) == reference);
        }
}

// Files built chunk by chunk, for the flaws libpng's writer never makes.
std::string BigEndian(LongWord v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string Chunk(const std::string& type, const std::string& body) {
  const std::string typed = type + body;
  return BigEndian(LongWord(body.size())) + typed +
         BigEndian(LongWord(libdeflate_crc32(0, typed.data(), typed.size())));
}

std::string Header(LongWord w, LongWord h, int depth, int colorType) {
  return Chunk("IHDR", BigEndian(w) + BigEndian(h) + char(depth) + char(colorType) + '\0' + '\0' + '\0');
}

// The rows of a w x h picture (filter type None, except the filter bytes given per row), with rows
// repeating every third row so that the compressed data names bytes far back.
std::string RawRows(LongWord w, LongWord h, int channels, const std::vector<Byte>& filterBytes = {}) {
  std::string raw;
  for (LongWord y = 0; y < h; ++y) {
    raw += char(y < filterBytes.size() ? filterBytes[y] : 0);
    for (LongWord x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) raw += char(Sample(x, y % 3, c));
  }
  return raw;
}

std::string Zlib(const std::string& raw) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_zlib_compress_bound(c, raw.size()), '\0');
  out.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// A zlib stream of raw led by empty stored blocks, as many as keep it within n bytes.
std::string PaddedZlib(const std::string& raw, size_t n) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string deflated(libdeflate_deflate_compress_bound(c, raw.size()), '\0');
  deflated.resize(libdeflate_deflate_compress(c, raw.data(), raw.size(), deflated.data(), deflated.size()));
  libdeflate_free_compressor(c);
  std::string out = "\x78\x01";
  while (out.size() + 5 + deflated.size() + 4 <= n) out += std::string("\0\0\0\xFF\xFF", 5);
  return out + deflated + BigEndian(LongWord(libdeflate_adler32(1, raw.data(), raw.size())));
}

const std::string kSignature = "\x89PNG\r\n\x1a\n";

// A sound 100 x 12 RGB file, the ancillary chunks given standing before its one IDAT.
std::string SoundFile(const std::string& ancillary = "") {
  return kSignature + Header(100, 12, 8, 2) + ancillary + Chunk("IDAT", Zlib(RawRows(100, 12, 3))) +
         Chunk("IEND", "");
}

// Ancillary chunks before and after the data are checked and skipped: libpng sets no transform that
// reads them, so the pixels are the same.
TEST(PngFastDecode, AncillaryChunksChangeNothing) {
  const std::string before = Chunk("gAMA", BigEndian(45455)) + Chunk("sRGB", "\x01") +
                             Chunk("iCCP", std::string("icc\0\0", 5) + Zlib(std::string(200, 'p'))) +
                             Chunk("zTXt", std::string("Comment\0\0", 9) + Zlib("text")) +
                             Chunk("cHRM", std::string(32, '\x10')) + Chunk("sBIT", "\x05\x06\x05") +
                             Chunk("bKGD", std::string(6, '\x7F')) + Chunk("pHYs", std::string(9, '\x01')) +
                             Chunk("tEXt", std::string("Title\0x", 7)) + Chunk("prVt", "anything");
  const std::string file = kSignature + Header(100, 12, 8, 2) + before +
                           Chunk("IDAT", Zlib(RawRows(100, 12, 3))) + Chunk("tIME", std::string(7, '\x01')) +
                           Chunk("IEND", "");
  const TOutcome fast = DecodeFast(file);
  ASSERT_EQ(fast.Error, u"<no exception>");
  EXPECT_TRUE(fast == Decode(DecodePNGToABGRWithLibpng, file));
  EXPECT_TRUE(fast == Decode(DecodePNGToABGRWithLibpng, SoundFile()));
}

// Every other form and every flaw is left to libpng before any memory is asked for, and the public
// decoder then gives exactly libpng's result: its error text, or its pixels.
TEST(PngFastDecode, FlawsAndOtherFormsGiveLibpngsResult) {
  const std::string sound = SoundFile();
  const size_t idatAt = kSignature.size() + 25;  // after the signature and the header chunk
  const auto damaged = [&](size_t at) {
    std::string f = sound;
    f[at] = char(f[at] ^ 0x01);
    return f;
  };
  const std::string rows = RawRows(100, 12, 3);
  const std::string stream = Zlib(rows);
  const auto withStream = [&](const std::string& z) {
    return kSignature + Header(100, 12, 8, 2) + Chunk("IDAT", z) + Chunk("IEND", "");
  };
  const size_t largestStream = rows.size() + 6 + 5 * (12 + 1);
  const std::string hugeText = sound.substr(0, idatAt) + "\x7F\0\0\0tEXtTitle" + sound.substr(idatAt);
  // After a chunk with a damaged CRC, which libpng skips with a warning.
  const std::string hugeTextLater = sound.substr(0, idatAt) +
                                    std::string("\0\0\0\x04gMAA\0\0\xB1\x8A\xE1\x1C\x68\xFD", 16) +
                                    std::string("\x7F\0\0\x0AtEXtTitle\0seed", 19) + sound.substr(idatAt);
  // The same stream with a header claiming a 256-byte window: the rows repeat 903 bytes back.
  std::string smallWindow = stream;
  smallWindow[0] = 0x08;
  smallWindow[1] = 0x1D;
  struct TCase {
    const char* Name;
    std::string File;
  };
  const TCase cases[] = {
      {"bad signature", damaged(1)},
      {"header CRC", damaged(kSignature.size() + 8 + 13)},
      {"data CRC", damaged(sound.size() - 12 - 1)},
      {"ancillary CRC", [&] {
         std::string f = SoundFile(Chunk("tEXt", std::string("Title\0x", 7)));
         f[idatAt + 8 + 6] ^= 0x20;  // a byte of the text: its CRC no longer matches
         return f;
       }()},
      {"compressed data damaged", [&] {
         std::string z = stream;
         z[20] = char(z[20] ^ 0x5A);
         return withStream(z);
       }()},
      {"cut in the data", sound.substr(0, idatAt + 30)},
      {"no IEND", sound.substr(0, sound.size() - 12)},
      {"IEND with a body", sound.substr(0, sound.size() - 12) + Chunk("IEND", "x")},
      {"chunk length above 2^31 - 1", sound.substr(0, idatAt) + "\x80\0\0\x10" + sound.substr(idatAt + 4)},
      {"header not first", kSignature + Chunk("gAMA", BigEndian(100000)) + sound.substr(kSignature.size())},
      {"unknown critical chunk", SoundFile(Chunk("ABCD", "x"))},
      {"palette in an RGB file", SoundFile(Chunk("PLTE", std::string(6, '\x20')))},
      {"chunk type not letters", SoundFile(Chunk("a1cd", "x"))},
      {"chunk type with the reserved bit", SoundFile(Chunk("prvt", "x"))},
      {"tRNS on RGB", SoundFile(Chunk("tRNS", std::string("\0\x07\0\x03\0\x05", 6)))},
      {"stream one row short", withStream(Zlib(rows.substr(0, rows.size() - 301)))},
      {"stream one row long", withStream(Zlib(rows + rows.substr(0, 301)))},
      {"bytes after the stream", withStream(stream + "xy")},
      {"checksum wrong", [&] {
         std::string z = stream;
         z.back() = char(z.back() ^ 0x40);
         return withStream(z);
       }()},
      {"window smaller than the distances", withStream(smallWindow)},
      // libpng takes it; the fast path takes no stream longer than stored blocks of a row each.
      {"stream padded past a stored block per row", withStream(PaddedZlib(rows, largestStream + 5))},
      {"unknown filter byte", withStream(Zlib(RawRows(100, 12, 3, {0, 1, 5})))},
      {"data split by another chunk",
       kSignature + Header(100, 12, 8, 2) + Chunk("IDAT", stream.substr(0, 40)) +
           Chunk("tEXt", std::string("a\0b", 3)) + Chunk("IDAT", stream.substr(40)) + Chunk("IEND", "")},
      {"16-bit RGB", kSignature + Header(50, 12, 16, 2) + Chunk("IDAT", stream) + Chunk("IEND", "")},
      {"grey", kSignature + Header(300, 12, 8, 0) + Chunk("IDAT", stream) + Chunk("IEND", "")},
      {"interlaced", [&] {
         std::string f = sound;
         f[kSignature.size() + 8 + 12] = 1;
         return kSignature + Chunk("IHDR", f.substr(kSignature.size() + 8, 13)) + f.substr(idatAt);
       }()},
      {"picture larger than its data can hold",
       kSignature + Header(1000, 1000, 8, 6) + Chunk("IDAT", stream) + Chunk("IEND", "")},
      {"text chunk claiming 2 GiB", hugeText},
      {"text chunk claiming 2 GiB after a damaged one", hugeTextLater},
      {"too large", kSignature + Header(16385, 1, 8, 2) + Chunk("IDAT", stream) + Chunk("IEND", "")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(DecodeFast(c.File).Error, u"<not taken>");
    const TOutcome reference = Decode(DecodePNGToABGRWithLibpng, c.File);
    const TOutcome ours = Decode(DecodePNGToABGR, c.File);
    EXPECT_EQ(ours.Error, reference.Error);
    EXPECT_TRUE(ours == reference);
  }
  // The sound file itself is taken, and two of the flaws above are ones libpng itself refuses that
  // libdeflate alone would have let through.
  EXPECT_EQ(DecodeFast(sound).Error, u"<no exception>");
  EXPECT_TRUE(DecodeFast(withStream(PaddedZlib(rows, largestStream))) ==
              Decode(DecodePNGToABGRWithLibpng, sound));
  EXPECT_NE(Decode(DecodePNGToABGRWithLibpng, withStream(smallWindow)).Error, u"<no exception>");
  // libpng reserves the claimed length before its read fails; the reader refuses the claim with the
  // same text.
  EXPECT_EQ(Decode(DecodePNGToABGRWithLibpng, hugeTextLater).Error,
            u"ECritical: PNG read error: PNG data ends early");
}

}  // namespace
}  // namespace zp
