// The thumbnail watcher with a scripted process look-up and capture on the frozen ticker, and its binding
// of the real capture library.
#include "video/visualizer_watch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "support/test_env.h"
#include "video/link_test_util.h"
#include "video/visualizer_control.h"

namespace zp {
namespace {

using test::TFrozenTicker;
using test::WaitUntil;

struct TScript {
  std::mutex Lock;
  std::vector<LongInt> Pids;
  UnicodeString OnlyPath;  // when set, the processes run for this path alone
  int Lookups = 0;
  std::vector<Int64> CaptureTicks;
  Int64 CaptureMs = 0;
  bool Throw = false;
  TFrozenTicker* Ticker = nullptr;

  TVisualizerPIDsFunc PidsFunc() {
    return [this](const UnicodeString& path) {
      std::lock_guard<std::mutex> g(Lock);
      ++Lookups;
      return OnlyPath.empty() || path == OnlyPath ? Pids : std::vector<LongInt>{};
    };
  }
  TVisualizerCaptureFunc CaptureFunc() {
    return [this](const std::vector<LongInt>&, TVisualizerFrame& f, UnicodeString&) {
      std::lock_guard<std::mutex> g(Lock);
      CaptureTicks.push_back(GetTicker());
      if (Ticker != nullptr) Ticker->Advance(CaptureMs);
      if (Throw) throw EVisualizerError(u"boom");
      f.Width = 192;
      f.Height = 108;
      f.Pixels.assign(192 * 108, 0xFF112233u);
      return true;
    };
  }
  size_t Captures() {
    std::lock_guard<std::mutex> g(Lock);
    return CaptureTicks.size();
  }
};

// The script is set before the watcher starts, so its first cycle already sees it.
struct TWatchFixture {
  TScript Script;
  TVisualizerWatch* W = nullptr;
  explicit TWatchFixture(TFrozenTicker* ticker = nullptr) { Script.Ticker = ticker; }
  void Start(const UnicodeString& path = UnicodeString()) {
    W = TVisualizerWatch::StartWatch(nullptr, Script.PidsFunc(), Script.CaptureFunc(), path);
  }
  ~TWatchFixture() { TVisualizerWatch::EndWatch(W); }

  // Drives the frozen clock one cycle on: the watcher has finished cycle `done` and sleeps; at due - 1 ms
  // it must not start another, at due it must. The ticker only moves while the watcher sleeps, so every
  // cycle reads one time from start to capture. The quiet check waits a little on the platform clock:
  // a slow machine can only make it miss an early cycle, never fail a correct watcher.
  void RunNextCycleAfter(TFrozenTicker& ticker, Int64 due, Int64 done) {
    ticker.Advance(due - 1);
    EXPECT_FALSE(WaitUntil([&] { return W->Cycles() > done; }, 30))
        << "a cycle " << due - 1 << " ms after the last one";
    ticker.Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return W->Cycles() > done; }));
  }
};

TEST(VisualizerWatch, NotRunningMeansNoCaptureAndNoPicture) {
  TWatchFixture f;
  f.Start();
  ASSERT_TRUE(WaitUntil([&] { return f.W->Cycles() >= 3; }));
  EXPECT_FALSE(f.W->Running());
  EXPECT_EQ(f.W->Problem(), u"");
  Int64 seq = 0;
  TVisualizerFrame frame;
  EXPECT_FALSE(f.W->TakeFrame(seq, frame));
  EXPECT_EQ(f.Script.Captures(), 0u);
}

TEST(VisualizerWatch, PicturesAreHandedOutOncePerSequenceAndPacedByCaptureTime) {
  TFrozenTicker ticker;
  TWatchFixture f(&ticker);
  f.Script.CaptureMs = 50;  // each capture moves the clock on by 50 ms
  f.Script.Pids = {4242};
  f.Start(u"/opt/v/Glow.zvis");
  ASSERT_TRUE(WaitUntil([&] { return f.W->Cycles() >= 1; }));
  Int64 seq = 0;
  TVisualizerFrame frame;
  ASSERT_TRUE(f.W->TakeFrame(seq, frame));
  EXPECT_TRUE(f.W->Running());
  EXPECT_EQ(frame.Width, 192);
  EXPECT_EQ(frame.Height, 108);
  EXPECT_EQ(frame.Pixels[0], 0xFF112233u);
  EXPECT_GE(seq, 1);
  Int64 same = seq;
  EXPECT_FALSE(f.W->TakeFrame(same, frame)) << "nothing new since this sequence";
  EXPECT_EQ(same, seq);
  Int64 older = seq - 1;
  EXPECT_TRUE(f.W->TakeFrame(older, frame));
  EXPECT_EQ(older, seq);
  // A capture of 50 ms: the next cycle starts 100 ms after this one began, not at the usual 66 ms.
  for (Int64 done = 1; done <= 3; ++done) f.RunNextCycleAfter(ticker, 100 - 50, done);
  std::lock_guard<std::mutex> g(f.Script.Lock);
  ASSERT_EQ(f.Script.CaptureTicks.size(), 4u);
  for (size_t i = 1; i < f.Script.CaptureTicks.size(); ++i)
    EXPECT_EQ(f.Script.CaptureTicks[i] - f.Script.CaptureTicks[i - 1], 100);
}

// The status reads Running() right after the user picks another program: the old program's state must
// not show under the new name. The clock stands still, so only the prompt look-up of a newly watched
// path can answer.
TEST(VisualizerWatch, AnotherWatchedProgramIsNotRunningUntilLookedUpAndIsLookedUpAtOnce) {
  TFrozenTicker ticker;
  TWatchFixture f(&ticker);
  f.Script.Pids = {4242};
  f.Script.OnlyPath = u"/opt/v/Glow.zvis";
  f.Start(u"/opt/v/Glow.zvis");
  ASSERT_TRUE(WaitUntil([&] { return f.W->Running(); }));
  auto lookups = [&] {
    std::lock_guard<std::mutex> g(f.Script.Lock);
    return f.Script.Lookups;
  };
  const int before = lookups();
  f.W->Watch(u"/opt/v/Other.zvis");
  EXPECT_FALSE(f.W->Running()) << "the old program's state under the new name";
  ASSERT_TRUE(WaitUntil([&] { return lookups() > before; }));
  ASSERT_TRUE(WaitUntil([&] { return f.W->Cycles() >= 2; }));
  EXPECT_FALSE(f.W->Running());
  f.W->Watch(u"/opt/v/Glow.zvis");
  EXPECT_TRUE(WaitUntil([&] { return f.W->Running(); })) << "looked up again without waiting for the clock";
}

TEST(VisualizerWatch, TheSameFailureIsPublishedOnceAndSlowsTheWatcher) {
  TFrozenTicker ticker;
  test::TLogCapture log;
  TWatchFixture f(&ticker);
  f.Script.Pids = {4242};
  f.Script.Throw = true;
  f.Start(u"/opt/v/Glow.zvis");
  ASSERT_TRUE(WaitUntil([&] { return f.W->Cycles() >= 1; }));
  // After a failure the next cycle comes a second later, not at the usual 66 ms.
  for (Int64 done = 1; done <= 2; ++done) f.RunNextCycleAfter(ticker, 1000, done);
  EXPECT_EQ(f.W->Problem(), u"Thumbnail stopped by EVisualizerError: boom");
  int lines = 0;
  for (const auto& l : log.Lines())
    if (l.find(u"Visualizer thumbnail: Thumbnail stopped by EVisualizerError: boom") != UnicodeString::npos)
      ++lines;
  EXPECT_EQ(lines, 1);
  std::lock_guard<std::mutex> g(f.Script.Lock);
  ASSERT_EQ(f.Script.CaptureTicks.size(), 3u);
  for (size_t i = 1; i < f.Script.CaptureTicks.size(); ++i)
    EXPECT_EQ(f.Script.CaptureTicks[i] - f.Script.CaptureTicks[i - 1], 1000);
  EXPECT_GE(f.Script.Lookups, 3) << "every failure forces a new look-up";
}

// The real library, bound from the test program's folder: without an X display it says why.
TEST(VisualizerWatch, CaptureThroughTheLibrary) {
  const char* old = std::getenv("DISPLAY");
  const std::string saved = old != nullptr ? old : "";
  unsetenv("DISPLAY");
  LoadZWC();
  TVisualizerFrame frame;
  UnicodeString problem;
  EXPECT_FALSE(CaptureWindow({12345}, frame, problem));
  EXPECT_EQ(problem, u"Thumbnail: window list failed: no X display");
  EXPECT_GE(frame.Pixels.size(), 192u * 108u);
  EXPECT_TRUE(VisualizerRequestCapture());
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

}  // namespace
}  // namespace zp
