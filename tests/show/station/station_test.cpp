// The station's state: sign-in (interactive, background, saved-session retry), sign-out and the change
// listeners.
#include <gtest/gtest.h>

#include <atomic>

#include "foundation/commands/anon_command.h"
#include "show/station/station_fixture.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

using Station = StationFixture;

// Runs f on a pool thread and waits for it without running the GUI queue meanwhile.
void OnWorker(const std::function<void()>& f) {
  std::atomic<bool> done{false};
  auto c = InlineProcH(TProc([&] {
                         f();
                         done = true;
                       }),
                       true);
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  c->o()->WaitFor();
}

TEST_F(Station, ListenersRegisterOnceAndRemovalRemovesEveryCopy) {
  int a = 0, b = 0;
  const int owner = 0;
  StationAddChangeListener({&owner, 1, [&] { ++a; }});
  StationAddChangeListener({&owner, 1, [&] { ++a; }});
  StationAddChangeListener({&owner, 2, [&] { ++b; }});
  StationAddChangeListener({&owner, 0, [&] { ++b; }});  // no code: ignored
  StationNotifyChanged();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  StationRemoveChangeListener({&owner, 1, nullptr});
  StationNotifyChanged();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

// A listener that removes a later one keeps it from running in the same run; one that raises is logged
// and the next one still runs.
TEST_F(Station, ListenersRemovedDuringARunAreNotCalledAndFailuresAreLogged) {
  TLogCapture log(u"ZeltoStation: a change listener failed: boom");
  const int owner = 0;
  int second = 0, third = 0;
  StationAddChangeListener({&owner, 1, [&] { StationRemoveChangeListener({&owner, 2, nullptr}); }});
  StationAddChangeListener({&owner, 2, [&] { ++second; }});
  StationAddChangeListener({&owner, 3, [] { throw ECritical(u"boom"); }});
  StationAddChangeListener({&owner, 4, [&] { ++third; }});
  StationNotifyChanged();
  EXPECT_EQ(second, 0);
  EXPECT_EQ(third, 1);
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(Station, TenNotificationsFromAWorkerQueueOneRun) {
  const int owner = 0;
  std::atomic<int> runs{0}, offGUI{0};
  StationAddChangeListener({&owner, 1, [&] {
                              ++runs;
                              if (!IsGUIThread()) ++offGUI;
                            }});
  OnWorker([] {
    for (int i = 0; i < 10; ++i) StationNotifyChanged();
  });
  ASSERT_TRUE(PumpGUIUntil([&] { return runs > 0; }, 10000));
  CheckSynchronize();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(offGUI, 0);
}

TEST_F(Station, UserTexts) {
  EXPECT_EQ(StationUserText(), u"Not signed in");
  KJSess.SetUserID(12);
  EXPECT_EQ(StationUserText(), u"User #12");
  KJSess.SetUserNick(u"Zed");
  EXPECT_EQ(StationUserText(), u"Zed (#12)");
  EXPECT_TRUE(StationSignedInAs(12));
  EXPECT_FALSE(StationSignedInAs(13));
  EXPECT_FALSE(StationSignedInAs(0));
  EXPECT_EQ(UserNickname(8), u"Bo");
  EXPECT_EQ(UserNickname(99), u"");
  EXPECT_EQ(UserNickname(0), u"");
}

TEST_F(Station, NeedTarnAndNeedReadyRefuseBeforeTheDataObjectExists) {
  zp::Tarn = nullptr;
  EXPECT_EQ(MessageOf([] { NeedTarn(); }),
            u"EStation: The database connection is not ready yet. Try again in a moment.");
  EXPECT_EQ(MessageOf([] { NeedReady(); }),
            u"EStation: ZeltoPlayer is still starting up. Try again in a moment.");
  zp::Tarn = T;
}

// The dialog signs in on the stand-in: the station leaves offline mode, logs and tells the listeners.
TEST_F(Station, InteractiveSignInLeavesOfflineModeAndNotifies) {
  TLogCapture log(u"ZeltoStation: signed in as Ann (#7)");
  SetHooks([this](TStationHooks& h) { h.SignInDialog = [this] { SignIn(); }; });
  StationSetOffline(true);
  const int owner = 0;
  int runs = 0;
  StationAddChangeListener({&owner, 1, [&] { ++runs; }});
  EXPECT_TRUE(StationSignIn());
  EXPECT_FALSE(StationOffline());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(log.Lines().size(), 1u);
  // The dialog closed without a sign-in: nothing changed, nothing told.
  SetHooks([](TStationHooks& h) { h.SignInDialog = [] {}; });
  EXPECT_TRUE(StationSignIn());
  EXPECT_EQ(runs, 1);
}

// While one background sign-in runs, a second returns at once and never calls its procedure; the first
// restores the saved session and calls its procedure on the GUI thread.
TEST_F(Station, ASecondBackgroundSignInReturnsAtOnce) {
  std::atomic<bool> release{false}, entered{false};
  int dialogs = 0;
  SetHooks([&](TStationHooks& h) {
    h.HasSavedSession = [] { return true; };
    h.TryRestoreSavedSession = [&, this] {
      entered = true;
      WaitUntil([&] { return release.load(); });
      SignIn();
      return true;
    };
    h.SignInDialog = [&] { ++dialogs; };
  });
  int first = 0, second = 0;
  StationSignInThen([&] { ++first; });
  ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
  EXPECT_TRUE(StationSigningIn());
  StationSignInThen([&] { ++second; });
  release = true;
  ASSERT_TRUE(PumpGUIUntil([&] { return first == 1; }, 30000));
  EXPECT_FALSE(StationSigningIn());
  EXPECT_EQ(second, 0);
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(StationSignedInAs(7));
}

// Without a saved session the background sign-in shows the dialog, then calls the procedure whatever
// came of it.
TEST_F(Station, BackgroundSignInFallsBackToTheDialog) {
  int dialogs = 0, done = 0;
  SetHooks([&](TStationHooks& h) { h.SignInDialog = [&] { ++dialogs; }; });
  StationSignInThen([&] { ++done; });
  ASSERT_TRUE(PumpGUIUntil([&] { return done == 1; }, 30000));
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(StationSignedIn());
}

// No retry sooner than 60 s after the start or after the last retry; a session the server turned down
// (the login form forgot it) makes the login box due once.
TEST_F(Station, RetryOfTheSavedSessionIsPacedAndATurnDownIsReportedOnce) {
  std::atomic<Int64> ticks{1000};
  SetHooks([&](TStationHooks& h) { h.Ticks = [&] { return ticks.load(); }; });
  std::atomic<int> tries{0};
  std::atomic<bool> saved{true};
  SetHooks([&](TStationHooks& h) {
    h.HasSavedSession = [&] { return saved.load(); };
    h.TryRestoreSavedSession = [&] {
      ++tries;
      return false;
    };
  });
  StationUnitStart();
  ticks.fetch_add(RetryIntervalMs - 1);
  StationRetrySavedSession();
  EXPECT_EQ(tries, 0);
  ticks.fetch_add(1);
  StationRetrySavedSession();
  ASSERT_TRUE(WaitUntil([&] { return tries == 1 && !StationRetrying(); }));
  // Unreachable server: the session stays saved and the login box is not due.
  ticks.fetch_add(RetryIntervalMs - 1);
  StationRetrySavedSession();
  EXPECT_EQ(tries, 1);
  EXPECT_FALSE(StationTakeSignInDue());
  ticks.fetch_add(1);
  SetHooks([&](TStationHooks& h) {
    h.TryRestoreSavedSession = [&] {
      ++tries;
      saved = false;
      return false;
    };
  });
  const int owner = 0;
  std::atomic<int> runs{0};
  StationAddChangeListener({&owner, 1, [&] { ++runs; }});
  StationRetrySavedSession();
  ASSERT_TRUE(PumpGUIUntil([&] { return runs > 0; }, 30000));
  EXPECT_EQ(tries, 2);
  EXPECT_FALSE(StationRetrying());
  EXPECT_TRUE(StationTakeSignInDue());
  EXPECT_FALSE(StationTakeSignInDue());
}

// Sign-out deletes the session on the server and forgets the saved one, but the station keeps its
// venue and book.
TEST_F(Station, SignOutKeepsTheVenueAndBook) {
  SignIn();
  const Int64 session = KJSess.SessionID();
  SetStation(3, 9);
  bool cleared = false;
  SetHooks([&](TStationHooks& h) { h.ClearSavedSession = [&] { cleared = true; }; });
  TLogCapture log(u"ZeltoStation: signed out; the station keeps Venue #3, book #9");
  StationSignOut();
  EXPECT_TRUE(cleared);
  EXPECT_FALSE(StationSignedIn());
  EXPECT_EQ(KJSess.SessionID(), 0);
  EXPECT_EQ(KJSess.UserNick(), u"");
  EXPECT_EQ(StationVenueID(), 3);
  EXPECT_EQ(StationBookID(), 9);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM session WHERE sessionid = " + std::to_string(session)), "0");
  EXPECT_EQ(log.Lines().size(), 1u);
}

}  // namespace
}  // namespace zp::test
