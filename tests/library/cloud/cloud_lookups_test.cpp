// Lookups inside the cache: archive members, siblings in complete extraction folders, sidecars.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/base/sysutils.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_routines.h"
#include "support/fake_cloud_source.h"
#include "support/test_env.h"
#include "cloud_test_util.h"

namespace zp {
namespace {

using test::FakeCloudSource;
using test::MessageOf;
namespace fs = std::filesystem;

// lstat describes a link itself and not its target. The struct starts zeroed and the mask keeps
// the permission bits alone, so file type bits do not get in the way of the comparison.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(CloudLookups, ArchiveMembersAndSiblings) {
  const fs::path root = test::MakeTempDir("archive");
  const fs::path ex = root / "extracted-ABCDEF";
  test::WriteFileBytes(ex / "disc1" / "Song.mp3", "m");
  test::WriteFileBytes(ex / "disc1" / "Song.CDG", "g");
  test::WriteFileBytes(ex / "disc2" / "Other.cdg", "o");
  // The key in the marker differs from the folder's ABCDEF in letter case and has white space
  // around it, and still has to count as the same key.
  test::WriteFileBytes(ex / ".complete", " abcdef\n");
  const fs::path outside = test::MakeTempDir("elsewhere");
  test::WriteFileBytes(outside / "other.CDG", "x");
  // If the search followed this link, other.CDG behind it would be a second match for the look-up
  // of other.cdg below.
  fs::create_directory_symlink(outside, ex / "linked");
  // The file starts with every permission set, so the 0600 expected further down shows that the
  // search tightened it.
  fs::permissions(ex / "disc1" / "Song.mp3", fs::perms::all);

  EXPECT_EQ(FindArchiveMember(test::PathText(ex), u"song.cdg"), test::PathText(ex / "disc1" / "Song.CDG"));
  EXPECT_EQ(FindArchiveMember(test::PathText(ex), u"other.cdg"), test::PathText(ex / "disc2" / "Other.cdg"));
  EXPECT_EQ(FindArchiveMember(test::PathText(ex), u"none.cdg"), u"");
  EXPECT_EQ(Mode(ex / "disc1"), 0700u);
  EXPECT_EQ(Mode(ex / "disc1" / "Song.mp3"), 0600u);
  EXPECT_EQ(Mode(outside / "other.CDG") & 0044u, 0044u);  // never reached through the link

  // The sibling of a member, found through its complete extraction folder.
  const UnicodeString member = test::PathText(ex / "disc1" / "Song.mp3");
  // Only the last part of the name asked for counts, in any letter case: "Folder" exists nowhere,
  // and the match is in disc1.
  EXPECT_EQ(ExtractedSibling(member, u"Folder/SONG.cdg"), test::PathText(ex / "disc1" / "Song.CDG"));
  // The marker no longer fits the folder's name, so the folder does not count as completely
  // extracted, although the sibling is still there.
  test::WriteFileBytes(ex / ".complete", "another-key");
  EXPECT_EQ(ExtractedSibling(member, u"Song.cdg"), u"");
  EXPECT_EQ(ExtractedSibling(test::PathText(outside / "other.CDG"), u"other.cdg"), u"");

  // Names differing only in letter case in two folders make the lookup ambiguous.
  test::WriteFileBytes(ex / "disc2" / "SONG.cdg", "2");
  // disc1/Song.CDG and disc2/SONG.cdg both match now. The search throws rather than picking one by
  // chance.
  EXPECT_EQ(MessageOf([&] { FindArchiveMember(test::PathText(ex), u"Song.cdg"); }),
            u"ECloudLibrary: Ambiguous file in cloud archive: Song.cdg");
}

TEST(CloudLookups, SidecarsComeFromReadableLibrariesOnly) {
  const fs::path root = test::MakeTempDir("sidecar");
  FakeCloudSource source;
  TCloudLibraryCache cache(test::PathText(root), 1, &source);
  const fs::path params = root / "track.params";
  // The name looked for is the original name with its extension replaced: Karaoke/Song.mp3 becomes
  // Karaoke/Song.cdg.
  test::WriteFileBytes(params, "CloudWHID=5\nCloudOriginalName=Karaoke/Song.mp3\n");
  EXPECT_EQ(cache.ResolveSidecar(test::PathText(params), u".cdg"), u"");  // no candidate

  const std::string good = test::PatternBytes(5000, 70);
  TCloudLibraryFile foreign =
      test::CloudEntry(1, 6, good, u"Karaoke/Song.cdg");  // a library the user may not read
  TCloudLibraryFile broken =
      test::CloudEntry(2, 5, good, u"Karaoke/song.CDG");  // its bytes fail their checksum
  TCloudLibraryFile shared = test::CloudEntry(3, 7, good, u"Karaoke/Song.cdg");  // readable
  source.AddFile(foreign, good);
  // The bytes stored have the listed size but another seed, so the download completes and then
  // fails its checksum.
  source.AddFile(broken, test::PatternBytes(5000, 71));
  source.AddFile(shared, good);
  // Library 5 is not in this list, but it is the track's own, so file 2 is tried all the same.
  source.ReadableLibraries = {7};
  test::TLogCapture failed(u"[CLOUD] sidecar candidate failed file=2 name=Karaoke/Song.cdg reason=");
  test::TLogCapture resolved(u"[CLOUD] resolved sidecar library=7 name=Karaoke/Song.cdg file=3");
  // The failure of file 2 is logged and does not end the search, which goes on to file 3. The path
  // is made of library, file id and the last part of the listed name.
  const UnicodeString path = cache.ResolveSidecar(test::PathText(params), u".cdg");
  EXPECT_EQ(path, test::PathText(root / "media" / "7" / "3" / "Song.cdg"));
  EXPECT_EQ(failed.Lines().size(), 1u);
  EXPECT_EQ(resolved.Lines().size(), 1u);
  EXPECT_FALSE(fs::exists(root / "media" / "6"));
  EXPECT_TRUE(fs::exists(root / "media" / "7" / "3" / ".lastused"));
}

}  // namespace
}  // namespace zp
