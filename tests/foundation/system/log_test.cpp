#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <fstream>

#include "foundation/objects/better_object.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/system/debug_log.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/file_watch.h"
#include "foundation/platform/paths.h"
#include "support/test_env.h"

namespace zp {
namespace {

// 5 March 2026, 14:07:09 local time.
constexpr TDateTime kMarch5 = 46086 + (14 * 3600 + 7 * 60 + 9) / 86400.0;
constexpr TDateTime kSecond = 1.0 / 86400;
TDateTime gNow = kMarch5;
TDateTime TestClock() {
  return gNow;
}

std::string Read(const UnicodeString& name) {
  std::ifstream f(StringToUTF8(name), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class LogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = kMarch5;
    SetLogClock(&TestClock);
    // The log folder lies below the test root; what an earlier run of these tests in this process left
    // there would be read back as this run's lines.
    const std::filesystem::path logs = StringToUTF8(LogPath());
    ASSERT_EQ(logs.string().rfind(test::TestRoot().string(), 0), 0u) << logs;
    for (const auto& e : std::filesystem::directory_iterator(logs))
      if (e.is_regular_file()) std::filesystem::remove(e.path());
  }
  void TearDown() override { SetLogClock(nullptr); }
  // A log instance whose files carry the given prefix, so tests do not share files.
  static TOwned<TDebugLog> Instance(const char* prefix) {
    TCommandLine cl;
    cl.ParseCommandLine(u"prog --log-file-prefix " + UTF8ToString(prefix), u'^');
    return TOwned<TDebugLog>(New<TDebugLog>(cl));
  }
};

TEST(LogLine, StampFormat) {
  EXPECT_EQ(LogLineStamp(kMarch5), u"5-3-26, 14:07:09: ");
  EXPECT_EQ(LogLineStamp(40178.0), u"31-12-09, 00:00:00: ");
  EXPECT_EQ(LogLineStamp(40178.0 + 86399.9996 / 86400), u"1-1-10, 00:00:00: ");  // rounds into the next day
}

TEST_F(LogFiles, UnitWritesStampedLinesAndArchivesEveryMinuteAndAtShutdown) {
  if (test::RegisterSuiteUnits) GTEST_SKIP() << "the suite's own units hold the log";
  RegisterUnit_Debug();
  CheckAllMetFatal();
  TOwned<TTestObject> obj(New<TTestObject>());
  std::vector<std::string> full;
  DebugLog().AddPrimaryLogListener([&](UnicodeStringView s) { full.push_back(StringToUTF8(s)); });
  const UnicodeString current = DebugLog().LogFileName(false), dated = DebugLog().LogFileName(true);
  EXPECT_EQ(ExtractFileName(dated), ExtractFileName(DLLName()) + u".20260305.log");

  Log(obj.get(), u"two\nlines\r");
  char addr[32];
  std::snprintf(addr, sizeof addr, "%016llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(obj.get())));
  const std::string expected = "5-3-26, 14:07:09: TTestObject@" + std::string(addr) + ": two lines";
  ASSERT_EQ(full.size(), 1u);
  EXPECT_EQ(full[0], expected);
  // The start banner was the run's first disk line: archived at once. Lines within the minute stay in
  // the current file.
  EXPECT_EQ(Read(dated), "5-3-26, 14:07:09: " + StringToUTF8(UnicodeString(83, u'*')) + "\n");
  EXPECT_TRUE(Has(Read(current), "APPLICATION STARTUP"));
  EXPECT_TRUE(Has(Read(current), expected + "\n"));

  gNow += 30 * kSecond;
  Log(u"half a minute later");
  EXPECT_FALSE(Has(Read(dated), "half a minute later"));
  gNow += 31 * kSecond;
  Log(u"a minute later");
  EXPECT_EQ(Read(current), "");
  EXPECT_TRUE(Has(Read(dated),
                  expected + "\n5-3-26, 14:07:39: half a minute later\n5-3-26, 14:08:10: a minute later\n"));

  Log(u"last words");
  EXPECT_TRUE(InitShutdown());
  const std::string all = Read(dated);
  EXPECT_TRUE(Has(all, "last words\n"));
  EXPECT_TRUE(Has(all, "process ending with exit code 0\n"));
  EXPECT_TRUE(Has(all, "APPLICATION SHUTDOWN  Logs (if any) are Ignored After this point"));
  EXPECT_EQ(Read(current), "");

  // After the shut-down nothing is written and nothing raises.
  test::TLogCapture capture;
  Log(u"too late");
  Log(obj.get(), u"too late");
  EXPECT_TRUE(capture.Lines().empty());
  EXPECT_FALSE(Has(Read(dated), "too late"));
  SetLogShutDown(false);
}

TEST_F(LogFiles, LeftoverOfAnEndedRunGoesToItsOwnDatedFile) {
  auto probe = Instance("crash-");
  const UnicodeString current = probe->LogFileName(false);
  { std::ofstream(StringToUTF8(current)) << "1-3-26, 23:59:59: last line before the crash\n"; }
  tm day{};
  day.tm_year = 126, day.tm_mon = 2, day.tm_mday = 1, day.tm_hour = 12, day.tm_isdst = -1;
  const timespec times[2] = {{mktime(&day), 0}, {mktime(&day), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, StringToUTF8(current).c_str(), times, 0), 0);

  probe->Log(TLogTargets::All(), u"5-3-26, 14:07:09: new run", u"");
  const UnicodeString march1 = LogPath() + u"crash-" + ExtractFileName(DLLName()) + u".20260301.log";
  EXPECT_EQ(Read(march1), "1-3-26, 23:59:59: last line before the crash\n");
  EXPECT_EQ(Read(probe->LogFileName(true)), "5-3-26, 14:07:09: new run\n");
  EXPECT_EQ(Read(current), "");
}

TEST_F(LogFiles, PrefixSwitchNamesTheFiles) {
  for (const char* line :
       {"prog -lfp night-", "prog --log-file-prefix night-", "prog --log-file-prefix=night-"}) {
    TCommandLine cl;
    cl.ParseCommandLine(UTF8ToString(line), u'^');
    TOwned<TDebugLog> dl(New<TDebugLog>(cl));
    EXPECT_EQ(dl->GetFilePrefix(), u"night-") << line;
    EXPECT_EQ(dl->LogFileName(false), LogPath() + u"night-" + ExtractFileName(DLLName()) + u".log");
    EXPECT_EQ(dl->LogFileName(true), LogPath() + u"night-" + ExtractFileName(DLLName()) + u".20260305.log");
  }
  auto dl = Instance("a/b");
  dl->WriteHeartbeat();
  EXPECT_TRUE(FileExistsEx(LogPath() + u"a.b.check.heartbeat"));
  dl->CalcEsc();
  EXPECT_EQ(dl->GetColourEscape().size(), 4u);
}

TEST_F(LogFiles, RingKeepsRecentTextUntilDrained) {
  auto dl = Instance("ring-");
  dl->Log({ltConsole}, u"one", u"");
  dl->Log({ltConsole}, u"two\r\nlines", u"");
  EXPECT_EQ(dl->DrainLog(), u"one\ntwolines\n");
  EXPECT_EQ(dl->DrainLog(), u"");
  const UnicodeString hundred(99, u'x');
  for (int i = 0; i < 1000; ++i) dl->Log({ltThread}, hundred, u"");
  // The ring holds 65,534 characters; what does not fit is dropped.
  EXPECT_EQ(dl->DrainLog().size(), 65534u);
  EXPECT_FALSE(FileExistsEx(dl->LogFileName(true)));  // no disk target, no file
}

// Once a line found the ring full, lines skip it until a drain; after the drain they reach it again.
TEST_F(LogFiles, RingTakesLinesAgainAfterAFullRingIsDrained) {
  auto dl = Instance("ring-again-");
  const UnicodeString hundred(99, u'x');
  for (int i = 0; i < 700; ++i) dl->Log({ltThread}, hundred, u"");
  EXPECT_EQ(dl->DrainLog().size(), 65534u);
  dl->Log({ltThread}, u"after drain", u"");
  EXPECT_EQ(dl->DrainLog(), u"after drain\n");
}

TEST_F(LogFiles, OversizedFileIsWipedWithABanner) {
  auto dl = Instance("big-");
  dl->Log(TLogTargets::All(), u"first", u"");
  const UnicodeString current = dl->LogFileName(false);
  dl->Log(TLogTargets::All(), u"second", u"");
  ASSERT_EQ(truncate(StringToUTF8(current).c_str(), 4000000001LL), 0);  // sparse: costs no disk
  dl->Log(TLogTargets::All(), u"after wipe", u"");
  EXPECT_EQ(Read(current),
            "!!!!!!!!!*****THIS LOG WAS WIPED BECAUSE IT GOT TOO LARGE******!!!!!!!after wipe\n");
  const UnicodeString copy = UTF8ToString((test::MakeTempDir("save") / "copy.log").string());
  dl->SaveLog(copy, 11);
  EXPECT_EQ(Read(copy), "after wipe\n");
}

// The log counts the current file's size from its own writes only while nobody else has the file open.
// A file grown through another handle is wiped at the next line, whether that handle was opened before
// the log's first line, after it, or stayed open across a line.
TEST_F(LogFiles, FileGrownThroughAnotherHandleIsWipedAtTheNextLine) {
  const struct {
    const char* Prefix;
    bool OpenBeforeFirstLine;
    bool LineWhileOpen;
  } cases[] = {{"grow-before-", true, false}, {"grow-after-", false, false}, {"grow-across-", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Prefix);
    auto dl = Instance(c.Prefix);
    const std::string current = StringToUTF8(dl->LogFileName(false));
    int fd = -1;
    if (c.OpenBeforeFirstLine) fd = open(current.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    dl->Log(TLogTargets::All(), u"first", u"");
    dl->Log(TLogTargets::All(), u"second", u"");
    if (fd < 0) fd = open(current.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (c.LineWhileOpen) dl->Log(TLogTargets::All(), u"third", u"");
    ASSERT_EQ(ftruncate(fd, 4000000001LL), 0);  // sparse: costs no disk
    dl->Log(TLogTargets::All(), u"after wipe", u"");
    close(fd);
    ASSERT_LT(std::filesystem::file_size(current), 1000u);
    EXPECT_EQ(test::ReadFileBytes(current),
              "!!!!!!!!!*****THIS LOG WAS WIPED BECAUSE IT GOT TOO LARGE******!!!!!!!after wipe\n");
  }
}

// Lines from several threads while another thread keeps opening the current file (each open takes the
// file from the log's watch, and the next line watches it again): every line arrives, and the opener
// is never held up for good.
TEST_F(LogFiles, LinesArriveWhileAnotherThreadKeepsOpeningTheFile) {
  auto dl = Instance("opened-");
  dl->Log(TLogTargets::All(), u"start", u"");
  const std::string current = StringToUTF8(dl->LogFileName(false));
  std::atomic<bool> done{false};
  std::promise<void> opened;
  std::shared_future<void> firstOpen = opened.get_future().share();
  std::thread opener([&] {
    for (bool first = true; !done; first = false) {
      const int fd = open(current.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) close(fd);
      if (first) opened.set_value();
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      firstOpen.wait();  // the opener is at work before the first line
      for (int i = 0; i < 200; ++i)
        dl->Log(TLogTargets::All(), UTF8ToString("w" + std::to_string(t) + " " + std::to_string(i)), u"");
    });
  for (auto& w : writers) w.join();
  done = true;
  opener.join();
  const std::string all = Read(dl->LogFileName(true)) + Read(dl->LogFileName(false));
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 801);
}

// The watch behind that count: the holder's own writes and truncations keep it; anyone else's open or
// truncation breaks it, and that other party goes on at once; a file open elsewhere is not watched.
TEST(LogFileWatch, OthersOpeningOrTruncatingTheFileBreakIt) {
  const std::string name = (test::MakeTempDir("watch") / "watched.log").string();
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const struct {
    const char* What;
    std::function<bool()> Act;
  } others[] = {
      {"open for reading",
       [&] {
         const int o = open(name.c_str(), O_RDONLY | O_CLOEXEC);
         return o >= 0 && close(o) == 0;
       }},
      {"open for appending",
       [&] {
         const int o = open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         return o >= 0 && close(o) == 0;
       }},
      {"truncate by name", [&] { return truncate(name.c_str(), 4000000001LL) == 0; }},
  };
  for (const auto& other : others) {
    SCOPED_TRACE(other.What);
    const int watch = fsys::WatchFileAlone(fd);
    if (watch < 0) GTEST_SKIP() << "this file system grants no leases";
    ASSERT_EQ(write(fd, "line\n", 5), 5);
    ASSERT_EQ(ftruncate(fd, 0), 0);
    EXPECT_TRUE(fsys::FileStillAlone(watch));
    EXPECT_TRUE(other.Act());
    EXPECT_FALSE(fsys::FileStillAlone(watch));
    fsys::EndFileWatch(watch);
  }
  const int second = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(second, 0);
  EXPECT_EQ(fsys::WatchFileAlone(fd), -1);
  close(second);
  close(fd);
}

// The limit itself: a file of exactly 4,000,000,000 bytes stays, one byte more is wiped; no file, no
// work.
TEST(LogLimit, WipesOnlyPastTheLimit) {
  const std::filesystem::path dir = test::MakeTempDir("limit");
  const struct {
    long long Size;
    bool Wiped;
  } cases[] = {{4000000000LL, false}, {4000000001LL, true}};
  for (const auto& c : cases) {
    const std::string name = (dir / ("f" + std::to_string(c.Size))).string();
    const int fd = open(name.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, c.Size), 0);  // sparse: costs no disk
    LimitLogSize(fd);
    close(fd);
    if (c.Wiped)
      EXPECT_EQ(test::ReadFileBytes(name),
                "!!!!!!!!!*****THIS LOG WAS WIPED BECAUSE IT GOT TOO LARGE******!!!!!!!");
    else
      EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(name)), c.Size);
  }
  EXPECT_NO_THROW(LimitLogSize(-1));
}

TEST_F(LogFiles, ListenersAndHooks) {
  auto dl = Instance("hooks-");
  std::vector<UnicodeString> got, hooked;
  const Int64 bad = dl->AddPrimaryLogListener([](UnicodeStringView) { throw ECritical(u"listener broke"); });
  const Int64 good = dl->AddPrimaryLogListener([&](UnicodeStringView s) { got.emplace_back(s); });
  dl->SetLineHook([&](UnicodeStringView s) { hooked.emplace_back(s); });
  dl->Log({ltConsole}, u"seen", u"");
  dl->Log({ltThread}, u"not for listeners", u"");
  EXPECT_EQ(got, (std::vector<UnicodeString>{u"seen"}));
  EXPECT_EQ(hooked, (std::vector<UnicodeString>{u"seen", u"not for listeners"}));
  dl->RemovePrimaryLogListener(good);
  dl->RemovePrimaryLogListener(bad);
  dl->Log({ltConsole}, u"after removal", u"");
  EXPECT_EQ(got.size(), 1u);
  dl->SetFilter(u"net");
  EXPECT_EQ(dl->GetFilter(), u"net");
}

TEST(LogReroute, ScopeRoutesPlainLinesOfItsThread) {
  std::vector<UnicodeString> rerouted;
  {
    auto scope = ScopedLogReroute([&](UnicodeStringView s) { rerouted.emplace_back(s); });
    Log(u"plain");
    int x = 0;
    Log(u"TThing", &x, u"with sender");
  }
  Log(u"after");
  EXPECT_EQ(rerouted, (std::vector<UnicodeString>{u"plain"}));
}

TEST(LogSender, PrefixForms) {
  test::TLogCapture capture;
  int x = 0;
  Log(u"TThing", &x, u"named");
  Log(u"TThing", nullptr, u"no address");
  Log(static_cast<const TObject*>(nullptr), u"no sender");
  const auto lines = capture.Lines8();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].rfind("TThing@", 0) == 0 &&
              lines[0].size() == std::string("TThing@0000000000000000: named").size());
  EXPECT_EQ(lines[1], "no address");
  EXPECT_EQ(lines[2], "no sender");
}

TEST_F(LogFiles, ConcurrentLinesAreNeitherLostNorTorn) {
  auto dl = Instance("mt-");
  std::atomic<int> drained{0};
  std::atomic<bool> done{false};
  std::thread drainer([&] {
    while (!done) {
      for (char16_t c : dl->DrainLog()) drained += c == u'\n';
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i)
        dl->Log(TLogTargets::All(),
                UTF8ToString("writer " + std::to_string(t) + " line " + std::to_string(i)), u"");
    });
  for (auto& w : writers) w.join();
  done = true;
  drainer.join();
  for (char16_t c : dl->DrainLog()) drained += c == u'\n';
  EXPECT_EQ(drained, 800);
  const std::string all = Read(dl->LogFileName(true)) + Read(dl->LogFileName(false));
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 800);
  for (int t = 0; t < 4; ++t) EXPECT_TRUE(Has(all, "writer " + std::to_string(t) + " line 199\n"));
}

// Each line is one write to a file opened for appending: lines of any length from many threads come out
// whole, each on its own text line.
TEST_F(LogFiles, LinesFromManyThreadsAreWholeInTheFile) {
  auto dl = Instance("whole-");
  constexpr int kThreads = 8, kLines = 100;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        const std::string tag = "w" + std::to_string(t) + "-" + std::to_string(i) + ":";
        dl->Log(TLogTargets::All(), UTF8ToString(tag + std::string(static_cast<size_t>(i * 37 % 4000), 'x')),
                u"");
      }
    });
  for (auto& w : writers) w.join();
  const std::string all = Read(dl->LogFileName(true)) + Read(dl->LogFileName(false));
  size_t lines = 0;
  for (size_t at = 0; at < all.size(); ++lines) {
    const size_t end = all.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(at, end - at);
    at = end + 1;
    ASSERT_EQ(line.rfind("w", 0), 0u) << line.substr(0, 60);
    const size_t dash = line.find('-'), colon = line.find(':');
    ASSERT_TRUE(dash != std::string::npos && colon != std::string::npos);
    const int i = std::stoi(line.substr(dash + 1, colon - dash - 1));
    EXPECT_EQ(line.size() - colon - 1, static_cast<size_t>(i * 37 % 4000)) << line.substr(0, 60);
    EXPECT_EQ(line.find_first_not_of('x', colon + 1), std::string::npos) << line.substr(0, 60);
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kLines));
}

TEST(LogWhere, ListsTwelveFrames) {
  std::vector<const void*> frames(20, reinterpret_cast<const void*>(std::uintptr_t{0x10}));
  const UnicodeString r = FormatExceptionWhere(nullptr, frames);
  EXPECT_EQ(r.substr(0, 11), u"at nil <- 0");
  size_t arrows = 0;
  for (size_t p = 0; (p = r.find(u" <- ", p)) != UnicodeString::npos; p += 4) ++arrows;
  EXPECT_EQ(arrows, 12u);
  EXPECT_EQ(FormatExceptionWhere(frames[0], {}), u"at 0x10");
  try {
    throw ECritical(u"x");
  } catch (const ECritical&) {
    EXPECT_EQ(ExceptionWhere().substr(0, 7), u"at exe+");
  }
}

TEST(LogThreadStatus, GoesToTheThreadThroughTheHook) {
  static std::vector<UnicodeString> statuses;
  static TObject* seen = nullptr;
  statuses.clear();
  seen = nullptr;
  SetThreadStatusHook([](TObject* t, UnicodeStringView s) {
    seen = t;
    statuses.emplace_back(s);
  });
  LogToThreadStatus(u"nobody listens");
  TOwned<TTestObject> thread(New<TTestObject>());
  SetDebugThreadVar(thread.get());
  LogToThreadStatus(u"Ready");
  SetDebugThreadVar(nullptr);
  SetThreadStatusHook(nullptr);
  EXPECT_EQ(statuses, std::vector<UnicodeString>{u"Ready"});
  EXPECT_EQ(seen, thread.get());
}

TEST_F(LogFiles, SharedLogTagsLinesWithThePrefix) {
  auto dl = Instance("stage1-long-prefix");
  const UnicodeString dated = dl->MergedLogFileName(true);
  const UnicodeString undated = ChangeFileExt(ExtractFilePath(dated) + ExtractFileName(DLLName()), u".log");
  // The merged files sit beside the executable, so every copy of this program that runs at once
  // shares them. An exclusive lock on their folder, held for the whole test, lets one copy at a time
  // delete, write and read them; a second copy waits here for the first to finish.
  const int folder = fsys::Open(StringToUTF8(ExtractFilePath(dated)), fsys::ofRead | fsys::ofDirectory);
  ASSERT_GE(folder, 0);
  struct TFolderLock {
    int Fd;
    ~TFolderLock() { fsys::Close(Fd); }  // closing the descriptor releases the lock
  } held{folder};
  ASSERT_TRUE(fsys::LockExclusive(folder, true));
  DeleteFile(dated);
  DeleteFile(undated);
  dl->WriteToSharedLog(u"5-3-26, 14:07:09: hello: world");
  dl->WriteToSharedLog(u"5-3-26, 14:07:10: again");
  EXPECT_EQ(Read(dated),
            "5-3-26, 14:07:09,[stage1-lon]:hello: world\r\n5-3-26, 14:07:10,[stage1-lon]:again\r\n");
  EXPECT_EQ(Read(undated), "5-3-26, 14:07:09: hello: world\r\n5-3-26, 14:07:10: again\r\n");
  DeleteFile(dated);
  DeleteFile(undated);
}

}  // namespace
}  // namespace zp
