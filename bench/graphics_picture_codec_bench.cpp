// Picture codecs of the pixel buffer against the bare libraries, on generated frames:
//  - JPEG decode into a TFastBitmap (TurboJPEG plus the move into the buffer's pixel layout) against a
//    bare TurboJPEG decode into an RGBA buffer, at 1920 x 1080 and 4000 x 3000;
//  - PNG decode and encode through TPngObject / TFastBitmap against libpng's simplified API;
//  - JPEG encode at quality 85 of a 1920 x 1080 TFastBitmap against a bare TurboJPEG encode of the
//    same pixels from an RGBA buffer;
//  - ".pgf" save and load against writing and reading the same bytes with stdio.
// Compare the pairs' times: ours / bare is the ratio the goal speaks of (JPEG load >= 0.9x the speed).
#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "graphics/fast_bitmap.h"
#include "graphics/png_object.h"

namespace {

using namespace zp;

// A frame with gentle ramps and some texture, like video.
TOwned<TFastBitmap> Frame(LongInt w, LongInt h) {
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  b->Allocate(w, h);
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x)
      b->Canvas->SetPixels(
          x, y, RGBToColor(Byte(x * 255 / w), Byte(y * 255 / h), Byte(((x / 7) ^ (y / 5)) & 0x3F) + 64));
  return b;
}

const std::string& JpegOf(LongInt w, LongInt h) {
  static std::string small = Frame(1920, 1080)->EncodeJPG(85);
  static std::string large = Frame(4000, 3000)->EncodeJPG(85);
  return w == 1920 ? small : large;
}

void BM_JpegLoad_Ours(benchmark::State& state) {
  const auto w = static_cast<LongInt>(state.range(0)), h = static_cast<LongInt>(state.range(1));
  const std::string& jpg = JpegOf(w, h);
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  for (auto _ : state) {
    b->LoadFromMemory_JPG(jpg.data(), jpg.size());
    benchmark::DoNotOptimize(b->GetScanline(0));
  }
}
BENCHMARK(BM_JpegLoad_Ours)->Args({1920, 1080})->Args({4000, 3000})->Unit(benchmark::kMillisecond);

void BM_JpegLoad_BareTurboJPEG(benchmark::State& state) {
  const int format = state.range(2) ? TJPF_XBGR : TJPF_RGBA;
  const auto w = static_cast<LongInt>(state.range(0)), h = static_cast<LongInt>(state.range(1));
  const std::string& jpg = JpegOf(w, h);
  for (auto _ : state) {
    tjhandle t = tjInitDecompress();
    int jw = 0, jh = 0, ss = 0, cs = 0;
    tjDecompressHeader3(t, reinterpret_cast<const unsigned char*>(jpg.data()), jpg.size(), &jw, &jh, &ss,
                        &cs);
    std::vector<unsigned char> rgba(static_cast<size_t>(jw) * static_cast<size_t>(jh) * 4);
    tjDecompress2(t, reinterpret_cast<const unsigned char*>(jpg.data()), jpg.size(), rgba.data(), jw, 0, jh,
                  format, 0);
    tjDestroy(t);
    benchmark::DoNotOptimize(rgba.data());
  }
}
// The third argument: 0 decodes to RGBA, 1 to the buffer's own byte order (XBGR).
BENCHMARK(BM_JpegLoad_BareTurboJPEG)
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({4000, 3000, 0})
    ->Unit(benchmark::kMillisecond);

const std::string& Png1080() {
  static std::string bytes = [] {
    auto b = Frame(1920, 1080);
    TOwned<TPngObject> p(b->ToPNG());
    return p->SaveToBytes();
  }();
  return bytes;
}

void BM_JpegSave_Ours(benchmark::State& state) {
  auto frame = Frame(1920, 1080);
  for (auto _ : state) benchmark::DoNotOptimize(frame->EncodeJPG(85));
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_JpegSave_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JpegSave_BareTurboJPEG(benchmark::State& state) {
  auto frame = Frame(1920, 1080);
  std::vector<unsigned char> rgba;
  rgba.reserve(size_t{1920} * 1080 * 4);
  for (LongInt y = 0; y < 1080; ++y)
    for (LongInt x = 0; x < 1920; ++x) {
      const TColor c = frame->Canvas->GetPixels(x, y);
      rgba.insert(rgba.end(), {Red(c), Green(c), Blue(c), 0xFF});
    }
  tjhandle h = tjInitCompress();
  for (auto _ : state) {
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(h, rgba.data(), 1920, 0, 1080, TJPF_RGBA, &out, &size, TJSAMP_420, 85, 0);
    benchmark::DoNotOptimize(out);
    tjFree(out);
  }
  tjDestroy(h);
  state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}
BENCHMARK(BM_JpegSave_BareTurboJPEG)->Unit(benchmark::kMillisecond)->UseRealTime();

// The pixel buffer's PNG load (what LoadFromFile does with a ".png" once the bytes are read): decoded
// straight into its rows.
void BM_PngLoad_Ours(benchmark::State& state) {
  const std::string& png = Png1080();
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  for (auto _ : state) {
    b->LoadFromMemory_PNG(png.data(), png.size());
    benchmark::DoNotOptimize(b->GetScanline(0));
  }
}
BENCHMARK(BM_PngLoad_Ours)->Unit(benchmark::kMillisecond);

// Through the picture object (colour words and alpha plane) and then into the pixel buffer.
void BM_PngLoad_OursViaPngObject(benchmark::State& state) {
  const std::string& png = Png1080();
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  for (auto _ : state) {
    TOwned<TPngObject> p(New<TPngObject>());
    p->LoadFromBytes(reinterpret_cast<const Byte*>(png.data()), png.size());
    b->FromPNG(p.get());
    benchmark::DoNotOptimize(b->GetScanline(0));
  }
}
BENCHMARK(BM_PngLoad_OursViaPngObject)->Unit(benchmark::kMillisecond);

void BM_PngLoad_BareLibpng(benchmark::State& state) {
  const std::string& png = Png1080();
  for (auto _ : state) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&img, png.data(), png.size());
    img.format = PNG_FORMAT_RGBA;
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(img));
    png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr);
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_PngLoad_BareLibpng)->Unit(benchmark::kMillisecond);

void BM_PngSave_Ours(benchmark::State& state) {
  auto b = Frame(1920, 1080);
  for (auto _ : state) {
    TOwned<TPngObject> p(b->ToPNG());
    benchmark::DoNotOptimize(p->SaveToBytes());
  }
}
BENCHMARK(BM_PngSave_Ours)->Unit(benchmark::kMillisecond);

void BM_PngSave_BareLibpng(benchmark::State& state) {
  auto b = Frame(1920, 1080);
  std::vector<png_byte> rgba(1920 * 1080 * 4);
  for (auto _ : state) {
    for (LongInt y = 0; y < 1080; ++y)
      for (LongInt x = 0; x < 1920; ++x) {
        const TColor c = b->Canvas->GetPixels(x, y);
        png_byte* p = rgba.data() + (static_cast<size_t>(y) * 1920 + static_cast<size_t>(x)) * 4;
        p[0] = Red(c);
        p[1] = Green(c);
        p[2] = Blue(c);
        p[3] = 255;
      }
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = 1920;
    img.height = 1080;
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::vector<png_byte> out(size);
    png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PngSave_BareLibpng)->Unit(benchmark::kMillisecond);

std::filesystem::path TempFile(const char* name) {
  return std::filesystem::temp_directory_path() / name;
}

void BM_PgfSave_Ours(benchmark::State& state) {
  auto b = Frame(1920, 1080);
  const UnicodeString name = UTF8ToString(TempFile("bench_frame.pgf").string());
  for (auto _ : state) b->SaveToProprietaryFile(name);
}
BENCHMARK(BM_PgfSave_Ours)->Unit(benchmark::kMillisecond);

void BM_PgfLoad_Ours(benchmark::State& state) {
  auto b = Frame(1920, 1080);
  const UnicodeString name = UTF8ToString(TempFile("bench_frame.pgf").string());
  b->SaveToProprietaryFile(name);
  TOwned<TFastBitmap> c(New<TFastBitmap>());
  for (auto _ : state) {
    c->LoadFromProprietaryFile(name);
    benchmark::DoNotOptimize(c->GetScanline(0));
  }
}
BENCHMARK(BM_PgfLoad_Ours)->Unit(benchmark::kMillisecond);

// The same 36 + w x h x 4 bytes written and read back with stdio (no atomic replace, no byte swap).
void BM_PgfSave_RawWrite(benchmark::State& state) {
  std::vector<char> bytes(36 + static_cast<size_t>(1920) * 1080 * 4, 'x');
  const std::string name = TempFile("bench_frame.raw").string();
  for (auto _ : state) {
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}
BENCHMARK(BM_PgfSave_RawWrite)->Unit(benchmark::kMillisecond);

void BM_PgfLoad_RawRead(benchmark::State& state) {
  std::vector<char> bytes(36 + static_cast<size_t>(1920) * 1080 * 4, 'x');
  const std::string name = TempFile("bench_frame.raw").string();
  FILE* f = std::fopen(name.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  for (auto _ : state) {
    FILE* g = std::fopen(name.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), g));
    std::fclose(g);
  }
}
BENCHMARK(BM_PgfLoad_RawRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
