// The rotation's order and groups from the window: the tool bar's order switch (asks only when someone
// was moved), Rebalance (only in manual order), the group policy menu and its minute answers, dropping a
// singer onto another to link them, and the singer row's "..." menu; on the stand-in back end the policy
// and order are stored and the links made.
#include "gui/lcl/input_query.h"
#include "karaoke_store_fixture.h"

namespace zp::test {
namespace {

std::vector<UnicodeString> Captions(const TZDPopupMenu* m) {
  std::vector<UnicodeString> out;
  for (const TZDPopupMenuItem& i : m->Items) out.push_back(i.Caption);
  return out;
}

// A loaded catalogue: the Karaoke tab, and so the rows' buttons, are enabled.
void CatalogueLoaded() {
  MainWindowHooks().CatalogueKaraokeLoadState = [](TKaraokeLoadInfo& info) {
    info.State = klsReady;
    return true;
  };
}

// The rotation list's row bound to the data index, and a control of it.
TZDControl* InRotationRow(TfrmZUZIzidaVuvid* w, LongInt index, UnicodeStringView name) {
  for (LongInt i = 0; i < w->flvRotation->PoolCount(); ++i)
    if (w->flvRotation->SlotRow(i)->Visible && w->flvRotation->SlotRow(i)->Index == index)
      return w->flvRotation->SlotRow(i)->FindByName(name);
  return nullptr;
}

TEST_F(KaraokeTest, TheRowMenuOffersTheNoShowsOnlyOnTheFirstRowAndGroupItemsByTheSingersLinks) {
  Fill({MakePerformer(1, u"Ann", 30, {{11, 0}}), MakePerformer(2, u"Bob & Cy", 20, {{21, 0}}),
        MakePerformer(3, u"Duo", 10, {{31, 0}}), MakePerformer(4, u"Dee", 5, {{41, 0}})},
       {TPerformerLink{3, 4, 0}});
  CatalogueLoaded();
  auto* w = Window();
  w->UpdateState_KJ();
  auto open = [&](LongInt row) {
    TZDControl* more = InRotationRow(w, row, u"btnPerfMore");
    EXPECT_NE(more, nullptr);
    if (more) more->PerformClick();
    EXPECT_EQ(w->RotationSelectedIndex(), row);
    return Captions(w->popPerformerMore);
  };
  EXPECT_EQ(open(0), (std::vector<UnicodeString>{u"New slip for Ann", u"Change name...",
                                                 u"Move back one spot", u"Reinstate (clear penalties)", u"-",
                                                 u"Add a singer to Ann...", u"-", u"Push back (no show)",
                                                 u"Strike out (no show)", u"-", u"Remove singer"}));
  const NativeInt bobCy = w->vlvRotation->IndexOfColumnValue(u"perfid", u"2");
  const std::vector<UnicodeString> second = open(LongInt(bobCy));
  EXPECT_EQ(std::count(second.begin(), second.end(), u"Link its singers: Bob, Cy"), 1);
  EXPECT_EQ(std::count(second.begin(), second.end(), u"Push back (no show)"), bobCy == 0 ? 1 : 0);
  const NativeInt duo = w->vlvRotation->IndexOfColumnValue(u"perfid", u"3");
  const std::vector<UnicodeString> group = open(LongInt(duo));
  EXPECT_EQ(std::count(group.begin(), group.end(), u"Unlink Dee from Duo"), 1);
  ASSERT_EQ(w->FUnlinkChoices.size(), 1u);
  EXPECT_EQ(w->FUnlinkChoices[0].GroupPerfID, 3);
  EXPECT_EQ(w->FUnlinkChoices[0].MemberPerfID, 4);
  const NativeInt dee = w->vlvRotation->IndexOfColumnValue(u"perfid", u"4");
  const std::vector<UnicodeString> member = open(LongInt(dee));
  EXPECT_EQ(std::count(member.begin(), member.end(), u"Unlink from Duo"), 1);
  EXPECT_EQ(std::count(member.begin(), member.end(), u"Strike out (no show)"), dee == 0 ? 1 : 0);
}

TEST_F(KaraokeTest, DroppingASingerOntoAnotherOffersTheLinksThatCanBeMade) {
  Fill({MakePerformer(1, u"Ann", 30, {{11, 0}}), MakePerformer(2, u"Duo", 20, {{21, 0}}),
        MakePerformer(3, u"Trio", 10, {{31, 0}}), MakePerformer(4, u"Bob", 5, {{41, 0}}),
        MakePerformer(5, u"Cy", 4, {{51, 0}})},
       {TPerformerLink{2, 4, 0}, TPerformerLink{3, 5, 0}});
  auto* w = Window();
  w->UpdateState_KJ();
  auto item = [&](const char16_t* perfid) {
    return w->vlvRotation->GetItem(w->vlvRotation->IndexOfColumnValue(u"perfid", perfid));
  };
  // A single singer onto a group: first that the singer sings in the group.
  w->RotationDropOnto(w, item(u"1"), item(u"2"));
  EXPECT_EQ(Captions(w->popLinkChoice), (std::vector<UnicodeString>{u"Ann sings in Duo", u"-", u"Cancel"}));
  ASSERT_EQ(w->FLinkChoices.size(), 1u);
  EXPECT_EQ(w->FLinkChoices[0].GroupPerfID, 2);
  EXPECT_EQ(w->FLinkChoices[0].MemberPerfID, 1);
  // A group onto a single singer: still the singer into the group first.
  w->RotationDropOnto(w, item(u"2"), item(u"1"));
  EXPECT_EQ(Captions(w->popLinkChoice)[0], u"Ann sings in Duo");
  // Two single singers: both ways, the dragged one into the other first.
  w->RotationDropOnto(w, item(u"1"), item(u"5"));
  EXPECT_EQ(Captions(w->popLinkChoice),
            (std::vector<UnicodeString>{u"Ann sings in Cy", u"Cy sings in Ann", u"-", u"Cancel"}));
  // "Cancel" does nothing.
  w->LinkChoiceClick(-1);
  EXPECT_FALSE(w->HasLazyWork());
  // A member already in the group, and a group onto a group: nothing to link.
  Messages.clear();
  w->RotationDropOnto(w, item(u"4"), item(u"2"));
  w->RotationDropOnto(w, item(u"2"), item(u"3"));
  EXPECT_EQ(Messages, (std::vector<UnicodeString>(
                          2, u"Nothing to link: they are linked already, or both are groups.")));
}

// ---- on the stand-in back end ----

TEST_F(KaraokeStoreTest, TheOrderSwitchAsksOnlyWhenSomeoneWasMovedAndRebalanceWorksOnlyInManualOrder) {
  ThreeSingers();
  auto* w = Window(Store.Rot);
  Reload(w);
  std::vector<UnicodeString> asked;
  UnicodeString answer = u"No";
  lcl::SetMessageDlgResponder([&](const lcl::TMessageDlgInfo& i) {
    asked.push_back(i.Message);
    return answer;
  });
  EXPECT_EQ(w->btnRotationOrder->GetCaption(), u"Auto order");
  EXPECT_FALSE(w->btnRebalance->Enabled);
  w->btnRebalanceClick(w);
  EXPECT_FALSE(w->HasLazyWork());
  EXPECT_TRUE(LinesWith(u"[ORDER] rebalanced").empty());

  // Manual and back with nobody moved: no question.
  w->btnRotationOrderClick(w);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(w->btnRotationOrder->GetCaption(), u"Manual order");
  EXPECT_TRUE(w->btnRebalance->Enabled);
  EXPECT_EQ(One("SELECT manualorder FROM liverotationpolicy WHERE venueid=3"), "1");
  w->btnRotationOrderClick(w);
  ASSERT_TRUE(Settle(w));
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(w->btnRotationOrder->GetCaption(), u"Auto order");

  // Cy dragged before Ann: manual order, stored, Cy stays selected.
  w->RotationReorder(w, w->vlvRotation->GetItem(2), w->vlvRotation->GetItem(0));
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(RowNames(w), (std::vector<UnicodeString>{u"Cy", u"Ann", u"Bob"}));
  EXPECT_EQ(w->RotationSelectedIndex(), 0);
  EXPECT_EQ(One("SELECT COUNT(*) FROM liveperformerorder WHERE venueid=3"), "3");
  EXPECT_EQ(LinesWith(u"[ORDER] moved perfid 3 before 1").size(), 1u);
  // Back to automatic asks now; No keeps the manual order.
  w->btnRotationOrderClick(w);
  EXPECT_EQ(asked,
            (std::vector<UnicodeString>{
                u"Go back to the automatic order? The singers you moved go back to their fair places."}));
  EXPECT_EQ(w->btnRotationOrder->GetCaption(), u"Manual order");
  // Rebalance puts the fair order back and keeps manual mode.
  w->btnRebalanceClick(w);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(RowNames(w), (std::vector<UnicodeString>{u"Ann", u"Bob", u"Cy"}));
  EXPECT_EQ(w->btnRotationOrder->GetCaption(), u"Manual order");
}

TEST_F(KaraokeStoreTest, TheGroupPolicyMenuSetsThePolicyAndOnlyMinutesThatMakeSense) {
  ThreeSingers();
  auto* w = Window(Store.Rot);
  Reload(w);
  w->btnGroupPolicyClick(w);
  EXPECT_EQ(
      Captions(w->popGroupPolicy),
      (std::vector<UnicodeString>{
          u"\u2713 No policy:  a group is just another entry: nobody's own turn changes",
          u"Everyone waits:  a group has waited as long as its singer who sang last; singing together is "
          u"everyone's turn",
          u"First singer's turn:  it is the first-named singer's song for the rotation; the others keep "
          u"their "
          u"turns",
          u"First waits, others penalty:  the first-named waits the whole rotation; the second waits extra "
          u"minutes, the third half that",
          u"-", u"Extra wait for the second singer: 10 min (the third: half)...",
          u"Extra wait for a group (Everyone waits): 0 min..."}));
  EXPECT_EQ(w->GroupPolicyTags, (std::vector<LongInt>{0, 1, 2, 3, -1, 100, 101}));
  w->popGroupPolicy->Items[2].OnClick(w->popGroupPolicy);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(w->btnGroupPolicy->GetCaption(), u"Groups: First singer's turn");
  EXPECT_EQ(One("SELECT grouppolicy FROM liverotationpolicy WHERE venueid=3"), "2");

  // Minutes: 0 or a text for the second singer changes nothing; 0 for the group wait is taken.
  struct TCase {
    LongInt Tag;
    const char16_t* Answer;
    double Penalty, Wait;
  };
  std::vector<lcl::TInputQueryAnswer> answers;
  for (const TCase& c : {TCase{100, u"0", 10, 0}, TCase{100, u"soon", 10, 0}, TCase{100, u" 6 ", 6, 0},
                         TCase{101, u"5", 6, 5}, TCase{101, u"-1", 6, 5}, TCase{101, u"0", 6, 0}}) {
    SCOPED_TRACE(StringToUTF8(c.Answer));
    lcl::SetInputQueryResponder([&](const lcl::TInputQueryInfo&) {
      return lcl::TInputQueryAnswer{u"OK", c.Answer};
    });
    w->GroupPolicyMenuClick(c.Tag);
    ASSERT_TRUE(Settle(w));
    EXPECT_EQ(Store.Rot->GroupPenaltyMin(), c.Penalty);
    EXPECT_EQ(Store.Rot->FGroupWaitMin, c.Wait);
  }
  lcl::SetInputQueryResponder(nullptr);
  EXPECT_EQ(One("SELECT grouppenaltymin FROM liverotationpolicy WHERE venueid=3"), "6");
  EXPECT_EQ(LinesWith(u"[GROUP] policy: First singer's turn, 6 min, group +0 min").size(), 2u);
}

TEST_F(KaraokeStoreTest, LinkingAddingAndUnlinkingSingersGoThroughTheBackEndAndAReload) {
  ThreeSingers();
  CatalogueLoaded();
  auto* w = Window(Store.Rot);
  Reload(w);
  // Bob dropped onto Cy, "Bob sings in Cy" chosen.
  w->RotationDropOnto(w, w->vlvRotation->GetItem(1), w->vlvRotation->GetItem(2));
  ASSERT_EQ(Captions(w->popLinkChoice)[0], u"Bob sings in Cy");
  w->popLinkChoice->Items[0].OnClick(w->popLinkChoice);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(One("SELECT CONCAT(groupperfid, ':', memberperfid) FROM liveperformerlink"), "3:2");
  // A new singer added to Cy's group by name, and Ann (who exists) too.
  const LongInt cy = LongInt(w->vlvRotation->IndexOfColumnValue(u"perfid", u"3"));
  for (const char16_t* name : {u" Dee ", u"ann"}) {
    lcl::SetInputQueryResponder([&](const lcl::TInputQueryInfo& i) {
      EXPECT_EQ(i.Prompt, u"Who sings in Cy?");
      return lcl::TInputQueryAnswer{u"OK", name};
    });
    w->AddSingerToGroupAsk(cy);
    ASSERT_TRUE(Settle(w));
  }
  lcl::SetInputQueryResponder(nullptr);
  EXPECT_EQ(One("SELECT COUNT(*) FROM liveperformerlink WHERE groupperfid=3"), "3");
  EXPECT_EQ(One("SELECT COUNT(*) FROM liveperformer WHERE displayname='Dee'"), "1");
  EXPECT_EQ(One("SELECT COUNT(*) FROM liveperformerlink WHERE groupperfid=3 AND memberperfid=1"), "1");
  // Unlinking Bob from the group's row menu.
  w->SelectRotationRow(LongInt(w->vlvRotation->IndexOfColumnValue(u"perfid", u"3")));
  TZDControl* more = nullptr;
  for (LongInt i = 0; i < w->flvRotation->PoolCount() && !more; ++i)
    if (w->flvRotation->SlotRow(i)->Visible &&
        w->flvRotation->SlotRow(i)->Index == w->RotationSelectedIndex())
      more = w->flvRotation->SlotRow(i)->FindByName(u"btnPerfMore");
  ASSERT_NE(more, nullptr);
  more->PerformClick();
  const std::vector<UnicodeString> items = Captions(w->popPerformerMore);
  const auto at = std::find(items.begin(), items.end(), u"Unlink Bob from Cy");
  ASSERT_NE(at, items.end());
  w->popPerformerMore->Items[size_t(at - items.begin())].OnClick(w->popPerformerMore);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(One("SELECT COUNT(*) FROM liveperformerlink WHERE groupperfid=3 AND memberperfid=2"), "0");
}

}  // namespace
}  // namespace zp::test
