// The name keys and the inverted-twin merges of the artist review: the key and similarity table, and
// stage 1 on the upgraded schema (twins in list order, two commas, unverified-only matches, dry runs,
// no limit, and a twin list longer than the server's default group_concat cap).
#include <gtest/gtest.h>

#include <atomic>

#include "ai/review/artist_stage.h"
#include "artist_review_fixture.h"

namespace zp {
namespace {

TEST(ArtistStageKey, KeysAndSimilarities) {
  struct Case {
    const char16_t* A;
    const char16_t* B;
    const char16_t* KeyA;
    double Similarity;
  };
  const Case cases[] = {
      {u"", u"Doctor Quill", u"", 0},
      {u"?!.,", u"Doctor Quill", u"", 0},
      {u"The and THE", u"the AND", u"", 0},  // both empty: still 0
      {u"The Night Owls", u"Night Owls, The", u"night owls", 1},
      {u"Doctor Quill", u"Quill, Doctor", u"doctor quill", 1},
      {u"Ray & The Tides", u"RAY TIDES", u"ray tides", 1},
      {u"Beyonc\u00e9", u"beyonce", u"beyonce", 1},
      {u"Abcd", u"Abce", u"abcd", 0.75},
      {u"abc", u"xyz", u"abc", 0},
      {u"M\u00f6tley Cr\u00fce", u"Motley Crue", u"crue motley", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(UnicodeString(c.A) + u" / " + c.B));
    EXPECT_EQ(ArtistStageNameKey(c.A), c.KeyA);
    EXPECT_DOUBLE_EQ(ArtistStageNameSimilarity(c.A, c.B), c.Similarity);
    EXPECT_DOUBLE_EQ(ArtistStageNameSimilarity(c.B, c.A), c.Similarity);
  }
}

class ArtistStage1 : public test::ArtistReviewFixture {
 protected:
  Int64 Run(bool dryRun, NativeInt limit = 0) { return ArtistStageMergeFlipped(*Q, Status(), dryRun, limit); }
};

TEST_F(ArtistStage1, MergesInvertedTwinsInListOrderAndRecordsCorrections) {
  const Int64 target = Artist("Doctor Quill", 1, {"Red Door"});
  const Int64 twin1 = Artist("Quill, Doctor", 0, {"Blue Door", "Red Door"});
  const Int64 twin2 = Artist("Quill ,  Doctor", 0, {"Green Door"});
  const Int64 twoCommas = Artist("Quill, Doctor, Jr", 0, {"x"});
  Artist("Vell Mara", 0);  // "Mara, Vell" only matches an unverified artist
  const Int64 onlyUnverified = Artist("Mara, Vell", 0, {"y"});

  const Int64 before = ArtistStageTallyFlipMerged.load();
  EXPECT_EQ(Run(false), 2);
  EXPECT_EQ(ArtistStageTallyFlipMerged.load() - before, 2);
  EXPECT_TRUE(HasLine("artist stage 1: 1 verified artist(s) have an inverted unverified twin"));
  EXPECT_EQ(Cell("SELECT count(*) FROM artist WHERE artistid IN (" + std::to_string(twin1) + "," +
                 std::to_string(twin2) + ")"),
            "0");
  EXPECT_EQ(
      Cell("SELECT group_concat(name ORDER BY name) FROM song WHERE artistid=" + std::to_string(target)),
      "Blue Door,Green Door,Red Door");
  // One row, its twins merged one after the other: the corrections follow the merge lines' order.
  const std::string all = AllLines();
  const bool firstFirst = all.find("merge inverted \"Quill, Doctor\" (2 songs) -> \"Doctor Quill\"") <
                          all.find("merge inverted \"Quill ,  Doctor\" (1 songs) -> \"Doctor Quill\"");
  EXPECT_NE(all.find("merge inverted \"Quill ,  Doctor\" (1 songs)"), std::string::npos);
  EXPECT_EQ(
      Cell("SELECT group_concat(fixin ORDER BY cid SEPARATOR '/') FROM correction WHERE tbl='ai-artist' "
           "AND artistid=" +
           std::to_string(target)),
      firstFirst ? "Quill, Doctor/Quill ,  Doctor" : "Quill ,  Doctor/Quill, Doctor");
  EXPECT_EQ(Cell("SELECT count(*) FROM artist WHERE artistid IN (" + std::to_string(twoCommas) + "," +
                 std::to_string(onlyUnverified) + ")"),
            "2");
}

TEST_F(ArtistStage1, DryRunCountsWithoutChangingAnything) {
  const Int64 target = Artist("Night Owls", 1);
  Artist("Owls, Night", 0, {"a"});
  Artist("Harbor Lights", 1);
  Artist("Lights, Harbor", 0, {"b"});
  const Int64 before = ArtistStageTallyFlipMerged.load();
  EXPECT_EQ(Run(true, -5), 2);  // a limit below 1 selects every target
  EXPECT_EQ(ArtistStageTallyFlipMerged.load() - before, 2);
  EXPECT_TRUE(HasLine("DRY RUN stage 1: would merge \"Owls, Night\" (1 songs) -> \"Night Owls\""));
  EXPECT_EQ(Cell("SELECT count(*) FROM artist WHERE verified=0"), "2");
  EXPECT_EQ(Cell("SELECT count(*) FROM correction WHERE artistid=" + std::to_string(target)), "0");
  EXPECT_EQ(Run(true, 1), 1);
}

// The server here caps group_concat at 1 MiB by default; MySQL's cap of 1024 bytes is set before the
// service (and its connections) start.
class ArtistStage1SmallCap : public ArtistStage1 {
 protected:
  void SetUp() override {
    test::TMariaDBInstance::Shared().Connect(Admin);
    Admin.Execute("SET GLOBAL group_concat_max_len=1024");
    ArtistStage1::SetUp();
  }
  void TearDown() override {
    Admin.Execute("SET GLOBAL group_concat_max_len=1048576");
    ArtistStage1::TearDown();
  }
  standin::TMariaDBLink Admin;
};

TEST_F(ArtistStage1SmallCap, AListOfTwinsLongerThanTheCapIsMergedWhole) {
  const Int64 target = Artist("Lumen Kid", 1);
  // 130 ids of 7 digits: over 1024 bytes once joined.
  for (int i = 0; i < 130; ++i)
    Artist("Kid" + std::string(i % 2 ? " " : "") + ", Lumen" + std::string(i / 2, ' '), 0);
  EXPECT_EQ(Run(false), 130);
  EXPECT_EQ(Cell("SELECT count(*) FROM artist WHERE verified=0"), "0");
  EXPECT_EQ(Cell("SELECT count(*) FROM correction WHERE artistid=" + std::to_string(target)), "130");
}

}  // namespace
}  // namespace zp
