// The marketplace tab's pictures, side by side in one run, on ffmpeg's test picture:
//  - MktDecodePicture of a 4032 x 3024 JPEG to at most 1920 (step 3: 1344 x 1008) against libjpeg-turbo's
//    scaled decode to the same size (a scaling factor that gives at least 1344 x 1008, then every pixel
//    of the output taken from the nearest one; /3 is the smallest such factor, 3/8: 1512 x 1134, and /4
//    is 1/2: 2016 x 1512, which libjpeg-turbo decodes faster; the goal is at most 1.2 x the time of the
//    faster), and for scale its full and 1/2 scaled decodes and ffmpeg -i in.jpg -vf scale=1920:-1 (a
//    whole program run, reported);
//  - MktDecodePicture of a 3840 x 2160 PNG to at most 1920 (step 2) against the pixel buffer's own
//    full PNG decode, libpng's full decode (simplified API) and the ffmpeg scale;
//  - frames a settled gallery asks for while the host's frame timer keeps ticking (goal 0 per second);
//  - the Visualizers tab against a fake marketplace table: a cover on screen after the covers of a
//    page are asked for (the 4032 x 3024 JPEG as the first screenshot: read, reduced to 360, made a
//    texture and drawn; goal at most 100 ms) against MktDecodePicture of it alone, and the frames the
//    open, idle tab causes per second while its 250 ms job timer ticks (goal 0).
// Every decode reads its file each time, as MktDecodePicture does.
#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/media/media_process.h"
#include "foundation/base/utf.h"
#include "graphics/png_object.h"
#include "gui/controls/surface.h"
#include "gui/render/renderer_soft.h"
#include "player/ui/mkt_gallery.h"
#include "player/ui/mkt_picture.h"
#include "player/ui/vis_market_panel.h"

namespace {

using namespace zp;
namespace fs = std::filesystem;

void Ffmpeg(const std::vector<std::string>& args) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel", u"error", u"-y"};
  for (const std::string& a : args) run.Args.push_back(UTF8ToString(a));
  RunMediaProgram(run);
  if (run.ExitStatus != 0) throw std::runtime_error("ffmpeg failed: " + StringToUTF8(run.Output));
}

const fs::path& Folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / "vis-tab-bench";
    fs::create_directories(d);
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=4032x3024", "-frames:v", "1", "-q:v", "3",
            (d / "photo.jpg").string()});
    Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=3840x2160", "-frames:v", "1", (d / "shot.png").string()});
    return d;
  }();
  return dir;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void BM_Jpeg4032_MktDecodePicture(benchmark::State& state) {
  const UnicodeString path = UTF8ToString((Folder() / "photo.jpg").string());
  for (auto _ : state) {
    TMktPixels p = MktDecodePicture(path, 1920);
    benchmark::DoNotOptimize(p.Pixels.data());
  }
  state.SetLabel("1344 x 1008");
}

void TurboDecode(benchmark::State& state, int scaleDenom) {
  const fs::path file = Folder() / "photo.jpg";
  std::vector<unsigned char> out;
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    const std::string jpg = Bytes(file);
    int w = 0, h = 0, sub = 0, cs = 0;
    tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpg.data()), jpg.size(), &w, &h, &sub,
                        &cs);
    const int sw = TJSCALED(w, (tjscalingfactor{1, scaleDenom})),
              sh = TJSCALED(h, (tjscalingfactor{1, scaleDenom}));
    out.resize(size_t(sw) * size_t(sh) * 4);
    if (tjDecompress2(tj, reinterpret_cast<const unsigned char*>(jpg.data()), jpg.size(), out.data(), sw, 0,
                      sh, TJPF_RGBA, 0) != 0)
      state.SkipWithError("tjDecompress2 failed");
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
}

// TurboJPEG's scaled decode to the size MktDecodePicture gives (the side at most 1920, by a whole step):
// decoded at the scaling factor range(0)/8, or at the smallest factor that gives at least that size when
// range(0)/8 does not, then sampled to the size.
void BM_Jpeg4032_TurboScaledToSameSize(benchmark::State& state) {
  const int eighths = int(state.range(0));
  const fs::path file = Folder() / "photo.jpg";
  int factorCount = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&factorCount);
  std::vector<unsigned char> scaled;
  std::vector<LongWord> out;
  int ow = 0, oh = 0, sw = 0, sh = 0;
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    const std::string jpg = Bytes(file);
    int w = 0, h = 0, sub = 0, cs = 0;
    tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(jpg.data()), jpg.size(), &w, &h, &sub,
                        &cs);
    const int step = (std::max(w, h) + 1919) / 1920;
    ow = w / step;
    oh = h / step;
    sw = TJSCALED(w, (tjscalingfactor{eighths, 8}));
    sh = TJSCALED(h, (tjscalingfactor{eighths, 8}));
    if (sw < ow || sh < oh) {
      sw = w;
      sh = h;
      for (int i = 0; i < factorCount; ++i) {
        const int fw = TJSCALED(w, factors[i]), fh = TJSCALED(h, factors[i]);
        if (fw >= ow && fh >= oh && size_t(fw) * size_t(fh) < size_t(sw) * size_t(sh)) {
          sw = fw;
          sh = fh;
        }
      }
    }
    scaled.resize(size_t(sw) * size_t(sh) * 4);
    if (tjDecompress2(tj, reinterpret_cast<const unsigned char*>(jpg.data()), jpg.size(), scaled.data(), sw,
                      0, sh, TJPF_RGBA, 0) != 0)
      state.SkipWithError("tjDecompress2 failed");
    out.resize(size_t(ow) * size_t(oh));
    for (int y = 0; y < oh; ++y) {
      const LongWord* row =
          reinterpret_cast<const LongWord*>(scaled.data()) + size_t(y) * size_t(sh) / size_t(oh) * size_t(sw);
      for (int x = 0; x < ow; ++x)
        out[size_t(y) * size_t(ow) + size_t(x)] = row[size_t(x) * size_t(sw) / size_t(ow)];
    }
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
  state.SetLabel(std::to_string(ow) + " x " + std::to_string(oh) + " from " + std::to_string(sw) + " x " +
                 std::to_string(sh));
}

void BM_Jpeg4032_TurboFull(benchmark::State& state) {
  TurboDecode(state, 1);
}
void BM_Jpeg4032_TurboHalf(benchmark::State& state) {
  TurboDecode(state, 2);
}

void FfmpegScale(benchmark::State& state, const char* name) {
  const std::string in = (Folder() / name).string(), out = (Folder() / "scaled.png").string();
  for (auto _ : state) Ffmpeg({"-i", in, "-vf", "scale=1920:-1", out});
}

void BM_Jpeg4032_FfmpegScale(benchmark::State& state) {
  FfmpegScale(state, "photo.jpg");
}

void BM_Png3840_MktDecodePicture(benchmark::State& state) {
  const UnicodeString path = UTF8ToString((Folder() / "shot.png").string());
  for (auto _ : state) {
    TMktPixels p = MktDecodePicture(path, 1920);
    benchmark::DoNotOptimize(p.Pixels.data());
  }
  state.SetLabel("1920 x 1080");
}

void BM_Png3840_CodecFull(benchmark::State& state) {
  const fs::path file = Folder() / "shot.png";
  std::vector<Byte> out;
  for (auto _ : state) {
    const std::string png = Bytes(file);
    DecodePNGToABGR(reinterpret_cast<const Byte*>(png.data()), png.size(), [&](LongInt w, LongInt h) {
      out.resize(size_t(w) * size_t(h) * 4);
      return out.data();
    });
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Png3840_LibpngFull(benchmark::State& state) {
  const fs::path file = Folder() / "shot.png";
  std::vector<Byte> out;
  for (auto _ : state) {
    const std::string png = Bytes(file);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png.data(), png.size());
    image.format = PNG_FORMAT_BGRA;
    out.resize(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_Png3840_FfmpegScale(benchmark::State& state) {
  FfmpegScale(state, "shot.png");
}

// A gallery of one picture (or of several with the pointer over it) settled on a surface whose host
// ticks every 16 ms: the frames it causes per second of ticking.
void BM_GalleryIdleFrames(benchmark::State& state) {
  TOwned<TZDSurface> surface(NewOwned<TZDSurface>());
  surface->Resize(800, 500);
  surface->SetRenderer(New<TZDRendererSoft>(1, 1));
  auto* g = NewControl<TMktGallery>(surface->Root);
  g->SetBounds(0, 0, 800, 450);
  const LongInt pictures = LongInt(state.range(0));
  g->SetCount(pictures, u"No screenshots yet");
  TMktPixels p;
  p.W = 160;
  p.H = 90;
  p.Pixels.assign(160 * 90, 0xFF3366CCu);
  for (LongInt i = 0; i < pictures; ++i) g->SetPicture(i, p);
  if (pictures > 1) surface->MouseMove(100, 100, {});
  surface->Update(16);
  surface->Render();
  Int64 frames = 0, ticks = 0;
  for (auto _ : state) {
    surface->Update(16);
    ++ticks;
    if (surface->NeedsRender()) {
      surface->Render();
      ++frames;
    }
  }
  state.counters["frames_per_s"] = Double(frames) * 1000 / std::max<Double>(16, Double(ticks) * 16);
}

// The tab on a 1100 x 700 surface with one visualizer whose first screenshot is the photo; its
// background steps wait in a queue until the benchmark runs them.
struct TTabOnSurface {
  TTabOnSurface() : Surface(NewOwned<TZDSurface>()) {
    const UnicodeString photo = UTF8ToString((Folder() / "photo.jpg").string());
    TVisMarketCalls& c = VisMarketCalls();
    c = {};
    c.Visualizers = [] {
      return std::vector<vistab::TMktVisualizer>{{1, u"photo", u"Photo", u"A cover from a phone.", 2, u"dj"}};
    };
    c.Installs = [] { return std::vector<vistab::TMktInstalled>{}; };
    c.Releases = [](Int64, const UnicodeString&) { return std::vector<vistab::TMktRelease>{}; };
    c.UnfinishedReleases = [](Int64, const UnicodeString&) { return LongInt(0); };
    c.Media = [](Int64) {
      vistab::TMktMedia m;
      m.mediaid = 1;
      m.visid = 1;
      return std::vector<vistab::TMktMedia>{m};
    };
    c.MediaFile = [photo](const vistab::TMktMedia&) { return photo; };
    c.ThisPlatform = [] { return UnicodeString(u"linux"); };
    Surface->Resize(1100, 700);
    Surface->SetRenderer(New<TZDRendererSoft>(1, 1));
    Panel = NewControl<TVisualizerMarketPanel>(Surface->Root);
    Panel->RunWork = [this](std::function<void()> work, std::function<void()> finish) {
      Queue.emplace_back(std::move(work), std::move(finish));
    };
    Panel->Setup(
        nullptr, [] { return UnicodeString(); }, [] { return false; }, nullptr);
    Panel->SetBounds(0, 0, 1100, 700);
    Panel->Shown();
    Run();
    Surface->Update(16);
    Surface->Render();
  }
  ~TTabOnSurface() {
    Panel->DropTextures();
    VisMarketCalls() = {};
  }
  void Run() {
    while (!Queue.empty()) {
      auto [work, finish] = std::move(Queue.front());
      Queue.erase(Queue.begin());
      work();
      finish();
    }
  }
  TOwned<TZDSurface> Surface;
  TVisualizerMarketPanel* Panel = nullptr;
  std::vector<std::pair<std::function<void()>, std::function<void()>>> Queue;
};

void BM_TabCoverShown(benchmark::State& state) {
  TTabOnSurface tab;
  for (auto _ : state) {
    tab.Panel->LoadCovers();
    tab.Run();
    tab.Surface->Render();
    if (tab.Panel->Covers.empty() || !tab.Panel->Covers[0]) state.SkipWithError("no cover");
  }
}

void BM_TabCoverDecodeOnly(benchmark::State& state) {
  const UnicodeString path = UTF8ToString((Folder() / "photo.jpg").string());
  for (auto _ : state) benchmark::DoNotOptimize(MktDecodePicture(path, 360).W);
}

// The open tab, settled, on a host ticking every 16 ms with the job timer's tick every 250 ms.
void BM_TabIdleFrames(benchmark::State& state) {
  TTabOnSurface tab;
  Int64 frames = 0, ticks = 0;
  for (auto _ : state) {
    tab.Surface->Update(16);
    if (++ticks % 16 == 0) tab.Panel->WorkTimer();
    if (tab.Surface->NeedsRender()) {
      tab.Surface->Render();
      ++frames;
    }
  }
  state.counters["frames_per_s"] = Double(frames) * 1000 / std::max<Double>(16, Double(ticks) * 16);
}

BENCHMARK(BM_TabCoverShown)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_TabCoverDecodeOnly)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
BENCHMARK(BM_TabIdleFrames)->Iterations(6000);
BENCHMARK(BM_Jpeg4032_MktDecodePicture)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Jpeg4032_TurboScaledToSameSize)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Jpeg4032_TurboFull)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Jpeg4032_TurboHalf)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Jpeg4032_FfmpegScale)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_Png3840_MktDecodePicture)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Png3840_CodecFull)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Png3840_LibpngFull)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_Png3840_FfmpegScale)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_GalleryIdleFrames)->Arg(1)->Arg(3)->Iterations(6000);

}  // namespace

BENCHMARK_MAIN();
