/*
 * Checks how catalogue ids turn into file paths, who may upload from a song source, how a user's
 * personal cloud library is found or made, and how cloud metadata becomes a karaoke entry. Ids
 * above kBase belong to the cloud and lead to the signed-in user's cache, smaller ones to the
 * local metadata folder. Many of these functions read the current session, the settings or a
 * process-wide cache, so the tests sign in, store settings and reset caches in a set order. The
 * personal library tests replace both the clock and the file service, which lets them pass time
 * and count calls without a network.
 */
#include "library/catalogue/catalogue_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "catalogue_test_util.h"
#include "foundation/config/name_value_list.h"
#include "foundation/files/file_information.h"

namespace zp {
namespace {

using test::CatalogueFixture;
// Cloud ids are written as kBase plus a small number, which makes the numbered part of their path
// easy to read in the tables.
constexpr Int64 kBase = CLOUD_PARAM_ID_BASE;

using CatalogueIdsTest = CatalogueFixture;

TEST_F(CatalogueIdsTest, IdsNameTheirMetadataFiles) {
  struct Case {
    Int64 id;
    UnicodeString ext;
    UnicodeString expected;  // below the metadata folder, or below the cache with "cache:"
  };
  // A local folder is the id rounded down to a thousand: 999 goes to 0 and 123456 to 123000. A
  // cloud folder is the offset above kBase divided by a thousand: 1234 goes to 1. A cloud id ends
  // in .params even when .parc is asked for. Nobody is signed in yet, hence user -1 in the cache
  // path.
  const Case cases[] = {
      {7, u".params", u"0/00000000000000000007.params"},
      {999, u".params", u"0/00000000000000000999.params"},
      {1000, u".params", u"1000/00000000000000001000.params"},
      {123456, u".params", u"123000/00000000000000123456.params"},
      {123456, u".parc", u"123000/00000000000000123456.parc"},
      {kBase + 5, u".params", u"cache:user--1/metadata/0/4000000000000005.params"},
      {kBase + 1234, u".parc", u"cache:user--1/metadata/1/4000000000001234.params"},
  };
  for (const Case& c : cases) {
    // rfind from position 0 tests for a prefix, and substr(6) drops the six characters of
    // "cache:".
    const UnicodeString want =
        c.expected.rfind(u"cache:", 0) == 0 ? Cache + c.expected.substr(6) : Params + c.expected;
    EXPECT_EQ(ParamsIDToFilename(c.id, c.ext), want) << c.id;
    // The folders read once give the same paths.
    EXPECT_EQ(ParamsIDToFilename(CurrentParamsFolders(), c.id, c.ext), want) << c.id;
  }
  EXPECT_EQ(ArcIDToFileName(kBase + 5), ParamsIDToFilename(kBase + 5));
  EXPECT_EQ(ArcIDToFileName(8), Params + u"0/00000000000000000008.parc");
  // The base itself is no valid id, so the cloud ids start at kBase + 1.
  EXPECT_EQ(test::MessageOf([] { ParamsIDToFilename(kBase); }), u"ECloudLibrary: Invalid cloud metadata ID");

  // The cloud branch follows the session as it stands; the cache root uses 0 for a signed-out user.
  EXPECT_EQ(CloudCacheRoot(), Cache + u"user-0");
  SignIn(9, 90);
  EXPECT_EQ(ParamsIDToFilename(kBase + 5), Cache + u"user-9/metadata/0/4000000000000005.params");
  EXPECT_EQ(CloudCacheRoot(), Cache + u"user-9");
}

TEST_F(CatalogueIdsTest, AForeignIdResolvesToItsCloudCopyOnlyForMissingParams) {
  SignIn(9, 90);
  // Local id 42 now points to cloud id kBase + 77. The copy is used only while the local .params
  // file is missing, and an id without an entry, such as 43, keeps its local path.
  SetCloudCopiesOfForeignIDs({{42, kBase + 77}});
  const UnicodeString copy = Cache + u"user-9/metadata/0/4000000000000077.params";
  const UnicodeString local = Params + u"0/00000000000000000042.params";
  EXPECT_EQ(ParamsIDToFilename(42), copy);
  EXPECT_EQ(ParamsIDToFilename(CurrentParamsFolders(), 42, u".params"), copy);
  // The extension is compared without regard to case.
  EXPECT_EQ(ParamsIDToFilename(42, u".PARAMS"), copy);
  EXPECT_EQ(ParamsIDToFilename(42, u".parc"), Params + u"0/00000000000000000042.parc");
  EXPECT_EQ(ParamsIDToFilename(43), Params + u"0/00000000000000000043.params");
  // Once the local file exists it wins over the cloud copy, although the mapping is still set. The
  // disk is therefore looked at on each call.
  test::WriteFileBytes(std::filesystem::path(U8(local)), "Karaoke=true");
  EXPECT_EQ(ParamsIDToFilename(42), local);
}

TEST_F(CatalogueIdsTest, OnlyNumberedLocalFilesOutsideTheCacheAreEntries) {
  struct Case {
    UnicodeString path;
    bool entry;
  };
  // An entry needs a name made of digits alone, a number below the cloud base and a path outside
  // the cache. 3999999999999999 is the last local id. The cache path is matched in any letter
  // case, as the upper-case row shows.
  const Case cases[] = {
      {u"/k/0/00000000000000000042.params", true},
      {u"/k/0/00000000000000000000.parc", true},
      {u"/k/0/3999999999999999.params", true},
      {u"/k/0/4000000000000001.params", false},
      {u"/k/0/song.params", false},
      {u"/k/0/12a.params", false},
      {u"/k/0/-5.params", false},
      {Cache + u"user-9/00000000000000000042.params", false},
      {UpperCase(Cache) + u"user-9/00000000000000000042.params", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsCatalogueEntryFile(c.path, Cache), c.entry) << U8(c.path);

  TFileInfoList files;
  for (const Case& c : cases) {
    auto f = std::make_shared<TFileInformation>();
    f->FullName = c.path;
    files.push_back(f);
  }
  // Filters the list in place and returns how many were dropped: 6 of the 9 cases go and 3 stay,
  // in their old order.
  EXPECT_EQ(KeepCatalogueEntries(files), 6);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0]->FullName, cases[0].path);
  EXPECT_EQ(files[2]->FullName, cases[2].path);
}

TEST_F(CatalogueIdsTest, UploadOwnersAndSourceIds) {
  const LongInt shared = AddSongSource(Folder("shared"), 1, 0, u"", u"shared", false);
  const LongInt mine = AddSongSource(Folder("mine"), 2, 7, u"Dee", u"mine", false);
  const LongInt theirs = AddSongSource(Folder("theirs"), 3, 8, u"Bee", u"theirs", false);
  SignIn(7, 70);
  struct Case {
    LongInt source;
    Int64 owner;
  };
  // Zero stands for no particular owner: no source, a negative id and a shared source give it. The
  // user's own source gives the user id 7, while another user's source and the unknown id 99 give
  // -1.
  const Case cases[] = {{0, 0}, {-2, 0}, {shared, 0}, {mine, 7}, {theirs, -1}, {99, -1}};
  for (const Case& c : cases) EXPECT_EQ(SourceUploadOwner(c.source), c.owner) << c.source;
  // Signing out turns the user's own source into a refused one, so the answer depends on the
  // session and not on the source alone.
  KJSess.Init();
  EXPECT_EQ(SourceUploadOwner(mine), -1);

  // The line break comes first, so the result can be appended to existing metadata text. Source 0
  // adds nothing, not even the break.
  EXPECT_EQ(SourceIDLine(5), u"\r\nSourceID=5");
  EXPECT_EQ(SourceIDLine(0), u"");
  struct IdCase {
    UnicodeString text;
    LongInt id;
  };
  // Spaces around the number and the letter case of the key don't matter. Text that is no number
  // reads as 0, just like a missing key.
  const IdCase ids[] = {{u"SourceID= 12 ", 12}, {u"sourceid=3", 3}, {u"SourceID=x", 0}, {u"Title=a", 0}};
  for (const IdCase& c : ids) EXPECT_EQ(ParamsSourceID(NVPStr(c.text)->o()), c.id) << U8(c.text);
}

// A file service that counts its calls and answers as told.
struct TFakeLibraries {
  // The counts live here and not in the client because each attempt makes a new client and the
  // test has to add them up across all of them.
  int Clients = 0, Sessions = 0, Existing = 0, Created = 0;
  bool Fail = false, Reject = false;
  Int64 ExistingAnswer = 0, CreateAnswer = 0;
  UnicodeString CreatedName;
  Int64 CreatedOwner = 0;
};

// Holds only a reference to the shared answers and counts, so a test can change an answer at any
// time and read the counts after the client is gone.
class TFakeClient : public IPersonalLibraryClient {
 public:
  explicit TFakeClient(TFakeLibraries& f) : F(f) {}
  bool WHSetSession(Int64) override {
    ++F.Sessions;
    return !F.Reject;
  }
  Int64 GetExistingCloudLibraryLite(Int64) override {
    ++F.Existing;
    return F.ExistingAnswer;
  }
  Int64 GetOrCreateOwnedCloudLibraryLite(const UnicodeString& name, Int64 owner) override {
    ++F.Created;
    F.CreatedName = name;
    F.CreatedOwner = owner;
    return F.CreateAnswer;
  }
  TFakeLibraries& F;
};

class PersonalLibraryTest : public CatalogueFixture {
 protected:
  void SetUp() override {
    CatalogueFixture::SetUp();
    // The remembered library and the hold after a failure outlast a test, so one left by an
    // earlier test would answer here without any call.
    ResetPersonalLibraryCache();
    SetPersonalLibraryClock([this] { return Now; });
    SetPersonalLibraryClientMaker([this]() -> std::unique_ptr<IPersonalLibraryClient> {
      // Counted before the throw, so Clients gives the number of attempts, failed ones included.
      ++F.Clients;
      if (F.Fail) throw ENetworkError(u"circuit breaker open: file service unreachable");
      return std::make_unique<TFakeClient>(F);
    });
  }
  void TearDown() override {
    // Both functions capture this fixture, so they are taken out before it is destroyed.
    SetPersonalLibraryClientMaker(nullptr);
    SetPersonalLibraryClock(nullptr);
    ResetPersonalLibraryCache();
    CatalogueFixture::TearDown();
  }
  TFakeLibraries F;
  // Measured in days, so a second is 1.0 / 86400 and a minute 1.0 / 1440.
  TDateTime Now = 46000.5;
};

TEST_F(PersonalLibraryTest, AFailureHoldsFurtherAttemptsOffForAMinute) {
  // This runs before any sign-in. Neither a signed-out caller nor a request for someone other than
  // the signed-in user may reach the service, and the client count below stays at 0.
  EXPECT_EQ(PersonalCloudLibrary(7), 0);  // signed out: nothing asked
  SignIn(7, 70, u"  ");
  EXPECT_EQ(PersonalCloudLibrary(8), 0);  // another user
  EXPECT_EQ(F.Clients, 0);

  F.Fail = true;
  test::TLogCapture log(u"[CLOUD] personal library");
  EXPECT_EQ(PersonalCloudLibrary(7), 0);
  EXPECT_EQ(F.Clients, 1);
  EXPECT_TRUE(log.Contains(u"[CLOUD] personal library of user 7 unavailable: circuit breaker open"));
  Now += 59.0 / 86400;
  EXPECT_EQ(PersonalCloudLibrary(7), 0);
  EXPECT_EQ(F.Clients, 1);  // held off

  F.Fail = false;
  F.CreateAnswer = 321;
  // 59 seconds and these 2 make 61 since the failure, just past the minute. The attempt at 59
  // seconds made no client, and it didn't start the wait again either.
  Now += 2.0 / 86400;
  EXPECT_EQ(PersonalCloudLibrary(7), 321);
  EXPECT_EQ(F.Clients, 2);
  EXPECT_EQ(F.Existing, 0);                         // nothing remembered yet
  EXPECT_EQ(F.CreatedName, u"Personal songs (7)");  // blank nickname: the user id
  EXPECT_EQ(F.CreatedOwner, 7);
  EXPECT_EQ(APGet(PersonalLibrarySetting(7), u""), u"321");
  EXPECT_TRUE(log.Contains(u"[CLOUD] personal library of user 7: 321"));

  // Remembered: no more traffic.
  EXPECT_EQ(PersonalCloudLibrary(7), 321);
  EXPECT_EQ(F.Clients, 2);
  EXPECT_TRUE(IsPersonalCloudLibrary(321));
  EXPECT_FALSE(IsPersonalCloudLibrary(322));
  SignIn(8, 80);
  // The same library id no longer counts as personal, because the question is asked for the user
  // who is signed in now.
  EXPECT_FALSE(IsPersonalCloudLibrary(321));
}

TEST_F(PersonalLibraryTest, TheStoredLibraryIsCheckedOncePerRun) {
  SignIn(7, 70, u" Dee ");
  APPut(PersonalLibrarySetting(7), u"500");
  // The service confirms the stored id, so one check is enough and nothing is created.
  F.ExistingAnswer = 500;
  EXPECT_EQ(PersonalCloudLibrary(7), 500);
  EXPECT_EQ(F.Existing, 1);
  EXPECT_EQ(F.Created, 0);

  // Gone at the back end: made again and the setting overwritten.
  ResetPersonalLibraryCache();
  F.ExistingAnswer = 0;
  F.CreateAnswer = 600;
  EXPECT_EQ(PersonalCloudLibrary(7), 600);
  // The nickname was stored with spaces around it and is trimmed for the library name.
  EXPECT_EQ(F.CreatedName, u"Personal songs (Dee)");
  EXPECT_EQ(APGet(PersonalLibrarySetting(7), u""), u"600");
}

TEST_F(PersonalLibraryTest, RefusalsAreLoggedAndGiveZero) {
  SignIn(7, 70, u"Dee");
  test::TLogCapture log(u"unavailable");
  F.Reject = true;
  EXPECT_EQ(PersonalCloudLibrary(7), 0);
  EXPECT_TRUE(log.Contains(u"unavailable: the cloud rejected the session"));
  // Two minutes pass the hold that the refusal started. Without this step the next call would
  // return 0 from the hold and never reach the case being tested.
  Now += 2.0 / 1440;
  F.Reject = false;
  F.CreateAnswer = 0;
  EXPECT_EQ(PersonalCloudLibrary(7), 0);
  EXPECT_TRUE(log.Contains(u"unavailable: the library could not be made"));
  // A failed creation leaves the setting empty, so no useless id is stored for the next run.
  EXPECT_EQ(APGet(PersonalLibrarySetting(7), u""), u"");
  Now += 2.0 / 1440;
  SetPersonalLibraryClientMaker(nullptr);
  EXPECT_EQ(PersonalCloudLibrary(7), 0);
  EXPECT_TRUE(log.Contains(u"unavailable: no file-service connection is installed"));
}

TEST_F(CatalogueIdsTest, KaraokeFlagsAndCloudEntries) {
  struct FlagCase {
    UnicodeString value;
    bool flag;
  };
  // For a local file a blank flag counts as karaoke. Otherwise only "true" in any case and "1" do,
  // and "yes" doesn't.
  const FlagCase flags[] = {{u"", true},     {u" TRUE ", true}, {u"1", true},
                            {u"yes", false}, {u"0", false},     {u"false", false}};
  for (const FlagCase& c : flags) EXPECT_EQ(LocalKaraokeFlag(c.value), c.flag) << U8(c.value);

  auto full = NVPStr(
      u"paramfileid=4000000000000009\nRelativeFileName= \nFullFileName=Disc 1/a.zip\nTitle=T\nArtist=A\n"
      u"Genre=G\nYear=1999\nKaraoke= True \nCloudOriginalName=x/Disc.PARC\nSet=12\nMD5=abc\n"
      u"CloudMetadataError=late\nBaseDir=/x\nSourceID=4");
  const TSongID3Deets d = CloudKaraokeDeet(full->o(), u"/cache/m.params");
  EXPECT_EQ(d.paramfileid, kBase + 9);
  EXPECT_EQ(d.fileWithAlias, u"/cache/m.params");
  // RelativeFileName holds only a space, so FullFileName takes its place.
  EXPECT_EQ(d.relative_file_name, u"Disc 1/a.zip");
  EXPECT_EQ(d.title + d.artist + d.genre + d.year, u"TAG1999");
  EXPECT_TRUE(d.karaoke);
  EXPECT_EQ(d.examinelevel, 104);
  EXPECT_EQ(d.cloudsynclevel, 1);
  EXPECT_TRUE(d.isPArc);
  EXPECT_EQ(d.iset, 12);
  EXPECT_EQ(d.MD5, u"abc");
  EXPECT_EQ(d.error, u"late");
  // BaseDir and SourceID stand in the text but aren't taken over, since they describe a local
  // source and this entry comes from the cloud.
  EXPECT_EQ(d.basedir, u"");
  EXPECT_EQ(d.SourceID, 0);

  struct CloudCase {
    UnicodeString text;
    bool karaoke, parc;
    UnicodeString relative;
  };
  // The cloud flag is stricter than the local one: neither "1" nor a blank value counts. An entry
  // is a parc only if the original name ends in .parc, so a.parc.zip and .parc/a don't qualify.
  const CloudCase cases[] = {
      {u"Karaoke=1\nCloudOriginalName=a.cdg\nRelativeFileName=r", false, false, u"r"},
      {u"Karaoke=\nCloudOriginalName=a.parc.zip", false, false, u""},
      {u"Karaoke=TRUE\nCloudOriginalName=.parc/a\nFullFileName=f", true, false, u"f"},
  };
  for (const CloudCase& c : cases) {
    const TSongID3Deets e = CloudKaraokeDeet(NVPStr(c.text)->o(), u"p");
    EXPECT_EQ(e.karaoke, c.karaoke) << U8(c.text);
    EXPECT_EQ(e.isPArc, c.parc) << U8(c.text);
    EXPECT_EQ(e.relative_file_name, c.relative) << U8(c.text);
    EXPECT_EQ(e.paramfileid, 0);
    EXPECT_EQ(e.iset, 0);
  }
  // The name is the trimmed, lower-case checksum, so the same media gives the same name however
  // the value was written. Without a checksum there is no name.
  EXPECT_EQ(PersonalMetadataName(NVPStr(u"MD5= ABCdef ")->o()), u"abcdef.params");
  EXPECT_EQ(PersonalMetadataName(NVPStr(u"Title=x")->o()), u"");
}

TEST_F(CatalogueIdsTest, UsabilityIsRememberedForAPassAndHidesShadows) {
  const LongInt online = AddSongSource(Folder("here"), 1, 0, u"", u"here", false);
  const LongInt offline = AddSongSource(test::PathText(Dir / "unplugged"), 2, 0, u"", u"gone", true);
  TSourceUsability memo;
  EXPECT_TRUE(memo.Check(0));
  EXPECT_TRUE(memo.Check(online));
  EXPECT_FALSE(memo.Check(offline));
  RemoveSongSource(online);
  EXPECT_TRUE(memo.Check(online));  // the pass keeps its answer
  // Three ids were asked about, but source 0 is answered without being stored, which leaves the
  // two real sources.
  EXPECT_EQ(memo.IDs.size(), 2u);
  EXPECT_FALSE(TSourceUsability{}.Check(online));

  // Maps a cloud id to the local source that holds the same song. The cloud entry is hidden while
  // that source is usable: kBase + 1 stays visible because its source is offline, and 5 because it
  // is no cloud id.
  auto shadows = std::make_shared<std::unordered_map<Int64, LongInt>>();
  (*shadows)[kBase + 1] = offline;
  (*shadows)[kBase + 2] = online;
  (*shadows)[5] = online;
  const TCloudShadows s = shadows;
  struct Case {
    Int64 id;
    bool hidden;
  };
  const Case cases[] = {{kBase + 1, false}, {kBase + 2, true}, {kBase + 3, false}, {5, false}};
  // The source behind kBase + 2 has already been removed, and it still hides the entry because the
  // memo keeps its earlier answer for the whole pass.
  for (const Case& c : cases) EXPECT_EQ(ShadowHidden(s, c.id, memo), c.hidden) << c.id;
  EXPECT_FALSE(ShadowHidden(nullptr, kBase + 2, memo));
}

TEST(SortedIdsTest, SortAndSearchAgreeWithTheStandardLibrary) {
  // The fixed seed gives the same numbers on each run, so a failure can be repeated.
  std::mt19937_64 rng(5);
  for (size_t n : {0u, 1u, 2u, 3u, 17u, 1000u}) {
    std::vector<Int64> v(n);
    // The values run from -25 to 24. With 1000 elements most of them occur many times.
    for (auto& x : v) x = static_cast<Int64>(rng() % 50) - 25;  // many equal values
    std::vector<Int64> want = v;
    std::sort(want.begin(), want.end());
    SortInt64s(v);
    EXPECT_EQ(v, want) << n;
    // The probes reach past both ends of the value range, so searches below the smallest and above
    // the largest element are covered too.
    for (Int64 probe = -27; probe <= 27; ++probe) {
      const LongInt at = SortedIndexOf(v, probe);
      if (std::binary_search(want.begin(), want.end(), probe)) {
        // Stops the test on a negative index before it is cast to size_t and used below. With
        // equal values, any matching position is accepted, so the value is compared and not the
        // index.
        ASSERT_GE(at, 0);
        EXPECT_EQ(v[static_cast<size_t>(at)], probe);
      } else {
        EXPECT_EQ(at, -1) << probe;
      }
    }
  }
}

}  // namespace
}  // namespace zp
