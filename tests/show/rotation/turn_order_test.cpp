// The turn order: one table of scenarios (tips, penalties, ties, the stage, group policies, "no songs
// last", bans, and the fairness of simulated turns), then the keys and estimates that the table cannot
// show, the manual order, and the name operations of groups. The clock stands still at OrderNow.
#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "show/rotation/rotation.h"

namespace zp::test {
namespace {

// Builds a rotation from compact rows of singers, lets it sort itself, and compares the resulting
// copy by names, keys, stage times and fair places. FillRotation turns the rows' minutes into
// absolute times and loads performers and links together; it does not sort. The order therefore
// appears only after SortPerformers or a setter that sorts by itself, such as SetGroupWaitMin or
// SetRotationPolicy. All times are fractions of a day counted from OrderNow, which the fixture
// also gives to the rotation as its clock, so doubles can be compared exactly.
constexpr TDateTime OrderNow = 46000.5;
constexpr double Min = 1.0 / 1440;

// The rows are filled by position, so a late field needs every one before it: in {u"B", 2, 20,
// {12}, 0, 0, false, false, 20} the last 20 is the ban in minutes. New fields belong at the end,
// or the existing rows change meaning.
struct SingerRow {
  const char16_t* Name;
  Int64 PerfID;
  double WaitedMin;  // the wait started this many minutes ago
  std::vector<Int64> Slips;
  Int64 Tips = 0;
  double PenaltyMin = 0;
  bool OnStage = false;
  bool Performing = false;  // its first slip is marked performing
  // Zero leaves BannedUntil at its default.
  double BannedAheadMin = 0;
  int Sung = 0;
};

struct TurnScenario {
  const char* What;
  TGroupPolicy Policy;
  std::vector<SingerRow> Singers;
  std::vector<TPerformerLink> Links;
  std::vector<const char16_t*> Expected;
  bool NoSongsLast = false;
  double GroupPenaltyMin = 0;
};

// Replaces the performers and the links under the lock. Rows may come in any order, since the sort
// that follows decides the places.
void FillRotation(TzpRotation* rot, const std::vector<SingerRow>& rows,
                  const std::vector<TPerformerLink>& links) {
  auto l = rot->LockI();
  std::vector<TPerformer> ps;
  for (const auto& r : rows) {
    TPerformer p;
    p.Name = r.Name;
    p.PerfID = r.PerfID;
    // A longer wait gives an earlier start, and so an earlier turn: 30 minutes waited becomes
    // OrderNow - 30/1440.
    p.WaitStart = OrderNow - r.WaitedMin * Min;
    p.UnspentTips = r.Tips;
    p.TimePenalties = r.PenaltyMin * Min;
    p.OnStage = r.OnStage;
    if (r.BannedAheadMin > 0) p.BannedUntil = OrderNow + r.BannedAheadMin * Min;
    for (Int64 s : r.Slips) {
      TPerformerSong song;
      song.SlipID = s;
      p.AddSong(song);
    }
    // A performing row needs at least one slip; at(0) throws when there is none.
    if (r.Performing) p.Songs.at(0).Performing = true;
    // The entries stay empty because only their number is set up here.
    for (int i = 0; i < r.Sung; ++i) p.SungSongs.emplace_back();
    ps.push_back(std::move(p));
  }
  // ApplyLinks is handed only the performers, so the links must be in the rotation before it runs.
  rot->FLinks = links;
  rot->ApplyLinks(ps);
  rot->FPerformers = std::move(ps);
}

std::vector<UnicodeString> NamesOf(const std::vector<TPerformer>& ps) {
  std::vector<UnicodeString> names;
  for (const auto& p : ps) names.push_back(p.Name);
  return names;
}

class TurnOrder : public ::testing::Test {
 protected:
  // Also called inside tests, where it swaps in a fresh rotation so that policies and links of an
  // earlier part do not carry over.
  void SetUp() override {
    Rot.reset(New<TzpRotation>());
    Rot->Clock = [] { return OrderNow; };
  }
  // Returns a reference into the given vector, so pass a copy held in a variable, not a temporary.
  // A missing name throws, which fails the test with the name in the message.
  const TPerformer& Named(const std::vector<TPerformer>& ps, UnicodeStringView name) {
    for (const auto& p : ps)
      if (p.Name == name) return p;
    throw std::runtime_error("no performer " + StringToUTF8(name));
  }
  TOwned<TzpRotation> Rot;
};

TEST_F(TurnOrder, ScenarioTable) {
  // Group links: group id, member id, position.
  const std::vector<TPerformerLink> ab_g = {{30, 1, 0}, {30, 2, 1}};
  const std::vector<TPerformerLink> abc_g = {{30, 1, 0}, {30, 2, 1}, {30, 3, 2}};
  // Two rows worked through. With a 13.5 minute penalty A's 30 minutes count as 16.5, so B (20)
  // and C (17) pass it and D (16) does not. With first waits, others penalized, B counts 40 - 10 =
  // 30 and C 30 - 5 = 25, so D with 35 goes ahead of both, and A, the group's first member, waits
  // until last.
  const TurnScenario scenarios[] = {
      {"earliest wait first",
       gpNone,
       {{u"A", 1, 10, {11}}, {u"B", 2, 30, {12}}, {u"C", 3, 20, {13}}},
       {},
       {u"B", u"C", u"A"}},
      {"15 min with 2 tips before 20 min",
       gpNone,
       {{u"X", 1, 20, {11}}, {u"Y", 2, 15, {12}, 2}},
       {},
       {u"Y", u"X"}},
      {"13.5 min penalty passes those who came less than 13.5 min later",
       gpNone,
       {{u"A", 1, 30, {11}, 0, 13.5}, {u"B", 2, 20, {12}}, {u"C", 3, 17, {13}}, {u"D", 4, 16, {14}}},
       {},
       {u"B", u"C", u"A", u"D"}},
      {"equal keys: smaller first slip id",
       gpNone,
       {{u"A", 1, 10, {17}}, {u"B", 2, 10, {15}}},
       {},
       {u"B", u"A"}},
      {"equal keys, one without slip: smaller perf id",
       gpNone,
       {{u"D", 11, 10, {3}}, {u"C", 10, 10, {}}},
       {},
       {u"C", u"D"}},
      {"on stage stays first",
       gpNone,
       {{u"B", 2, 30, {12}}, {u"A", 1, 0, {11}, 0, 0, true}},
       {},
       {u"A", u"B"}},
      {"a performing slip counts as on stage",
       gpNone,
       {{u"B", 2, 30, {12}}, {u"A", 1, 0, {11}, 0, 0, false, true}},
       {},
       {u"A", u"B"}},
      {"everyone waits: A, B, then their group",
       gpEveryoneWaits,
       {{u"A", 1, 30, {11}}, {u"B", 2, 10, {12}}, {u"G", 30, 40, {13}}},
       ab_g,
       {u"A", u"B", u"G"}},
      {"no policy: the group is just another entry",
       gpNone,
       {{u"A", 1, 30, {11}}, {u"B", 2, 10, {12}}, {u"G", 30, 40, {13}}},
       ab_g,
       {u"G", u"A", u"B"}},
      {"first waits, others penalty: 10 then 5 minutes",
       gpFirstWaitsOthersPenalized,
       {{u"G", 30, 60, {5}},
        {u"A", 1, 50, {11}},
        {u"B", 2, 40, {12}},
        {u"C", 3, 30, {13}},
        {u"D", 4, 35, {14}}},
       abc_g,
       {u"G", u"D", u"B", u"C", u"A"}},
      {"same singers without a policy",
       gpNone,
       {{u"G", 30, 60, {5}},
        {u"A", 1, 50, {11}},
        {u"B", 2, 40, {12}},
        {u"C", 3, 30, {13}},
        {u"D", 4, 35, {14}}},
       abc_g,
       {u"G", u"A", u"B", u"D", u"C"}},
      {"linked-only members kept last under a policy",
       gpFirstSingersTurn,
       {{u"A", 1, 60, {}}, {u"B", 2, 50, {}}, {u"G", 30, 5, {13}}, {u"C", 3, 10, {14}}},
       ab_g,
       {u"G", u"C", u"B", u"A"}},
      {"linked-only members ordered by key without one",
       gpNone,
       {{u"A", 1, 60, {}}, {u"B", 2, 50, {}}, {u"G", 30, 5, {13}}, {u"C", 3, 10, {14}}},
       ab_g,
       {u"A", u"B", u"C", u"G"}},
      {"no songs last",
       gpNone,
       {{u"A", 1, 30, {}}, {u"B", 2, 20, {12}}, {u"C", 3, 10, {}}, {u"D", 4, 5, {14}}},
       {},
       {u"B", u"D", u"A", u"C"},
       true},
      {"no songs last off",
       gpNone,
       {{u"A", 1, 30, {}}, {u"B", 2, 20, {12}}, {u"C", 3, 10, {}}, {u"D", 4, 5, {14}}},
       {},
       {u"A", u"B", u"C", u"D"}},
      {"a ban holds its performer back, not the one after it",
       gpNone,
       {{u"A", 1, 30, {11}}, {u"B", 2, 20, {12}, 0, 0, false, false, 20}, {u"C", 3, 10, {13}}},
       {},
       {u"A", u"C", u"B"}},
      {"B on stage; N joined during the song; B's next turn comes last",
       gpNone,
       {{u"B", 2, 0, {22}, 0, 0, false, false, 0, 1},
        {u"C", 3, 30, {33}},
        {u"D", 4, 20, {44}},
        {u"A", 1, 10, {11}},
        {u"N", 5, 2, {55}}},
       {},
       {u"C", u"D", u"A", u"N", u"B"}},
      {"after A's song with slips left, B and C who joined meanwhile go first",
       gpNone,
       {{u"A", 1, 0, {12, 13, 14}, 0, 0, false, false, 0, 1}, {u"B", 2, 3, {21}}, {u"C", 3, 2, {31}}},
       {},
       {u"B", u"C", u"A"}},
      {"turns count minutes, not songs",
       gpNone,
       {{u"New", 2, 10, {21}}, {u"Sang", 1, 20, {11}, 0, 0, false, false, 0, 3}},
       {},
       {u"Sang", u"New"}},
  };
  for (const auto& s : scenarios) {
    // The framework runs SetUp once for the whole test, so each scenario asks for its own
    // rotation.
    SetUp();
    // The fields are set directly, so nothing is sorted until the singers are in place. A group
    // penalty of 0 stands for 10 minutes, which the penalty scenario relies on.
    Rot->FGroupPolicy = s.Policy;
    Rot->FNoSongSortedLast = s.NoSongsLast;
    Rot->FGroupPenaltyMin = s.GroupPenaltyMin;
    FillRotation(Rot.get(), s.Singers, s.Links);
    Rot->SortPerformers();
    std::vector<UnicodeString> expected(s.Expected.begin(), s.Expected.end());
    auto ps = Rot->PerformersCopy();
    EXPECT_EQ(NamesOf(ps), expected) << s.What;
    // Without a manual order the fair place is simply the position in the sorted list.
    for (size_t i = 0; i < ps.size(); ++i) EXPECT_EQ(ps[i].FairIndex, static_cast<Int64>(i)) << s.What;
  }
}

TEST_F(TurnOrder, GroupKeysFollowTheSimulatedTurns) {
  // Everyone waits: G is keyed to B's simulated turn (two slots from now) plus the group wait.
  Rot->FGroupPolicy = gpEveryoneWaits;
  FillRotation(Rot.get(), {{u"A", 1, 30, {11}}, {u"B", 2, 10, {12}}, {u"G", 30, 40, {13}}},
               {{30, 1, 0}, {30, 2, 1}});
  // This setter sorts as well, so no SortPerformers call is needed before the copy.
  Rot->SetGroupWaitMin(1.5);
  auto ps = Rot->PerformersCopy();
  EXPECT_EQ(NamesOf(ps), (std::vector<UnicodeString>{u"A", u"B", u"G"}));
  // The slots are added one by one because EXPECT_EQ compares doubles exactly, and another
  // grouping of the sum could round differently.
  EXPECT_EQ(Named(ps, u"G").TurnKey, OrderNow + RotationSlot + RotationSlot + 1.5 / 1440);

  // First waits, others penalty (penalty 0 reads as 10): after G sings, B's turn is 10 min later and
  // C's 5 min later.
  SetUp();
  FillRotation(Rot.get(),
               {{u"G", 30, 60, {5}}, {u"A", 1, 50, {11}}, {u"B", 2, 40, {12}}, {u"C", 3, 30, {13}}},
               {{30, 1, 0}, {30, 2, 1}, {30, 3, 2}});
  // Keys are recomputed here too; the penalty of 0 is passed on purpose to check the default.
  Rot->SetRotationPolicy(gpFirstWaitsOthersPenalized, false, 0);
  EXPECT_EQ(Rot->GroupPenaltyMin(), 10);
  ps = Rot->PerformersCopy();
  // B's key lands 30 minutes before now and C's 25, so B still precedes C although its penalty is
  // twice as large.
  EXPECT_EQ(Named(ps, u"B").TurnKey, (OrderNow - 40 * Min) + 10.0 / 1440);
  EXPECT_EQ(Named(ps, u"C").TurnKey, (OrderNow - 30 * Min) + 5.0 / 1440);
  // A, the first member, gets no credit for its 50 minutes: its key lies one slot after now,
  // behind G's own turn.
  EXPECT_EQ(Named(ps, u"A").TurnKey, OrderNow + RotationSlot);

  // A negative wait is clamped to zero rather than moving the group forward.
  Rot->SetGroupWaitMin(-5);
  EXPECT_EQ(Rot->FGroupWaitMin, 0);
}

// By waiting time B would be second. Its ban of 20 minutes sends it to the end, and C and D each
// move up a slot instead of leaving a gap.
TEST_F(TurnOrder, StageTimeEstimatesSkipTheBannedPerformer) {
  FillRotation(Rot.get(),
               {{u"A", 1, 30, {11}},
                {u"B", 2, 20, {12}, 0, 0, false, false, 20},
                {u"C", 3, 10, {13}},
                {u"D", 4, 5, {14}}},
               {});
  Rot->SortPerformers();
  auto ps = Rot->PerformersCopy();
  EXPECT_EQ(NamesOf(ps), (std::vector<UnicodeString>{u"A", u"C", u"D", u"B"}));
  EXPECT_EQ(Named(ps, u"A").EstStageTime, OrderNow);
  // B's estimate is the moment its ban ends, not a multiple of the slot length.
  EXPECT_EQ(Named(ps, u"B").EstStageTime, OrderNow + 20 * Min);
  EXPECT_TRUE(Named(ps, u"B").Delayed);
  EXPECT_EQ(Named(ps, u"C").EstStageTime, OrderNow + RotationSlot);
  // The product is formed in single precision and then widened; the exact comparison depends on
  // the same rounding.
  EXPECT_EQ(Named(ps, u"D").EstStageTime, OrderNow + static_cast<double>(2.0f * RotationSlotSingle));
  EXPECT_FALSE(Named(ps, u"C").Delayed);
}

TEST_F(TurnOrder, ManualOrderKeepsTheFairPlaces) {
  FillRotation(Rot.get(), {{u"A", 1, 30, {11}}, {u"B", 2, 20, {12}}, {u"C", 3, 10, {13}}}, {});
  Rot->SetRotationPolicy(gpNone, true, 0);
  {
    // The inner block releases the lock before the sort.
    auto l = Rot->LockI();
    // B (2) is left out on purpose: performers missing from the manual order follow the listed
    // ones.
    Rot->FOrder = {3, 1};
  }
  Rot->SortPerformers();
  auto ps = Rot->PerformersCopy();
  EXPECT_EQ(NamesOf(ps), (std::vector<UnicodeString>{u"C", u"A", u"B"}));
  // The delta is the shown place minus the fair one: C is at 0 but fairly at 2, giving -2, while A
  // (1 - 0) and B (2 - 1) each give 1.
  EXPECT_EQ(Rot->FairnessDelta(0), -2);
  EXPECT_EQ(Rot->FairnessDelta(1), 1);
  EXPECT_EQ(Rot->FairnessDelta(2), 1);
  // An index past the end yields 0 instead of failing.
  EXPECT_EQ(Rot->FairnessDelta(3), 0);
  EXPECT_EQ(ps[2].EstStageTime, OrderNow + static_cast<double>(2.0f * RotationSlotSingle));

  Rot->MovePerformer(2, 99);  // before a performer not in the rotation: at the end
  EXPECT_EQ(Rot->FOrder, (std::vector<Int64>{3, 1, 2}));
  // Places performer 2 before performer 3, turning 3, 1, 2 into 2, 3, 1; the order is applied at
  // once.
  Rot->MovePerformer(2, 3);
  EXPECT_EQ(NamesOf(Rot->PerformersCopy()), (std::vector<UnicodeString>{u"B", u"C", u"A"}));
  EXPECT_GT(Rot->FOrderChangedAt, 0);

  Rot->Rebalance();  // manual mode stays, the order is the fair one again
  EXPECT_TRUE(Rot->FManualOrder);
  EXPECT_EQ(NamesOf(Rot->PerformersCopy()), (std::vector<UnicodeString>{u"A", u"B", u"C"}));

  // Leaving manual mode discards the stored order.
  Rot->SetRotationPolicy(gpNone, false, 0);
  EXPECT_TRUE(Rot->FOrder.empty());
}

// The requested order is C, A, G, B. B is on stage and goes first although listed last; A has no
// slips and is only a member of G, so it drops to the end; C and G keep their requested sequence.
TEST_F(TurnOrder, ManualOrderPinsTheStageAndKeepsLinkedOnlyLast) {
  Rot->FGroupPolicy = gpFirstSingersTurn;
  FillRotation(
      Rot.get(),
      {{u"A", 1, 60, {}}, {u"B", 2, 30, {21}, 0, 0, true}, {u"G", 30, 20, {31}}, {u"C", 3, 10, {41}}},
      {{30, 1, 0}});
  Rot->FManualOrder = true;
  Rot->FOrder = {3, 1, 30, 2};
  Rot->SortPerformers();
  EXPECT_EQ(NamesOf(Rot->PerformersCopy()), (std::vector<UnicodeString>{u"B", u"C", u"G", u"A"}));
}

TEST(GroupNames, SplitAndJoin) {
  struct Case {
    const char16_t* text;
    std::vector<UnicodeString> names;
  };
  // "and" separates only as a whole word, in any case, so "Andy" stays intact. Repeated names are
  // dropped ignoring case with the first spelling kept, and empty pieces vanish.
  const Case cases[] = {
      {u"Ann and Bob & carl, Dee+ann", {u"Ann", u"Bob", u"carl", u"Dee"}},
      {u"Andy", {u"Andy"}},
      {u"Anna AND Bob", {u"Anna", u"Bob"}},
      {u" + ,&", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TzpRotation::SplitPerformerNames(c.text), c.names) << StringToUTF8(c.text);
  EXPECT_EQ(TzpRotation::JoinPerformerNames({u"Ann", u"Bob"}), u"Ann + Bob");
}

TEST_F(TurnOrder, MemberAndGroupNamesOfTheRotation) {
  // Member 77 is linked but not in the rotation, so MemberNames must leave it out.
  FillRotation(Rot.get(), {{u"Ann", 1, 5, {}}, {u"Bob", 2, 5, {}}, {u"Ann + Bob", 30, 5, {9}}},
               {{30, 1, 0}, {30, 2, 1}, {30, 77, 2}});
  // The lock is held throughout because the checks read FPerformers directly instead of a copy.
  auto l = Rot->LockI();
  EXPECT_EQ(Rot->MemberNames(Rot->FPerformers[2]), u"Ann + Bob");
  EXPECT_EQ(Rot->GroupNames(Rot->FPerformers[0]), u"Ann + Bob");
  EXPECT_TRUE(Rot->KeptLast(Rot->FPerformers[0]) == false);  // no policy
}

}  // namespace
}  // namespace zp::test
