// The host's rotation actions: the delayed save (one save and one publish 10 s after the last of a burst
// of changes, on a hand ticker), the VIP level, removing a singer, the list's strike out, the rotation
// options, and on the stand-in back end the actions that must hit the singer selected at the click even
// when a reload reorders the rows before their background step runs, and the missed call that keeps its
// new order over the next reload.
#include <filesystem>

#include "karaoke_store_fixture.h"

namespace zp::test {
namespace {

TEST_F(KaraokeTest, TheListsStrikeOutWithNoSingerSelectedDoesNothing) {
  Fill({MakePerformer(1, u"Ann", 30, {{11, 0}}), MakePerformer(2, u"Bob", 20, {{21, 0}})});
  auto* w = Window();
  w->UpdateState_KJ();
  ASSERT_NE(w->popPerformer, nullptr);
  ASSERT_EQ(w->popPerformer->Count(), 2);
  EXPECT_EQ(w->popPerformer->Items[1].Caption, u"&Strike out");
  w->SelectRotationRow(-1);
  w->popPerformer->Items[1].OnClick(w->popPerformer);
  EXPECT_FALSE(w->HasLazyWork());
  EXPECT_TRUE(LinesWith(u"strike out").empty());
}

TEST_F(KaraokeTest, TheRotationOptionsSetTheRotationsFlagsAndNoSongsLastResortsAtOnce) {
  // Ann has waited longest but has no song.
  Fill({MakePerformer(1, u"Ann", 30), MakePerformer(2, u"Bob", 20, {{21, 0}})});
  auto* w = Window();
  w->UpdateState_KJ();
  ASSERT_EQ(Cell(w->vlvRotation, 0, ROT_PERFORMER), u"Ann");
  w->cbSortSingersWithoutSongsLast->SetChecked(true);
  {
    auto l = Rot->LockI();
    EXPECT_TRUE(Rot->FNoSongSortedLast);
    EXPECT_EQ(Rot->FPerformers[0].Name, u"Bob");
  }
  w->UpdateState_KJ();
  EXPECT_EQ(Cell(w->vlvRotation, 0, ROT_PERFORMER), u"Bob");

  struct TCase {
    TZDCheckBox* Box;
    bool TzpRotation::*Flag;
  };
  for (const TCase& c : {TCase{w->cbHideComingUp, &TzpRotation::FHideComingUp},
                         TCase{w->cbHideNowPerforming, &TzpRotation::FHidePerforming},
                         TCase{w->cbFlagSingers, &TzpRotation::FFlagSingers},
                         TCase{w->cbHideNoSong, &TzpRotation::FHideNoSong}}) {
    SCOPED_TRACE(StringToUTF8(c.Box->GetName()));
    c.Box->SetChecked(true);
    EXPECT_TRUE((*Rot).*c.Flag);
    c.Box->SetChecked(false);
    EXPECT_FALSE((*Rot).*c.Flag);
  }
  w->cbPenalizeOnFinish->SetChecked(true);
  w->cbPenalizeOnFinish->SetChecked(false);
  EXPECT_EQ(LinesWith(u"[FINPEN] penalize-on-finish turned ON").size(), 1u);
  EXPECT_EQ(LinesWith(u"[FINPEN] penalize-on-finish turned OFF").size(), 1u);
  w->edQR->SetText(u"https://example.org/signup");
  EXPECT_EQ(Decks_->Ctl->QRText.Get(), u"https://example.org/signup");
}

TEST_F(KaraokeStoreTest, ThreeChangesFourSecondsApartGiveOneSaveAndOnePublishTenSecondsAfterTheLast) {
  ThreeSingers();
  auto* w = Window(Store.Rot);
  Reload(w);
  const std::filesystem::path file(StringToUTF8(RotationFilePath()));
  std::filesystem::remove(file);
  {
    THandTicker ticker;
    for (int i = 0; i < 3; ++i) {
      w->DelaySaveRotation();
      ticker.Advance(4000);
      lcl::Application().HandleMessage(0);
    }
    // 4 s after the third change nothing was saved; 10 s after it the one save runs.
    ticker.Advance(5999);
    lcl::Application().HandleMessage(0);
    EXPECT_FALSE(std::filesystem::exists(file));
    ticker.Advance(1);
    lcl::Application().HandleMessage(0);
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(w->tmDelaySaveRotation->Enabled());
    ticker.Advance(1000);
    lcl::Application().HandleMessage(0);
  }
  EXPECT_NE(ReadFileBytes(file).find("PerformerCount=3"), std::string::npos) << ReadFileBytes(file);
  EXPECT_EQ(LinesWith(u"[ROTATION] saved to " + RotationFilePath() + u" and publishing").size(), 1u);
  EXPECT_EQ(LinesWith(u"[ROTATION] saved to").size(), 1u);
  EXPECT_TRUE(WaitUntil([&] { return One("SELECT COUNT(*) FROM rotation WHERE venueid=3") == "3"; }));
}

TEST_F(KaraokeStoreTest, TheVIPLevelTakesAWholeNumberAndAnythingElseChangesNothingSilently) {
  ThreeSingers();
  auto* w = Window(Store.Rot);
  Reload(w);
  w->SelectRotationRow(1);
  {
    TInputAnswers q{{u"OK", u"2"}};
    w->btnVIPLevelClick(w);
    ASSERT_TRUE(Settle(w));
    EXPECT_EQ(q.Asked, (std::vector<UnicodeString>{u"Set VIP Level|LEVEL|0"}));
  }
  w->SelectRotationRow(LongInt(w->vlvRotation->IndexOfColumnValue(u"perfid", u"2")));
  EXPECT_EQ(w->btnVIPLevel->GetCaption(), u"VIP 2");
  EXPECT_EQ(One("SELECT unspenttips FROM liveperformer WHERE perfid=2"), "2");
  // The question's modal loop runs the window's timers, which may queue work of their own: what shows
  // that nothing changed is the stored level once every piece of work has run.
  for (const char16_t* answer : {u"two", u"2.5", u""}) {
    TInputAnswers q{{u"OK", answer}};
    w->btnVIPLevelClick(w);
    ASSERT_TRUE(Settle(w)) << StringToUTF8(answer);
    EXPECT_EQ(One("SELECT unspenttips FROM liveperformer WHERE perfid=2"), "2") << StringToUTF8(answer);
  }
  EXPECT_EQ(w->btnVIPLevel->GetCaption(), u"VIP 2");
  EXPECT_EQ(One("SELECT unspenttips FROM liveperformer WHERE perfid=2"), "2");
  EXPECT_TRUE(Messages.empty());
}

TEST_F(KaraokeStoreTest, RemovingASingerAsksFirstAndNoKeepsTheSinger) {
  ThreeSingers();
  auto* w = Window(Store.Rot);
  Reload(w);
  std::vector<UnicodeString> asked;
  UnicodeString answer = u"No";
  lcl::SetMessageDlgResponder([&](const lcl::TMessageDlgInfo& i) {
    asked.push_back(i.Message);
    return answer;
  });
  w->DeletePerformerAsk(1);
  EXPECT_EQ(asked, (std::vector<UnicodeString>{u"Remove Bob from the rotation?"}));
  EXPECT_FALSE(w->HasLazyWork());
  EXPECT_EQ(RowNames(w).size(), 3u);
  answer = u"Yes";
  w->DeletePerformerAsk(1);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(RowNames(w), (std::vector<UnicodeString>{u"Ann", u"Cy"}));
  EXPECT_EQ(One("SELECT inactive FROM liveperformer WHERE perfid=2"), "1");
  EXPECT_EQ(w->RotationSelectedIndex(), -1);
}

TEST_F(KaraokeStoreTest, StrikeOutAndReinstateHitTheSelectedSingerWhenAReloadReorderedTheRows) {
  ThreeSingers();
  auto* w = Window(Store.Rot);
  Reload(w);
  const auto penalty = [&](int perfid) {
    return One("SELECT timepenalties FROM liveperformer WHERE perfid=" + std::to_string(perfid));
  };
  const std::string bobBefore = penalty(2), cyBefore = penalty(3);
  // Bob is selected; before the background step runs, Bob and Cy change places.
  w->SelectRotationRow(1);
  {
    auto l = Store.Rot->LockI();  // the background step waits for the lock
    w->Strikeout1Click(w);
    std::swap(Store.Rot->FPerformers[1], Store.Rot->FPerformers[2]);
  }
  ASSERT_TRUE(Settle(w));
  EXPECT_NE(penalty(2), bobBefore);
  EXPECT_EQ(penalty(3), cyBefore);
  // Cy is struck out too (as the store sees it); then Bob is reinstated while the rows swap again.
  Store.MasterLink.Execute("UPDATE liveperformer SET timepenalties='1899-12-30 00:30:00' WHERE perfid=3");
  Reload(w);
  const LongInt bob = LongInt(w->vlvRotation->IndexOfColumnValue(u"perfid", u"2"));
  const LongInt cy = LongInt(w->vlvRotation->IndexOfColumnValue(u"perfid", u"3"));
  w->SelectRotationRow(bob);
  {
    auto l = Store.Rot->LockI();
    w->btnReinstateClick(w);
    std::swap(Store.Rot->FPerformers[size_t(bob)], Store.Rot->FPerformers[size_t(cy)]);
  }
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(penalty(2), "1899-12-30 00:00:00");
  EXPECT_EQ(penalty(3), "1899-12-30 00:30:00");
}

TEST_F(KaraokeStoreTest, AMissedCallRotatesTheSingerAndTheNextReloadKeepsTheNewOrder) {
  ThreeSingers();
  auto* w = Window(Store.Rot);
  Reload(w);
  ASSERT_EQ(RowNames(w), (std::vector<UnicodeString>{u"Ann", u"Bob", u"Cy"}));
  w->GUI_Rotate();
  EXPECT_EQ(RowNames(w), (std::vector<UnicodeString>{u"Bob", u"Cy", u"Ann"}));
  ASSERT_TRUE(Settle(w));
  Reload(w);
  EXPECT_EQ(RowNames(w), (std::vector<UnicodeString>{u"Bob", u"Cy", u"Ann"}));
  EXPECT_EQ(One("SELECT timepenalties FROM liveperformer WHERE perfid=1"), "1899-12-30 00:04:00");
  EXPECT_EQ(One("SELECT performed FROM liveperformersong WHERE slipid=10"), "0");
  EXPECT_EQ(w->lblThatWas->GetCaption(), u"Ann");
}

TEST_F(KaraokeStoreTest, PushBackActsOnTheFirstSingerOfTheClickAndSkipsWhenAReloadPutSomeoneElseFirst) {
  ThreeSingers();
  auto* w = Window(Store.Rot);
  Reload(w);
  const auto banned = [&](int perfid) {
    return One("SELECT banneduntil FROM liveperformer WHERE perfid=" + std::to_string(perfid));
  };
  const std::string annBefore = banned(1), bobBefore = banned(2);
  {
    // Ann is first at the click; before the step runs, Bob is.
    auto l = Store.Rot->LockI();
    w->btnNoShowClick(w->btnNoShow);
    EXPECT_FALSE(w->btnNoShow->Enabled);
    std::swap(Store.Rot->FPerformers[0], Store.Rot->FPerformers[1]);
  }
  ASSERT_TRUE(Settle(w));
  EXPECT_TRUE(w->btnNoShow->Enabled);
  EXPECT_EQ(banned(1), annBefore);
  EXPECT_EQ(banned(2), bobBefore);
  EXPECT_EQ(LinesWith(u"[SLIP] push back: perfid 1 is no longer first in the rotation").size(), 1u);
  // Unchanged, the first singer is pushed back past the next one.
  ASSERT_EQ(RowNames(w).front(), u"Ann");
  w->btnNoShowClick(w->btnNoShow);
  ASSERT_TRUE(Settle(w));
  EXPECT_NE(banned(1), annBefore);
  EXPECT_EQ(RowNames(w).front(), u"Bob");
}

TEST_F(KaraokeStoreTest, ASongAddedFromAParamsFileIsStoredAndJoinsTheSingerAfterItsBackgroundStep) {
  ThreeSingers();
  auto* w = Window(Store.Rot);
  Reload(w);
  {
    // Nothing is stored or added on the GUI thread: with the rotation held, the background step cannot
    // add the slip, so anything added by now was added by the call itself.
    auto l = Store.Rot->LockI();
    w->GUI_AddParamFileToPerformer(1, 955);
    EXPECT_EQ(Store.Rot->FPerformers[1].Songs.size(), 1u);
  }
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(One("SELECT COUNT(*) FROM liveperformersong WHERE perfid=2 AND paramfileid=955"), "1");
  const std::vector<TPerformer> ps = Store.Rot->PerformersCopy();
  ASSERT_EQ(ps[1].PerfID, 2);
  ASSERT_EQ(ps[1].Songs.size(), 2u);
  EXPECT_EQ(ps[1].Songs[1].ParamFileID, 955);
  EXPECT_GT(ps[1].Songs[1].SlipID, 0);
  // A file id of 0 or an index outside the rotation does nothing.
  w->GUI_AddParamFileToPerformer(1, 0);
  w->GUI_AddParamFileToPerformer(7, 955);
  EXPECT_FALSE(w->HasLazyWork());
}

}  // namespace
}  // namespace zp::test
