// The rotation's records and data model: names, slip lookups, the stage marks, dropping, and the
// rotation file that keeps only the performer count.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "foundation/base/utf.h"
#include "show/rotation/rotation.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// Checks the rotation's in-memory side without a back end: name forms, slip lists, stage marks,
// the state text and the small rotation file. Plain tests work on a single TPerformer, while the
// fixture builds a TzpRotation whose clock stands still at this value, so waits and bans can be
// compared exactly. Fixture tests fill the list through Add, act on the rotation, and mostly read
// the outcome from a fresh PerformersCopy, since an earlier copy does not follow later changes.
// Direct access to FPerformers is made while the guard from LockI is held.
constexpr TDateTime RecordsNow = 46000.75;

// Fields not passed in keep the defaults of TPerformerSong, so a slip made from its id alone has
// song id 0 and an empty display name.
TPerformerSong SlipOf(Int64 slipID, Int64 songID = 0, const UnicodeString& custom = {}) {
  TPerformerSong s;
  s.SlipID = slipID;
  s.SongID = songID;
  s.CustomDisplayName = custom;
  return s;
}

class RotationRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    Rot.reset(New<TzpRotation>());
    Rot->Clock = [] { return RecordsNow; };
  }
  // Pushes straight into the list instead of calling AddPerformer, so nothing is sorted and no
  // wait is started. The tests rely on this: the first name added is index 0, the next index 1.
  void Add(const UnicodeString& name, Int64 perfID, Int64 userID, std::vector<Int64> slips) {
    TPerformer p;
    p.Name = name;
    p.PerfID = perfID;
    p.UserID = userID;
    for (Int64 s : slips) p.AddSong(SlipOf(s));
    auto l = Rot->LockI();
    Rot->FPerformers.push_back(p);
  }
  TOwned<TzpRotation> Rot;
};

// The slot is 4.5 minutes and the penalty 13.5, three slots. Neither fraction of a day is exact in
// binary, so the float value widened to double differs from the double literal, and the exact
// comparisons would fail if the constants were declared as plain doubles.
TEST(RotationConstants, SlotAndPenaltyAreWidenedFromSinglePrecision) {
  EXPECT_EQ(RotationSlot, 0.0031250000465661287);
  EXPECT_EQ(NoShowPushBackPenalty, static_cast<double>(0.009375f));
  EXPECT_DOUBLE_EQ(TipCredit * 1440, 3.0);
}

TEST(PerformerNames, ShortCombinedAndSpokenNames) {
  struct Case {
    const char16_t* name;
    const char16_t* custom;  // nullptr: no slip
    const char16_t* shortName;
    const char16_t* combined;
    const char16_t* spoken;
  };
  // With a slip, the short name is the slip's custom name; without one it is the performer's own.
  // The combined name adds the performer's name in brackets when the two differ. An empty custom
  // name still counts, so Dee gives an empty short name and "(Dee)". In the spoken form a plus
  // with spaces around it becomes "and", while a bare plus becomes a space.
  const Case cases[] = {
      {u"Ann", u"Ann", u"Ann", u"Ann", u"Ann"},
      {u"Ann + Bob", u"Ann & Bob", u"Ann & Bob", u"Ann & Bob(Ann + Bob)", u"Ann & Bob"},
      {u"Ann + Bob+Carl", nullptr, u"Ann + Bob+Carl", u"Ann + Bob+Carl", u"Ann and Bob Carl"},
      {u"Dee", u"", u"", u"(Dee)", u""},
  };
  for (const auto& c : cases) {
    TPerformer p;
    p.Name = c.name;
    if (c.custom) p.AddSong(SlipOf(1, 0, c.custom));
    EXPECT_EQ(p.BestShortName(), UnicodeString(c.shortName)) << StringToUTF8(c.name);
    EXPECT_EQ(p.CombinedName(), UnicodeString(c.combined)) << StringToUTF8(c.name);
    EXPECT_EQ(p.BestSpokenName(), UnicodeString(c.spoken)) << StringToUTF8(c.name);
  }
}

TEST(PerformerSlips, LookupsMovesAndFlags) {
  TPerformer p;
  p.Init(RecordsNow);
  EXPECT_FALSE(p.IsLinkedOnly());  // no slips, but no groups either
  p.AddSong(SlipOf(11, 500));
  p.AddSong(SlipOf(12, 600));
  p.AddSong(SlipOf(13, 500));
  ASSERT_NE(p.FindSongWithID(500), nullptr);
  EXPECT_EQ(p.FindSongWithID(500)->SlipID, 13);  // the later request of the same song
  EXPECT_EQ(p.FindSongWithSlipID(12)->SongID, 600);
  EXPECT_EQ(p.FindSongWithSlipID(99), nullptr);
  EXPECT_EQ(p.IndexOfSongWithSlipID(13), 2);
  EXPECT_EQ(p.UnlinkedSongCount(), 3);

  // The other slips keep their order: 11, 12, 13 becomes 13, 11, 12, where a swap would give 13,
  // 12, 11.
  p.MoveSongToTop(2);
  std::vector<Int64> ids;
  for (const auto& s : p.Songs) ids.push_back(s.SlipID);
  EXPECT_EQ(ids, (std::vector<Int64>{13, 11, 12}));
  p.DeletePerformerSong(7);  // outside: nothing
  // Removes slip 11, which the move shifted to index 1, and leaves 13 and 12.
  p.DeletePerformerSong(1);
  EXPECT_EQ(p.FirstSlipID(), 13);
  EXPECT_EQ(p.Songs.size(), 2u);

  // The mark is put on the second slip to show that RotateSong goes by the Performing mark, not by
  // position: slip 12 moves to SungSongs and 13 stays.
  p.Songs[1].Performing = true;
  p.RotateSong();
  ASSERT_EQ(p.SungSongs.size(), 1u);
  EXPECT_EQ(p.SungSongs[0].SlipID, 12);
  EXPECT_EQ(p.Songs.size(), 1u);

  p.UnspentTips = 2;
  p.WaitStart = RecordsNow - 10.0 / 1440;
  p.NoShowPushBack(RecordsNow);
  EXPECT_EQ(p.BannedUntil, RecordsNow + RotationSlot);
  // Two tips are worth 3 minutes each, so 10 minutes of waiting plus 6 minus the 13.5 penalty
  // leaves 2.5. The tolerance absorbs the rounding of the widened constants.
  EXPECT_NEAR(p.AdjustedWaitTime(RecordsNow) * 1440, 10 + 6 - 13.5, 1e-5);  // minutes, float penalty
  p.NoShowStrikeOut();
  // The strike-out's full day is added to the push-back penalty and does not replace it.
  EXPECT_DOUBLE_EQ(p.TimePenalties, 1 + NoShowPushBackPenalty);
  p.Reinstate();
  EXPECT_EQ(p.TimePenalties, 0);
}

TEST_F(RotationRecords, StageMarksFindAndDrop) {
  Add(u"Ann", 1, 0, {10, 11});
  Add(u"Bob", 2, 77, {20});
  EXPECT_EQ(Rot->FindExistingPerformer(u"ANN", 0), 0);
  EXPECT_EQ(Rot->FindExistingPerformer(u"whoever", 77), 1);
  EXPECT_EQ(Rot->FindExistingPerformer(u"Bob", 5), -1);  // a user id looks by user id only
  EXPECT_EQ(Rot->GetSelectedPerfID(1), 2);
  // Only indexes 0 and 1 exist; past the end the answer is 0, the same value a performer without a
  // back-end id has.
  EXPECT_EQ(Rot->GetSelectedPerfID(2), 0);

  {
    auto l = Rot->LockI();
    Rot->FPerformers[0].Songs[1].Performing = true;  // a stale mark is cleared
  }
  // The stage goes to the first performer and that performer's first slip, so the mark must move
  // from slip 11 to slip 10.
  Rot->LockForPerformance();
  auto ps = Rot->PerformersCopy();
  EXPECT_TRUE(Rot->PerformanceLock);
  EXPECT_TRUE(ps[0].OnStage);
  EXPECT_TRUE(ps[0].Songs[0].Performing);
  EXPECT_FALSE(ps[0].Songs[1].Performing);

  Rot->CancelCurrentPerformance();
  ps = Rot->PerformersCopy();
  EXPECT_FALSE(ps[0].Songs[0].Performing);
  TPerformer last = Rot->LastPerformance();
  EXPECT_EQ(last.PerfID, 1);
  ASSERT_EQ(last.Songs.size(), 2u);
  EXPECT_TRUE(last.Songs[0].Performing);  // kept as it stood when the performance was cancelled

  // An index outside the list is ignored; the count stays at 2.
  Rot->DropPerformer(5);
  EXPECT_EQ(Rot->PerformerCount(), 2);
  Rot->DropPerformer(0);
  EXPECT_EQ(Rot->PerformerCount(), 1);
  // A dropped performer is kept in a separate list, not lost.
  ASSERT_EQ(Rot->DroppedCopy().size(), 1u);
  EXPECT_EQ(Rot->DroppedCopy()[0].Name, u"Ann");
}

TEST_F(RotationRecords, AddPerformerStartsItsWaitNowAndSorts) {
  TPerformer p;
  p.Name = u"Cat";
  p.PerfID = 3;
  // A deliberately ancient start. AddPerformer has to overwrite it with the clock's time,
  // otherwise Cat would appear to have waited some 46000 days.
  p.WaitStart = 1;
  p.AddSong(SlipOf(30));
  Add(u"Ann", 1, 0, {10});
  {
    auto l = Rot->LockI();
    // Five minutes of waiting against Cat's none puts Ann first, so Cat ends at index 1 with the
    // zero-based FairIndex 1.
    Rot->FPerformers[0].WaitStart = RecordsNow - 5.0 / 1440;
  }
  Rot->AddPerformer(p);
  auto ps = Rot->PerformersCopy();
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[1].Name, u"Cat");
  EXPECT_EQ(ps[1].WaitStart, RecordsNow);
  EXPECT_EQ(ps[1].FairIndex, 1);
}

TEST_F(RotationRecords, RotationFileKeepsOnlyTheCount) {
  Add(u"Ann", 1, 0, {});
  Add(u"Bob", 2, 0, {});
  Add(u"Cat", 3, 0, {});
  const auto path = MakeTempDir("rot") / "KaraokeRotation.nvpl";
  Rot->SaveRotation(UTF8ToString(path.string()));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) content.pop_back();
  EXPECT_EQ(content, "PerformerCount=3");

  TOwned<TzpRotation> loaded(New<TzpRotation>());
  // A missing file raises nothing and leaves the rotation empty.
  loaded->LoadRotation(UTF8ToString((path.parent_path() / "missing.nvpl").string()));
  EXPECT_EQ(loaded->PerformerCount(), 0);
  loaded->LoadRotation(UTF8ToString(path.string()));
  auto ps = loaded->PerformersCopy();
  ASSERT_EQ(ps.size(), 3u);
  for (const auto& p : ps) {
    // The spelling is part of the expected value and has to match the placeholder name that
    // LoadRotation gives.
    EXPECT_EQ(p.Name, u"nvpl deprecatted");
    EXPECT_TRUE(p.Songs.empty());
  }
}

}  // namespace
}  // namespace zp::test

namespace zp::test {
namespace {

TEST_F(RotationRecords, CountingFindingByUserAndTheEmptyStage) {
  Add(u"Bob", 1, 0, {});
  Add(u"BOB #2", 2, 42, {});
  Add(u"bob #3", 3, 0, {});
  Add(u"Bobby", 4, 0, {});
  Add(u"Ann #1", 5, 0, {});
  // Case is ignored and a "#" suffix in the list is cut off first, so Bob, BOB #2 and bob #3
  // count. Bobby does not, because the whole remaining name must match.
  EXPECT_EQ(Rot->CountExistingPerformer(u"bob"), 3);
  EXPECT_EQ(Rot->CountExistingPerformer(u"Ann"), 1);
  EXPECT_EQ(Rot->CountExistingPerformer(u"Ann #1"), 0);  // the suffix is cut from the list's names only
  // By user id the name plays no part: user 42 is found although named Bob; no user 43 although an Ann.
  EXPECT_EQ(Rot->FindExistingPerformer(u"Ann", 42), 1);
  EXPECT_EQ(Rot->FindExistingPerformer(u"Ann", 43), -1);
  {
    auto l = Rot->LockI();
    // This lookup returns a pointer rather than an index, so the guard is held for as long as the
    // result is read.
    ASSERT_NE(Rot->FindExistingPerformerP(42), nullptr);
    EXPECT_EQ(Rot->FindExistingPerformerP(42)->PerfID, 2);
    EXPECT_EQ(Rot->FindExistingPerformerP(43), nullptr);
  }
  // An unknown id and an index outside the list touch neither the list nor the back end (this rotation
  // has none: a statement would raise).
  Rot->DeletePerformerByPerfID(99);
  Rot->DeletePerformer(-1);
  Rot->DeletePerformer(5);
  EXPECT_EQ(Rot->PerformerCount(), 5);

  Rot->ClearRotation();
  // Locking with nobody in the list still sets the flag.
  Rot->LockForPerformance();
  EXPECT_TRUE(Rot->PerformanceLock);
  EXPECT_EQ(Rot->PerformerCount(), 0);
}

TEST_F(RotationRecords, StateTextNamesTheStageAndEveryOption) {
  // The whole text is compared, so the order of the options, the CRLF line ends and the False
  // defaults of a new rotation are all fixed here.
  EXPECT_EQ(
      Rot->GetStateDebug(),
      u"Rotation State\r\n--------------\r\nCurrentPerformerID=NONE\r\nCurrentPerforming=NONE\r\n"
      u"dontrotate=False\r\nFObfuscate=False\r\nFNoSongSortedLast=False\r\nFFlagSingers=False\r\n"
      u"FHideComingUp=False\r\nFHidePerforming=False\r\nFHideNoSong=False\r\nPerformanceLock=False\r\n");
  // With a performer but no slip, the id line is filled with the spoken name, "Ann and Bob" for
  // "Ann + Bob", while the song line stays at NONE.
  Add(u"Ann + Bob", 7, 0, {});
  EXPECT_NE(Rot->GetStateDebug().find(u"CurrentPerformerID=7 (Ann and Bob)\r\nCurrentPerforming=NONE\r\n"),
            UnicodeString::npos);
  {
    auto l = Rot->LockI();
    TPerformerSong s = SlipOf(70, 500);
    s.Song = u"Jolene";
    s.Artist = u"Dolly Parton";
    Rot->FPerformers[0].AddSong(s);
    Rot->FHideNoSong = true;
  }
  Rot->LockForPerformance();
  const UnicodeString text = Rot->GetStateDebug();
  EXPECT_NE(text.find(u"CurrentPerforming=Jolene - Dolly Parton (songid=500, slipid=70)\r\n"),
            UnicodeString::npos);
  EXPECT_NE(text.find(u"FHideNoSong=True\r\nPerformanceLock=True\r\n"), UnicodeString::npos);
  // The performers' own texts, one after another.
  Add(u"Cat", 8, 0, {80});
  const UnicodeString all = Rot->GetDebugString();
  // The position of Ann's text must be lower than that of Cat's, which follows the list order.
  EXPECT_LT(all.find(u"Ann + Bob"), all.find(u"Cat"));
  EXPECT_NE(all.find(u" songs[] ="), UnicodeString::npos);
}

TEST_F(RotationRecords, TheStoredCountIsClampedToTenThousandPlaceholders) {
  const auto dir = MakeTempDir("rotcount");
  const struct {
    // Negative, non-numeric and absent counts give an empty list. 99999999999 does not fit in 32
    // bits and must come out as the limit of 10000, not as a wrapped number; 10000 itself is still
    // accepted.
    const char* text;
    NativeInt performers;
  } cases[] = {{"PerformerCount=3", 3},   {"PerformerCount=-5", 0}, {"PerformerCount=99999999999", 10000},
               {"PerformerCount=abc", 0}, {"Other=1", 0},           {"PerformerCount=10000", 10000}};
  for (const auto& c : cases) {
    const auto path = dir / "KaraokeRotation.nvpl";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before LoadRotation opens it. Opening it again truncates the previous case's text.
    std::ofstream(path) << c.text << "\r\n";
    TOwned<TzpRotation> loaded(New<TzpRotation>());
    loaded->LoadRotation(UTF8ToString(path.string()));
    auto ps = loaded->PerformersCopy();
    ASSERT_EQ(static_cast<NativeInt>(ps.size()), c.performers) << c.text;
    for (const auto& p : ps) {
      EXPECT_EQ(p.Name, u"nvpl deprecatted");
      EXPECT_TRUE(p.Songs.empty());
    }
  }
}

}  // namespace
}  // namespace zp::test
