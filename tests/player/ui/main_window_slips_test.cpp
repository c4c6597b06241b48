// Request slips on the stand-in back end: a typed request joins the singer of that name in any case or
// adds a new singer, two names make a group request whose group sings and has the venue's group policy
// change its singers' turns, the reload of the rotation runs one at a time, and the switch that opens and
// closes online requests with the show (signed out, cancelled, refused and failing answers).
#include "data/rowset/sql_literals.h"
#include "foundation/strings/date_text.h"
#include "karaoke_store_fixture.h"

namespace zp::test {
namespace {

class SlipStoreTest : public KaraokeStoreTest {
 protected:
  // Types a request on the New Slip page and adds it, then runs the add and its reload.
  void TypeRequest(TfrmZUZIzidaVuvid* w, const UnicodeString& names, const UnicodeString& song) {
    w->btnNewSlipClick(w);
    ASSERT_TRUE(w->tabPerformerEdit->Visible);
    ASSERT_EQ(w->tabPerformerEdit->GetActivePage(), w->tabNewSlip);
    w->edPerformerName->SetText(names);
    w->edSong->SetText(song);
    w->btnAddToRotationClick(w);
    EXPECT_FALSE(w->btnAddToRotation->Enabled);
    ASSERT_TRUE(Settle(w)) << LogTail();
  }
  std::string Count(const std::string& where) { return One("SELECT COUNT(*) FROM " + where); }
};

TEST_F(SlipStoreTest, ARequestJoinsTheSingerOfThatNameInAnyCaseAndOneNameWithATrailingPlusIsOneSinger) {
  // Ids above those the back end's id sequence hands out to new rows.
  Store.Performer(101, "'Ann'", 30);
  Store.Slip(1010, 101, "'Song 1'");
  Store.Performer(102, "'Bob'", 20);
  auto* w = Window(Store.Rot);
  Reload(w);
  TypeRequest(w, u"ann", u"My Way");
  EXPECT_EQ(Count("liveperformersong WHERE perfid=101"), "2");
  EXPECT_EQ(Count("liveperformer"), "2");
  EXPECT_FALSE(w->btnAddNew->Visible);
  EXPECT_FALSE(w->btnAddExisting->Visible);
  EXPECT_TRUE(w->btnAddToRotation->Enabled);
  // The host is taken to the new request, with the file search for its song started.
  EXPECT_EQ(w->vlvRotation->GetItem(w->RotationSelectedIndex())->GetSubItems()->GetStrings(ROT_PERFID),
            u"101");
  const std::string newSlip = One("SELECT slipid FROM liveperformersong WHERE perfid=101 AND slipid<>1010");
  EXPECT_EQ(StringToUTF8(w->SelectedSongColumn(u"slipid")), newSlip);
  EXPECT_EQ(LinesWith(u"SLIP-SEARCH: peChangeRequest auto-search srch=\" My Way\"").size(), 1u) << LogTail();
  EXPECT_TRUE(w->tabPerformerEdit->Visible);

  TypeRequest(w, u"Dee +", u"Hello");
  EXPECT_EQ(One("SELECT COUNT(*) FROM liveperformer WHERE displayname='Dee'"), "1")
      << One("SELECT GROUP_CONCAT(displayname) FROM liveperformer") << LogTail();
  EXPECT_EQ(Count("liveperformerlink"), "0");
  EXPECT_EQ(w->FPartnerCount, 0);
  EXPECT_EQ(w->edPerformerName->GetText(), u"");
}

TEST_F(SlipStoreTest, AnAnnPlusBobSlipMakesTheGroupAndAfterItsSongThePolicyChangesAnnsAndBobsTurns) {
  auto* w = Window(Store.Rot);
  Reload(w);
  // The venue's policy: the first-named waits the whole rotation, the second 10 minutes extra.
  w->GroupPolicyMenuClick(gpFirstWaitsOthersPenalized);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(One("SELECT grouppolicy FROM liverotationpolicy WHERE venueid=3"), "3");

  w->btnNewSlipClick(w);
  w->edPerformerName->SetText(u"Ann + Bob");
  EXPECT_EQ(w->edPerformerName->GetText(), u"Ann");
  EXPECT_EQ(w->FPartnerCount, 1);
  EXPECT_EQ(w->edPartnerNames[0]->GetText(), u"Bob");
  EXPECT_TRUE(w->edPartnerNames[0]->Visible);
  w->edSong->SetText(u"Islands in the Stream");
  w->btnAddToRotationClick(w);
  ASSERT_TRUE(Settle(w)) << LogTail();
  const std::string group = One("SELECT perfid FROM liveperformer WHERE displayname='Ann + Bob'");
  const std::string ann = One("SELECT perfid FROM liveperformer WHERE displayname='Ann'");
  const std::string bob = One("SELECT perfid FROM liveperformer WHERE displayname='Bob'");
  ASSERT_FALSE(group.empty());
  ASSERT_FALSE(ann.empty());
  ASSERT_FALSE(bob.empty());
  EXPECT_EQ(
      One("SELECT GROUP_CONCAT(memberperfid ORDER BY ord) FROM liveperformerlink WHERE groupperfid=" + group),
      ann + "," + bob);

  // The slip gets its file (as the search's link would) and the group sings it.
  Store.MasterLink.Execute("UPDATE liveperformersong SET paramfileid=901 WHERE perfid=" + group);
  Reload(w);
  ASSERT_EQ(RowNames(w).front(), u"Ann + Bob");
  ASSERT_TRUE(KaraokeDeckHolds(FileOf(901))) << LogTail();
  w->UpdateState_KJ();
  ASSERT_TRUE(w->btnStartKaraokeTrack->Enabled);
  w->btnStartKaraokeTrack->PerformClick();
  ASSERT_TRUE(Pump([&] {
    Decks_->Ctl->ProcessJukebox();
    return Decks_->Ctl->ActiveIndex.load() == 2;
  }));
  Decks_->Ctl->OnDeckQueued(-1, 2, 0);
  ASSERT_TRUE(Settle(w)) << LogTail();
  EXPECT_EQ(One("SELECT performed FROM liveperformersong WHERE perfid=" + group), "1");
  const TDateTime now = Store.Now;
  EXPECT_EQ(One("SELECT waitstarttime FROM liveperformer WHERE perfid=" + ann),
            StringToUTF8(DatetoMYSQLDate(now)));
  EXPECT_EQ(One("SELECT waitstarttime FROM liveperformer WHERE perfid=" + bob),
            StringToUTF8(DatetoMYSQLDate(now + 10 * OneMinute)));
  EXPECT_EQ(LinesWith(u"[GROUP] Ann + Bob sang (First waits, others penalty)").size(), 1u) << LogTail();
}

TEST_F(SlipStoreTest, OneReloadRunsAtATimeAndARequestWhileAnotherWaitsIsDropped) {
  ThreeSingers();
  auto* w = Window(Store.Rot);
  Reload(w);
  {
    // The running reload waits for the rotation's lock after its queries.
    auto l = Store.Rot->LockI();
    w->btnRefreshSlipsClick(w);
    EXPECT_FALSE(w->btnRefreshSlips->Enabled);
    ASSERT_TRUE(WaitUntil([&] { return w->CountLaneLive(u"RefreshSlips") == 1; }));
    w->LW_CheckForNewSlips(nullptr);
    w->LW_CheckForNewSlips(nullptr);
    EXPECT_EQ(w->CountLanePending(u"RefreshSlips"), 1);
  }
  ASSERT_TRUE(Settle(w));
  EXPECT_TRUE(w->btnRefreshSlips->Enabled);
  EXPECT_EQ(w->CountLaneQueue(u"RefreshSlips"), 0);
}

// ---- the request switch (the show's start, stop and request state through the window's seams) ----

class RequestSwitchTest : public KaraokeTest {
 protected:
  TfrmZUZIzidaVuvid* SwitchWindow() {
    auto* w = Window();
    w->ShowStartCall = [this](Double hours) {
      Calls.push_back(u"start " + FloatToStr(hours));
      if (!StartError.empty()) throw EStation(StartError);
      Open = true;
    };
    w->ShowStopCall = [this] {
      Calls.push_back(u"stop");
      Open = false;
    };
    w->SubmissionStatusCall = [this] { return Open.load(); };
    return w;
  }
  // Clicks the switch (the click toggles the button first, as the button does).
  void Click(TfrmZUZIzidaVuvid* w) {
    w->btnTakingTickets->SetDown(!w->btnTakingTickets->GetDown());
    w->btnTakingTicketsClick(w);
  }
  std::vector<UnicodeString> Calls;
  std::atomic<bool> Open{false};
  UnicodeString StartError;
};

TEST_F(RequestSwitchTest, SignedOutTheSwitchSignsInFirstAndThenOpensRequestsForTheHoursGiven) {
  auto* w = SwitchWindow();
  int signIns = 0;
  MainWindowHooks().StationSignInThen = [&](std::function<void()> then) {
    ++signIns;
    KJSess.SetUserID(7);
    then();
  };
  TInputAnswers a{{u"OK", u"3"}};
  Click(w);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(signIns, 1);
  EXPECT_EQ(a.Asked, (std::vector<UnicodeString>{u"Accept Submissions for how many hours?|Hours:|4.5"}));
  EXPECT_EQ(Calls, (std::vector<UnicodeString>{u"start 3"}));
  EXPECT_TRUE(w->btnTakingTickets->GetDown());
  EXPECT_EQ(w->lblTicketsState->GetCaption(), u"Requests: OPEN");
  // Closing follows what the back end reports afterwards.
  Click(w);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(Calls.back(), u"stop");
  EXPECT_FALSE(w->btnTakingTickets->GetDown());
  EXPECT_TRUE(Messages.empty());
}

TEST_F(RequestSwitchTest, CancelledRefusedAndFailingAnswersLeaveTheSwitchAsTheBackEndSaysNext) {
  KJSess.SetUserID(7);
  auto* w = SwitchWindow();
  {
    // Cancelled: the switch stays down until the next status read puts it back.
    TInputAnswers a{};
    Click(w);
    EXPECT_FALSE(w->HasLazyWork());
    EXPECT_TRUE(w->btnTakingTickets->GetDown());
    w->LW_CheckTicketSubmissionStatus();
    ASSERT_TRUE(Settle(w));
    EXPECT_FALSE(w->btnTakingTickets->GetDown());
  }
  for (const char16_t* hours : {u"0", u"-2", u"four"}) {
    SCOPED_TRACE(StringToUTF8(hours));
    Messages.clear();
    TInputAnswers a{{u"OK", hours}};
    w->btnTakingTickets->SetDown(false);
    Click(w);
    EXPECT_FALSE(w->HasLazyWork());
    EXPECT_EQ(Messages,
              (std::vector<UnicodeString>{u"Enter the number of hours the show runs (more than 0)."}));
  }
  EXPECT_TRUE(Calls.empty());
  // A failing start is shown with its text; the switch shows the state read afterwards.
  Messages.clear();
  StartError = u"Choose this station's venue first.";
  TInputAnswers a{{u"OK", u"2"}};
  w->btnTakingTickets->SetDown(false);
  Click(w);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(Messages, (std::vector<UnicodeString>{u"Choose this station's venue first."}));
  EXPECT_FALSE(w->btnTakingTickets->GetDown());
}

}  // namespace
}  // namespace zp::test
