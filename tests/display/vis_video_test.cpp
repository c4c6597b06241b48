#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "display/vis_screen.h"
#include "display/vis_settings.h"
#include "display/vis_video.h"
#include "display_media.h"
#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "gui/render/renderer_soft.h"
#include "support/test_env.h"

namespace zp {
namespace {

// The frame-code videos at 30000/1001 and at 60 frames a second.
struct TFrameCodeVideo {
  std::string File;
  Double Fps;
};
std::vector<TFrameCodeVideo> FrameCodeVideos() {
  return {{test::FrameCodeVideo(), 30000.0 / 1001}, {test::FrameCodeVideo60(), 60}};
}

UnicodeString ProbeText(const char* lines) {
  return UTF8ToString(lines);
}

TEST(VisVideoProbe, SizesRatesAndFilters) {
  struct Case {
    const char* out;
    LongInt maxW, maxH;
    Double maxFPS;
    LongInt w, h;
    Double rate;
    const char* rateText;
  };
  const Case cases[] = {
      {"width=1920\nheight=1080\nsample_aspect_ratio=1:1\navg_frame_rate=30000/1001\n", 1280, 720, 60, 1280,
       720, 30000.0 / 1001, "30000/1001"},
      {"width=1440\nheight=1080\nsample_aspect_ratio=4:3\navg_frame_rate=25/1\n", 1280, 720, 60, 1280, 720,
       25, "25/1"},
      {"width=720\nheight=576\nsample_aspect_ratio=16:15\navg_frame_rate=25\n", 1280, 720, 60, 768, 576, 25,
       "25"},
      {"width=640\nheight=360\navg_frame_rate=0/0\nr_frame_rate=24/1\n", 1280, 720, 60, 640, 360, 24, "24/1"},
      {"width=640\nheight=360\navg_frame_rate=240/1\nr_frame_rate=50/1\n", 1280, 720, 60, 640, 360, 50,
       "50/1"},
      {"width=640\nheight=360\navg_frame_rate=0/0\nr_frame_rate=0/0\n", 1280, 720, 60, 640, 360, 30, "30"},
      {"width=640\nheight=360\navg_frame_rate=60000/1001\n", 1280, 720, 30, 640, 360, 30, "30"},
      {"width=101\nheight=51\n", 1280, 720, 60, 100, 50, 30, "30"},
  };
  for (const Case& c : cases) {
    TVisProbeResult r;
    ASSERT_TRUE(ParseProbeOutput(ProbeText(c.out), c.maxW, c.maxH, c.maxFPS, r)) << c.out;
    EXPECT_EQ(r.Info.OutputWidth, c.w) << c.out;
    EXPECT_EQ(r.Info.OutputHeight, c.h) << c.out;
    EXPECT_NEAR(r.Info.FrameRate, c.rate, 1e-9) << c.out;
    EXPECT_EQ(r.RateText, UTF8ToString(c.rateText)) << c.out;
  }
  TVisProbeResult none;
  EXPECT_FALSE(ParseProbeOutput(u"duration=3.0\n", 1280, 720, 60, none));
  EXPECT_EQ(none.Error, u"no video in it");

  // A cover picture: one frame per second from 0, and no fps term (ffmpeg outputs nothing with it).
  TVisProbeResult pic;
  ASSERT_TRUE(
      ParseProbeOutput(u"codec_name=mjpeg\nwidth=600\nheight=600\nr_frame_rate=90000/1\navg_frame_rate=0/0\n"
                       u"color_range=pc\nDISPOSITION:attached_pic=1\nduration=2.0\n",
                       1280, 720, 60, pic));
  EXPECT_TRUE(pic.Info.AttachedPicture);
  EXPECT_EQ(pic.Info.FrameRate, 1);
  const std::vector<UnicodeString> a = VisFFmpegArguments(u"/m/x.mp3", pic, 0);
  EXPECT_EQ(std::find(a.begin(), a.end(), u"-ss"), a.end());
  EXPECT_NE(std::find(a.begin(), a.end(), u"file:/m/x.mp3"), a.end());
  EXPECT_NE(std::find(a.begin(), a.end(), u"scale=600:600:flags=bilinear:in_range=pc"), a.end());

  // A seek goes a quarter frame before the wanted frame; the fps term leads the filter; the name is a
  // file name whatever it looks like.
  TVisProbeResult v;
  ASSERT_TRUE(ParseProbeOutput(u"width=1920\nheight=1080\navg_frame_rate=30000/1001\n", 1280, 720, 60, v));
  const std::vector<UnicodeString> b = VisFFmpegArguments(u"http:evil", v, 300);
  auto ss = std::find(b.begin(), b.end(), u"-ss");
  ASSERT_NE(ss, b.end());
  EXPECT_EQ(*(ss + 1), u"10.001658");
  EXPECT_NE(std::find(b.begin(), b.end(), u"file:http:evil"), b.end());
  EXPECT_NE(
      std::find(b.begin(), b.end(), u"fps=30000/1001,scale=1280:720:flags=bilinear:in_color_matrix=bt709"),
      b.end());

  // A spare run reads a concat list on its input: the same filter after a trim of what lies before the
  // list's in-point (the -ss of a run started afresh), and only the file protocol.
  const std::vector<UnicodeString> spare = VisFFmpegSpareArguments(v);
  const std::vector<UnicodeString> spareInput = {
      u"-copyts", u"-f", u"concat", u"-safe", u"0", u"-protocol_whitelist", u"file,pipe", u"-i", u"pipe:0"};
  EXPECT_NE(std::search(spare.begin(), spare.end(), spareInput.begin(), spareInput.end()), spare.end());
  EXPECT_NE(std::find(spare.begin(), spare.end(),
                      u"trim=start=0,fps=30000/1001,scale=1280:720:flags=bilinear:in_color_matrix=bt709"),
            spare.end());
  EXPECT_EQ(std::find(spare.begin(), spare.end(), u"-ss"), spare.end());
  const struct {
    const char16_t* name;
    Int64 index;
    const char* list;
  } lists[] = {
      {u"/m/a b.mp4", 300, "ffconcat version 1.0\nfile 'file:/m/a b.mp4'\ninpoint 10.001658\n"},
      {u"/m/it's.mp4", 0, "ffconcat version 1.0\nfile 'file:/m/it'\\''s.mp4'\n"},
      {u"http:evil", 1, "ffconcat version 1.0\nfile 'file:http:evil'\ninpoint 0.025025\n"},
      {u"/m/two\nlines.mp4", 300, ""},  // a line break would end the file line
      {u"", 300, ""},
  };
  for (const auto& c : lists) EXPECT_EQ(VisSpareList(c.name, v, c.index), c.list) << StringToUTF8(c.name);

  // Only a picture known to have no transparent pixels may hide the background under it.
  EXPECT_FALSE(v.Info.Opaque);  // no pixel format given
  TVisProbeResult y;
  ASSERT_TRUE(ParseProbeOutput(u"width=64\nheight=64\npix_fmt=yuv420p\n", 1280, 720, 60, y));
  EXPECT_TRUE(y.Info.Opaque);
  for (const char16_t* f :
       {u"yuv420p", u"yuvj444p", u"yuv420p10le", u"nv12", u"p010le", u"gray", u"gbrp", u"rgb24"})
    EXPECT_TRUE(VisOpaquePixelFormat(f)) << StringToUTF8(f);
  for (const char16_t* f :
       {u"yuva420p", u"rgba", u"bgra", u"argb", u"pal8", u"ya8", u"gbrap", u"", u"unknown"})
    EXPECT_FALSE(VisOpaquePixelFormat(f)) << StringToUTF8(f);

  // Only a 4:2:0 source without alpha, in a matrix the conversion knows, comes through the pipe as
  // yuv420p; anything else (alpha, finer chroma, another matrix) stays BGRA converted by ffmpeg.
  const struct {
    const char* Fields;
    bool YUV;
  } pipes[] = {
      {"pix_fmt=yuv420p\n", true},
      {"pix_fmt=yuvj420p\ncolor_range=pc\n", true},
      {"pix_fmt=nv12\ncolor_space=smpte170m\n", true},
      {"pix_fmt=yuv420p10le\ncolor_space=bt709\n", true},
      {"pix_fmt=yuv420p\ncolor_space=bt2020nc\n", false},
      {"pix_fmt=yuva420p\n", false},
      {"pix_fmt=yuv444p\n", false},
      {"pix_fmt=yuv422p\n", false},
      {"pix_fmt=rgb24\n", false},
      {"", false},
  };
  for (const auto& c : pipes) {
    TVisProbeResult r;
    ASSERT_TRUE(
        ParseProbeOutput(UTF8ToString(std::string("width=64\nheight=64\n") + c.Fields), 1280, 720, 60, r));
    EXPECT_EQ(r.YUV420, c.YUV) << c.Fields;
    const std::vector<UnicodeString> run = VisFFmpegArguments(u"/m/x.mp4", r, 0);
    const auto fmt = std::find(run.begin(), run.end(), u"-pix_fmt");
    ASSERT_NE(fmt, run.end());
    EXPECT_EQ(*(fmt + 1), c.YUV ? u"yuv420p" : u"bgra") << c.Fields;
  }

  Double rate = 0;
  EXPECT_TRUE(ParseRate(u"25", rate));
  EXPECT_FALSE(ParseRate(u"1/0", rate));
  EXPECT_FALSE(ParseRate(u"abc", rate));
}

TEST(VisVideo, FailuresAreReported) {
  test::TLogCapture log(u"ZeltoVis: cannot play");
  TVisVideo missing(u"/nonexistent/clip.mp4", 1280, 720, false);
  ASSERT_TRUE(test::WaitUntil([&] { return missing.Failed(); }));
  EXPECT_EQ(missing.Error(), u"not found");
  const std::string wav = (test::MakeTempDir("wav") / "tone.wav").string();
  ASSERT_TRUE(test::RunFFmpeg("-v error -y -f lavfi -i sine=d=1 " + wav));
  TVisVideo audio(UTF8ToString(wav), 1280, 720, true);
  ASSERT_TRUE(test::WaitUntil([&] { return audio.Failed(); }));
  EXPECT_EQ(audio.Error(), u"no video in it");
  EXPECT_TRUE(log.Contains(u"ZeltoVis: cannot play /nonexistent/clip.mp4: not found"));
  EXPECT_FALSE(log.Contains(u"tone.wav"));  // quiet
}

TEST(VisVideo, CoverPictureDecodesItsOneFrame) {
  const std::string mp3 = (test::MakeTempDir("cover") / "song.mp3").string();
  ASSERT_TRUE(
      test::RunFFmpeg("-v error -y -f lavfi -i sine=d=2 -f lavfi -i color=red:s=64x64:d=1 -map 0:a -map 1:v "
                      "-c:a libmp3lame -c:v mjpeg -frames:v 1 -disposition:v attached_pic " +
                      mp3));
  TVisVideo v(UTF8ToString(mp3), 1280, 720, false);
  v.Drive(1.5);
  ASSERT_TRUE(test::WaitUntil([&] {
    TVisFrame* f = v.LockFrame(1.5);
    const bool ok = f != nullptr;
    v.UnlockFrame();
    return ok;
  }));
  TVisFrame* f = v.LockFrame(1.5);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Time, 0);
  EXPECT_EQ(f->Pixels.size(), 64u * 64u);
  const LongWord px = f->Pixels[32 * 64 + 32];
  v.UnlockFrame();
  EXPECT_GT((px >> 16) & 0xFF, 200u);  // red
  EXPECT_LT(px & 0xFF, 60u);
  EXPECT_TRUE(v.Info().AttachedPicture);
}

// A 4:2:0 source comes through the pipe as yuv420p and is turned into BGRA here: its first frame must show
// the colours ffmpeg's own BGRA output of the same run gives (the matrix, the range, the plane order and the
// scaling in YUV), opaque. They may differ by a level or two (ffmpeg's scaling conversion tints greys
// that slightly) and more at the edges of the bars, where the chroma is interpolated at another
// resolution; the wrong matrix differs by 4 levels on average, the wrong range by 10.
TEST(VisVideo, YUVFramesShowTheColoursFFmpegGives) {
  const struct {
    const char* Name;
    const char* Encode;  // how the 640x480 colour bars are stored
    bool BT709, FullRange;
  } cases[] = {
      {"bt601.mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p", false, false},
      {"bt709.mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -colorspace bt709", true, false},
      {"full.avi", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p", false, true},
  };
  const std::filesystem::path dir = test::MakeTempDir("yuv");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = (dir / c.Name).string();
    ASSERT_TRUE(test::RunFFmpeg("-v error -y -f lavfi -i smptehdbars=s=640x480:r=25:d=1 " +
                                std::string(c.Encode) + " " + file));
    TVisVideo v(UTF8ToString(file), 320, 240, false);
    v.Drive(0);
    ASSERT_TRUE(test::WaitUntil(
        [&] {
          const bool ok = v.LockFrame(0) != nullptr;
          v.UnlockFrame();
          return ok;
        },
        60000));
    ASSERT_TRUE(v.Probed().YUV420);
    EXPECT_EQ(v.Probed().BT709, c.BT709);
    EXPECT_EQ(v.Probed().FullRange, c.FullRange);
    const std::vector<UnicodeString> run = v.RunArguments().front();
    EXPECT_NE(std::find(run.begin(), run.end(), u"yuv420p"), run.end());
    std::vector<LongWord> ours = v.LockFrame(0)->Pixels;
    v.UnlockFrame();
    ASSERT_EQ(ours.size(), 320u * 240u);

    // ffmpeg's own conversion: the same run asked for BGRA, its first frame into a file.
    TVisProbeResult bgra = v.Probed();
    bgra.YUV420 = false;
    std::vector<UnicodeString> args = VisFFmpegArguments(UTF8ToString(file), bgra, 0);
    args.back() = UTF8ToString((dir / "ref.bgra").string());
    args.insert(args.end() - 1, {u"-frames:v", u"1", u"-y"});
    TProcess ff;
    ff.Executable = "ffmpeg";
    for (const UnicodeString& a : args) ff.Arguments.push_back(StringToUTF8(a));
    ff.Start();
    ASSERT_EQ(ff.WaitForExit(), 0);
    std::ifstream in(dir / "ref.bgra", std::ios::binary);
    std::vector<LongWord> ref(ours.size());
    in.read(reinterpret_cast<char*>(ref.data()), std::streamsize(ref.size() * 4));
    ASSERT_EQ(in.gcount(), std::streamsize(ref.size() * 4));

    Double sum = 0;
    size_t far = 0, transparent = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      if ((ours[i] >> 24) != 0xFF) ++transparent;
      for (int shift = 0; shift < 24; shift += 8) {
        const int d = std::abs(int((ours[i] >> shift) & 0xFF) - int((ref[i] >> shift) & 0xFF));
        sum += d;
        if (d > 4) ++far;
      }
    }
    std::printf("%s: mean difference %.2f, %.2f %% beyond 4 levels\n", c.Name, sum / Double(ours.size() * 3),
                100.0 * Double(far) / Double(ours.size() * 3));
    EXPECT_EQ(transparent, 0u);
    EXPECT_LT(sum / Double(ours.size() * 3), 2.0);
    EXPECT_LT(Double(far) / Double(ours.size() * 3), 0.05);
  }
}

// For a deck that plays, a run starts where the deck will be once ffmpeg gives its first frame: the
// decoder then waits for the deck instead of starting again, and the frame is there when it arrives.
TEST(VisVideo, ARunForAPlayingDeckStartsAhead) {
  const std::string file = test::FrameCodeVideo();
  ASSERT_FALSE(file.empty());
  const Double fps = 30000.0 / 1001;
  TVisVideo v(UTF8ToString(file), 1280, 720, false);
  v.SetMoving(true);
  v.Drive(3.0);
  ASSERT_TRUE(test::WaitUntil([&] { return v.Ready() && !v.RunArguments().empty(); }, 60000));
  const std::vector<UnicodeString> args = v.RunArguments().front();
  const auto ss = std::find(args.begin(), args.end(), u"-ss");
  ASSERT_NE(ss, args.end());
  const Double from = std::stod(StringToUTF8(*(ss + 1)));
  // Ahead by the first run's assumed start-up time (0.15 s), on a frame boundary.
  EXPECT_GT(from, 3.1);
  EXPECT_LT(from, 3.2);
  const Double first = std::round(from * fps + 0.25) / fps;
  // Its frames come while the deck is still before them; none is due yet and no run starts again. The
  // first is due half a frame before its own time.
  Double shown = -1, next = -1;
  ASSERT_TRUE(test::WaitUntil([&] { return !v.PeekFrame(3.0, shown, next) && next > 0; }, 60000));
  EXPECT_NEAR(next, first - 0.5 / fps, 1e-6);
  v.Drive(first + 0.001);
  ASSERT_TRUE(test::WaitUntil([&] { return v.PeekFrame(first + 0.001, shown, next); }, 60000));
  EXPECT_NEAR(shown, first, 1e-6);
  EXPECT_EQ(v.Restarts(), 1);
  // Paused before its first frame, the deck gets its frame through a run that starts where it is.
  v.SetMoving(false);
  v.Drive(2.5);
  ASSERT_TRUE(test::WaitUntil([&] { return v.PeekFrame(2.5, shown, next); }, 60000));
  // The frame nearest the deck's place.
  EXPECT_LE(shown, 2.5 + 0.5 / fps + 0.0001);
  EXPECT_GT(shown, 2.5 - 0.5 / fps);
  EXPECT_EQ(v.Restarts(), 2);
}

// Once the queue is full a spare ffmpeg waits; a restart (a seek forward past the decoded frames, then
// back before them) goes to it, and its first frame is the frame due, its number read from the pixels.
TEST(VisVideo, RestartsGoToTheSpareAndGiveTheFrameDue) {
  for (const TFrameCodeVideo& video : FrameCodeVideos()) {
    ASSERT_FALSE(video.File.empty()) << "ffmpeg could not make the frame-code video";
    SCOPED_TRACE(video.Fps);
    const Double d = 1 / video.Fps;
    TVisVideo v(UTF8ToString(video.File), 1280, 720, false);
    // The first run is started afresh; the seek forward and the seek back each find a spare waiting.
    const Double wanted[] = {1.0, 7.31, 2.52};
    for (LongInt step = 0; step < 3; ++step) {
      const Double at = wanted[step];
      v.Drive(at);
      Double shown = -1, next = -1;
      // The run for this time has given the frame due, and the next spare waits.
      ASSERT_TRUE(test::WaitUntil(
          [&] {
            return v.Restarts() == step + 1 && v.PeekFrame(at, shown, next) && shown > at - d / 2 &&
                   v.SpareWaiting();
          },
          60000))
          << "at " << at << ", shown " << shown << ", restarts " << v.Restarts();
      // The frame nearest the wanted time.
      EXPECT_LE(shown, at + d / 2 + 0.0001);
      TVisFrame* f = v.LockFrame(at);
      ASSERT_NE(f, nullptr);
      const LongInt n = test::ReadFrameCode(f->Pixels.data(), v.Info().OutputWidth, v.Info().OutputWidth);
      v.UnlockFrame();
      EXPECT_EQ(n, std::lround(shown * video.Fps)) << "at " << at;
      EXPECT_EQ(v.Restarts(), step + 1);
      EXPECT_EQ(v.SpareRuns(), step);
      if (step > 0) {
        EXPECT_NE(v.RunArguments().back().back().find(u"inpoint "), UnicodeString::npos);
      }
    }
  }
}

// A spare that ends without a frame (here an ffmpeg that reads the list and gives nothing) does not end
// the video: the run is started afresh at the frame due, and later restarts no longer use a spare.
TEST(VisVideo, ASpareThatGivesNoFrameFallsBackToFreshRuns) {
  const std::string file = test::FrameCodeVideo();
  ASSERT_FALSE(file.empty());
  const Double fps = 30000.0 / 1001, d = 1 / fps;
  const std::filesystem::path dir = test::MakeTempDir("spare");
  const std::filesystem::path wrapper = dir / "ffmpeg";
  std::ofstream(wrapper)
      << "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = concat ] && { cat >/dev/null; exit 0; }; "
         "done\nexec '"
      << StringToUTF8(VisFFmpegPath()) << "' \"$@\"\n";
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  struct TRestore {
    UnicodeString Saved = VisFFmpeg;
    ~TRestore() { VisFFmpeg = Saved; }
  } restore;
  VisFFmpeg = UTF8ToString(wrapper.string());
  test::TLogCapture log;
  TVisVideo v(UTF8ToString(file), 1280, 720, false);
  auto frameDue = [&](Double at, LongInt restarts) {
    v.Drive(at);
    Double shown = -1, next = -1;
    return test::WaitUntil(
        [&] { return v.Restarts() == restarts && v.PeekFrame(at, shown, next) && shown > at - d / 2; },
        60000);
  };
  ASSERT_TRUE(frameDue(1.0, 1));
  ASSERT_TRUE(test::WaitUntil([&] { return v.SpareWaiting(); }, 60000));
  // The spare takes the seek, gives nothing, and a fresh run gives the frame.
  ASSERT_TRUE(frameDue(7.31, 3)) << StringToUTF8(v.DebugLine());
  EXPECT_EQ(v.SpareRuns(), 1);
  TVisFrame* f = v.LockFrame(7.31);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(test::ReadFrameCode(f->Pixels.data(), v.Info().OutputWidth, v.Info().OutputWidth),
            std::lround(f->Time * fps));
  v.UnlockFrame();
  EXPECT_TRUE(log.Contains(u"the spare ffmpeg gave no frame"));
  // The next seek starts ffmpeg itself.
  ASSERT_TRUE(frameDue(2.52, 4));
  EXPECT_EQ(v.SpareRuns(), 1);
  const std::vector<UnicodeString> last = v.RunArguments().back();
  EXPECT_NE(std::find(last.begin(), last.end(), u"-ss"), last.end());
  EXPECT_FALSE(v.Failed());
}

// The ended children of this process that nobody reaped (state Z in /proc).
int ZombieChildren() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(e.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream in(text.substr(close + 2));
    char state = 0;
    long ppid = 0;
    in >> state >> ppid;
    if (state == 'Z' && ppid == long(getpid())) ++n;
  }
  return n;
}

// The frame layer of the display's timing: frame-code videos (30000/1001 and 60 fps) decoded through a
// deck view driven the way the screen drives it (the position the deck clock predicts at now + the lead).
// The simulated clock moves on in 60 Hz steps, and each step waits until the decoder has the frame due, so
// only the decoder's choice of frame is measured, never the machine's speed. Every frame must show the
// number nearest the deck's position at the lead (within half a frame of it, on both sides: the picture
// is centred on the clock); seeks forward and back restart ffmpeg at the right frame, and a wanted time
// more than half a frame before the oldest decoded frame (a pause reported behind the clock's prediction)
// starts a run there.
TEST(VisVideo, FrameCodeFollowsTheDeckClock) {
  for (const TFrameCodeVideo& video : FrameCodeVideos()) {
    ASSERT_FALSE(video.File.empty()) << "ffmpeg could not make the frame-code video";
    SCOPED_TRACE(video.Fps);
    const Double fps = video.Fps, d = 1 / fps, lead = 0.02;
    auto renderer = NewOwned<TZDRendererSoft>(16, 16);
    TVisDeckView view(0, UTF8ToString(video.File));
    Double worstLow = 0, worstHigh = 0;
    LongInt frames = 0;
    // Waits until the view shows the frame due at media (the one nearest it, within half a frame).
    auto shows = [&](Double media) {
      return test::WaitUntil(
          [&] {
            view.Prepare(renderer.get());
            return view.HasPicture && view.ShownTime <= media + d / 2 + 0.0001 &&
                   view.ShownTime > media - d / 2;
          },
          120000);
    };
    auto play = [&](Double from, Double seconds) {
      for (Double t = 0; t < seconds; t += 1.0 / 60) {
        const Double truth = from + t;
        const Double media = truth + lead;
        view.Update(100 + t, media, true, false);
        ASSERT_TRUE(shows(media)) << "no frame for " << media;
        auto* tex = static_cast<TZDTextureSoft*>(view.Texture);
        const LongInt n = test::ReadFrameCode(tex->Pixels.data(), tex->Width, tex->Width);
        EXPECT_EQ(n, LongInt(std::lround(view.ShownTime * fps))) << "shown " << view.ShownTime;
        // The picture against the deck's place when it is seen (the position at the lead).
        const Double err = n / fps - media;
        worstLow = std::min(worstLow, err);
        worstHigh = std::max(worstHigh, err);
        EXPECT_GE(err, -d / 2 - 0.0001) << "frame " << n << " at " << truth;
        EXPECT_LE(err, d / 2 + 0.0001) << "frame " << n << " at " << truth;
        ++frames;
      }
    };
    play(0, 1.5);
    const LongInt afterStart = view.Video->Restarts();
    EXPECT_EQ(afterStart, 1);
    play(1.5, 0.5);  // steady: no restart
    EXPECT_EQ(view.Video->Restarts(), afterStart);
    play(6.0, 0.5);  // a seek forward beyond the decoded span
    EXPECT_EQ(view.Video->Restarts(), afterStart + 1);
    play(3.0, 0.5);  // and back before it
    EXPECT_EQ(view.Video->Restarts(), afterStart + 2);
    // Held three quarters of a frame before the oldest frame still queued: that frame is not due yet
    // (it is due half a frame before its time), so the decoder starts again there and the frame due is
    // shown.
    const std::string line = StringToUTF8(view.Video->DebugLine());
    const size_t open = line.find('[');
    ASSERT_NE(open, std::string::npos) << line;
    const Double oldest = std::stod(line.substr(open + 1));
    const Double held = oldest - d * 3 / 4;
    view.Update(200, held, true, false);
    EXPECT_TRUE(shows(held)) << "no frame for " << held << " (" << line << ")";
    EXPECT_EQ(view.Video->Restarts(), afterStart + 3);
    // Every ffmpeg a restart stopped has been reaped: no zombie is left per seek.
    EXPECT_EQ(ZombieChildren(), 0);
    std::printf("%.3f fps: frames %d, error %.1f .. %.1f ms, restarts %d, skipped %d\n", fps, frames,
                worstLow * 1000, worstHigh * 1000, view.Video->Restarts(), view.Video->Skipped());
  }
}

}  // namespace
}  // namespace zp
