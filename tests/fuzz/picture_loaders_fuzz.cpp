// Feeds arbitrary bytes to the picture loaders: the first byte picks PNG, JPEG, BMP or ".pgf"; the rest
// is the file. Every loader must either load a picture within the decoder bounds or raise our exception;
// a PNG the fast path takes must decode through libpng to the same pixels.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "fuzz_temp_file.h"
#include "graphics/bmp_codec.h"
#include "graphics/fast_bitmap.h"
#include "graphics/jpeg_codec.h"
#include "graphics/png_fast_decode.h"
#include "graphics/png_object.h"

namespace {

// The pixel buffer's fast PNG path must take only files libpng decodes, and give libpng's pixels.
void CheckFastPngPath(const zp::Byte* data, size_t size) {
  using namespace zp;
  struct TPicture {
    LongInt W = 0, H = 0;
    std::vector<Byte> Pixels;
    std::function<Byte*(LongInt, LongInt)> Alloc() {
      return [this](LongInt w, LongInt h) {
        W = w;
        H = h;
        Pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
        return Pixels.data();
      };
    }
  } fast, slow;
  if (!TryDecodePNGToABGRFast(data, size, fast.Alloc())) return;
  try {
    DecodePNGToABGRWithLibpng(data, size, slow.Alloc());
  } catch (const Exception&) {
    __builtin_trap();
  }
  if (fast.W != slow.W || fast.H != slow.H || fast.Pixels != slow.Pixels) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  if (size < 1) return 0;
  const Byte* body = data + 1;
  const size_t n = size - 1;
  try {
    switch (data[0] % 4) {
      case 0: {
        CheckFastPngPath(body, n);
        TOwned<TPngObject> p(New<TPngObject>());
        p->LoadFromBytes(body, n);
        break;
      }
      case 1: {
        TOwned<TFastBitmap> b(New<TFastBitmap>());
        b->LoadFromMemory_JPG(body, n);
        break;
      }
      case 2: {
        LongInt w = 0, h = 0;
        DecodeBMP(body, n, w, h);
        break;
      }
      default: {
        static const fuzz::TTempFile temp("picture_loaders_fuzz.pgf");
        const std::string& path = temp.Path;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        std::fwrite(body, 1, n, f);
        std::fclose(f);
        TOwned<TFastBitmap> b(New<TFastBitmap>());
        b->LoadFromProprietaryFile(UTF8ToString(path));
        break;
      }
    }
  } catch (const Exception&) {
  }
  return 0;
}
