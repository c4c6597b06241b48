// The last step of an atomic replace: whatever stood at the target is replaced by the new file at once,
// a large replaced file is let go later without leaving a descriptor open, and a failed rename leaves
// the target as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "foundation/platform/atomic_file.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;

size_t OpenDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

TEST(RenameOver, ReplacesWhateverStandsAtTheTarget) {
  const fs::path root = test::MakeTempDir("rename_over");
  enum TOld { oNone, oSmall, oLarge, oLargeLinked, oFifo, oLink };
  struct TCase {
    const char* Name;
    TOld Old;
  };
  const TCase cases[] = {
      {"no old file", oNone},
      {"small old file", oSmall},
      {"large old file (let go later)", oLarge},
      {"large old file with a second name", oLargeLinked},
      {"a pipe (opening it must not block)", oFifo},
      {"a symbolic link (replaced itself, its target stays)", oLink},
  };
  const size_t descriptors = OpenDescriptors();
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path dir = root / std::to_string(n++);
    fs::create_directory(dir);
    const fs::path to = dir / "table", from = dir / "table.tmp", other = dir / "other";
    switch (c.Old) {
      case oNone:
        break;
      case oSmall:
        test::WriteFileBytes(to, "old");
        break;
      case oLarge:
      case oLargeLinked:
        test::WriteFileBytes(to, "old");
        fs::resize_file(to, kDeferredReleaseSize);
        if (c.Old == oLargeLinked) fs::create_hard_link(to, other);
        break;
      case oFifo:
        ASSERT_EQ(::mkfifo(to.c_str(), 0644), 0);
        break;
      case oLink:
        test::WriteFileBytes(other, "target");
        fs::create_symlink(other, to);
        break;
    }
    test::WriteFileBytes(from, "new");
    ASSERT_TRUE(RenameOver(from.string(), to.string()));
    EXPECT_FALSE(fs::exists(from));
    EXPECT_FALSE(fs::is_symlink(to));
    EXPECT_EQ(test::ReadFileBytes(to), "new");
    if (c.Old == oLargeLinked) {
      EXPECT_EQ(fs::file_size(other), static_cast<uintmax_t>(kDeferredReleaseSize));
    }
    if (c.Old == oLink) {
      EXPECT_EQ(test::ReadFileBytes(other), "target");
    }
  }
  // Every replaced file is let go in the end, and no descriptor stays open.
  ASSERT_TRUE(test::WaitUntil([] { return PendingReleases() == 0; }));
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

TEST(RenameOver, AFailedRenameLeavesTheTargetAndReportsWhy) {
  const fs::path dir = test::MakeTempDir("rename_over_fail");
  const fs::path to = dir / "table";
  test::WriteFileBytes(to, "old");
  fs::resize_file(to, kDeferredReleaseSize);
  const size_t descriptors = OpenDescriptors();
  errno = 0;
  EXPECT_FALSE(RenameOver((dir / "missing.tmp").string(), to.string()));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(fs::file_size(to), static_cast<uintmax_t>(kDeferredReleaseSize));
  EXPECT_EQ(PendingReleases(), 0);
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

}  // namespace
}  // namespace zp
