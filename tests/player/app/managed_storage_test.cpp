/*
 * Drives the move of a storage folder from an old path to a managed one, with a directory link
 * left at the old path. Cases build a starting state on disk below a fresh temporary folder, run
 * the relocation, and then check the disk or the text of the exception, which begins with the
 * class name. Later cases cover the start-up step that relocates two folders in a fixed order, and
 * the cache root taken from the environment. The hook that can make linking fail outlives a single
 * test, so the fixture clears it after each one.
 */
#include "player/app/managed_storage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "support/test_env.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
using test::MessageOf;
using test::PathText;
using test::ReadFileBytes;
using test::WriteFileBytes;

// A legacy place and a managed place below a fresh folder.
struct TStorageTree {
  // Members are initialised in declaration order, so root has to stay above the two paths built
  // from it. Only the root folder is requested here; whether legacy or managed exists is left to
  // each test.
  fs::path root = test::MakeTempDir("storage");
  fs::path legacy = root / "app" / "tokens";
  fs::path managed = root / "cache" / "ZeltoPlayer.noindex" / "tokens";
  UnicodeString Legacy() const { return PathText(legacy); }
  UnicodeString Managed() const { return PathText(managed); }
};

class ManagedStorageTest : public testing::Test {
 protected:
  // Runs after a failed assertion too, so a hook that refuses links cannot leak into the next
  // test.
  void TearDown() override { SetManagedLinkHook(nullptr); }
};

TEST_F(ManagedStorageTest, MissingLegacyMakesBothFoldersAndTheLink) {
  TStorageTree t;
  RelocateManagedDirectory(t.Legacy(), t.Managed());
  EXPECT_TRUE(fs::is_directory(t.managed));
  ASSERT_TRUE(fs::is_symlink(t.legacy));
  // read_symlink gives the target text stored in the link and does not resolve it, so another
  // spelling of the same folder would fail here.
  EXPECT_EQ(fs::read_symlink(t.legacy), t.managed);
}

TEST_F(ManagedStorageTest, FolderIsMovedAndReachableThroughTheOldPath) {
  TStorageTree t;
  // The file sits one level down, so the checks below show that the whole tree moved and not just
  // the top entries.
  WriteFileBytes(t.legacy / "sub" / "words.bin", "tokens");
  RelocateManagedDirectory(t.Legacy(), t.Managed());
  EXPECT_EQ(ReadFileBytes(t.managed / "sub" / "words.bin"), "tokens");
  ASSERT_TRUE(fs::is_symlink(t.legacy));
  EXPECT_EQ(ReadFileBytes(t.legacy / "sub" / "words.bin"), "tokens");
  // A later start finds the right link and changes nothing.
  RelocateManagedDirectory(t.Legacy(), t.Managed());
  EXPECT_EQ(fs::read_symlink(t.legacy), t.managed);
  EXPECT_EQ(ReadFileBytes(t.managed / "sub" / "words.bin"), "tokens");
}

TEST_F(ManagedStorageTest, CorrectLinkWithMissingManagedFolderRecreatesIt) {
  TStorageTree t;
  fs::create_directories(t.legacy.parent_path());
  // The link dangles at this point, because managed was never created. Comparing the link's target
  // alone would pass; the call must also see that the folder is gone.
  fs::create_directory_symlink(t.managed, t.legacy);
  RelocateManagedDirectory(t.Legacy(), t.Managed());
  EXPECT_TRUE(fs::is_directory(t.managed));
}

TEST_F(ManagedStorageTest, RefusalsLeaveEverythingInPlace) {
  struct TCase {
    const char* name;
    // A plain function pointer works because the lambdas below capture nothing; each gets its tree
    // as an argument.
    void (*make)(const TStorageTree&);
    const char16_t* prefix;
  };
  const TCase cases[] = {
      {"link elsewhere",
       [](const TStorageTree& t) {
         // The two places hold different bytes, "else" through the link and "managed" in the
         // managed folder, so a swap or overwrite would show in the comparison after the call.
         WriteFileBytes(t.root / "elsewhere" / "keep.txt", "else");
         fs::create_directories(t.legacy.parent_path());
         fs::create_directory_symlink(t.root / "elsewhere", t.legacy);
         WriteFileBytes(t.managed / "keep.txt", "managed");
       },
       u"Managed storage already points elsewhere: "},
      {"legacy is a file", [](const TStorageTree& t) { WriteFileBytes(t.legacy, "not a folder"); },
       u"Managed storage path is not a directory: "},
      {"both exist",
       [](const TStorageTree& t) {
         WriteFileBytes(t.legacy / "keep.txt", "legacy");
         WriteFileBytes(t.managed / "keep.txt", "managed");
       },
       u"Both managed storage locations exist; preserving both: "},
      {"managed is a file",
       [](const TStorageTree& t) {
         WriteFileBytes(t.legacy / "keep.txt", "legacy");
         // A plain file at the managed path already counts as an existing location, so the refusal
         // is the same as for two folders.
         WriteFileBytes(t.managed, "a file");
       },
       u"Both managed storage locations exist; preserving both: "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TStorageTree t;
    c.make(t);
    // is_symlink looks at the entry itself while is_directory follows it. In the "link elsewhere"
    // case both are true, and keep.txt is read through the link.
    const bool legacyWasLink = fs::is_symlink(t.legacy);
    const std::string legacyBefore =
        fs::is_directory(t.legacy) ? ReadFileBytes(t.legacy / "keep.txt") : ReadFileBytes(t.legacy);
    const std::string managedBefore =
        fs::is_directory(t.managed) ? ReadFileBytes(t.managed / "keep.txt") : ReadFileBytes(t.managed);
    const UnicodeString msg = MessageOf([&] { RelocateManagedDirectory(t.Legacy(), t.Managed()); });
    // rfind with start position 0 can match only at index 0, which makes this a prefix test. The
    // text after the legacy path stays open because the "both exist" message goes on to name the
    // managed path.
    EXPECT_EQ(msg.rfind(u"EManagedStorage: " + UnicodeString(c.prefix) + t.Legacy(), 0), 0u) << U8(msg);
    EXPECT_EQ(fs::is_symlink(t.legacy), legacyWasLink);
    EXPECT_EQ(fs::is_directory(t.legacy) ? ReadFileBytes(t.legacy / "keep.txt") : ReadFileBytes(t.legacy),
              legacyBefore);
    EXPECT_EQ(fs::is_directory(t.managed) ? ReadFileBytes(t.managed / "keep.txt") : ReadFileBytes(t.managed),
              managedBefore);
  }
}

TEST_F(ManagedStorageTest, BothExistMessageNamesBothPlaces) {
  TStorageTree t;
  fs::create_directories(t.legacy);
  fs::create_directories(t.managed);
  // Compares the complete text, including the tail that the prefix test in the table above lets
  // through.
  EXPECT_EQ(MessageOf([&] { RelocateManagedDirectory(t.Legacy(), t.Managed()); }),
            u"EManagedStorage: Both managed storage locations exist; preserving both: " + t.Legacy() +
                u" and " + t.Managed());
}

TEST_F(ManagedStorageTest, FailedLinkAfterMovePutsTheFolderBack) {
  TStorageTree t;
  WriteFileBytes(t.legacy / "deep" / "index.dat", "precious");
  // Returning false makes the link step fail at a point where the folder has already been moved,
  // which is the case that needs undoing.
  SetManagedLinkHook([](const UnicodeString&) { return false; });
  EXPECT_EQ(MessageOf([&] { RelocateManagedDirectory(t.Legacy(), t.Managed()); }),
            u"EManagedStorage: Cannot create managed storage compatibility link: " + t.Legacy());
  EXPECT_FALSE(fs::is_symlink(t.legacy));
  EXPECT_EQ(ReadFileBytes(t.legacy / "deep" / "index.dat"), "precious");
  // A leftover managed folder would make the next attempt refuse with "both exist", so undoing the
  // move has to clear that place as well.
  EXPECT_FALSE(fs::exists(t.managed));
}

TEST_F(ManagedStorageTest, PrepareRelocatesBothAndStopsAtTheFirstFailure) {
  const fs::path root = test::MakeTempDir("prepare");
  // The data folder is passed with its trailing slash, and the folder names are appended straight
  // to it, as the expected error text further down shows; managedRoot is passed without one.
  const UnicodeString app = PathText(root / "data") + u"/";
  const UnicodeString managedRoot = PathText(root / "cache" / "ZeltoPlayer.noindex");
  WriteFileBytes(root / "data" / "tokens" / "t.bin", "t");
  WriteFileBytes(root / "data" / "cloud-library-cache" / "c.bin", "c");
  PrepareZeltoMacStorage(app, managedRoot);
  EXPECT_EQ(ReadFileBytes(root / "cache" / "ZeltoPlayer.noindex" / "tokens" / "t.bin"), "t");
  // Unlike tokens, the cloud cache does not go below managedRoot: it moves to a sibling with the
  // .noindex suffix inside the data folder.
  EXPECT_EQ(ReadFileBytes(root / "data" / "cloud-library-cache.noindex" / "c.bin"), "c");
  EXPECT_TRUE(fs::is_symlink(root / "data" / "tokens"));
  EXPECT_TRUE(fs::is_symlink(root / "data" / "cloud-library-cache"));

  // Tokens refused: the cloud cache is not tried.
  const fs::path other = test::MakeTempDir("prepare2");
  const UnicodeString app2 = PathText(other / "data") + u"/";
  WriteFileBytes(other / "data" / "tokens", "a file");
  // This folder could be moved without trouble, so finding it untouched proves that the first
  // refusal ended the run.
  WriteFileBytes(other / "data" / "cloud-library-cache" / "c.bin", "c");
  EXPECT_EQ(MessageOf([&] { PrepareZeltoMacStorage(app2, PathText(other / "cache")); }),
            u"EManagedStorage: Managed storage path is not a directory: " + app2 + u"tokens");
  EXPECT_FALSE(fs::is_symlink(other / "data" / "cloud-library-cache"));
  EXPECT_FALSE(fs::exists(other / "data" / "cloud-library-cache.noindex"));
}

TEST_F(ManagedStorageTest, CacheRootFollowsXdg) {
  const UnicodeString root = ManagedStorageRoot();
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // Has to be fatal, since the next line converts the pointer to a string.
  ASSERT_NE(xdg, nullptr);
  EXPECT_EQ(root, UnSlash(UTF8ToString(xdg)) + u"/ZeltoPlayer.noindex");
}

}  // namespace
}  // namespace zp
