// Tool and media lookup, and the scheduling of converter runs and the render thread.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/base/exceptions.h"
#include "foundation/platform/media_scheduling.h"
#include "foundation/process/tool_finder.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

using test::PathText;

void Touch(const fs::path& p) {
  // The folders come first because opening an output stream does not create them.
  fs::create_directories(p.parent_path());
  // The temporary stream is closed at the end of this statement, so the content is on file before
  // anyone looks for it.
  std::ofstream(p) << "x";
  ::chmod(p.c_str(), 0755);
}

// The program folder override outlives the test that sets it. TearDown also runs after a failed
// assertion, so one test's temporary folder is not left in force for the next.
class ToolFinder : public testing::Test {
 protected:
  void TearDown() override { SetProgramFolderOverride(u""); }
};

TEST_F(ToolFinder, FindsToolsInOrderAndNeverInTheCurrentFolder) {
  const fs::path dir = test::MakeTempDir("tools");
  SetProgramFolderOverride(PathText(dir / "prog"));
  Touch(dir / "prog" / "mytool");
  Touch(dir / "extra" / "mytool");
  EXPECT_EQ(FindTool(u"mytool"), PathText(dir / "prog" / "mytool"));
  // The tool exists in both folders, so this result shows that the folders passed in are searched
  // before the program folder. The .EXE ending is dropped whatever its case.
  EXPECT_EQ(FindTool(u"mytool.EXE", {PathText(dir / "extra")}), PathText(dir / "extra" / "mytool"));
  if (fs::exists("/usr/bin/ffmpeg")) {
    EXPECT_EQ(FindTool(u"ffmpeg_4.4_static.exe"), u"/usr/bin/ffmpeg");
  }
  // A tool that is not found comes back as its bare name without .exe, not as an error or an empty
  // string.
  EXPECT_EQ(FindTool(u"no-such-tool-zq.exe"), u"no-such-tool-zq");

  // A tool lying in the current folder is not picked up from there.
  Touch(dir / "cwd" / "cwdtool-zq");
  // The current folder belongs to the whole process, so it is put back before the result is
  // checked.
  const fs::path old = fs::current_path();
  fs::current_path(dir / "cwd");
  const UnicodeString found = FindTool(u"cwdtool-zq");
  fs::current_path(old);
  EXPECT_EQ(found, u"cwdtool-zq");
}

TEST_F(ToolFinder, FindRecursiveAndFindMedia) {
  const fs::path dir = test::MakeTempDir("media");
  Touch(dir / "a" / "b" / "c" / "deep.dat");
  Touch(dir / "z" / "deep.dat");
  UnicodeString found = u"stale";
  EXPECT_TRUE(FindRecursive(PathText(dir), u"deep.dat", found));
  // The match under a wins although the one under z is less deep, which fits a depth-first walk in
  // name order.
  EXPECT_EQ(found, PathText(dir / "a" / "b" / "c" / "deep.dat"));
  // A failed search must also clear the result, which still holds the path found before.
  EXPECT_FALSE(FindRecursive(PathText(dir), u"none.dat", found));
  EXPECT_EQ(found, u"");

  fs::create_directories(dir / "r" / "s" / "bin");
  SetProgramFolderOverride(PathText(dir / "r" / "s" / "bin"));
  Touch(dir / "r" / "Media" / "geo.csv");
  // Two levels above r/s/bin is r, where Media lies. The path is returned with its ".." parts
  // unresolved, so callers cannot compare it with a normalised one.
  EXPECT_EQ(FindMedia(u"geo.csv"), PathText(dir / "r" / "s" / "bin") + u"/../../Media/geo.csv");
  EXPECT_THROW(FindMedia(u"missing.csv"), ECritical);
  // With false as the second argument a missing file does not raise; the caller gets a candidate
  // path and has to check that it exists.
  const UnicodeString last = FindMedia(u"missing.csv", false);
  EXPECT_EQ(last, PathText(dir / "r" / "s" / "bin") + u"/../../../../art/missing.csv");
  EXPECT_FALSE(fs::exists(StringToUTF8(last)));
}

TEST(MediaScheduling, FFmpegRecognisedAndBudget) {
  EXPECT_TRUE(IsFFmpegExecutable(u"/usr/bin/ffmpeg"));
  EXPECT_TRUE(IsFFmpegExecutable(u"C:\\tools\\FFmpeg.exe"));
  EXPECT_FALSE(IsFFmpegExecutable(u"/usr/bin/ffprobe"));
  // Only the file name counts, not a folder that happens to be called ffmpeg.
  EXPECT_FALSE(IsFFmpegExecutable(u"/opt/ffmpeg/bin/sox"));
  // The budget is half the processors but at least one: 8 gives 4, while 1 would give 0 and is
  // lifted to 1.
  EXPECT_EQ(FFmpegCPUBudget(1), 1);
  EXPECT_EQ(FFmpegCPUBudget(2), 1);
  EXPECT_EQ(FFmpegCPUBudget(8), 4);
  EXPECT_GE(FFmpegCPUBudget(), 1);
}

TEST(MediaScheduling, LimitFFmpegThreads) {
  // Both filter options go to the front, thread options already present are removed with their
  // values, and "-threads 4" is put before each -i and each output. In the second case "-threads
  // 8" disappears and one "-threads 4" lands before "-i in.mp4" and another before "out.mp4". A
  // lone "-" counts as an output, "-version" has neither input nor output and gets only the front
  // pair, and quoted words keep their quotes.
  struct TCase {
    UnicodeString In, Out;
  } cases[] = {
      {u"", u"-filter_threads 4 -filter_complex_threads 4"},
      {u"-y -i in.mp4 -threads 8 -c:v libx264 out.mp4",
       u"-filter_threads 4 -filter_complex_threads 4 -y -threads 4 -i in.mp4 -c:v libx264 -threads 4 "
       u"out.mp4"},
      {u"-version", u"-filter_threads 4 -filter_complex_threads 4 -version"},
      {u"-i in.wav", u"-filter_threads 4 -filter_complex_threads 4 -threads 4 -i in.wav"},
      {u"-i in.wav -f wav -",
       u"-filter_threads 4 -filter_complex_threads 4 -threads 4 -i in.wav -f wav -threads 4 -"},
      {u"-threads:v 2 -i a -filter_complex_threads 9 b",
       u"-filter_threads 4 -filter_complex_threads 4 -threads 4 -i a -threads 4 b"},
      {u"-i \"my song.mp3\" 'out file.wav'",
       u"-filter_threads 4 -filter_complex_threads 4 -threads 4 -i \"my song.mp3\" -threads 4 'out "
       u"file.wav'"},
  };
  for (const TCase& c : cases) EXPECT_EQ(LimitFFmpegThreads(c.In, 4), c.Out) << StringToUTF8(c.In);
  try {
    // A thread option as the last word has no value to remove, so the call raises instead of
    // guessing.
    LimitFFmpegThreads(u"-i a b -threads", 4);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Missing FFmpeg thread count");
  }
}

TEST(MediaScheduling, RenderPriorityIsRequestedOncePerThread) {
  EXPECT_EQ(AudioPriorityName(0), u"not initialized");
  EXPECT_EQ(AudioPriorityName(1), u"real-time");
  EXPECT_EQ(AudioPriorityName(4), u"user-interactive (real-time request failed)");
  EXPECT_EQ(AudioPriorityName(-1), u"request failed");
  EXPECT_EQ(AudioPriorityName(7), u"not initialized");
  LongInt s1 = 0, s2 = 0, e1 = 0, e2 = 0, s3 = 0, e3 = 0;
  std::thread t([&] {
    s1 = EnsureAudioRenderPriority(512, 44100, e1);
    // The second call passes no buffer period, which by itself could not lead to a real-time
    // request, so an equal result shows that the thread's first outcome was remembered.
    s2 = EnsureAudioRenderPriority(0, 0, e2);
  });
  t.join();
  // Whether the system grants real-time priority depends on the machine, so any of the three final
  // states is accepted.
  EXPECT_TRUE(s1 == apsRealTime || s1 == apsInteractive || s1 == apsFailed) << s1;
  EXPECT_EQ(s2, s1);
  EXPECT_EQ(e2, e1);
  // Without a buffer period no real-time request is made.
  std::thread u([&] { s3 = EnsureAudioRenderPriority(0, 44100, e3); });
  u.join();
  EXPECT_TRUE(s3 == apsInteractive || s3 == apsFailed) << s3;
}

// Without the right to lower its nice value again (no CAP_SYS_NICE, which this drops for one thread,
// and a RLIMIT_NICE that does not reach), a thread ends a background job where it began, also when it
// started above nice 0 (as under `nice 5`, whose class is the utility class of nice 10).
TEST(MediaScheduling, BackgroundWorkAlwaysEndsWhereItBegan) {
  for (const int start : {0, 5, 12}) {
    std::thread t([start] {
      // On Linux nice values belong to threads, and PRIO_PROCESS with a thread id touches that
      // thread alone, so the test runner keeps its own priority.
      const id_t tid = static_cast<id_t>(::gettid());
      errno = 0;
      // The nice value is only ever raised here, which needs no special right. A thread already
      // above start stays where it is, which is why the baseline is read back below instead of
      // being taken as start.
      if (::getpriority(PRIO_PROCESS, tid) < start) ::setpriority(PRIO_PROCESS, tid, start);
      __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
      __user_cap_data_struct data[2]{};
      ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
      // Capability bits are spread over 32-bit words: CAP_SYS_NICE is 23, so this clears bit 23 of
      // word 0. The raw system call changes the calling thread only; the other threads keep the
      // capability.
      data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
      ASSERT_EQ(::syscall(SYS_capset, &header, data), 0);
      errno = 0;
      const int niceBefore = ::getpriority(PRIO_PROCESS, tid);
      EndBackgroundWork(BeginBackgroundWork());
      EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), niceBefore) << "started at " << start;
    });
    t.join();
  }
}

// With the right to come back, a job lowers the thread to nice 10 and its end (also of nested jobs)
// puts back the exact value it found.
TEST(MediaScheduling, BackgroundWorkLowersTheThread) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  ASSERT_EQ(::syscall(SYS_capget, &header, data), 0);
  if ((data[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32))) == 0)
    GTEST_SKIP() << "without CAP_SYS_NICE a thread is not lowered (it could not come back)";
  for (const int start : {0, 5}) {
    std::thread t([start] {
      const id_t tid = static_cast<id_t>(::gettid());
      // Going to 0 may lower the nice value if the tests themselves run under a higher one, which
      // is why the capability is checked first.
      ASSERT_EQ(::setpriority(PRIO_PROCESS, tid, start), 0);
      const LongWord before = BeginBackgroundWork();
      if (start == 0) {
        EXPECT_EQ(before, qosDefault);
      }
      errno = 0;
      EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), 10);
      // The inner job finds the thread at 10 and must leave it there; only ending the outer job
      // with its own saved value returns the thread to start.
      EndBackgroundWork(BeginBackgroundWork());
      EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), 10);
      EndBackgroundWork(before);
      errno = 0;
      EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), start);
    });
    t.join();
  }
}

}  // namespace
}  // namespace zp
