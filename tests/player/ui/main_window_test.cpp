// The main window's construction and life cycle, its heartbeat and timers, its named messages, the
// stall check and the "--snap" picture.
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "audio/decks/hue_render.h"
#include "audio/io/sound_device_portaudio.h"
#include "audio/media/track_package.h"
#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/platform/paths.h"
#include "graphics/png_object.h"
#include "main_window_fixture.h"
#include "player/startup/session.h"

namespace zp::test {
namespace {

TEST_F(MainWindowTest, ConstructionLeavesTheHeartbeatRunningAndStartsAudioAndTheLightShowServer) {
  // The window is made but never shown here, so everything checked below has to be done by the
  // constructor and not by the first activation.
  auto* w = Make();
  EXPECT_TRUE(Logged(u"TfrmZUZIzidaVuvid: construction complete"));
  EXPECT_TRUE(w->tmGUI->Enabled());
  EXPECT_TRUE(w->tmCombqueue->Enabled());
  EXPECT_FALSE(w->tmWatchCommands->Enabled());
  EXPECT_FALSE(w->tmMoveAlong->Enabled());
  // The defaults without a stored setting: a heartbeat of 64 ms, and the frame interval of 33 ms
  // that belongs to it.
  EXPECT_EQ(w->tmGUI->Interval(), 64);
  EXPECT_EQ(w->Host()->GetFrameInterval(), 33);
  ASSERT_NE(w->LightShowServer, nullptr);
  EXPECT_TRUE(w->LightShowServer->GetListening());
  EXPECT_NE(Decks_->Ctl->Device->GetDeviceThread(), nullptr);  // the audio runs
  EXPECT_EQ(w->tabControlMain->GetActivePage(), w->tabKaraoke);
  // The deck controller's callbacks point at the window.
  EXPECT_TRUE(Decks_->Ctl->getNextItemForJukeBox && Decks_->Ctl->getNextItemForJukeBoxKaraoke);
  EXPECT_TRUE(Decks_->Ctl->OnDeckQueued);
  // Spoken announcements come from the speech cache; with no speech service set the deck stays quiet,
  // the reason logged.
  ASSERT_TRUE(Decks_->Ctl->Output.SpeechAudio);
  // An empty answer is how the deck learns that there is nothing to play. The failure must not
  // leave the callback as an exception.
  EXPECT_EQ(Decks_->Ctl->Output.SpeechAudio(u"Next singer"), u"");
  EXPECT_TRUE(Logged(u"SPEECH: no announcement for \"Next singer\": speech: no endpoint is set"));
  // StartServer again finds it running.
  TKVNXLightShowSocketServer* s = w->LightShowServer;
  // Comparing the pointers shows that a second start keeps the running server. A replacement would
  // drop its connections and could find its own port still taken.
  w->StartServer();
  EXPECT_EQ(w->LightShowServer, s);
}

TEST_F(MainWindowTest, TheRotationOptionsCarryTheirCaptions) {
  auto* w = Make();
  const std::pair<TZDCheckBox*, const char16_t*> cases[] = {
      {w->cbHideNowPerforming, u"Hide Now Performing"},
      {w->cbHideComingUp, u"Hide Coming up"},
      {w->cbHideNoSong, u"Hide without songs"},
      {w->cbSortSingersWithoutSongsLast, u"No songs last"},
      {w->cbFlagSingers, u"Flag Singers"},
      {w->cbPenalizeOnFinish, u"Penalize on Finish"},
      {w->chkAutoAdvanceKaraoke, u"Auto advance karaoke"}};
  for (const auto& [box, caption] : cases) {
    // Checked before the caption is read, because a box can be missing: cbPenalizeOnFinish is null
    // in a design without it. The expected caption names the box in the failure message.
    ASSERT_NE(box, nullptr) << U8(caption);
    EXPECT_EQ(box->Caption, caption);
  }
}

TEST_F(MainWindowTest, TheSongLibraryMenuListsItsEntriesInOrder) {
  auto* w = Make();
  // The captions include the "&" that marks the access key, so moving it to another letter counts
  // as a change. The order matters as well, since the vectors are compared entry by entry.
  const std::vector<UnicodeString> top = {u"Edit Tags",
                                          u"Se&t",
                                          u"&Sound Replace",
                                          u"&Rename",
                                          u"Pr&ocess Files In Background",
                                          u"&Status",
                                          u"Use Alternate Audio Extraction Method",
                                          u"Clean Audio",
                                          u"S&VN Commit",
                                          u"Use High Res &Hue File",
                                          u"Choose Video",
                                          u"Stylize",
                                          u"&Copy Script",
                                          u"&Paste Script",
                                          u"Delete Related",
                                          u"Add &URL"};
  // At most as many entries are copied as are expected, so items added later do no harm. A menu
  // that is too short gives a shorter vector and fails the comparison, with no read past its end.
  std::vector<UnicodeString> shown;
  // The entries the design builds; later ones (the technical-difficulties clip) come after them.
  for (LongInt i = 0; i < w->popfiles->Count() && size_t(i) < top.size(); ++i)
    shown.push_back(w->popfiles->Items(i)->Caption);
  EXPECT_EQ(shown, top);
  lcl::TMenuItem* stylize = w->popfiles->Find(u"Stylize");
  ASSERT_NE(stylize, nullptr);
  // An assertion, because the next two lines read the items at 0 and 1 and need both to exist.
  ASSERT_EQ(stylize->Count(), 2);
  EXPECT_EQ(stylize->Items(0)->Caption, u"Prepare");
  EXPECT_EQ(stylize->Items(1)->Caption, u"Recollect");
}

// The intermission tab holds the setlist, the full song library and the cloud controls; at a full-HD and
// at a smaller window every one of them lies inside the tab, and the two lists side by side.
TEST_F(MainWindowTest, TheIntermissionTabFitsItsListsAndCloudControlsInsideItself) {
  auto* w = Make();
  EXPECT_EQ(w->TabSheet1->GetCaption(), u"Intermission music");
  ASSERT_EQ(w->Panel34->Parent, w->TabSheet1);
  EXPECT_EQ(w->Panel34->GetCaption(), u"Full song library");
  w->Show();
  // The tab has to be the active page, since the checks below measure controls laid out on it.
  w->tabControlMain->SetActivePage(w->TabSheet1);
  for (const auto& size : {std::pair{1920, 1040}, std::pair{1440, 1000}}) {
    const int width = size.first, height = size.second;
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    w->SetBounds(0, 0, width, height);
    // The new bounds take effect through the message loop. Going from 1920 to 1440, the tab's
    // right edge may still lie beyond the new width at first, so the loop runs until it is inside.
    // Measuring earlier would judge the old layout.
    ASSERT_TRUE(lcl::test::PumpUntil(
        [&] { return w->TabSheet1->Width > 0 && w->TabSheet1->AbsoluteRect().Right <= Single(width); }));
    // Half a unit of room on each side, so that a control flush with the tab's edge does not fail
    // through rounding of the coordinates.
    const TZDRect tab = w->TabSheet1->AbsoluteRect().Inflate(0.5f, 0.5f);
    for (TZDControl* c : std::initializer_list<TZDControl*>{
             w->flvQueue, w->Panel34, w->edDJSearch, w->lblCacheUsage, w->flvFiles, w->btnRefreshCloud,
             w->pbCloudAvailability, w->lblCloudAvailability, w->pbCloudRead, w->lblCloudRead,
             w->lblCloudSync, w->rgTimeSource, w->rgOverlay}) {
      const TZDRect r = c->AbsoluteRect();
      // Checked first, because a control without any size would pass the test for lying inside the
      // tab wherever it sat there.
      EXPECT_TRUE(r.Width() > 0 && r.Height() > 0) << U8(c->GetName()) << " has no size";
      EXPECT_TRUE(r.Left >= tab.Left && r.Top >= tab.Top && r.Right <= tab.Right && r.Bottom <= tab.Bottom)
          << U8(c->GetName()) << " reaches outside the tab";
    }
    EXPECT_FALSE(w->flvQueue->AbsoluteRect().Intersects(w->Panel34->AbsoluteRect()));
    EXPECT_FALSE(w->rgOverlay->AbsoluteRect().Intersects(w->flvQueue->AbsoluteRect()));
    EXPECT_FALSE(w->rgOverlay->AbsoluteRect().Intersects(w->btnRefreshCloud->AbsoluteRect()));
    // The file list must end above the cloud bar. Touching is allowed, so equal coordinates pass.
    EXPECT_LE(w->flvFiles->AbsoluteRect().Bottom, w->pbCloudAvailability->AbsoluteRect().Top);
  }
}

TEST_F(MainWindowTest, AnOccupiedLightShowPortIsLoggedAndTheWindowGoesOn) {
  // Another light-show server listens on the port already.
  TOwned<TKVNXLightShowSocketServer> busy(New<TKVNXLightShowSocketServer>());
  // Port 0 lets the system choose a free port, and GetPort then tells which one. The window is
  // pointed at that port, so the clash is certain and does not depend on what else runs on the
  // machine.
  ASSERT_TRUE(busy->Create(0));
  APPut(u"LightShowPort", IntToStr(busy->GetPort()));
  auto* w = Make();
  // The failed server is dropped and the pointer left null, so code that uses the light show has
  // to check it. The construction still runs to its end.
  EXPECT_EQ(w->LightShowServer, nullptr);
  EXPECT_TRUE(Logged(u"LightShow: the service is not running (port " + IntToStr(busy->GetPort())));
  EXPECT_TRUE(Logged(u"TfrmZUZIzidaVuvid: construction complete"));
}

// Ms is the stored setting and also the expected heartbeat interval. Frame is the frame interval
// that must follow from it.
struct TSpeedCase {
  Int64 Ms;
  LongInt Frame;
  NativeInt Checked;  // the tag of the checked speed item, -1 for none
};
class GUISpeedTest : public MainWindowTest, public ::testing::WithParamInterface<TSpeedCase> {};

TEST_P(GUISpeedTest, TheSettingSetsTheHeartbeatTheFrameIntervalAndTheMenu) {
  // Stored before the window is made, because the constructor reads the setting.
  APPut(u"gui_update_ms", IntToStr(GetParam().Ms));
  auto* w = Make();
  EXPECT_EQ(w->tmGUI->Interval(), GetParam().Ms);
  EXPECT_EQ(w->Host()->GetFrameInterval(), GetParam().Frame);
  // Starts at -1 and keeps that value if no item is checked, which is what a case expects when its
  // speed has no entry in the menu.
  NativeInt checked = -1;
  for (LongInt i = 0; i < w->GuiUpdateSpeed1->Count(); ++i)
    if (w->GuiUpdateSpeed1->Items(i)->Checked) checked = w->GuiUpdateSpeed1->Items(i)->Tag;
  EXPECT_EQ(checked, GetParam().Checked);
}
// The frame interval is the heartbeat brought to one of three steps: up to 16 ms gives 16, up to
// 64 gives 33, anything longer 66. The pairs 16/17 and 64/65 sit on both sides of each limit. A
// value such as 100 is used as it stands but matches no menu item.
INSTANTIATE_TEST_SUITE_P(Speeds, GUISpeedTest,
                         ::testing::Values(TSpeedCase{16, 16, -1}, TSpeedCase{17, 33, -1},
                                           TSpeedCase{64, 33, 64}, TSpeedCase{65, 66, -1},
                                           TSpeedCase{8, 16, 8}, TSpeedCase{256, 66, 256},
                                           TSpeedCase{100, 66, -1}));

struct TSwitchCase {
  std::vector<const char16_t*> Args;
  bool Dedupe, Autoplay, Soak;
};
class SwitchTest : public MainWindowTest, public ::testing::WithParamInterface<TSwitchCase> {};

TEST_P(SwitchTest, TestSwitchesMakeOneTimerEachAtFirstActivation) {
  auto* w = Make();
  TCommandLine cl;
  UnicodeString line = u"ZeltoPlayer";
  for (const char16_t* a : GetParam().Args) line += UnicodeString(u" ") + a;
  cl.ParseCommandLine(line, u'^');
  // Set after the construction and before Show, because the switches are read at the first
  // activation. Set any later, they would make no timers.
  w->CommandLine = cl;
  w->Show();
  EXPECT_EQ(w->DedupeTimer != nullptr, GetParam().Dedupe);
  EXPECT_EQ(w->AutoplayTimer != nullptr, GetParam().Autoplay);
  EXPECT_EQ(w->SoakTimer != nullptr, GetParam().Soak);
  if (w->DedupeTimer) {
    // Looked at only when the timer exists, since a case without the switch leaves the pointer
    // null.
    EXPECT_EQ(w->DedupeTimer->Interval(), 15000);
  }
  if (w->AutoplayTimer) {
    EXPECT_EQ(w->AutoplayTimer->Interval(), 500);
  }
  if (w->SoakTimer) {
    EXPECT_EQ(w->SoakTimer->Interval(), 10000);
  }
  // Counts the line exactly: once with the switch, and not at all without it.
  EXPECT_EQ(
      LinesWith(u"[SOAK] on: load the default playlist, wait 5 min, then intermission every 30 s").size(),
      GetParam().Soak ? 1u : 0u);
}
// Each switch is accepted with one dash or two, and giving both spellings at once is the same as
// giving one. The last case, with no arguments, makes sure that an ordinary start gets none of
// these timers.
INSTANTIATE_TEST_SUITE_P(Switches, SwitchTest,
                         ::testing::Values(TSwitchCase{{u"--soak"}, false, false, true},
                                           TSwitchCase{{u"-soak"}, false, false, true},
                                           TSwitchCase{{u"-autoplay", u"--autoplay"}, false, true, false},
                                           TSwitchCase{
                                               {u"-test-dedupe", u"--test-dedupe"}, true, false, false},
                                           TSwitchCase{{}, false, false, false}));

TEST_F(MainWindowTest, PreferredOutCueIsClampedAtFirstActivation) {
  // The allowed range is 0 to 3: -5 becomes 0, 9 becomes 3, and 2 stays. The value is taken over
  // at the first activation, so every round needs a window of its own.
  for (auto [stored, expected] : {std::pair<Int64, Int64>{-5, 0}, {9, 3}, {2, 2}}) {
    APPut(u"auto_out_cue", IntToStr(stored));
    auto* w = Make();
    w->Show();
    EXPECT_EQ(Decks_->Ctl->PreferredOutCue.load(), expected) << stored;
    w->Free();
  }
}

TEST_F(MainWindowTest, ClosingTheMainWindowLogsTheShutdownInOrderStopsAudioAndTerminates) {
  auto* w = Make();
  frmZUZIzidaVuvid = w;  // as the program body keeps it
  w->Show();
  // The first form shown becomes the main form. An assertion, because closing ends the program
  // only for that form and the whole test depends on it.
  ASSERT_EQ(lcl::Application().MainForm(), w);
  w->Close();
  EXPECT_TRUE(w->CloseRequested);
  EXPECT_FALSE(w->tmGUI->Enabled());
  EXPECT_TRUE(lcl::Application().Terminated());
  EXPECT_EQ(Decks_->Ctl->Device->GetDeviceThread(), nullptr);
  // The deck controller lives longer than the window, and these callbacks point into it. They have
  // to be cleared on closing, or a later jukebox step or announcement would call into a freed
  // object.
  EXPECT_FALSE(Decks_->Ctl->getNextItemForJukeBox);
  EXPECT_FALSE(Decks_->Ctl->Output.SpeechAudio);
  EXPECT_FALSE(Decks_->Ctl->AutoAdvanceKaraoke.load());
  w->Free();
  // Collected after Free, because the FORMDESTROY lines are written only while the window is being
  // destroyed.
  const std::vector<UnicodeString> lines = LinesWith(u"SHUTDOWN");
  const std::vector<UnicodeString> expected = {
      u"SHUTDOWN: Close requested -- disabling timers and cancelling background work",
      u"SHUTDOWN-FORMCLOSE: Begin",
      u"SHUTDOWN-FORMCLOSE: Stopping audio",
      u"SHUTDOWN-FORMCLOSE: Complete, Action=caHide",
      u"SHUTDOWN-FORMCLOSE: main form closed -- Application.Terminate (LCL reaches Terminate only from the "
      u"caFree "
      u"arm, which Action := caHide removes)",
      u"SHUTDOWN-FORMDESTROY: Begin",
      u"SHUTDOWN-FORMDESTROY: StopSpawn",
      u"SHUTDOWN-FORMDESTROY: visualizer",
      u"SHUTDOWN-FORMDESTROY: StopServer",
      u"SHUTDOWN-FORMDESTROY: inherited",
      u"SHUTDOWN-FORMDESTROY: Complete"};
  // The exact number makes an extra or repeated shutdown line fail as well, and it keeps the
  // indexes of the loop below within both lists.
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NE(lines[i].find(expected[i]), UnicodeString::npos) << i;
}

TEST_F(MainWindowTest, ASecondCloseRequestDoesNothingAndAWindowThatIsNotMainOnlyHides) {
  auto* other = lcl::CreateForm<lcl::TfrmBase>();
  // Shown first, this form takes the role of the main form, so the window under test is a
  // secondary one.
  other->Show();  // the main form
  auto* w = Make();
  w->Show();
  // The library list the window reads at its start is built first (the wait below counts lazy work).
  ASSERT_TRUE(Pump([w] { return !w->HasLazyWork(); }));
  bool can = true;
  // Calls the close question directly, so the test can put it twice without the window closing in
  // between.
  w->FrmBaseCloseQuery(w, can);
  const size_t cancels = LinesWith(u"commands to cancel.").size();
  EXPECT_GE(cancels, 1u);  // the first request cancelled the background processor's commands
  can = false;
  w->FrmBaseCloseQuery(w, can);  // waiting: logs the counts, cancels nothing
  EXPECT_EQ(LinesWith(u"SHUTDOWN: Close requested").size(), 1u);
  // The first request already cancelled the running commands. The second must only report what it
  // still waits for; cancelling on every question would fill the log while a slow command ends.
  EXPECT_EQ(LinesWith(u"commands to cancel.").size(), cancels);
  EXPECT_EQ(LinesWith(u"SHUTDOWN-CLOSEQUERY: Waiting -- ActiveCommands=0, LazyWork=0").size(), 1u);
  w->Close();
  EXPECT_FALSE(w->Shown());
  EXPECT_FALSE(lcl::Application().Terminated());
  // Closing stops the audio here too, although the window is only hidden and the application goes
  // on.
  EXPECT_EQ(Decks_->Ctl->Device->GetDeviceThread(), nullptr);
  EXPECT_TRUE(LinesWith(u"main form closed").empty());
}

// Nothing playing and nothing changing: the heartbeat, the second timer and the frame timer run, and no
// frame is drawn (the still backdrop; a moving one is an animation that asks for its frames).
TEST_F(MainWindowTest, AnIdleWindowDrawsNoFrameWhileItsTimersRun) {
  // Stored before the window is made, so that the backdrop stands still from the first frame.
  APPut(u"karaoke_backdrop_animate", u"0");
  auto* w = Make();
  w->Show();
  ASSERT_TRUE(Pump([w] { return !w->HasLazyWork(); }));
  TZDHostControl* host = w->Host();
  // One round calls the heartbeat, the second timer and the host's frame timer directly. The
  // number of ticks is then known and does not depend on real time passing.
  auto round = [&] {
    w->tmGUITimer(w);
    w->tmSecondTimer(w);
    host->TimerTick();
  };
  // The first rounds draw what the start left to draw.
  ASSERT_TRUE(Pump([&] {
    // A round counts as quiet when it added no frame and left nothing marked for drawing. Both are
    // needed: a change made in this round might be drawn only in the next.
    const LongInt before = host->FramesRendered();
    round();
    return host->FramesRendered() == before && !host->GetSurface()->NeedsRender();
  }));
  // Without a frame drawn so far, an unchanged count of 0 would prove nothing about an idle
  // window.
  ASSERT_GT(host->FramesRendered(), 0);
  const LongInt frames = host->FramesRendered();
  for (int i = 0; i < 8; ++i) {
    round();
    EXPECT_FALSE(host->GetSurface()->NeedsRender()) << i;
  }
  EXPECT_EQ(host->FramesRendered(), frames);
}

// A recording of the heartbeat's later steps.
TEST_F(MainWindowTest, AJukeboxFailureIsLoggedAndTheLanesAndFadersStillRunInTheSameTick) {
  auto* w = Make();
  std::vector<UnicodeString> steps;
  // Both steps are replaced by recorders. They come after the jukebox step in the tick, so their
  // entries show whether the tick went on past it, and in which order.
  w->LanesTick = [&] { steps.push_back(u"lanes"); };
  w->FadersTick = [&] { steps.push_back(u"faders"); };
  w->tmGUITimer(w);
  EXPECT_EQ(steps, (std::vector<UnicodeString>{u"lanes", u"faders"}));
  EXPECT_TRUE(LinesWith(u"tmGUI loading-engine AV: ").empty());
  // The real jukebox step refuses to run without its item functions.
  Decks_->Ctl->getNextItemForJukeBox = nullptr;
  steps.clear();
  w->tmGUITimer(w);
  // The failure is caught inside the tick and logged once. If it escaped, the lanes and faders
  // would stand still for as long as the jukebox kept failing.
  EXPECT_EQ(LinesWith(u"tmGUI loading-engine AV: ").size(), 1u);
  EXPECT_EQ(steps, (std::vector<UnicodeString>{u"lanes", u"faders"}));
  // A tick delivered after the heartbeat was switched off does nothing.
  w->tmGUI->SetEnabled(false);
  steps.clear();
  // A tick may already be on its way when the timer is switched off, as during a shutdown. The
  // handler therefore checks the timer itself before it touches the decks.
  w->tmGUITimer(w);
  EXPECT_TRUE(steps.empty());
}

TEST_F(MainWindowTest, AutomationCounterNeverGoesBelowZero) {
  auto* w = Make();
  // An End without a Begin must stay at 0. At -1 the next Begin would only bring the depth back to
  // 0, and the window would not know that an automation update was running.
  w->EndAutomationUpdate();
  EXPECT_EQ(w->AutomationDepth, 0);
  w->BeginAutomationUpdate();
  w->BeginAutomationUpdate();
  EXPECT_TRUE(w->IsAutomationUpdate());
  w->EndAutomationUpdate();
  w->EndAutomationUpdate();
  // One End more than there were Begins: the depth goes 2, 1, 0 and stays at 0.
  w->EndAutomationUpdate();
  EXPECT_FALSE(w->IsAutomationUpdate());
  EXPECT_EQ(w->AutomationDepth, 0);
}

TEST_F(MainWindowTest, DelayedParamsSaveRunsOnceFiveSecondsAfterTheLastRequest) {
  auto* w = Make();
  THandTicker ticker;
  int saves = 0;
  w->tmDelaySaveParams->SetEnabled(false);
  // The wrapper counts and then passes the call on to the window's real handler, which is the one
  // that switches the timer off again.
  w->tmDelaySaveParams->OnTimer = [&, w](TObject* s) {
    ++saves;
    w->tmDelaySaveParamsTimer(s);
  };
  // Requests come at 0, 1000 and 2000 ms, and each starts the five seconds anew. The clock stands
  // at 3000 after the loop, so the save is due at 7000 and not at 5000.
  for (int i = 0; i < 3; ++i) {
    w->DelaySaveParams();
    ticker.Advance(1000);
    lcl::Application().HandleMessage(0);
  }
  EXPECT_EQ(saves, 0);
  ticker.Advance(3999);  // 4999 ms after the last request
  lcl::Application().HandleMessage(0);
  EXPECT_EQ(saves, 0);
  // 6999 + 1 = 7000, exactly 5000 ms after the last request. The three requests together cause one
  // save.
  ticker.Advance(1);
  lcl::Application().HandleMessage(0);
  EXPECT_EQ(saves, 1);
  // The timer works once per request. Left on, it would save the same parameters again every five
  // seconds.
  EXPECT_FALSE(w->tmDelaySaveParams->Enabled());
  ticker.Advance(1000);
  lcl::Application().HandleMessage(0);
  EXPECT_EQ(saves, 1);
}

TEST_F(MainWindowTest, TheTitleReadsTheFrameFiguresAndStillUpdatesAfterACloseRequest) {
  int sourceTicks = 0;
  MainWindowHooks().SongSourcesTick = [&] { ++sourceTicks; };
  auto* w = Make();
  // The second's step works the cloud status out first (signed out here), then the title reads it.
  w->tmSecondTimer(w);
  EXPECT_EQ(sourceTicks, 1);
  EXPECT_EQ(w->CloudSyncStatusText, u"Cloud: not signed in");
  EXPECT_EQ(w->Caption().rfind(u"zelto.player  |  Cloud: not signed in  |  FPS: ", 0), 0u)
      << StringToUTF8(w->Caption());
  EXPECT_NE(w->Caption().find(u"  Avg: "), UnicodeString::npos);
  EXPECT_NE(w->Caption().find(u"ms  Max: "), UnicodeString::npos);
  bool can = true;
  w->FrmBaseCloseQuery(w, can);
  // A text that the window would never write itself. If the title reads correctly afterwards, the
  // tick after the close request must have set it.
  w->SetCaption(u"stale");
  w->tmSecondTimer(w);
  // The close request stops the step for the song sources, so no new work begins during a
  // shutdown, while the title keeps being updated.
  EXPECT_EQ(sourceTicks, 1);
  EXPECT_EQ(w->Caption().rfind(u"zelto.player  |  Cloud: not signed in  |  FPS: ", 0), 0u)
      << StringToUTF8(w->Caption());
}

// ---- named messages ----

class TMessageProbe {
 public:
  // Records which decks the window connects to its lanes and which it lets go. The callbacks hold
  // a pointer to this object, so it must not be copied or moved once it is connected.
  explicit TMessageProbe(TfrmZUZIzidaVuvid* w) {
    w->OnLaneTrackLoaded = [this](Int64 d) { Loaded.push_back(d); };
    w->OnLaneTrackUnloading = [this](Int64 d) { Unloading.push_back(d); };
  }
  std::vector<Int64> Loaded, Unloading;
};

// Hands a message straight to the window's handler, past the queue, so that its effect can be
// checked on the next line. The result tells whether the window knows the name.
bool Deliver(TfrmZUZIzidaVuvid* w, const UnicodeString& name, std::vector<UnicodeString> params = {}) {
  IFatMessage m = TFatMessageQueue::NewMessage();
  m->o()->Name = name;
  m->o()->Params = std::move(params);
  return w->HandleFatMessage(w->SubQueue(), m);
}

TEST_F(MainWindowTest, DeckMessagesConnectOnlyReadyLanesOfTheFirstThreeDecks) {
  auto* w = Make();
  TMessageProbe probe(w);
  // Not ready yet: nothing connects and nothing is posted.
  EXPECT_TRUE(Deliver(w, u"decktrackloaded", {u"1"}));
  EXPECT_TRUE(probe.Loaded.empty());
  EXPECT_EQ(w->SubQueue()->PendingCount(), 0);
  // Deck 3 is marked as loaded too. When its message is ignored below, the reason can only be that
  // it has no lane, and not that it was not ready.
  Decks_->Ctl->Tracks[1]->Loaded = true;
  Decks_->Ctl->Tracks[3]->Loaded = true;
  // Sent in capitals here and in lower case above: message names are compared without regard to
  // case.
  EXPECT_TRUE(Deliver(w, u"DECKTRACKLOADED", {u"1"}));
  EXPECT_EQ(probe.Loaded, (std::vector<Int64>{1}));
  // Deck 3 has no lane; a parameter that is no number is -1.
  EXPECT_TRUE(Deliver(w, u"DeckTrackLoaded", {u"3"}));
  EXPECT_TRUE(Deliver(w, u"DeckTrackLoaded", {u"abc"}));
  EXPECT_TRUE(Deliver(w, u"DeckTrackUnloading", {u"abc"}));
  // Unloading asks for no ready deck: only decks 1 and 3 were marked as loaded, yet deck 2 is
  // passed on. The "abc" before it became -1 and was dropped.
  EXPECT_TRUE(Deliver(w, u"DeckTrackUnloading", {u"2"}));
  EXPECT_EQ(probe.Loaded, (std::vector<Int64>{1}));
  EXPECT_EQ(probe.Unloading, (std::vector<Int64>{2}));
  EXPECT_FALSE(Deliver(w, u"SomethingElse"));
  // The loaded deck's follow-up was posted to the window's own queue and is handled there.
  ASSERT_TRUE(Pump([&] { return w->SubQueue()->PendingCount() == 0; }));
}

TEST_F(MainWindowTest, PitchResyncLogsOnlyWhenTheSlipDiffers) {
  Single slip = 0;
  MainWindowHooks().CurrentPerformerPitch = [&](Single& s) {
    s = slip;
    return true;
  };
  auto* w = Make();
  TPlaybackTrack* k = Decks_->Ctl->KaraokeTrack();
  k->Loaded = true;
  // The slip equals the pitch the track already has, so the message is accepted but neither
  // changes nor logs anything.
  slip = k->GetPitchSemitones();
  EXPECT_TRUE(Deliver(w, u"SyncGUIFromActiveTrack"));
  EXPECT_TRUE(LinesWith(u"Post-load pitch resync").empty());
  slip = 2;
  EXPECT_TRUE(Deliver(w, u"syncguifromactivetrack"));
  // The line gives both sides as they were before the change: 2 from the slip and 0 from the
  // track. The track's pitch is then set to the slip's.
  EXPECT_EQ(LinesWith(u"Post-load pitch resync: rotation=2 track=0").size(), 1u);
  EXPECT_EQ(k->GetPitchSemitones(), 2.0f);
}

TEST_F(MainWindowTest, StallCheckPostsAbove66MsAndTheLineArrives) {
  auto* w = Make();
  THandTicker ticker;
  const Int64 start = GetTicker();
  // The limit itself is no stall: 66 ms posts nothing, and the one millisecond added below makes
  // 67 and posts a message.
  ticker.Advance(66);
  w->CheckGUIStall(u"tmSecond", start);
  EXPECT_EQ(w->SubQueue()->PendingCount(), 0);
  ticker.Advance(1);
  w->CheckGUIStall(u"tmSecond", start);
  EXPECT_EQ(w->SubQueue()->PendingCount(), 1);
  // The stall is posted as a message and not logged on the spot, so the line appears only once the
  // window's queue has been worked off.
  lcl::Application().HandleMessage(0);
  EXPECT_EQ(LinesWith(u"[GUI-STALL] tmSecond 67ms").size(), 1u);
}

TEST_F(MainWindowTest, MessagesPostedFromAWorkerArriveInOrderOnTheGUIThread) {
  auto* w = Make();
  // The queue's reference is fetched here on the GUI thread and captured by value. The worker then
  // holds one of its own and does not need to touch the window.
  IFatMessageQueue q = w->SubQueueRef();
  TAnonymousFunctionCommand* c = InlineProc(TProc([q] {
    for (int i = 0; i < 20; ++i) q->o()->QuickPost(u"GUI_STALL", {u"worker", IntToStr(i)});
  }));
  // The worker has finished posting before the pump starts, so all twenty messages wait in the
  // queue together. The command is freed by this call, and the pointer must not be used
  // afterwards.
  ASSERT_TRUE(c->WaitForThenFree(60000));
  ASSERT_TRUE(Pump([&] { return LinesWith(u"[GUI-STALL] worker ").size() == 20; }));
  const std::vector<UnicodeString> lines = LinesWith(u"[GUI-STALL] worker ");
  // The number posted at place i must come out in line i. Since the count is 20 already, this
  // rules out swapped, lost and repeated messages alike.
  for (int i = 0; i < 20; ++i)
    EXPECT_NE(lines[size_t(i)].find(u"[GUI-STALL] worker " + IntToStr(i) + u"ms"), UnicodeString::npos);
}

TEST_F(MainWindowTest, TrackCallbacksPostTheDeckIndexToTheWindow) {
  auto* w = Make();
  TMessageProbe probe(w);
  // A lane connects only to a deck that is ready, so without this mark the first message would be
  // dropped on arrival.
  Decks_->Ctl->Tracks[0]->Loaded = true;
  ASSERT_TRUE(Decks_->Ctl->OnTrackLoaded);
  // Calls the callbacks as the deck controller would. They receive a track, and the window has to
  // work out its index: 0 for the loaded one and 2 for the one being unloaded.
  Decks_->Ctl->OnTrackLoaded(Decks_->Ctl->Tracks[0].get());
  Decks_->Ctl->OnTrackUnloading(Decks_->Ctl->Tracks[2].get());
  // The callbacks only post, so nothing has been recorded when they return. The pump runs until
  // both messages have arrived.
  ASSERT_TRUE(Pump([&] { return !probe.Loaded.empty() && !probe.Unloading.empty(); }));
  EXPECT_EQ(probe.Loaded, (std::vector<Int64>{0}));
  EXPECT_EQ(probe.Unloading, (std::vector<Int64>{2}));
}

// ---- the picture ----

std::vector<LongWord> DecodePng(const std::filesystem::path& p, LongInt& w, LongInt& h) {
  const std::string bytes = ReadFileBytes(p);
  std::vector<LongWord> px;
  // The decoder reports the size first and then writes to the address it gets back. The buffer is
  // therefore sized inside the callback, with one LongWord of four bytes for each pixel, and the
  // size goes out through w and h.
  DecodePNGToABGR(reinterpret_cast<const Byte*>(bytes.data()), bytes.size(), [&](LongInt ww, LongInt hh) {
    w = ww;
    h = hh;
    px.resize(size_t(ww) * size_t(hh));
    return reinterpret_cast<Byte*>(px.data());
  });
  return px;
}

TEST_F(MainWindowTest, SnapWithoutAValueWritesTheWindowsPictureBesideTheProgramOnce) {
  const std::filesystem::path out = StringToUTF8(DLLPath() + u"ZeltoPlayer_snap.png");
  // A picture left by an earlier run would make the existence check below pass without anything
  // having been written.
  std::filesystem::remove(out);
  auto* w = Make();
  w->SetBounds(0, 0, 800, 600);
  w->Show();
  TCommandLine cl;
  cl.ParseCommandLine(u"ZeltoPlayer --snap", u'^');
  w->CommandLine = cl;
  // The switch is looked at in this timer's step and not at activation, so it is enough to set the
  // command line after Show.
  w->tmInfrequentTimer(w);
  ASSERT_TRUE(std::filesystem::exists(out));
  LongInt pw = 0, ph = 0;
  const std::vector<LongWord> px = DecodePng(out, pw, ph);
  // The picture has the size of the drawing surface in device pixels. The fixed numbers after it
  // show that these equal the 800 by 600 set above.
  EXPECT_EQ(pw, w->Host()->DeviceWidth());
  EXPECT_EQ(ph, w->Host()->DeviceHeight());
  EXPECT_EQ(pw, 800);
  EXPECT_EQ(ph, 600);
  bool varied = false;
  // One pixel that differs from the first is enough. An evenly filled picture, which is what a
  // snapshot without drawn content would be, has none.
  for (LongWord p : px) varied = varied || p != px[0];
  EXPECT_TRUE(varied) << "a blank picture";
  EXPECT_EQ(LinesWith(u"SELF-SNAPSHOT saved ").size(), 1u);
  // With the file gone, a second snapshot would create it anew, so its absence after the next
  // timer step shows that the switch was used up.
  std::filesystem::remove(out);
  w->tmInfrequentTimer(w);
  EXPECT_FALSE(std::filesystem::exists(out));  // once only
}

TEST_F(MainWindowTest, AFailingSnapIsLoggedOnceAndNotRetried) {
  auto* w = Make();
  w->Show();
  // The picture's folder would be a plain file.
  const auto dir = MakeTempDir("snapfail");
  // A plain file now stands where the picture's folder should be, so nothing can be created below
  // it and saving has to fail on any system.
  WriteFileBytes(dir / "blocker", "x");
  TCommandLine cl;
  cl.ParseCommandLine(u"ZeltoPlayer --snap=" + U((dir / "blocker" / "x.png").string()), u'^');
  w->CommandLine = cl;
  w->tmInfrequentTimer(w);
  // The attempt counts as made even though it failed. Otherwise every step of this timer would try
  // again and log the same error.
  w->tmInfrequentTimer(w);
  EXPECT_EQ(LinesWith(u"SELF-SNAPSHOT FAILED: ").size(), 1u);
}

// ---- the real audio output ----

TEST(MainWindowAudio, TheAudioRunsWhileTheHeartbeatDrivesFourLoadedDecks) {
  ZDSetVideoDriver("offscreen");
  // A plain TEST without the window fixture, so this body sets up and clears away everything
  // itself. Where the machine lacks video or audio it is skipped and not failed.
  if (!ZDVideoStart()) GTEST_SKIP() << "no SDL video driver";
  SetAudioBackend(nullptr);
  if (!InitPortAudioUnit()) GTEST_SKIP() << "PortAudio did not start";
  // GTEST_SKIP and failed assertions return from the test at once. A destructor ends PortAudio on
  // each of those ways out, and it is declared only after the start has succeeded.
  struct TFinal {
    ~TFinal() { FinalizePortAudioUnit(); }
  } final;
  APPut(u"LightShowPort", u"0");
  APPut(u"remote_audio", u"0");
  APPut(u"local_audio_output", u"-1");
  APPut(u"audio_output_device", u"");
  TzpDecks* decks = New<TzpDecks>();
  // The window finds its decks through this global, so it is set before the window is made.
  Decks = decks;
  // The JACK server of the test services where it runs (paced in real time).
  const auto names = decks->Device->OutputDeviceNames();
  // Leaving early here has to undo the two steps above by hand: first the global is cleared, then
  // the decks are freed, so that the global never points at a freed object.
  if (names.empty()) {
    Decks = nullptr;
    decks->Free();
    GTEST_SKIP() << "no audio output device";
  }
  const auto jack = std::find_if(names.begin(), names.end(),
                                 [](const UnicodeString& n) { return n.rfind(u"JACK", 0) == 0; });
  if (jack != names.end()) decks->Device->SetOutputDevice(*jack);
  // A media folder with a clip that ffmpeg generates (a test picture and a tone) and its track files,
  // built as the library builds them (the colour track by the decks' own builder).
  const auto media = MakeTempDir("uimedia");
  MakeClip(media / "song.mp4", 3);
  std::filesystem::create_directories(media / "vmq_metadata");
  // Set before the conversion, which calls it for the colour track. It is a global hook as well,
  // so it is taken out again at the end of the test.
  SetHueTrackBuilder(&RenderHueTrack);
  ASSERT_NO_THROW(
      VideoToZADVideo(false, PathText(media / "song.mp4"), PathText(media / "vmq_metadata/song.mp4")));
  const UnicodeString mediaPath = PathText(media) + u"/";
  decks->MediaPath = mediaPath;
  // Each track keeps a media folder of its own, so setting only the one on the decks would not be
  // enough for the loads below.
  for (auto& t : decks->Tracks) t->MediaPathBase = mediaPath;
  // Four decks loaded by the loader, as the state machine's work loads them.
  for (size_t i = 0; i < 4; ++i) {
    TPlaybackTrack& d = *decks->Tracks[i];
    // BeginLoad announces the file and LoadFromFile then reads it, on this thread and with the
    // same name. The decks are therefore loaded or failed by the time the two checks run.
    d.BeginLoad(u"song.mp4.params", false);
    d.LoadFromFile(u"song.mp4.params");
    EXPECT_FALSE(d.LoadFailed.load()) << i << " " << StringToUTF8(d.LoadErrorText.Get());
    EXPECT_TRUE(d.Loaded.load()) << i;
  }
  auto* w = lcl::CreateForm<TfrmZUZIzidaVuvid>();
  w->Show();
  TLogCapture log(u"tmGUI loading-engine AV");
  // The device may have called back already, so the progress is measured from here and not from 0.
  const Int64 before = decks->Device->Callbacks.load();
  int ticks = 0;
  const bool ran = lcl::test::PumpUntil(
      [&] {
        w->tmGUITimer(w);
        ++ticks;
        // Both counts have to pass 20: the callbacks show that the audio keeps running, and the
        // ticks that the heartbeat keeps running beside it. The limit of a minute ends the wait if
        // the device never calls back.
        return decks->Device->Callbacks.load() > before + 20 && ticks > 20;
      },
      60000);
  // Read before Close, which stops the audio. Afterwards it could not be told whether the device
  // had ever opened.
  const bool stream = decks->Device->StreamOpen;
  w->Close();
  const Int64 after = decks->Device->Callbacks.load();
  w->Free();
  // The window goes first, as it works on the decks. The global is cleared next, and only then are
  // the decks freed.
  Decks = nullptr;
  decks->Free();
  lcl::Application().ResetTerminated();
  lcl::Application().SetMainForm(nullptr);
  SetHueTrackBuilder(nullptr);
  // Comes after the clearing up on purpose: a skip returns at once, and done earlier it would
  // leave the window, the decks and the application's terminated state to the tests that follow.
  if (!stream) GTEST_SKIP() << "the output device would not open";
  EXPECT_TRUE(ran);
  EXPECT_GT(after, before);
  EXPECT_TRUE(log.Lines().empty());  // every tick ran the jukebox step without a failure
}

}  // namespace
}  // namespace zp::test
