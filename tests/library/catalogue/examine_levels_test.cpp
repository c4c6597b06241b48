// Examine levels on generated media: tags from the MP3 partner and the checksum of the song's media, an
// MP4 named by its file, a karaoke archive listed by its own examine, an archive member read alone from
// its archive, and the cloud levels' rules (signed out, another user's source, the circuit breaker).
#include <filesystem>

#include "foundation/strings/validation.h"
#include "library/catalogue/catalogue_media.h"
#include "library/catalogue/catalogue_test_util.h"
#include "library/catalogue/examine_levels.h"

namespace zp::test {
namespace {

class ExamineLevels : public CatalogueFixture {
 protected:
  void SetUp() override {
    CatalogueFixture::SetUp();
    Cat.reset(New<TzpDJCatalogue>());
  }
  void TearDown() override {
    SetExamineCloud({});
    Cat.reset();
    CatalogueFixture::TearDown();
  }
  fs::path K() const { return Dir / "Karaoke"; }
  // A new params file for a media file of the karaoke folder.
  UnicodeString ParamsFor(const std::string& relative, LongInt sourceID = 0) {
    const UnicodeString path = Cat->NewKaraokeParamsFile();
    SaveParamsText(path,
                   NewParamsFileText(Karaoke, false, U(K() / relative), UTF8ToString(relative), sourceID));
    return path;
  }
  static std::string Level(const UnicodeString& file) {
    return StringToUTF8(ParamsValue(file, u"ExamineLevel"));
  }
  TOwned<TzpDJCatalogue> Cat;
};

TEST_F(ExamineLevels, PairGetsItsPartnersTagsAndTheMediaChecksumAndASecondExamineWritesNothing) {
  MakeCdg(K() / "x.cdg", 1);
  MakeTaggedMp3(K() / "x.mp3", "Song Title", "The Artist", "Pop", "1999");
  MakeMp4(K() / "v.mp4");
  const UnicodeString pair = ParamsFor("x.cdg");
  const UnicodeString video = ParamsFor("v.mp4");

  // Target 10 runs levels 10 and 20.
  const TSongID3Deets d = Cat->ExamineKaraokeFileIfRequired(pair, 10);
  EXPECT_EQ(Level(pair), "20");
  EXPECT_EQ(d.title, u"Song Title");
  EXPECT_EQ(d.artist, u"The Artist");
  EXPECT_EQ(d.genre, u"Pop");
  EXPECT_EQ(d.fileWithAlias, U(K() / "x.cdg"));
  EXPECT_TRUE(d.karaoke);
  EXPECT_FALSE(d.isPArc);
  EXPECT_EQ(StringToUTF8(ParamsValue(pair, u"MD5")), StringToUTF8(MD5File(U(K() / "x.cdg"))));

  // An MP4 without tagged partners is named by its file.
  EXPECT_EQ(Cat->ExamineKaraokeFileIfRequired(video, 20).title, u"v");
  EXPECT_EQ(StringToUTF8(ParamsValue(video, u"MD5")), StringToUTF8(MD5File(U(K() / "v.mp4"))));

  const std::string bytes = ReadFileBytes(fs::path(StringToUTF8(pair)));
  const auto stamp = fs::last_write_time(fs::path(StringToUTF8(pair)));
  EXPECT_EQ(Cat->ExamineKaraokeFileIfRequired(pair, 20).title, u"Song Title");
  EXPECT_EQ(ReadFileBytes(fs::path(StringToUTF8(pair))), bytes);
  EXPECT_EQ(fs::last_write_time(fs::path(StringToUTF8(pair))), stamp);
}

TEST_F(ExamineLevels, ArchiveExamineListsItsMembersAndEachMemberReadsOnlyItsOwnEntries) {
  MakeTaggedMp3(Dir / "parts" / "a.mp3", "Member Song", "Member Artist");
  const std::string cdg = CdgBytes(24 * 500, 9);
  // b.cdg's stored bytes are spoilt below: extracting the whole archive would fail on it.
  MakeZip(K() / "pack.zip", {{"Disc1/a.cdg", cdg},
                             {"Disc1/a.mp3", ReadFileBytes(Dir / "parts" / "a.mp3")},
                             {"b.cdg", CdgBytes(24 * 400, 3)}});
  const UnicodeString parc = Cat->NewKaraokePArcFile();
  SaveParamsText(parc, NewParamsFileText(Karaoke, true, U(K() / "pack.zip"), u"pack.zip", 0));

  const TSongID3Deets a = Cat->ExamineKaraokeFileIfRequired(parc, 10);
  EXPECT_TRUE(a.isPArc);
  // The listing wrote level 1; the examine's own list is saved last.
  EXPECT_EQ(Level(parc), "20");
  EXPECT_EQ(StringToUTF8(ParamsValue(parc, u"MD5")), StringToUTF8(MD5File(U(K() / "pack.zip"))));
  const std::vector<fs::path> members = MetadataFiles(Dir / "params", ".params");
  ASSERT_EQ(members.size(), 2u);

  std::string zip = ReadFileBytes(K() / "pack.zip");
  const size_t b = zip.find("b.cdg");
  for (size_t i = b + 5; i < b + 40; ++i) zip[i] = static_cast<char>(~zip[i]);
  WriteFileBytes(K() / "pack.zip", zip);
  for (const fs::path& m : members) {
    const UnicodeString file = U(m);
    const TSongID3Deets d = Cat->ExamineKaraokeFileIfRequired(file, 20);
    if (Key(m, u"RelativeFileName") == "Disc1/a.cdg") {
      EXPECT_EQ(Level(file), "20");
      EXPECT_EQ(d.title, u"Member Song");
      EXPECT_EQ(d.artist, u"Member Artist");
      EXPECT_EQ(Key(m, u"MD5"), StringToUTF8(MD5Bytes(cdg.data(), cdg.size())));
      EXPECT_EQ(Key(m, u"Error"), "");
    } else {
      // The spoilt member cannot be read: the examine records why and leaves its level alone.
      EXPECT_EQ(Level(file), "");
      EXPECT_NE(Key(m, u"Error"), "");
    }
  }
}

TEST_F(ExamineLevels, CloudLevelsFollowTheSessionTheOwnerAndTheBreaker) {
  MakeCdg(K() / "s.cdg", 2);
  int syncs = 0, puts = 0, trips = 0;
  UnicodeString failure;
  std::vector<UnicodeString> synced;
  TExamineCloud cloud;
  cloud.SyncFiles = [&](Int64 owner, Int64 session, const std::vector<UnicodeString>& files,
                        const std::vector<UnicodeString>&) {
    ++syncs;
    EXPECT_EQ(owner, 0);
    EXPECT_EQ(session, 77);
    synced = files;
    if (!failure.empty()) throw ECritical(failure);
    return true;
  };
  cloud.PutParamsText = [&](Int64, const UnicodeString&, const UnicodeString& text) {
    ++puts;
    EXPECT_NE(text.find(u"RelativeFileName=s.cdg"), UnicodeString::npos);
    return true;
  };
  cloud.TripBreaker = [&] { ++trips; };
  SetExamineCloud(cloud);

  // Signed out: 103 logs its skip, 104 is silent, the file stays at 102.
  const UnicodeString f = ParamsFor("s.cdg");
  {
    TLogCapture log;
    Cat->ExamineKaraokeFileIfRequired(f, 104);
    EXPECT_TRUE(log.Contains(u"Skipping cloud sync - no active session for: " + ExtractFileName(f)));
    EXPECT_FALSE(log.Contains(u"Level 104"));
  }
  EXPECT_EQ(Level(f), "102");
  EXPECT_EQ(syncs + puts, 0);

  SignIn(5, 77);
  // Another user's song source (an unknown source answers -1 too): the sequence stops at 102.
  const UnicodeString foreign = ParamsFor("s.cdg", 42);
  Cat->ExamineKaraokeFileIfRequired(foreign, 0);
  EXPECT_EQ(Level(foreign), "102");
  EXPECT_EQ(syncs + puts, 0);

  // Failures of the file service: a breaker message passes silently, any other is logged and trips it.
  struct {
    const char16_t* Message;
    bool Logged;
  } const cases[] = {{u"FileService circuit breaker: backend unreachable, cooling down", false},
                     {u"FileService connect failed to host:421", true}};
  for (const auto& c : cases) {
    failure = c.Message;
    trips = 0;
    TLogCapture log(u"Cloud sync error: ");
    Cat->ExamineKaraokeFileIfRequired(f, 104);
    EXPECT_EQ(log.Lines().size(), c.Logged ? 1u : 0u) << StringToUTF8(c.Message);
    EXPECT_EQ(trips, c.Logged ? 1 : 0) << StringToUTF8(c.Message);
    EXPECT_EQ(Level(f), "104") << "104 does not wait for 103";
    SaveParamsText(
        f, NewParamsFileText(Karaoke, false, U(K() / "s.cdg"), u"s.cdg", 0) + u"\r\nExamineLevel=102");
  }
  // Both succeed: the params file and its existing companions go up with their checksums.
  failure.clear();
  Cat->ExamineKaraokeFileIfRequired(f, 0);
  EXPECT_EQ(Level(f), "104");
  ASSERT_FALSE(synced.empty());
  EXPECT_EQ(synced[0], f);
}

// The whole road on generated media: the karaoke-folder pass makes the files, the examine gives each its
// title and its media's checksum, archive members reach the examine's level, and once the pass's own
// load has examined the files a further round (pass and examine) changes no file.
TEST_F(ExamineLevels, FolderPassThenExamineGivesTitlesAndChecksumsAndASecondRoundChangesNothing) {
  MakeCdg(K() / "x.cdg", 1);
  MakeTaggedMp3(K() / "x.mp3", "Pair Title", "Pair Artist");
  MakeMp4(K() / "Clip Name.mp4");
  MakeTaggedMp3(Dir / "parts" / "a.mp3", "Zipped Title");
  const std::string cdg = CdgBytes(24 * 200, 5);
  MakeZip(K() / "songs.zip", {{"a.cdg", cdg}, {"a.mp3", ReadFileBytes(Dir / "parts" / "a.mp3")}});
  const fs::path p = Dir / "params";
  auto round = [&] {
    Cat->PrepareToloadKaraoke(true);
    Cat->CreateKaraokeParamsFiles();
    // The pass loads the catalogue; its background passes end before the files are looked at.
    ASSERT_TRUE(WaitUntil([&] { return Cat->BackgroundPassThreads() == 0; }));
    LoadEntriesFromDisk(Cat.get(), p);
    for (const fs::path& f : MetadataFiles(p, ".parc")) Cat->ExamineKaraokeFileIfRequired(U(f), 104);
    for (const fs::path& f : MetadataFiles(p, ".params")) Cat->ExamineKaraokeFileIfRequired(U(f), 20);
    LoadEntriesFromDisk(Cat.get(), p);
  };
  round();
  std::map<std::string, std::pair<std::string, std::string>> byMedia;  // media -> (title, MD5)
  for (const fs::path& f : MetadataFiles(p, ".params")) {
    byMedia[Key(f, u"FullFileName")] = {Key(f, u"Title"), Key(f, u"MD5")};
    EXPECT_EQ(Key(f, u"ExamineLevel"), "20") << f;
  }
  const std::vector<fs::path> parcs = MetadataFiles(p, ".parc");
  ASSERT_EQ(parcs.size(), 1u);
  EXPECT_EQ(Key(parcs[0], u"ExamineLevel"), "102");  // nobody signed in
  const std::string k = K().string() + "/";
  EXPECT_EQ(
      byMedia,
      (std::map<std::string, std::pair<std::string, std::string>>{
          {k + "x.cdg", {"Pair Title", StringToUTF8(MD5File(U(K() / "x.cdg")))}},
          {k + "Clip Name.mp4", {"Clip Name", StringToUTF8(MD5File(U(K() / "Clip Name.mp4")))}},
          {parcs[0].string() + ":a.cdg", {"Zipped Title", StringToUTF8(MD5Bytes(cdg.data(), cdg.size()))}}}));

  // The next pass's load takes the entries on to its background passes' level; from then on a round
  // changes nothing.
  round();
  for (const fs::path& f : MetadataFiles(p, ".params")) EXPECT_EQ(Key(f, u"ExamineLevel"), "50") << f;
  const auto before = FolderContents(p);
  std::map<std::string, fs::file_time_type> times;
  for (const auto& [name, _] : before) times[name] = fs::last_write_time(p / name);
  round();
  EXPECT_EQ(FolderContents(p), before);
  for (const auto& [name, t] : times) EXPECT_EQ(fs::last_write_time(p / name), t) << name;
}

}  // namespace
}  // namespace zp::test
