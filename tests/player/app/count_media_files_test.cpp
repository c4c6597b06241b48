#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "foundation/base/tick_count.h"
#include "player/app/machine_config.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
using test::PathText;
using test::WriteFileBytes;

Int64 Count(const fs::path& dir, bool karaoke, bool& stopped, Int64 limit = 100000, Int64 ms = 4000) {
  return CountMediaFiles(PathText(dir), karaoke, limit, ms, stopped);
}

TEST(CountMediaFiles, CountsKaraokeOrFillerFilesThroughTheWholeTree) {
  const fs::path dir = test::MakeTempDir("media");
  for (const char* name :
       {"a/one.cdg", "a/one.mp3", "a/b/two.ZIP", "a/b/c/three.kar", "clip.mp4", "song.flac", "notes.txt",
        "noext", "song.mp4.mp4", ".hidden.mp3", "vmq_metadata/x.mp3"})
    WriteFileBytes(dir / name, "x");
  bool stopped = true;
  // Karaoke: .cdg .zip .kar .mp4 .mp4 (a transcode name still has a karaoke extension).
  EXPECT_EQ(Count(dir, true, stopped), 5);
  EXPECT_FALSE(stopped);
  // Filler songs: one.mp3, clip.mp4, song.flac; transcodes, hidden files and metadata folders are not songs.
  EXPECT_EQ(Count(dir, false, stopped), 3);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(Count(dir / "missing", true, stopped), 0);
  EXPECT_FALSE(stopped);
}

TEST(CountMediaFiles, StopsAtTheLimit) {
  const fs::path dir = test::MakeTempDir("limit");
  for (int i = 0; i < 10; ++i) WriteFileBytes(dir / ("song" + std::to_string(i) + ".cdg"), "x");
  bool stopped = false;
  EXPECT_EQ(Count(dir, true, stopped, 3), 3);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(Count(dir, true, stopped, 10), 10);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(Count(dir, true, stopped, 11), 10);
  EXPECT_FALSE(stopped);
}

TEST(CountMediaFiles, LinkedFoldersAreNotFollowedSoALoopEnds) {
  const fs::path dir = test::MakeTempDir("loop");
  WriteFileBytes(dir / "songs" / "a.cdg", "x");
  WriteFileBytes(dir / "elsewhere" / "b.cdg", "x");
  fs::create_directory_symlink(dir, dir / "songs" / "back-to-top");
  fs::create_directory_symlink(dir / "elsewhere", dir / "songs" / "more");
  fs::create_symlink(dir / "songs" / "a.cdg", dir / "songs" / "alias.cdg");
  fs::create_symlink(dir / "gone.cdg", dir / "songs" / "dangling.cdg");
  bool stopped = true;
  // a.cdg and the link to it under songs/; b.cdg is counted once, from its own folder.
  EXPECT_EQ(Count(dir / "songs", true, stopped), 2);
  EXPECT_EQ(Count(dir, true, stopped), 3);
  EXPECT_FALSE(stopped);
}

std::atomic<Int64> gFakeTick{0};
Int64 StepTicker() {
  return gFakeTick.fetch_add(10) + 10;  // every reading is 10 ms later
}

TEST(CountMediaFiles, TimeLimitIsCheckedAtEveryEntryEvenWithoutMatches) {
  const fs::path dir = test::MakeTempDir("slow");
  for (int i = 0; i < 50; ++i) WriteFileBytes(dir / ("d" + std::to_string(i)) / "readme.txt", "x");
  WriteFileBytes(dir / "z.cdg", "x");
  gFakeTick = 0;
  SetTickerHook(&StepTicker);
  bool stopped = false;
  const Int64 n = Count(dir, true, stopped, 100000, 100);
  const Int64 readings = gFakeTick.load() / 10;
  SetTickerHook(nullptr);
  EXPECT_TRUE(stopped);
  EXPECT_LE(n, 1);
  // The walk ended within a dozen clock readings of the limit instead of visiting all 101 entries.
  EXPECT_LE(readings, 12);
}

}  // namespace
}  // namespace zp
