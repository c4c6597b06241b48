// The marketplace's pure rules and its local install records (no back end).
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "support/test_env.h"
#include "foundation/threads/thread_pool.h"
#include "video/market/market.h"
#include "video/market/market_internal.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

TEST(MarketRules, SlugsVersionsSizesChannelsAndPlatforms) {
  // Outer blanks vanish, a run of inner blanks becomes a single dash, and dashes are stripped at
  // the end but kept at the front. In the fifth case the two non-ASCII letters leave no dash
  // around the "n".
  const std::pair<UnicodeString, UnicodeString> slugs[] = {{u"  My Cool Vis! ", u"my-cool-vis"},
                                                           {u"a  b", u"a-b"},
                                                           {u"--x", u"--x"},
                                                           {u"x--", u"x"},
                                                           {u"\u00dcn\u00ef", u"n"},
                                                           {u" A ", u"a"},
                                                           {u"x y_z-1", u"x-y_z-1"}};
  for (const auto& [in, out] : slugs) EXPECT_EQ(MktNormalizeSlug(in), out) << StringToUTF8(in);

  // A version may hold at most 64 characters, hence the pair at 64 and 65. "." and ".." are
  // refused as whole names, since as folder names they would point elsewhere, while "..1" is an
  // ordinary name.
  const std::pair<UnicodeString, bool> versions[] = {{u"2026.10.28", true},
                                                     {u"1.0-beta+2", true},
                                                     {u"", false},
                                                     {u"1 0", false},
                                                     {u"a/b", false},
                                                     {u"..", false},
                                                     {u".", false},
                                                     {u"..1", true},
                                                     {UnicodeString(64, u'a'), true},
                                                     {UnicodeString(65, u'a'), false}};
  for (const auto& [v, ok] : versions) EXPECT_EQ(ValidVersion(v), ok) << StringToUTF8(v);

  // The unit is chosen from the exact byte count before rounding: 1048575 is one byte short of a
  // megabyte, so it stays in KB and rounds up to 1024. Only gigabytes carry a decimal: 2684354560
  // / 1073741824 = 2.5.
  const std::pair<Int64, UnicodeString> sizes[] = {{0, u"0 KB"},
                                                   {1048575, u"1024 KB"},
                                                   {1048576, u"1 MB"},
                                                   {1073741823, u"1024 MB"},
                                                   {1073741824, u"1.0 GB"},
                                                   {2684354560, u"2.5 GB"}};
  for (const auto& [b, t] : sizes) EXPECT_EQ(MktSizeText(b), t) << b;

  // A higher rank means a less settled channel. Case and outer blanks don't matter, and an unknown
  // name gives -1, which callers must not mistake for something below stable.
  EXPECT_EQ(MktChannelRank(u" Beta "), 1);
  EXPECT_EQ(MktChannelRank(u"STABLE"), 0);
  EXPECT_EQ(MktChannelRank(u"alpha"), 2);
  EXPECT_EQ(MktChannelRank(u"nightly"), -1);

  EXPECT_EQ(MktThisPlatform(), u"linux");
  // The ending of the last path component decides, after outer blanks and a closing slash are
  // dropped and regardless of case. The dot in "x.dir" belongs to a parent folder, so that path
  // yields no platform.
  const std::pair<UnicodeString, UnicodeString> platforms[] = {{u" /b/Dots.zvis/ ", u"linux"},
                                                               {u"/b/My.APP/", u"mac"},
                                                               {u"/b/Vis.exe", u"win64"},
                                                               {u"/b/x.dir/Vis", u""},
                                                               {u"/b/notes.txt", u""}};
  for (const auto& [p, w] : platforms) EXPECT_EQ(MktPlatformOfPath(p), w) << StringToUTF8(p);
  EXPECT_EQ(MktPlatformName(u"linux"), u"Linux");
  EXPECT_EQ(MktPlatformName(u"mac"), u"Mac");
  EXPECT_EQ(MktPlatformName(u"win64"), u"Windows");
  // An unknown id comes back unchanged.
  EXPECT_EQ(MktPlatformName(u"bsd"), u"bsd");
}

TEST(MarketRules, TheNewestReleaseOfAChannelAndTheFollowedChannel) {
  auto rel = [](Int64 id, const char16_t* ch) {
    TMktRelease r;
    r.releaseid = id;
    r.channel = ch;
    return r;
  };
  // Newest first: alpha 5, odd 4, beta 3, stable 2.
  const std::vector<TMktRelease> list = {rel(5, u"alpha"), rel(4, u"odd"), rel(3, u"Beta"),
                                         rel(2, u"stable")};
  // A channel also accepts releases more settled than itself, and the first acceptable one in the
  // list wins. For beta, 5 is too high in rank and 4 has an unknown channel, so 3 is taken. An
  // unknown or empty channel is treated as stable and gets 2.
  const std::pair<UnicodeString, Int64> cases[] = {
      {u"stable", 2}, {u"beta", 3}, {u"alpha", 5}, {u"whatever", 2}, {u"", 2}};
  for (const auto& [ch, want] : cases) {
    TMktRelease got;
    ASSERT_TRUE(MktNewest(list, ch, got)) << StringToUTF8(ch);
    EXPECT_EQ(got.releaseid, want) << StringToUTF8(ch);
  }
  TMktRelease none;
  // With nothing but an alpha release, a stable follower gets no release at all, not the nearest
  // one.
  EXPECT_FALSE(MktNewest({rel(9, u"alpha")}, u"stable", none));

  MktSetFollowedChannel(u"BETA");
  EXPECT_EQ(APGet(kMktChannelSetting, u""), u"beta");
  // An unknown name is ignored by the setter, so the earlier choice survives.
  MktSetFollowedChannel(u"nightly");
  EXPECT_EQ(MktFollowedChannel(), u"beta");
  // Writing the setting directly bypasses the setter's check, so the reader itself has to fall
  // back to stable.
  APPut(kMktChannelSetting, u"weird");
  EXPECT_EQ(MktFollowedChannel(), u"stable");
  // The setting outlives this test, so it is emptied for those that run later.
  APPut(kMktChannelSetting, u"");
}

TEST(MarketRules, PathsFromTheDatabaseMustStayInsideTheRelease) {
  // Every component must be a real name. Empty ones, which "a//b" and "a/" contain, are refused
  // along with "." and "..", even where the path would still end up inside. A backslash is refused
  // too.
  const std::pair<UnicodeString, bool> rels[] = {
      {u"Dots.zvis/Dots", true}, {u"a", true},      {u"../x", false}, {u"/abs", false}, {u"a/../../x", false},
      {u"a//b", false},          {u"a/./b", false}, {u"", false},     {u"a\\b", false}, {u"a/", false}};
  for (const auto& [r, ok] : rels) EXPECT_EQ(MktSafeRelPath(r), ok) << StringToUTF8(r);
}

class MarketRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    Root = MakeTempDir("rec");
    APPut(kMktInstallRootSetting, PathText(Root));
  }
  // Without this, later tests would keep working on this test's root.
  void TearDown() override { APPut(kMktInstallRootSetting, u""); }
  // An install record written by hand, with a launch file that exists.
  fs::path Record(const std::string& name, const std::string& text) {
    fs::create_directories(Root / "installed");
    // The text goes in verbatim, so tests can store malformed records. The temporary stream closes
    // at the end of the statement, so the file is complete before its path is returned.
    std::ofstream(Root / "installed" / name) << text;
    return Root / "installed" / name;
  }
  fs::path Root;
};

// A download's chunks are written behind while the next ones come: each piece lands at its own offset
// (here handed over in the reverse order of the file, from a ring of one buffer more than may wait, each
// refilled once Add returns), and a write the file refuses is reported, nothing of it written.
TEST(MarketFiles, PiecesWrittenBehindLandAtTheirOffsetsAndARefusedWriteIsReported) {
  ASSERT_NE(TPM(), nullptr) << "the pieces are to be written on a pooled thread";
  const fs::path file = MakeTempDir("behind") / "data.bin";
  constexpr int kMost = 3, kPieces = 24;
  constexpr Int64 kPiece = 65536;
  std::string expected(static_cast<size_t>(kPieces * kPiece), '\0');
  {
    mkt::TFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.Ok());
    // Declared before the writer and therefore destroyed after it, as the buffers must outlive
    // pending writes. With four buffers and three allowed to wait, piece 4 refills buffer 0, so
    // piece 0 must be finished by the time Add returns for piece 3.
    std::vector<std::string> ring(kMost + 1, std::string(static_cast<size_t>(kPiece), '\0'));
    mkt::TWriteBehind written(fd.Get(), kMost);
    for (int i = 0; i < kPieces; ++i) {
      std::string& b = ring[static_cast<size_t>(i) % ring.size()];
      // The first byte is i * 7, from 0 to 161, so it differs for each piece and a swapped or
      // prematurely refilled buffer shows up in the comparison.
      for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<char>(i * 7 + static_cast<int>(k % 251));
      // Piece 0 goes to 23 * 65536 = 1507328 and piece 23 to 0, so writing in order of arrival
      // would give a different file.
      const Int64 at = (kPieces - 1 - i) * kPiece;
      expected.replace(static_cast<size_t>(at), b.size(), b);
      written.Add(nullptr, b.data(), kPiece, at);
      EXPECT_TRUE(written.Ok());
    }
    // Writes may still be pending after the last Add, so the file is read back only after this
    // call.
    EXPECT_TRUE(written.Finish());
  }
  const auto contents = [&] {
    std::ostringstream out;
    out << std::ifstream(file, std::ios::binary).rdbuf();
    return out.str();
  };
  // Compared as a plain bool, so a mismatch does not print both 1.5 MB strings.
  EXPECT_TRUE(contents() == expected) << "the file differs from its pieces";

  // A read-only descriptor makes every write fail, whatever rights the user running the test has.
  mkt::TFd readOnly(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(readOnly.Ok());
  {
    mkt::TWriteBehind written(readOnly.Get(), kMost);
    // The literal has static storage, so it stays valid however late the writes run.
    for (int i = 0; i < 3; ++i) written.Add(nullptr, "xyz", 3, i * 3);
    EXPECT_FALSE(written.Finish());
    // The failure sticks: Ok still reports it after Finish.
    EXPECT_FALSE(written.Ok());
  }
  EXPECT_TRUE(contents() == expected);
}

TEST_F(MarketRecords, RecordsReadAsWrittenAndBadOnesAreNotListed) {
  const fs::path app = Root / "pub" / "Dots.zvis";
  fs::create_directories(app);
  TMktInstalled in;
  in.releaseid = 41;
  in.slug = u"dots";
  // The value holds the character that separates key from value, so a line has to be split at its
  // first "=" only.
  in.name = u"A=B";
  in.platform = u"linux";
  in.version = u"1.0";
  in.channel = u"beta";
  in.folder = PathText(Root / "pub");
  in.launch = u"Dots.zvis";
  in.origin = u"published";
  // The record file is named after the release id, here 41.txt.
  WriteRecord(in, {{u"Dots.zvis/Dots", 12, 34, u"aa,bb"}});
  // The old record is replaced by a rename: no ".new" file stays.
  WriteRecord(in, {{u"Dots.zvis/Dots", 12, 35, u"aa,bb"}});
  EXPECT_FALSE(fs::exists(Root / "installed" / "41.txt.new"));
  TMktInstalled out;
  std::vector<TRecFile> files;
  ASSERT_TRUE(ReadRecord(PathText(Root / "installed" / "41.txt"), out, files));
  EXPECT_EQ(out.name, u"A=B");
  EXPECT_EQ(out.LaunchFile(), PathText(app));
  ASSERT_EQ(files.size(), 1u);
  // 35 comes from the second write, 34 would be the replaced record.
  EXPECT_EQ(files[0].Stamp, 35);
  EXPECT_EQ(files[0].Checksums, u"aa,bb");

  // Each of the three records has its own reason to be left out of the list: 7 has an id that is
  // no number, 8 names no folder, and 9 points to a folder that does not exist.
  Record("7.txt", "releaseid=abc\nfolder=" + StringToUTF8(PathText(Root / "pub")) + "\nlaunch=Dots.zvis\n");
  Record("8.txt", "releaseid=8\nlaunch=Dots.zvis\n");
  Record("9.txt", "releaseid=9\nfolder=" + StringToUTF8(PathText(Root / "gone")) + "\nlaunch=Dots.zvis\n" +
                      "F\ta/b\tx\t5\t0123456789abcdef0123456789abcdef\nF\tshort\t1\n");
  const auto listed = MktInstalls();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].releaseid, 41);
  // Reading checks only the record's text, so 9 succeeds here although it is not listed. Its
  // unreadable size "x" becomes -1 and the row is kept, while the row with too few fields is
  // dropped.
  ASSERT_TRUE(ReadRecord(PathText(Root / "installed" / "9.txt"), out, files));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Rel, u"a/b");
  EXPECT_EQ(files[0].size, -1);
  EXPECT_EQ(files[0].Stamp, 5);
  // A record whose launch file is gone still offers its files for reuse.
  const auto reuse = ReuseSources();
  // The two are 41 and 9, the only records here with file rows.
  EXPECT_EQ(reuse.size(), 2u);
}

TEST_F(MarketRecords, TheHighestReleaseOwnsALaunchFileAndSamePathTrimsOneDelimiter) {
  const fs::path pub = Root / "pub";
  fs::create_directories(pub / "Y.zvis");
  // The highest id is written neither first nor last, and as text "9" sorts after "12", so only a
  // numeric comparison picks 12.
  for (int id : {7, 12, 9}) {
    TMktInstalled i;
    i.releaseid = id;
    i.folder = PathText(pub);
    i.launch = u"Y.zvis";
    i.origin = u"published";
    WriteRecord(i, {});
  }
  TMktInstalled got;
  ASSERT_TRUE(MktInstallForPath(PathText(pub / "Y.zvis") + u"/", got));
  EXPECT_EQ(got.releaseid, 12);
  EXPECT_FALSE(MktInstallForPath(PathText(pub / "Z.zvis"), got));
  EXPECT_TRUE(SamePath(u"/x/Y.app/", u" /x/Y.app"));
  // Case counts when paths are compared, unlike in the platform endings.
  EXPECT_FALSE(SamePath(u"/x/y.app", u"/x/Y.app"));
}

TEST_F(MarketRecords, RemovalDeletesOnlyInsideTheInstallRootAndNeverFollowsALink) {
  const fs::path outside = MakeTempDir("outside");
  std::ofstream(outside / "keep.txt") << "keep";
  // A downloaded install with a link inside that points outside the root.
  const fs::path folder = Root / "dots" / "linux" / "1.0";
  fs::create_directories(folder / "Dots.zvis");
  std::ofstream(folder / "Dots.zvis" / "Dots") << "x";
  // A recursive delete must remove the link itself and not descend through it, or keep.txt would
  // be lost.
  fs::create_symlink(outside, folder / "Dots.zvis" / "out");
  // The order matters: "inside" comes last because it deletes the folder that "published" expects
  // to survive and that "dotted" passes through. "published" and "inside" name the same folder, so
  // the origin alone decides between them.
  struct {
    std::string Name;
    fs::path Folder;
    std::string Origin;
    bool Deleted;
  } cases[] = {
      {"published", folder, "published", false},
      {"outside", outside, "download", false},
      // Inside by its text, outside once ".." is resolved.
      {"dotted", Root / "dots" / ".." / ".." / outside.filename(), "download", false},
      {"the root itself", Root, "download", false},
      {"inside", folder, "download", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMktInstalled i;
    i.releaseid = 5;
    i.folder = PathText(c.Folder);
    i.launch = u"Dots.zvis";
    i.origin = UTF8ToString(c.Origin);
    WriteRecord(i, {});
    MktRemoveInstall(i);
    // The record goes in every case, even when the folder is kept.
    EXPECT_FALSE(fs::exists(Root / "installed" / "5.txt"));
    EXPECT_EQ(!fs::exists(c.Folder), c.Deleted);
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  }
}

}  // namespace
}  // namespace zp::test
