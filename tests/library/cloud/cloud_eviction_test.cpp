// The eviction index: media groups, rescans, least-recently-used eviction with its protections, stale
// partial files, and folder walks that never leave the cache through a symbolic link.
#include <gtest/gtest.h>

#include "foundation/base/sysutils.h"
#include "foundation/platform/process.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_routines.h"
#include "support/fake_cloud_source.h"
#include "support/test_env.h"
#include "cloud_test_util.h"

namespace zp {
namespace {

namespace fs = std::filesystem;
constexpr Int64 MiB = 1048576;

// A file of the given size whose modification time lies age in the past.
void AgedFile(const fs::path& p, Int64 size, std::chrono::minutes age) {
  // The order matters: writing the bytes sets the modification time to now, so the file has to be
  // complete before its time is moved back.
  test::WriteFileBytes(p, std::string(static_cast<size_t>(size), 'd'));
  fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

// Members are built in order, so Root exists before Cache is given its path. The size limit is set
// through a free function rather than on the cache, so the destructor puts it back to 0 and the
// next test does not inherit it.
struct TEvictionFixture {
  fs::path Root = test::MakeTempDir("evict");
  test::FakeCloudSource Source;
  TCloudLibraryCache Cache{test::PathText(Root), 1, &Source};
  ~TEvictionFixture() { SetCloudCacheMaxBytes(0); }
  // Puts a single song.mp4 into the group and returns the group's folder, not the file, so a test
  // can check whether the whole folder went.
  fs::path Group(const std::string& rel, Int64 size, std::chrono::minutes age) {
    AgedFile(Root / rel / "song.mp4", size, age);
    return Root / rel;
  }
};

// An empty Group means the path belongs to no media group. The folder media/7/1234 itself yields
// none, only paths below it do. MEDIA matches regardless of case and the result keeps the caller's
// spelling. The root must match as a whole folder name, so the root with an x appended is foreign.
TEST(CloudEviction, MediaGroups) {
  TEvictionFixture f;
  const UnicodeString r = test::PathText(f.Root);
  const struct {
    UnicodeString Path, Group;
  } cases[] = {{r + u"/media/7/1234", u""},
               {r + u"/media/7/1234/song.mp4", r + u"/media/7/1234"},
               {r + u"/media/7/1234/sub/x.cdg", r + u"/media/7/1234"},
               {r + u"/derived/abc/x/y.wav", r + u"/derived/abc"},
               {r + u"/local/abc/y.wav", r + u"/local/abc"},
               {r + u"/MEDIA/7/1234/song.mp4", r + u"/MEDIA/7/1234"},
               {r + u"/metadata/0/4000000000000001.params", u""},
               {r + u"/outbox/5/abc/x.upload", u""},
               {r + u"/media", u""},
               {r + u"x/media/7/1/song.mp4", u""},
               {u"/elsewhere/media/7/1/song.mp4", u""}};
  for (const auto& c : cases) EXPECT_EQ(f.Cache.MediaGroup(c.Path), c.Group) << U8(c.Path);
}

TEST(CloudEviction, LeastRecentlyUsedGoFirstAndRecentOnesStay) {
  TEvictionFixture f;
  using std::chrono::minutes;
  const fs::path a = f.Group("media/5/1", 3 * MiB, minutes(300));
  const fs::path b = f.Group("media/5/2", 3 * MiB, minutes(180));
  const fs::path c = f.Group("derived/abc", 3 * MiB, minutes(59));
  // At 600 minutes this is the oldest file, yet it outlives every eviction here and adds half a
  // MiB to each total below.
  f.Group("local/small", MiB / 2, minutes(600));  // counted, never indexed

  SetCloudCacheMaxBytes(0);
  TCloudCacheTrim t = f.Cache.TrimMedia();
  EXPECT_EQ(t.Evicted, 0);  // no limit, nothing goes
  EXPECT_EQ(t.Bytes, 9 * MiB + MiB / 2);

  // The total is 9.5 MiB. Dropping the oldest group, 3 MiB, leaves 6.5, which is under 7, so
  // eviction stops after one group.
  SetCloudCacheMaxBytes(7 * MiB);
  t = f.Cache.TrimMedia();
  EXPECT_EQ(t.Evicted, 1);
  EXPECT_EQ(t.Freed, 3 * MiB);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  Int64 usage = 0;
  // The root is passed with a trailing slash here and without one further down; both spellings
  // must find the same cache.
  EXPECT_TRUE(CloudCacheUsage(test::PathText(f.Root) + u"/", usage));
  EXPECT_EQ(usage, 6 * MiB + MiB / 2);

  // Far over the limit: B goes, C (used 59 minutes ago) stays; the warning comes once.
  SetCloudCacheMaxBytes(MiB);
  test::TLogCapture warn(u"[CACHE] over limit by ");
  // The first call takes B and leaves 3.5 MiB, still over the 1 MiB limit. The second finds
  // nothing more to evict and must not log again.
  f.Cache.MakeRoom(0);
  f.Cache.MakeRoom(MiB);
  EXPECT_FALSE(fs::exists(b));
  EXPECT_TRUE(fs::exists(c / "song.mp4"));
  ASSERT_EQ(warn.Lines().size(), 1u);
  EXPECT_NE(warn.Lines()[0].find(u"everything left is in use or awaiting upload"), UnicodeString::npos);

  // A path outside the media areas is never counted.
  f.Cache.Admit(test::PathText(f.Root / "metadata" / "0" / "x.params"), 50 * MiB);
  EXPECT_TRUE(CloudCacheUsage(test::PathText(f.Root), usage));
  EXPECT_EQ(usage, 3 * MiB + MiB / 2);
}

// D is older than E and would go first on age alone. The ticket's Path line names D's song, so E
// goes instead, and D stays although 3 MiB is still over the limit.
TEST(CloudEviction, GroupsWaitingForAnUploadStay) {
  TEvictionFixture f;
  using std::chrono::minutes;
  const fs::path d = f.Group("local/0123456789abcdef0123456789abcdef", 3 * MiB, minutes(500));
  const fs::path e = f.Group("media/5/9", 3 * MiB, minutes(400));
  const fs::path ticket = f.Root / "outbox" / "5" / "0123456789abcdef0123456789abcdef" / "song.mp4.upload";
  test::WriteFileBytes(ticket, "Library=5\nPath=" + (d / "song.mp4").string() + "\nName=song.mp4\n");
  SetCloudCacheMaxBytes(MiB);
  const TCloudCacheTrim t = f.Cache.TrimMedia();
  EXPECT_EQ(t.Evicted, 1);
  EXPECT_FALSE(fs::exists(e));
  EXPECT_TRUE(fs::exists(d / "song.mp4"));
  // The upload ends: nothing protects the group any more.
  f.Cache.TrackUpload(test::PathText(ticket), test::PathText(d / "song.mp4"), false);
  // The test does not delete the ticket file itself: D becomes evictable through the TrackUpload
  // call with false.
  f.Cache.MakeRoom(0);
  EXPECT_FALSE(fs::exists(d));
}

// No limit is set here, so age alone decides: the partial files of 49 hours go, the one of two
// hours stays. Freed counts the small resume file too, hence the extra 40 bytes.
TEST(CloudEviction, RescansDropStalePartialFiles) {
  TEvictionFixture f;
  using std::chrono::minutes;
  AgedFile(f.Root / "media/5/20/old.mp3.tmp", 2 * MiB, minutes(49 * 60));
  AgedFile(f.Root / "media/5/20/old.mp3.resume.tmp", 40, minutes(49 * 60));
  AgedFile(f.Root / "media/5/21/young.mp3.TMP", 2 * MiB, minutes(120));
  const TCloudCacheTrim t = f.Cache.TrimMedia();
  EXPECT_EQ(t.Freed, 2 * MiB + 40);
  EXPECT_EQ(t.Bytes, 2 * MiB);
  EXPECT_FALSE(fs::exists(f.Root / "media/5/20"));  // emptied and removed
  EXPECT_TRUE(fs::exists(f.Root / "media/5/21/young.mp3.TMP"));
}

TEST(CloudEviction, SymbolicLinksAreNeverFollowed) {
  TEvictionFixture f;
  using std::chrono::minutes;
  const fs::path outside = test::MakeTempDir("outside");
  test::WriteFileBytes(outside / "precious.mp4", std::string(4 * MiB, 'p'));
  const fs::path g = f.Group("media/5/30", 2 * MiB, minutes(300));
  fs::create_directory_symlink(outside, g / "linked-folder");
  fs::create_symlink(outside / "precious.mp4", g / "linked-file.mp4");
  fs::create_directory_symlink(g, g / "loop");  // a loop never makes a walk go round
  // Only the real song counts. Following linked-folder and linked-file would add 4 MiB each.
  EXPECT_EQ(FolderBytes(test::PathText(g)), 2 * MiB);
  SetCloudCacheMaxBytes(MiB);
  const TCloudCacheTrim t = f.Cache.TrimMedia();
  EXPECT_EQ(t.Evicted, 1);
  EXPECT_FALSE(fs::exists(g));
  // Evicting the group removes the links themselves; the file they point to keeps its full size.
  EXPECT_EQ(fs::file_size(outside / "precious.mp4"), size_t(4 * MiB));
}

// chattr on a file: the tests run as root, whom no permission stops from deleting a file, but an
// immutable file cannot be deleted by anyone.
bool Chattr(const char* flag, const fs::path& p) {
  // A chattr that cannot be started gives false just like one that exits with an error, so the
  // caller has a single case to handle.
  TProcess chattr;
  chattr.Executable = "chattr";
  chattr.Arguments = {flag, p.string()};
  try {
    chattr.Start();
  } catch (const Exception&) {
    return false;
  }
  return chattr.WaitForExit() == 0;
}

TEST(CloudEviction, AGroupThatCannotBeDeletedLosesItsMarkers) {
  TEvictionFixture f;
  using std::chrono::minutes;
  const fs::path g = f.Group("media/5/40", 2 * MiB, minutes(300));
  AgedFile(g / "song.mp4.receipt", 30, minutes(300));
  if (!Chattr("+i", g / "song.mp4")) GTEST_SKIP() << "no immutable files here (chattr +i failed)";
  // Clears the flag on every way out of the test, since an immutable song would otherwise stay
  // undeletable after it. It is declared after the skip because there is nothing to undo if the
  // flag was never set.
  struct TUndo {
    fs::path P;
    ~TUndo() { Chattr("-i", P); }
  } undo{g / "song.mp4"};
  SetCloudCacheMaxBytes(MiB);
  test::TLogCapture log(u"[CACHE] evict failed (in use?) ");
  f.Cache.TrimMedia();
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_TRUE(fs::exists(g / "song.mp4"));
  EXPECT_FALSE(fs::exists(g / "song.mp4.receipt"));  // no longer counts as a finished download
}

TEST(CloudEviction, DeletionTakesMarkersLast) {
  const fs::path dir = test::MakeTempDir("tree");
  for (const char* name :
       {"a.mp3", "a.mp3.receipt", "sub/x.cdg", "sub/x.cdg.verified", ".lastused", "e/.complete"})
    test::WriteFileBytes(dir / name, "x");
  // Marker names are matched without regard to case, and a partial download's .tmp file is not a
  // marker.
  EXPECT_TRUE(IsCacheMarker(u"A.MP3.RECEIPT"));
  EXPECT_FALSE(IsCacheMarker(u"a.mp3.tmp"));
  // The tree mixes songs, markers, nested folders and a folder holding nothing but a marker; all
  // of it must go, including the top folder.
  DeleteCacheTree(test::PathText(dir));
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
}  // namespace zp
