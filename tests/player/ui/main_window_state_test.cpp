// The main window's saved controls, the station (sign-in, the Show menu, the chat page), and the View
// menu: zoom, advanced tabs, theme and the karaoke background.
#include <SDL2/SDL.h>

#include <atomic>

#include "video/video_sync_server.h"
#include "video/decks_link_source.h"
#include "foundation/base/utf.h"
#include "audio/stems/stem_backends.h"
#include "gui/controls/zelto_brand.h"
#include "main_window_fixture.h"

namespace zp::test {
namespace {

// Counts the saves of the window's state.
class TCountingWindow : public TfrmZUZIzidaVuvid {
  ZP_CLASS(TCountingWindow, TfrmZUZIzidaVuvid)
 public:
  // The count goes up before the inherited call, so a call is counted even when the window decides
  // to write nothing. The real save still runs, which lets a test compare the number of saves with
  // the stored keys.
  void SaveState() override {
    ++Saves;
    inherited::SaveState();
  }
  int Saves = 0;
};

// Each test keeps its state under a token of its own, so no earlier run's keys are found.
class WindowStateTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    // The ticks keep this run apart from earlier ones, and the counter keeps two tests apart that
    // start in the same tick: at tick 5000 they get "t5000_1" and "t5000_2".
    Token = u"t" + IntToStr(GetTicker()) + u"_" + IntToStr(++Runs);
  }
  // Gives the name under which the window stores a control's value. With the token "t5000_1",
  // edVenue is kept as "STATE_t5000_1_edVenue". Tests put values there before the window loads and
  // read them back after a save.
  UnicodeString Key(const UnicodeString& control) const { return u"STATE_" + Token + u"_" + control; }
  template <class T = TfrmZUZIzidaVuvid>
  T* MakeTokened() {
    // The window is made but not shown. The token must be set before the first Show, because that
    // is when the stored values are loaded under it.
    T* w = Make<T>();
    w->SetToken(Token);
    return w;
  }
  UnicodeString Token;
  // Static, because GoogleTest makes a new fixture object for each test. A plain member would
  // start at 0 again every time and the tokens could repeat.
  static inline int Runs = 0;
};

TEST_F(WindowStateTest, WithoutStoredStateTheDesignValuesStayAndLoadingWritesNothing) {
  auto* w = MakeTokened<TCountingWindow>();
  // Read before Show and compared afterwards, so the check holds for either design value of the
  // box and fails only if loading changes it.
  const bool jukebox = w->cbJukeBox->GetChecked();
  w->Show();
  EXPECT_EQ(w->edThatWasSecs->GetText(), u"30");
  EXPECT_EQ(w->cbJukeBox->GetChecked(), jukebox);
  EXPECT_EQ(w->rgTimeSource->GetItemIndex(), 1);  // "Audio/Video"
  EXPECT_TRUE(w->Panel34->GetExpanded());
  EXPECT_TRUE(Logged(u"Intermission: song library saved open, panel open"));
  // Loading changed the edits (their change handlers ran) but asked for no save.
  EXPECT_FALSE(w->PendingStateSave);
  EXPECT_EQ(w->Saves, 0);
  EXPECT_EQ(UPGet(Key(u"edVenue"), u"<none>"), u"<none>");
}

// The time source: "Real" (0) and "Audio/Video" (1, the default), in that order; "Real" counts the time
// since the active deck started, "Audio/Video" reads the deck's own playback time (none is loaded: 0).
TEST_F(WindowStateTest, TheTimeSourceIsRealOrTheDecksAudioAndVideo) {
  // While this object lives the clock moves only by Advance, so the 4000 ms expected below are
  // exact and do not depend on how fast the test runs.
  THandTicker clock;
  auto* w = MakeTokened();
  ASSERT_EQ(w->rgTimeSource->GetItems()->GetCount(), 2);
  EXPECT_EQ(w->rgTimeSource->GetItems()->GetItem(0), u"Real");
  EXPECT_EQ(w->rgTimeSource->GetItems()->GetItem(1), u"Audio/Video");
  EXPECT_EQ(w->rgTimeSource->Caption, u"Time Source");
  Decks_->Ctl->ActiveIndex = 0;
  TPlaybackTrack* t = Decks_->Ctl->ActiveTrack();
  ASSERT_NE(t, nullptr);
  t->StartedTick = GetTicker();
  clock.Advance(4000);
  // The start tick already lies 4000 ms back here, yet with the default choice it must have no
  // influence: the window returns what the track itself reports.
  EXPECT_EQ(w->GetPlaybackTimeInMs(), t->GetPlaybackTimeInMs());
  // Now the same call gives the current tick minus StartedTick, which is the 4000 ms the clock was
  // advanced.
  w->rgTimeSource->SetItemIndex(0);
  EXPECT_EQ(w->GetPlaybackTimeInMs(), 4000);
}

// "Screens": six choices, "Off" at first; a choice goes to the display link as its screen mode.
TEST_F(WindowStateTest, TheScreensChoiceSetsTheDisplayLinksScreenMode) {
  auto* w = MakeTokened();
  ASSERT_NE(w->rgOverlay, nullptr);
  EXPECT_EQ(w->rgOverlay->Caption, u"Screens");
  // Collecting the captions first lets one comparison check their number, order and text, and a
  // failure prints the whole list.
  std::vector<UnicodeString> items;
  for (LongInt i = 0; i < w->rgOverlay->GetItems()->GetCount(); ++i)
    items.push_back(w->rgOverlay->GetItems()->GetItem(i));
  EXPECT_EQ(items,
            (std::vector<UnicodeString>{u"Off", u"Social", u"Rotation", u"Cats", u"Signup", u"G'Night"}));
  EXPECT_EQ(w->rgOverlay->GetItemIndex(), 0);
  TDecksLinkSource source(Decks_->Ctl);
  TOwned<TVideoSyncServer> server(New<TVideoSyncServer>(&source, Word(0), u"127.0.0.1"));
  // VSync is a global that the window reads when a choice is made. The exchange puts the test's
  // server there and hands back the earlier pointer for the restore below.
  TVideoSyncServer* before = VSync.exchange(server.get());
  // Declared after the server, so it is destroyed before it: VSync gets its old value back while
  // the server still exists, also when a failed assertion leaves the test early. In the other
  // order the global would point at a freed server for a moment.
  struct TRestore {
    TVideoSyncServer* Old;
    ~TRestore() { VSync = Old; }
  } restore{before};
  // The index starts at 0, so 0 comes last, where it is a real change back to "Off". The 5 is the
  // last of the six entries, "G'Night".
  for (const LongInt mode : {2, 5, 0}) {
    w->rgOverlay->SetItemIndex(mode);
    EXPECT_EQ(server->GetScreenMode(), mode);
  }
}

TEST_F(WindowStateTest, StoredValuesAreLoadedAndReachTheDeckController) {
  UPPut(Key(u"edVenue"), u"The Blue Room");
  UPPut(Key(u"edTitle"), u"Friday");
  UPPut(Key(u"cbHideNoSong"), true);
  // The stored values differ from the design ones on purpose: 0 against the default 1 here, folded
  // against open for the panel and 12.5 against 30 for the seconds. A window that skipped loading
  // would fail each of these checks.
  UPPut(Key(u"rgTimeSource"), Int64(0));
  UPPut(Key(u"Panel34_expanded"), false);
  // Stored as a number and shown as text. The fraction has to survive the way into the edit, so
  // "12" or "13" would be wrong.
  UPPut(Key(u"edThatWasSecs"), 12.5);
  auto* w = MakeTokened();
  w->Show();
  EXPECT_EQ(w->edVenue->GetText(), u"The Blue Room");
  EXPECT_TRUE(w->cbHideNoSong->GetChecked());
  EXPECT_EQ(w->rgTimeSource->GetItemIndex(), 0);
  EXPECT_FALSE(w->Panel34->GetExpanded());
  EXPECT_TRUE(Logged(u"Intermission: song library saved folded, panel open"));
  EXPECT_EQ(w->edThatWasSecs->GetText(), u"12.5");
  // Loading a text has to reach the deck controller just as typing does. Otherwise the edits would
  // show the stored venue and title while the decks went on with other values until somebody
  // typed.
  EXPECT_EQ(Decks_->Ctl->VenueName.Get(), u"The Blue Room");
  EXPECT_EQ(Decks_->Ctl->ShowTitle.Get(), u"Friday");
}

TEST_F(WindowStateTest, EditsWithinASecondAreSavedOnceByTheSecondTimer) {
  auto* w = MakeTokened<TCountingWindow>();
  w->Show();
  THandTicker ticker;
  // Switching the timer off and on makes it count its interval from the hand-moved clock. Its
  // earlier due time came from the real clock and would not fit the steps below.
  w->tmSecond->SetEnabled(false);
  w->tmSecond->SetEnabled(true);  // its next tick one second from now
  // Three edits 300 ms apart end at 900 ms, still short of the timer's second. HandleMessage runs
  // whatever timer is due after each step, so an early save would be counted.
  for (const char16_t* v : {u"A", u"AB", u"ABC"}) {
    w->edVenue->SetText(v);
    EXPECT_EQ(Decks_->Ctl->VenueName.Get(), v);  // the deck controller has it at once
    ticker.Advance(300);
    lcl::Application().HandleMessage(0);
  }
  EXPECT_EQ(w->Saves, 0);
  // 900 + 100 reaches 1000 ms and the second timer ticks. The three edits then cost one save,
  // which holds the last text.
  ticker.Advance(100);
  lcl::Application().HandleMessage(0);
  EXPECT_EQ(w->Saves, 1);
  EXPECT_EQ(UPGet(Key(u"edVenue"), u""), u"ABC");
  // Another tick with no edit in between. The save must have cleared the request, or the window
  // would write its whole state every second.
  ticker.Advance(1000);
  lcl::Application().HandleMessage(0);
  EXPECT_EQ(w->Saves, 1);
}

TEST_F(WindowStateTest, AWindowFreedBeforeItsFirstActivationKeepsTheStoredValues) {
  UPPut(Key(u"edVenue"), u"Stored venue");
  auto* w = MakeTokened<TCountingWindow>();
  // Before the first activation the controls still hold their design values. Writing them now
  // would replace the stored venue, so this call and the Free after it must leave the keys alone.
  w->SaveState();
  w->Free();
  EXPECT_EQ(UPGet(Key(u"edVenue"), u""), u"Stored venue");
}

TEST_F(WindowStateTest, ADesignWithoutPenalizeOnFinishTouchesNoKeyForIt) {
  // Set before the window is made, because the constructor builds the controls by it. The pointer
  // then stays null, and both loading and saving have to cope with that.
  TfrmZUZIzidaVuvid::DesignHasPenalizeOnFinish = false;
  auto* w = MakeTokened();
  EXPECT_EQ(w->cbPenalizeOnFinish, nullptr);
  w->Show();
  w->SaveState();
  EXPECT_EQ(UPGet(Key(u"cbPenalizeOnFinish"), u"<none>"), u"<none>");
  // A neighbouring box was written, unchecked as "0". This shows that the save really ran, so the
  // key missing above is missing because the control does not exist.
  EXPECT_EQ(UPGet(Key(u"cbFlagSingers"), u""), u"0");
}

// ---- station and chat ----

TEST_F(MainWindowTest, TheChatAddressFollowsTheModeAndTheVenueAndNeverLogsTheSession) {
  // The switch works with one dash or two. Each pass logs its own line, which is why two are
  // counted after the loop.
  for (const char16_t* flag : {u"--localhost", u"-localhost"}) {
    TCommandLine cl;
    cl.ParseCommandLine(UnicodeString(u"ZeltoPlayer ") + flag, u'^');
    CheckLocalhostCommandLine(cl);
    EXPECT_TRUE(GUseLocalhost);
    EXPECT_EQ(GetVospaBaseURL(), u"http://localhost:89");
  }
  EXPECT_EQ(LinesWith(u"Vospa URL mode: Using localhost:89 (command-line override)").size(), 2u);
  auto* w = Make();
  // With no venue the address carries myvenueid=1 and not 0, as the expected start of the URL
  // below shows.
  KJSess.SetVenueID(0);
  KJSess.SetSessionID(987654321);
  w->NavigateToChatRoom();
  const UnicodeString url = w->edgeChatBrowser->URL();
  // rfind with position 0 can match only at the very start, so this asks whether the URL begins
  // with the text. The rest, the session value, is cut out and checked separately.
  EXPECT_EQ(url.rfind(u"http://localhost:89/k_set_session.ms?myvenueid=1&sessionid=", 0), 0u)
      << StringToUTF8(url);
  // "sessionid=" has ten characters, so adding 10 to its position gives the first character of the
  // value. The value is taken as the URL spells it, which may differ from the plain number.
  const UnicodeString session = url.substr(url.find(u"sessionid=") + 10);
  EXPECT_FALSE(session.empty());
  // Both spellings are searched for, the one from the URL and the plain number. A log line holding
  // either would hand the sign-in to anyone who reads the log.
  for (const UnicodeString& l : LinesWith(u"NavigateToChatRoom: ")) {
    EXPECT_EQ(l.find(session), UnicodeString::npos);
    EXPECT_EQ(l.find(u"987654321"), UnicodeString::npos);
  }
  // Without the switch: the production address (a setting).
  TCommandLine plain;
  plain.ParseCommandLine(u"ZeltoPlayer", u'^');
  // The localhost mode is a global that outlives a window. A command line without the switch has
  // to turn it off again, or the setting stored next would be ignored.
  CheckLocalhostCommandLine(plain);
  APPut(u"vospa_base_url", u"https://web.example");
  EXPECT_EQ(GetVospaBaseURL(), u"https://web.example");
}

TEST_F(MainWindowTest, TheUnitStartGivesTheStemClientItsKeyWithoutLoggingIt) {
  APPut(u"stem_gateway_key", u"");
  TCommandLine cl;
  cl.ParseCommandLine(u"ZeltoPlayer", u'^');
  MainWindowUnitStart(cl);
  EXPECT_EQ(StemApiKey(), u"");  // no built-in key
  APPut(u"stem_gateway_key", u"zk-4f00d1e5-secret");
  // The unit start reads the setting again on every call, so a key stored after the first start
  // reaches the stem client with the second.
  MainWindowUnitStart(cl);
  EXPECT_EQ(StemApiKey(), u"zk-4f00d1e5-secret");
  EXPECT_FALSE(GUseLocalhost);
  EXPECT_TRUE(Logged(u"Vospa URL mode: Using the production web service"));
  // Only a middle piece of the key is searched for, so a line with a shortened or partly masked
  // key would be caught as well.
  for (const UnicodeString& l : Log_->Lines()) EXPECT_EQ(l.find(u"4f00d1e5"), UnicodeString::npos);
  // The key lives in two places, the setting and the stem client's own copy. Both outlast the
  // test, so both are emptied.
  APPut(u"stem_gateway_key", u"");
  SetStemApiKey(u"");
}

TEST_F(MainWindowTest, AStationChangeReloadsTheChatOnlyForAnotherVenueOrSession) {
  TNotifyEvent listener;
  // Keeps the listener that the window registers. The test can then call it in the station's
  // place, at a moment of its own choosing.
  MainWindowHooks().StationAddChangeListener = [&](TNotifyEvent l) { listener = std::move(l); };
  auto* w = Make();
  w->Show();
  ASSERT_TRUE(listener);
  KJSess.SetVenueID(42);
  KJSess.SetSessionID(7);
  listener(nullptr);
  // A base count and not a fixed number, because showing the window may have opened the chat
  // already. The checks below look only at what each further call adds.
  const size_t loads = LinesWith(u"NavigateToChatRoom: ").size();
  EXPECT_GE(loads, 1u);
  // The "&" ends the number, so a venue such as 421 would not pass for 42.
  EXPECT_NE(w->edgeChatBrowser->URL().find(u"myvenueid=42&"), UnicodeString::npos);
  listener(nullptr);  // same venue and session
  EXPECT_EQ(LinesWith(u"NavigateToChatRoom: ").size(), loads);
  // Changing one of the pair is enough: the venue is still 42, and the new session alone causes
  // one more load.
  KJSess.SetSessionID(8);
  listener(nullptr);
  EXPECT_EQ(LinesWith(u"NavigateToChatRoom: ").size(), loads + 1);
}

TEST_F(MainWindowTest, SmokeTestRunsNeverAskForASignIn) {
  int dueAsks = 0, signIns = 0;
  // The station is online and a sign-in is due, so the smoke-test switch is the one thing that can
  // hold the question back.
  MainWindowHooks().StationOffline = [] { return false; };
  MainWindowHooks().StationTakeSignInDue = [&] {
    ++dueAsks;
    return true;
  };
  MainWindowHooks().StationSignInThen = [&](std::function<void()>) { ++signIns; };
  auto* w = Make();
  TCommandLine cl;
  cl.ParseCommandLine(u"ZeltoPlayer --smoke-test", u'^');
  w->CommandLine = cl;
  w->WatchSignIn();
  // Not even the due question was put to the station, so the switch has to be looked at before the
  // hooks are called.
  EXPECT_EQ(dueAsks, 0);
  EXPECT_EQ(signIns, 0);
  TCommandLine normal;
  normal.ParseCommandLine(u"ZeltoPlayer", u'^');
  w->CommandLine = normal;
  w->WatchSignIn();
  EXPECT_EQ(signIns, 1);
  // Unset, the station counts as offline: nothing is asked.
  MainWindowHooks().StationOffline = nullptr;
  // Calling an empty std::function throws, so the window has to test the hook first. The count
  // stays at 1 although a sign-in would still be reported as due.
  w->WatchSignIn();
  EXPECT_EQ(signIns, 1);
}

TEST_F(MainWindowTest, AnsweringNoToStopTheShowChangesNothing) {
  int cancels = 0, stops = 0;
  MainWindowHooks().StationCancelPendingShow = [&] { ++cancels; };
  MainWindowHooks().StationStopShow = [&] { ++stops; };
  lcl::TMessageDlgInfo seen;
  // Answers the dialog in the user's place, so Click returns without waiting. The copy in "seen"
  // keeps the texts and buttons for the checks after it.
  lcl::SetMessageDlgResponder([&](const lcl::TMessageDlgInfo& i) {
    seen = i;
    return UnicodeString(u"No");
  });
  auto* w = Make();
  w->Show();
  // The library list's rebuild from the window's construction ends first.
  Pump([w] {
    w->FatMessageTimer();
    return !w->HasLazyWork();
  });
  w->mnuStationStop->Click();
  EXPECT_EQ(seen.Caption, u"Stop the show");
  EXPECT_EQ(seen.Message, u"Stop taking song requests?");
  EXPECT_EQ(seen.Buttons, (std::vector<UnicodeString>{u"Yes", u"No"}));
  EXPECT_EQ(cancels, 0);
  // This means something only because the library's work was waited for above. Any lazy work found
  // now would come from the click, that is, from a stop started despite the "No".
  EXPECT_FALSE(w->HasLazyWork());
  EXPECT_EQ(stops, 0);
  // Yes cancels the planned show and stops the running one in the background.
  lcl::SetMessageDlgResponder([](const lcl::TMessageDlgInfo&) { return UnicodeString(u"Yes"); });
  w->mnuStationStop->Click();
  // The cancel has happened by the time Click returns. The stop is lazy work, so its count is read
  // only after the pump below has seen that work end.
  EXPECT_EQ(cancels, 1);
  ASSERT_TRUE(Pump([&] {
    w->FatMessageTimer();
    return !w->HasLazyWork();
  }));
  EXPECT_EQ(stops, 1);
}

TEST_F(MainWindowTest, AWaitingShowOpensOnceAndTheStationHearsOfIt) {
  std::atomic<int> opens{0};
  std::atomic<bool> release{false};
  // As on a station, a show that has opened is no longer waiting; the window's one-second timer asks
  // again meanwhile, so a show left due would open a second time.
  std::atomic<bool> due{true};
  int notified = 0;
  MainWindowHooks().StationPendingShowDue = [&] { return due.load(); };
  // Stands for a slow opening. It counts first and then waits for release, so the test can tell
  // that an opening has begun and act while it is still under way. It runs off the GUI thread,
  // hence the atomics around it.
  MainWindowHooks().StationOpenPendingShow = [&] {
    ++opens;
    while (!release.load()) Sleep(1);
    due = false;
    return true;
  };
  MainWindowHooks().StationNotifyChanged = [&] { ++notified; };
  auto* w = Make();
  w->Show();
  // A show is due at this point, so the missing user is the only reason for nothing to open.
  w->WatchPendingShow();  // nobody signed in: nothing
  EXPECT_EQ(opens.load(), 0);
  KJSess.SetUserID(5);
  w->WatchPendingShow();
  // The wait makes sure the first opening has reached the hook and hangs there. Without it the
  // second call could come before the first had begun and would test nothing.
  ASSERT_TRUE(WaitUntil([&] { return opens.load() == 1; }));
  w->WatchPendingShow();  // still opening: no second opening
  release = true;
  ASSERT_TRUE(Pump([&] {
    // The window learns of the finished opening in this timer step, which is called by hand here.
    // The loop ends once the station was told and no command is left.
    w->CommandWatchTimer();
    return notified == 1 && !w->Busy();
  })) << "notified="
      << notified << " busy=" << w->Busy() << " terminated=" << lcl::Application().Terminated()
      << " cancelled=" << BGCmd()->GetCancelled() << " commands=" << BGCmd()->GetCommandCount()
      << " running=" << BGCmd()->RunningCount() << "\n"
      << LogTail();
  EXPECT_EQ(opens.load(), 1);
  // A failing opening is logged and clears the mark, so the next due show opens again.
  MainWindowHooks().StationOpenPendingShow = []() -> bool { throw Exception(u"no network"); };
  due = true;
  w->WatchPendingShow();
  ASSERT_TRUE(Pump([&] {
    w->CommandWatchTimer();
    return Logged(u"WatchPendingShow: the waiting show could not open: no network") && !w->Busy();
  }));
  // Still 1 from the first opening: a failed one does not tell the station that something changed.
  EXPECT_EQ(notified, 1);
}

struct TAskCase {
  // The station's answer: Open and Mine come from the show status, OnHere from the separate
  // question whether a show runs on this player. SetUp below is the expected result, not an input.
  bool Open, Mine, OnHere;
  bool SetUp;
};
class AskForShowTest : public MainWindowTest, public ::testing::WithParamInterface<TAskCase> {};

TEST_P(AskForShowTest, TheShowSetUpRunsOnlyWhenNoShowOfMineOrHereRuns) {
  const TAskCase c = GetParam();
  int setups = 0;
  // The case is captured by value, so the hook does not depend on the test's local variable when
  // the window calls it during its lazy work.
  MainWindowHooks().StationShowStatus = [c] {
    TStationShow s;
    s.Open = c.Open;
    s.Mine = c.Mine;
    return s;
  };
  MainWindowHooks().StationShowOnHere = [c] { return c.OnHere; };
  MainWindowHooks().RunShowSetup = [&] {
    ++setups;
    return true;
  };
  KJSess.SetUserID(5);
  auto* w = Make();
  w->AskForShow();
  // The question is worked out as lazy work. Without waiting for its end, the cases that expect no
  // set-up would pass simply because nothing had run yet.
  ASSERT_TRUE(Pump([&] {
    w->FatMessageTimer();
    return !w->HasLazyWork();
  }));
  EXPECT_EQ(setups, c.SetUp ? 1 : 0);
}
// The set-up is skipped for an open show of mine or for one running here. The third case has an
// open show that belongs to somebody else, and it does not stand in the way; in the fourth, OnHere
// is enough although the status says closed.
INSTANTIATE_TEST_SUITE_P(Shows, AskForShowTest,
                         ::testing::Values(TAskCase{false, false, false, true},
                                           TAskCase{true, true, false, false},
                                           TAskCase{true, false, false, true},
                                           TAskCase{false, false, true, false}));

TEST_F(MainWindowTest, TheSignInItemNamesTheSessionState) {
  auto* w = Make();
  w->Show();
  EXPECT_EQ(w->mnuStationSwitchDJ->Caption, u"Sign &in...");
  KJSess.SetUserID(5);
  // ShowSignedIn works the caption out from the session's user at the time of the call, so the
  // user ID is set first.
  w->ShowSignedIn();
  EXPECT_EQ(w->mnuStationSwitchDJ->Caption, u"Sign in as &someone else...");
}

// ---- the View menu ----

TEST_F(MainWindowTest, CtrlEqualsZoomsInAndTheNextWindowOpensAtThatZoom) {
  auto* w = Make();
  w->Show();
  EXPECT_EQ(w->mnuZoomLevel->Caption, u"Zoom: 100%  (Ctrl+wheel)");
  // The event starts out zeroed and carries the window's own ID, as SDL events name the window
  // they are meant for. The key and the Ctrl state are the only other fields filled in.
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = w->WindowID();
  e.key.keysym.sym = SDLK_EQUALS;
  e.key.keysym.mod = KMOD_LCTRL;
  w->HandleEvent(&e);
  EXPECT_DOUBLE_EQ(w->Host()->GetZoom(), 1.1);
  EXPECT_EQ(w->mnuZoomLevel->Caption, u"Zoom: 110%  (Ctrl+wheel)");
  // Stored as a whole percentage, so 1.1 becomes "110", and the next window turns it back into
  // 1.1.
  EXPECT_EQ(APGet(u"ui_zoom_pct", u""), u"110");
  w->Free();
  auto* next = Make();
  EXPECT_DOUBLE_EQ(next->Host()->GetZoom(), 1.1);
  EXPECT_EQ(next->mnuZoomLevel->Caption, u"Zoom: 110%  (Ctrl+wheel)");
  // The zoom is set on the host directly, past the menu and the keys. Setting and caption must
  // follow all the same, so they hang on the zoom change itself and not on one command.
  next->Host()->SetZoom(1.25);
  EXPECT_EQ(APGet(u"ui_zoom_pct", u""), u"125");
  EXPECT_EQ(next->mnuZoomLevel->Caption, u"Zoom: 125%  (Ctrl+wheel)");
  next->mnuZoomLevel->Click();  // disabled: nothing
  next->Free();
}

TEST_F(MainWindowTest, TheViewMenuSitsAtPositionThreeAndAboutIsInTheBar) {
  auto* w = Make();
  lcl::TMenuItem* top = w->mainmenu->Items();
  // Positions count from 0, so the View menu is the fourth entry of the bar.
  EXPECT_EQ(top->IndexOf(w->mnuView), 3);
  EXPECT_EQ(w->mnuView->Items(0)->Caption, u"Zoom &In");
  EXPECT_EQ(w->mnuView->Items(1)->ShortCut, lcl::CtrlShortCut(189));
  EXPECT_EQ(w->mnuView->Items(2)->ShortCut, lcl::CtrlShortCut(48));
  EXPECT_FALSE(w->mnuZoomLevel->Enabled);
  EXPECT_EQ(w->mainmenu->ItemByPath({u"About Zelto.Player"}), w->mnuAbout);
  ASSERT_NE(w->mainmenu->Bar(), nullptr);
}

TEST_F(MainWindowTest, AdvancedTabsShowDebugAndSettingsTogether) {
  auto* w = Make();
  EXPECT_FALSE(w->tabDebug->GetTabVisible());
  EXPECT_FALSE(w->tabSettings->GetTabVisible());
  w->mnuAdvancedTabs->Click();
  EXPECT_TRUE(w->tabDebug->GetTabVisible());
  EXPECT_TRUE(w->tabSettings->GetTabVisible());
  // The switch covers the debug and settings tabs alone. These two hidden tabs must not come up
  // with them.
  EXPECT_FALSE(w->tabKaraokeLibrary->GetTabVisible());
  EXPECT_FALSE(w->tabAnnouncements->GetTabVisible());
  EXPECT_EQ(APGet(u"show_advanced_tabs", u""), u"1");
  w->mnuAdvancedTabs->Click();
  EXPECT_FALSE(w->tabDebug->GetTabVisible());
  EXPECT_FALSE(w->tabSettings->GetTabVisible());
  EXPECT_EQ(APGet(u"show_advanced_tabs", u""), u"0");
}

TEST_F(MainWindowTest, AThemePickRecoloursTheWindowAndIsKept) {
  const std::vector<TZeltoPalette> palettes = ZeltoPalettes();
  ASSERT_GE(palettes.size(), 2u);
  auto* w = Make();
  // The picked palette must differ from the one in force, or the colour check further down could
  // not succeed. An assertion, since the rest of the test builds on it.
  ASSERT_EQ(gZeltoPalette.Key, palettes[0].Key);
  const TZDColor before = w->Host()->GetTheme()->GetColor(ztcPanel);
  lcl::TMenuItem* pick = nullptr;
  // The Tag is the palette's index, and the click handler goes by it. Looking for Tag 1 therefore
  // picks the item that stands for palettes[1].
  for (LongInt i = 0; i < w->mnuTheme->Count(); ++i)
    if (w->mnuTheme->Items(i)->Tag == 1) pick = w->mnuTheme->Items(i);
  ASSERT_NE(pick, nullptr);
  pick->Click();
  EXPECT_EQ(gZeltoPalette.Key, palettes[1].Key);
  EXPECT_EQ(APGet(u"ui_theme", u""), palettes[1].Key);
  EXPECT_TRUE(Logged(u"UI: theme " + palettes[1].Name));
  EXPECT_TRUE(pick->Checked);
  EXPECT_FALSE(w->mnuTheme->Items(0)->Checked);
  EXPECT_NE(w->Host()->GetTheme()->GetColor(ztcPanel), before);
  w->Free();
  auto* next = Make();
  EXPECT_EQ(gZeltoPalette.Key, palettes[1].Key);
  EXPECT_TRUE(next->mnuTheme->Items(1)->Checked);
  // A tag outside the list does nothing; an unknown stored key gives the brand palette.
  lcl::TMenuItem* stray = lcl::NewMenuItem(next, u"stray", [next](TObject* s) { next->mnuThemeClick(s); });
  // The first index past the end: with two palettes the valid tags are 0 and 1, and this one would
  // be 2. The handler has to check the range before it reads the list.
  stray->Tag = NativeInt(palettes.size());
  stray->Click();
  EXPECT_EQ(gZeltoPalette.Key, palettes[1].Key);
  next->ApplyUITheme(u"no-such-theme");
  EXPECT_EQ(gZeltoPalette.Key, palettes[0].Key);
}

// Mode and Filter are the texts put into the settings, taken as they come, even unknown ones. The
// other fields are what the menu must show for them; CheckedFilter is an index into
// mnuBackdropFilters.
struct TBackdropCase {
  const char16_t* Mode;
  const char16_t* Filter;
  bool Theme, Custom, None, NextEnabled, FiltersEnabled, AnimateEnabled;
  int CheckedFilter;
};
class BackdropTest : public MainWindowTest, public ::testing::WithParamInterface<TBackdropCase> {};

TEST_P(BackdropTest, TheChoiceShowsTheStoredSettings) {
  const TBackdropCase& c = GetParam();
  APPut(u"karaoke_backdrop", c.Mode);
  APPut(u"karaoke_backdrop_filter", c.Filter);
  auto* w = Make();
  EXPECT_EQ(w->mnuBackdropTheme->Checked, c.Theme);
  EXPECT_EQ(w->mnuBackdropCustom->Checked, c.Custom);
  EXPECT_EQ(w->mnuBackdropNone->Checked, c.None);
  EXPECT_EQ(w->mnuBackdropNext->Enabled, c.NextEnabled);
  for (size_t i = 0; i < w->mnuBackdropFilters.size(); ++i) {
    EXPECT_EQ(w->mnuBackdropFilters[i]->Enabled, c.FiltersEnabled);
    // Compares every filter item and not just the expected one, so a second check mark left
    // standing would fail too.
    EXPECT_EQ(w->mnuBackdropFilters[i]->Checked, int(i) == c.CheckedFilter) << i;
  }
  EXPECT_EQ(w->mnuBackdropAnimate->Enabled, c.AnimateEnabled);
  EXPECT_TRUE(w->mnuBackdropAnimate->Checked);  // the default, kept while disabled
}
// An unknown mode counts as "theme" and an unknown filter as the first one. "none" disables the
// filters but keeps the stored one checked, here index 1. The "plain" filter disables only the
// animation, and "custom" only the item for the next background.
INSTANTIATE_TEST_SUITE_P(
    Backdrops, BackdropTest,
    ::testing::Values(TBackdropCase{u"weird", u"lens", true, false, false, true, true, true, 0},
                      TBackdropCase{u"none", u"mosaic", false, false, true, false, false, false, 1},
                      TBackdropCase{u"theme", u"plain", true, false, false, true, true, false, 4},
                      TBackdropCase{u"custom", u"bogus", false, true, false, false, true, true, 0}));

TEST_F(MainWindowTest, ACancelledPictureDialogKeepsTheBackgroundAndAChosenOneIsStored) {
  APPut(u"karaoke_backdrop", u"theme");
  auto* w = Make();
  lcl::SetFileDialogResponder([](const lcl::TFileDialogInfo& i) {
    EXPECT_EQ(i.Title, u"Pick a picture for the Karaoke tab");
    EXPECT_EQ(i.FilterName, u"Pictures (*.jpg;*.jpeg;*.png;*.bmp)");
    return lcl::TFileDialogAnswer{u"Cancel", u""};
  });
  w->mnuBackdropCustom->Checked = true;  // as a click on a radio item leaves it
  // The click opens the dialog, which answers "Cancel". The check mark has moved already, so the
  // window has to set the marks again from the stored mode; otherwise the menu would show a
  // background that is not in use.
  w->mnuBackdropCustom->Click();
  EXPECT_EQ(APGet(u"karaoke_backdrop", u""), u"theme");
  EXPECT_TRUE(w->mnuBackdropTheme->Checked);
  EXPECT_FALSE(w->mnuBackdropCustom->Checked);
  const auto dir = MakeTempDir("backdrop");
  // The content is no image. The choice is stored and named in the menu all the same, so picking a
  // file does not depend on decoding it.
  WriteFileBytes(dir / "mine.png", "not really a picture");
  lcl::SetFileDialogResponder([&](const lcl::TFileDialogInfo&) {
    return lcl::TFileDialogAnswer{u"OK", U((dir / "mine.png").string())};
  });
  w->mnuBackdropCustom->Click();
  EXPECT_EQ(APGet(u"karaoke_backdrop", u""), u"custom");
  EXPECT_EQ(APGet(u"karaoke_backdrop_file", u""), U((dir / "mine.png").string()));
  // The caption carries the file's name without its folder, while the setting above keeps the
  // whole path.
  EXPECT_EQ(w->mnuBackdropCustom->Caption, u"&My own picture (mine.png)...");
  EXPECT_TRUE(Logged(u"UI: karaoke background custom"));
  w->mnuBackdropFilters[2]->Click();
  EXPECT_EQ(APGet(u"karaoke_backdrop_filter", u""), u"led");
  EXPECT_TRUE(w->mnuBackdropFilters[2]->Checked);
  // The animation starts out checked by default, so this one click turns it off.
  w->mnuBackdropAnimate->Click();
  EXPECT_FALSE(w->mnuBackdropAnimate->Checked);
  w->mnuBackdropNone->Click();
  EXPECT_EQ(APGet(u"karaoke_backdrop", u""), u"none");
  EXPECT_FALSE(w->mnuBackdropAnimate->Enabled);
}

}  // namespace
}  // namespace zp::test
