// The catalogue's media resolution: the cache settings, the one shared resolver (kept, rebuilt, its
// session followed), the tiers of a media file, and an entry id turned into its playable file.
#include "library/catalogue/karaoke_media.h"

#include <fstream>

#include "foundation/strings/validation.h"
#include "library/catalogue/catalogue_test_util.h"
#include "library/catalogue/dj_catalogue.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;

// Parent folders are made first because an ofstream creates none. Binary mode keeps the "\r\n" of
// the params files as written, and the temporary stream closes at the end of its statement, so the
// next call can read the file.
void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

UnicodeString Sum(const std::string& bytes) {
  return MD5Bytes(bytes.data(), bytes.size());
}

// The media resolver and the cloud hook are set through free functions rather than through Cat, so
// both are cleared before and after each test. A hook left behind would answer for the cloud test,
// which first expects ENotImplemented with none installed.
class KaraokeMedia : public CatalogueFixture {
 protected:
  void SetUp() override {
    CatalogueFixture::SetUp();
    ReleaseMediaResolver();
    SetPrepareCloudTrackHook(nullptr);
    Cat.reset(New<TzpDJCatalogue>());
    CacheRoot = Dir / "media-cache";
    APPut(u"karaoke_cache_path", PathText(CacheRoot));
  }
  void TearDown() override {
    ReleaseMediaResolver();
    SetPrepareCloudTrackHook(nullptr);
    Cat.reset();
    CatalogueFixture::TearDown();
  }
  // Places bytes in the media cache under their checksum.
  fs::path Cached(const std::string& bytes, const std::string& name) {
    // A cached file lies under the first two digits of its checksum, then the whole checksum, then
    // its name: a checksum starting with "ab12" goes to ab/ab12.../name. The resolver has to find
    // it there by checksum.
    const std::string sum = StringToUTF8(Sum(bytes));
    const fs::path p = CacheRoot / sum.substr(0, 2) / sum / name;
    Write(p, bytes);
    return p;
  }
  TOwned<TzpDJCatalogue> Cat;
  fs::path CacheRoot;
};

TEST_F(KaraokeMedia, TheCacheFolderAndLimitComeFromTheSettings) {
  EXPECT_EQ(Cat->GetKaraokeCachePath(), PathText(CacheRoot) + u"/");
  APPut(u"karaoke_cache_path", u"");
  EXPECT_EQ(Cat->GetKaraokeCachePath(), Karaoke + u"cloudcache/");
  EXPECT_EQ(Cat->GetKaraokeCacheLimitBytes(), Int64(20480) * 1048576);
  // The setting counts megabytes of 1048576 bytes. A negative number becomes 0. The largest that
  // fits is 8796093022207 = 2^43 - 1, which gives 2^63 - 2^20 bytes.
  const struct {
    const char16_t* mb;
    Int64 bytes;
  } cases[] = {{u"-5", 0},
               {u"0", 0},
               {u"20480", 21474836480},
               {u"1", 1048576},
               {u"8796093022207", 9223372036853727232}};
  for (const auto& c : cases) {
    APPut(u"karaoke_cache_max_mb", c.mb);
    EXPECT_EQ(Cat->GetKaraokeCacheLimitBytes(), c.bytes) << StringToUTF8(c.mb);
  }
  // One megabyte more makes 2^63 bytes, one above the largest Int64, so the getter throws rather
  // than answer a wrapped, negative limit.
  APPut(u"karaoke_cache_max_mb", u"8796093022208");
  EXPECT_THROW(Cat->GetKaraokeCacheLimitBytes(), EIntOverflow);
}

TEST_F(KaraokeMedia, OneResolverIsKeptUntilTheFolderOrTheLimitChangesAndFollowsTheSession) {
  // This line is logged when a resolver is built, so counting lines counts builds: one here, still
  // one after the sign-in and the respelled folder, three after the new folder and the new limit.
  TLogCapture log(u"DJCatalogue: media resolver root=");
  auto first = NeedMediaResolverH(Cat.get());
  EXPECT_EQ(log.Lines8(),
            std::vector<std::string>{"DJCatalogue: media resolver root=" + StringToUTF8(PathText(CacheRoot)) +
                                     "/ limit=21474836480 bytes"});
  EXPECT_EQ(first->o()->GetConfig().CacheFolder, PathText(CacheRoot) + u"/");
  EXPECT_TRUE(first->o()->GetConfig().CacheFromOrigin);
  EXPECT_EQ(first->o()->GetConfig().ChunkSize, 1048576);
  EXPECT_EQ(first->o()->GetSessionID(), 0);

  SignIn(7, 501);
  auto again = NeedMediaResolverH(Cat.get());
  EXPECT_EQ(again->o(), first->o()) << "a new sign-in keeps the resolver";
  EXPECT_EQ(again->o()->GetSessionID(), 501);
  APPut(u"karaoke_cache_path", UpperCase(PathText(CacheRoot)));
  EXPECT_EQ(NeedMediaResolverH(Cat.get())->o(), first->o()) << "the same folder in other letters";
  EXPECT_EQ(log.Lines().size(), 1u);

  APPut(u"karaoke_cache_path", PathText(Dir / "elsewhere"));
  auto moved = NeedMediaResolverH(Cat.get());
  // first still holds the old resolver, so the new one cannot reuse its address and unequal
  // pointers do mean a second object.
  EXPECT_NE(moved->o(), first->o());
  EXPECT_EQ(moved->o()->GetSessionID(), 501);
  EXPECT_EQ(first->o()->GetConfig().CacheFolder, PathText(CacheRoot) + u"/")
      << "a caller's resolver lives on";
  // -5 gives a limit of 0 bytes instead of 21474836480, so the next call rebuilds. The call after
  // that finds the same limit and builds nothing, which keeps the log at three lines.
  APPut(u"karaoke_cache_max_mb", u"-5");
  EXPECT_NE(NeedMediaResolverH(Cat.get())->o(), moved->o());
  EXPECT_EQ(NeedMediaResolverH(Cat.get())->o()->GetConfig().MaxCacheBytes, 0);
  EXPECT_EQ(log.Lines().size(), 3u);
}

TEST_F(KaraokeMedia, AMediaFileIsFoundAtItsPathInTheCacheOrNotAtAll) {
  TLogCapture log(u"DJCatalogue: ");
  const fs::path here = Dir / "songs" / "here.cdg";
  Write(here, "cdg bytes");
  UnicodeString tier;
  // The checksum passed is not that of the file's bytes: a file that exists at its path is taken
  // without comparing the two.
  EXPECT_EQ(Cat->ResolveKaraokeMediaFile(PathText(here), Sum("other"), tier), PathText(here));
  EXPECT_EQ(tier, u"local");
  EXPECT_TRUE(log.Lines().empty()) << "an existing file needs no resolver";

  const UnicodeString gone = PathText(Dir / "unplugged" / "gone.cdg");
  // A failed lookup gives back the path it was given, so a caller must read tier, not the path, to
  // see that nothing was found.
  EXPECT_EQ(Cat->ResolveKaraokeMediaFile(gone, u"", tier), gone);
  EXPECT_EQ(tier, u"none");
  EXPECT_EQ(log.Lines(), std::vector<UnicodeString>{u"DJCatalogue: no checksum for " + gone +
                                                    u" - cannot consult cache or cloud"});

  const fs::path cached = Cached("the song", "gone.cdg");
  log.Clear();
  EXPECT_EQ(Cat->ResolveKaraokeMediaFile(gone, Sum("the song"), tier), PathText(cached));
  EXPECT_EQ(tier, u"cache");
  EXPECT_EQ(log.Lines(),
            (std::vector<UnicodeString>{
                u"DJCatalogue: media resolver root=" + PathText(CacheRoot) + u"/ limit=21474836480 bytes",
                u"DJCatalogue: resolved gone.cdg from cache -> " + PathText(cached)}))
      << "the resolver is made when first needed";

  log.Clear();
  EXPECT_EQ(Cat->ResolveKaraokeMediaFile(gone, Sum("never seen"), tier), gone);
  EXPECT_EQ(tier, u"none");
  EXPECT_TRUE(
      log.Contains(u"DJCatalogue: could not resolve gone.cdg: File not found in cache, origin, or cloud"));
}

TEST_F(KaraokeMedia, AnEntryIdBecomesItsPlayableFile) {
  TSongID3Deets local;
  local.paramfileid = 5;
  local.basedir = PathText(Dir / "unplugged");
  local.relative_file_name = u"Sub/Song.cdg";
  local.MD5 = Sum("song five");
  TSongID3Deets unsummed = local;
  unsummed.paramfileid = 6;
  unsummed.relative_file_name = u"Six.cdg";
  unsummed.MD5.clear();
  TSongID3Deets member;
  member.paramfileid = 8;
  // The part before the colon is the file name made from archive ID 3. It ties this member to the
  // archive entry given to SetParcDeets, whose checksum finds Pack.zip.
  member.fileWithAlias = ArcIDToFileName(3) + u":disc/Track.cdg";
  member.basedir = PathText(Dir / "unplugged");
  member.relative_file_name = u"disc/Track.cdg";
  TSongID3Deets archive;
  archive.paramfileid = 3;
  archive.isPArc = true;
  archive.basedir = PathText(Dir / "unplugged");
  archive.relative_file_name = u"Pack.zip";
  archive.MD5 = Sum("zip bytes");
  Cat->SetKaraokeDeets(MakeDeetsArray({local, unsummed, member}));
  Cat->SetParcDeets(MakeDeetsArray({archive}));
  // Entry 6 has no MD5, so its checksum has to come from the FileChecksum line of its params file.
  Write(StringToUTF8(ParamsIDToFilename(6)), "FileChecksum=" + StringToUTF8(Sum("song six")) + "\r\n");
  const fs::path five = Cached("song five", "Song.cdg");
  const fs::path six = Cached("song six", "Six.cdg");
  const fs::path zip = Cached("zip bytes", "Pack.zip");

  EXPECT_EQ(Cat->GetKaraokeDeetsFromParamFileID(6).relative_file_name, u"Six.cdg");
  EXPECT_EQ(Cat->GetKaraokeDeetsFromParamFileID(99).paramfileid, 0);
  EXPECT_EQ(Cat->GetKaraokeFileNameFromParamID(5), PathText(five));
  EXPECT_EQ(Cat->GetKaraokeFileNameFromParamID(6), PathText(six)) << "the checksum of the params file";
  EXPECT_EQ(Cat->GetKaraokeFileNameFromParamID(8, false), PathText(zip)) << "a member's archive";
  EXPECT_EQ(Cat->GetKaraokeFileNameFromParamID(8, true), PathText(Dir / "unplugged" / "disc" / "Track.cdg"));
  TLogCapture log(u"no checksum for");
  // An unknown ID yields a blank entry, so both path and checksum are empty and the log names
  // nothing between "for" and the dash.
  EXPECT_EQ(Cat->GetKaraokeFileNameFromParamID(99), u"");
  EXPECT_EQ(log.Lines(),
            std::vector<UnicodeString>{u"DJCatalogue: no checksum for  - cannot consult cache or cloud"});
}

TEST_F(KaraokeMedia, ACloudEntryIsPreparedThenNamesTheFileItsMetadataHolds) {
  const Int64 id = CLOUD_PARAM_ID_BASE + 12;
  const UnicodeString metadata = ParamsIDToFilename(id);
  EXPECT_THROW(Cat->GetKaraokeFileNameFromParamID(id), ENotImplemented)
      << "nothing prepares cloud tracks yet";
  std::vector<UnicodeString> prepared;
  // The hook has to write the metadata file before it returns, since the call then reads
  // CloudVideoFile from it.
  SetPrepareCloudTrackHook([&](const UnicodeString& file, bool karaoke) {
    EXPECT_TRUE(karaoke);
    prepared.push_back(file);
    Write(StringToUTF8(file), "CloudVideoFile=/cache/song.mp4\r\n");
  });
  EXPECT_EQ(Cat->GetKaraokeFileNameFromParamID(id), u"/cache/song.mp4");
  EXPECT_EQ(prepared, std::vector<UnicodeString>{metadata});
  // The metadata file of the call above still exists, so this throw also shows that preparation
  // runs again on a later call, and that its error reaches the caller.
  SetPrepareCloudTrackHook([](const UnicodeString&, bool) { throw EInOutError(u"no room"); });
  EXPECT_THROW(Cat->GetKaraokeFileNameFromParamID(id), EInOutError);
}

}  // namespace
}  // namespace zp::test
