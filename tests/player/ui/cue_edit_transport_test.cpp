// The cue-edit mode and its pads, and the transport row: Next with its cue menu, Auto and its looks,
// Rewind, the busy and disabled looks, the sync offsets and the jukebox switch.
#include "audio/decks/deck_test_util.h"
#include "deck_panels_fixture.h"
#include "foundation/platform/paths.h"
#include "player/ui/deck_folder.h"

namespace zp::test {
namespace {

// Rounding to tenths has to come before the split into minutes and seconds: 59.96 becomes 60.0 and
// so 1:00.0, where the other order would give 0:60.0. Negative times show as zero, and the minutes
// run past 59 without an hours part.
TEST(CueEditTime, MinutesAndSecondsWithTenths) {
  struct TCase {
    double T;
    const char16_t* Text;
  };
  for (const TCase& c :
       {TCase{-3, u"0:00.0"}, TCase{0, u"0:00.0"}, TCase{187.5, u"3:07.5"}, TCase{3600, u"60:00.0"},
        TCase{59.96, u"1:00.0"}, TCase{59.94, u"0:59.9"}, TCase{119.99, u"2:00.0"}, TCase{7.04, u"0:07.0"}})
    EXPECT_EQ(CueEditTime(c.T), c.Text) << c.T;
}

TEST_F(DeckPanelsTest, EditCuesNeedsAnActiveDeckAndFillsThePanelWithItsLane) {
  auto* w = Make();
  ASSERT_NE(w->CueEditButton, nullptr);
  // With no active deck the click must leave the mode off, which is a CueEditLane of -1.
  Ctl().ActiveIndex = -1;
  w->btnCueEditClick(w);
  EXPECT_EQ(w->CueEditLane, -1);
  EXPECT_FALSE(w->CueEditPanel->Visible);
  Ctl().ActiveIndex = 1;
  w->btnCueEditClick(w);
  EXPECT_EQ(w->CueEditLane, 1);
  EXPECT_TRUE(Deck(1).CueEditing.load());  // the jukebox holds still
  EXPECT_TRUE(w->CueEditPanel->Visible);
  EXPECT_TRUE(w->CueEditButton->GetDown());
  EXPECT_EQ(w->dxScrubber->SoloLane, 1);
  EXPECT_TRUE(Logged(u"Cue edit: deck 1"));
  // The mode, the deck's flag and the panel change within the click, while the lane folds are
  // checked after a tick. The same holds below, when FillHeight is dropped on leaving.
  Tick(w);
  // Only lane 1 stays open, filling the panel.
  for (LongInt i = 0; i < 3; ++i)
    EXPECT_EQ(w->dxScrubber->Folder->ItemOf(w->dxScrubber->Pans[size_t(i)])->Open, i == 1) << i;
  EXPECT_TRUE(w->dxScrubber->Folder->FillHeight);
  EXPECT_TRUE(w->dxScrubber->Lanes[1].EditButton->GetDown());
  // Deck 0's Edit button moves the mode to deck 0 and clears deck 1's flag; pressed again it leaves.
  w->DXEditButtonClick(w->dxScrubber->Lanes[0].EditButton);
  EXPECT_EQ(w->CueEditLane, 0);
  EXPECT_FALSE(Deck(1).CueEditing.load());
  EXPECT_TRUE(Deck(0).CueEditing.load());
  w->DXEditButtonClick(w->dxScrubber->Lanes[0].EditButton);
  EXPECT_EQ(w->CueEditLane, -1);
  EXPECT_FALSE(Deck(0).CueEditing.load());
  EXPECT_FALSE(w->CueEditPanel->Visible);
  EXPECT_TRUE(Logged(u"Cue edit: off"));
  Tick(w);
  EXPECT_FALSE(w->dxScrubber->Folder->FillHeight);
}

TEST_F(DeckPanelsTest, PadsShowTheirCueTimesAndAreBareAndDisabledWhileTheDeckLoads) {
  auto* w = Make();
  MakeReady(0, 4);
  // Pads 0 to 2 are the In times of cues 0 to 2, pads 3 to 5 their Out times, and pads 6 to 8 the
  // marks 0 to 2. Cue 1 therefore shows on pads 1 and 4, and Marks[2] on pad 8.
  Deck(0).Cues.Cues[1] = {1.25, 3.5};
  Deck(0).Cues.Marks[2] = 2.0f;
  w->SetCueEditLane(0);
  // 1.25 s lies halfway between two tenths and is rounded up to 1.3.
  EXPECT_EQ(w->CuePads[1]->GetCaption(), u"In 0:01.3");
  EXPECT_EQ(w->CuePads[4]->GetCaption(), u"Out 0:03.5");
  EXPECT_EQ(w->CuePads[8]->GetCaption(), u"2ndV 0:02.0");
  EXPECT_TRUE(w->CuePads[4]->Enabled);
  EXPECT_EQ(w->CueEditPlay->GetCaption(), u"Play");
  EXPECT_EQ(w->CueEditLabel->GetCaption(), u"Editing cues, deck 0");
  // The pads take the colours of lane 0's bar buttons.
  EXPECT_EQ(w->CuePads[4]->Color, w->dxScrubber->Lanes[0].OutYellow->Color);
  EXPECT_EQ(w->CuePads[7]->DownColor, w->dxScrubber->Lanes[0].VoxButton->DownColor);
  // The state is set behind the window's back, so the panel has to be synced by hand to pick it
  // up.
  Deck(0).TrackState = tsLoading;
  w->SyncCueEditPanel();
  const char16_t* bare[9] = {u"In", u"In", u"In", u"Out", u"Out", u"Out", u"Drop", u"Vox", u"2ndV"};
  for (size_t i = 0; i < 9; ++i) {
    EXPECT_FALSE(w->CuePads[i]->Enabled) << i;
    EXPECT_EQ(w->CuePads[i]->GetCaption(), bare[i]) << i;
  }
  EXPECT_FALSE(w->CueEditPlay->Enabled);
  // A tap or hold on a loading deck does nothing.
  w->CuePadLongPress(w->CuePads[4]);
  EXPECT_EQ(Deck(0).Cues.Cues[1].Out, 3.5);
  EXPECT_EQ(w->CueEditLane, 0);  // the mode survives the load
}

TEST_F(DeckPanelsTest, HoldingAPadSetsItsCueToThePositionAndTappingItJumpsThere) {
  auto* w = Make();
  MakeReady(0, 4);
  w->SetCueEditLane(0);
  Deck(0).SetPlaybackPositionInSeconds(2.5);
  // The position is read back and the cue compared with that, so the test does not depend on how
  // exactly the seek lands on 2.5.
  const double at = Deck(0).PlayState().Position;
  // A leftover key makes the clearing visible: setting a cue must empty MarkerKey, and the check
  // would prove nothing on a key that was empty already.
  w->dxScrubber->Lanes[0].MarkerKey = u"old";
  w->CuePadLongPress(w->CuePads[4]);
  EXPECT_NEAR(Deck(0).Cues.Cues[1].Out, at, 1e-9);
  EXPECT_TRUE(w->dxScrubber->Lanes[0].MarkerKey.empty());
  EXPECT_TRUE(Logged(u"Cue edit: deck 0 set Out (pad 4) to 2.50 s"));
  // Moves well away from the cue first, or the jump back to 2.5 s could not be told from staying
  // put.
  Deck(0).SetPlaybackPositionInSeconds(0.5);
  w->CuePadClick(w->CuePads[4]);
  EXPECT_TRUE(Logged(u"Cue edit: deck 0 jump to Out (pad 4) at 2.50 s"));
  EXPECT_NEAR(Deck(0).PlayState().Position, at, 0.05);
  // The marks: pad 6 is Drop.
  w->CuePadLongPress(w->CuePads[6]);
  EXPECT_NEAR(Deck(0).Cues.Marks[0], Deck(0).PlayState().Position, 1e-4);
}

TEST_F(DeckPanelsTest, PlayOnADeckOffTheAirStartsItsTransition) {
  auto* w = Make();
  MakeReady(1, 4);
  // Deck 0 is on the air while deck 1 is edited, so Play has to go through the controller's
  // transition: deck 1 becomes the pending deck and the fade state leaves fsNormal.
  Ctl().ActiveIndex = 0;
  w->SetCueEditLane(1);
  w->CueEditPlayClick(w);
  EXPECT_TRUE(Logged(u"Cue edit: deck 1 is not on the air: PlayTrack"));
  EXPECT_EQ(Ctl().Jukebox.Pending.Deck, 1);
  EXPECT_NE(Ctl().Jukebox.FadeState, fsNormal);
  // Deck 1's Play button in its lane shows the transition towards it.
  Tick(w);
  EXPECT_TRUE(w->dxScrubber->Lanes[1].PlayButton->GetDown());
}

TEST_F(DeckPanelsTest, AutoCyclesTheOutCueAndBothButtonsWearIt) {
  auto* w = Make();
  Ctl().SetPreferredOutCue(2);
  w->SyncTransportButtons();
  EXPECT_EQ(w->btnAutoCue->Color, 0xFF318663u);
  struct TStep {
    Int64 Cue;
    TZDColor Face;
    const char16_t* Caption;
  };
  // Each row is the state after one more click, so the rows must stay in click order; the first
  // click starts from the 2 set above.
  for (const TStep& s : {TStep{0, 0xFFB83F4B, u"Auto"}, TStep{1, 0xFFE2B947, u"Auto"},
                         TStep{3, 0xFF262626, u"Auto off"}, TStep{2, 0xFF318663, u"Auto"}}) {
    w->btnAutoCueClick(w);
    EXPECT_EQ(Ctl().PreferredOutCue.load(), s.Cue);
    // Each click also saves the setting. The default of -1 is no setting in the table, so a
    // missing key fails here.
    EXPECT_EQ(APGet(u"auto_out_cue", Int64(-1)), s.Cue);
    EXPECT_EQ(w->btnAutoCue->Color, s.Face) << s.Cue;
    EXPECT_EQ(w->btnPlayNext->Color, s.Face) << s.Cue;
    EXPECT_EQ(w->btnAutoCue->GetStyle()->GetColor(ztcFaceDown),
              w->btnPlayNext->GetStyle()->GetColor(ztcFaceDown));
    EXPECT_EQ(w->btnAutoCue->GetCaption(), s.Caption);
  }
  // Out of range counts as red below and off above.
  Ctl().PreferredOutCue = -5;
  w->SyncTransportButtons();
  EXPECT_EQ(w->btnPlayNext->Color, 0xFFB83F4Bu);
  Ctl().PreferredOutCue = 9;
  w->SyncTransportButtons();
  EXPECT_EQ(w->btnPlayNext->Color, 0xFF262626u);
  EXPECT_EQ(w->btnAutoCue->GetCaption(), u"Auto off");
  // Next's menu: three items, one per cue.
  ASSERT_NE(w->PlayNextMenu, nullptr);
  ASSERT_EQ(w->PlayNextMenu->Count(), 3);
  EXPECT_EQ(w->PlayNextMenu->Items[1].Caption, u"Play from the yellow cue");
  // Choosing an item also changes the Auto setting itself, here from 9 to 1.
  w->PlayNextMenu->Items[1].OnClick(w);
  EXPECT_EQ(Ctl().PreferredOutCue.load(), 1);
}

TEST_F(DeckPanelsTest, RewindGoesBackToTheActiveInCuePlusTheLightingSync) {
  auto* w = Make();
  MakeReady(1, 20);
  Ctl().ActiveIndex = 1;
  // The deck's own PreferredOutCue picks which cue's In time the rewind uses. With cue 0 at 12.0
  // and a ZADSync of 0.15 the target is 12.15 s.
  Deck(1).PreferredOutCue = 0;
  Deck(1).Cues.Cues[0].In = 12.0;
  Ctl().Output.ZADSync = 0.15f;
  w->SyncTransportButtons();
  EXPECT_TRUE(w->btnRewind->Enabled);
  w->btnRewindClick(w);
  EXPECT_TRUE(Logged(u"Rewind: deck 1 back to 12.15 s"));
  // A deck that is not on the air is not rewound.
  Deck(1).TrackState = tsReadyToLoad;
  w->SyncTransportButtons();
  EXPECT_FALSE(w->btnRewind->Enabled);
  // Removes the line logged by the first rewind, which would otherwise be found by the check
  // below.
  Log_->Clear();
  // Called directly although the button is disabled, so the handler must check the deck's state on
  // its own.
  w->btnRewindClick(w);
  EXPECT_TRUE(LinesWith(u"Rewind:").empty());
}

TEST_F(DeckPanelsTest, NextIsBusyWhileAMusicDeckLoadsAndDisabledWhenNothingCanBeQueued) {
  auto* w = Make();
  Deck(1).TrackState = tsLoading;
  w->SyncTransportButtons();
  EXPECT_TRUE(w->btnPlayNext->GetBusy());
  EXPECT_FALSE(w->btnStartKaraokeTrack->GetBusy());
  // Deck 1 is put back before deck 2 loads, so that each busy look can come from one deck only:
  // the music deck marks Next and deck 2 marks the karaoke button.
  Deck(1).TrackState = tsVirgin;
  Deck(2).TrackState = tsLoading;
  w->SyncTransportButtons();
  EXPECT_FALSE(w->btnPlayNext->GetBusy());
  EXPECT_TRUE(w->btnStartKaraokeTrack->GetBusy());
  // SyncTransportButtons is enough for the busy looks above; Enabled is checked after this wider
  // sync, against the same CanQueueNext rule.
  w->SyncJukeboxToControls();
  EXPECT_EQ(w->btnPlayNext->Enabled, CanQueueNext(Ctl()));
  EXPECT_FALSE(w->btnPlayNext->Enabled);  // no deck holds a next item
}

TEST_F(DeckPanelsTest, SyncButtonsNudgeTheOffsetsAndTheEditsShowThreeDecimals) {
  auto* w = Make();
  EXPECT_EQ(w->edAudioSYnc->GetText(), u"0.000");
  // The index picks the offset and its edit: 0 is audio, 1 video and 2 ZAD. A nudge adds to the
  // offset, rewrites the edit and, as checked for audio, saves the value.
  w->NudgeSync(0, 0.025f);
  EXPECT_NEAR(Ctl().Output.AudioSync.load(), 0.025f, 1e-6);
  EXPECT_EQ(w->edAudioSYnc->GetText(), u"0.025");
  EXPECT_NEAR(APGet(u"AudioSync", 0.0), 0.025, 1e-6);
  w->NudgeSync(2, -0.025f);
  EXPECT_EQ(w->edZADSync->GetText(), u"-0.025");
  // A text that is no number raises and changes nothing.
  w->edVideoSync->SetText(u"abc");
  EXPECT_THROW(w->SetSyncFromEdit(1), Exception);
  EXPECT_EQ(Ctl().Output.VideoSync.load(), 0.0f);
  w->edVideoSync->SetText(u"0.5");
  w->SetSyncFromEdit(1);
  EXPECT_EQ(Ctl().Output.VideoSync.load(), 0.5f);
}

TEST_F(DeckPanelsTest, TheActiveDecksPictureOffsetStepsByOneSixteenOrEightTimesThat) {
  auto* w = Make();
  Ctl().ActiveIndex = 1;
  const Integer cx = Deck(1).GetCX(), cy = Deck(1).GetCY();
  struct TCase {
    bool Y;
    LongInt Sign;
    TZDShiftState Shift;
    Integer Delta;
  };
  // The sums of the moves so far on each axis. Both are compared after each nudge, so a move on
  // the wrong axis is caught too. The four cases end at dx = 1 - 16 = -15 and dy = 8 - 128 = -120.
  Integer dx = 0, dy = 0;
  for (const TCase& c :
       {TCase{false, 1, {}, 1}, TCase{false, -1, TZDShiftState{zssShift}, -16},
        TCase{true, 1, TZDShiftState{zssCtrl}, 8}, TCase{true, -1, TZDShiftState{zssShift, zssCtrl}, -128}}) {
    w->NudgeActiveDeckCXY(c.Y, c.Sign, c.Shift);
    (c.Y ? dy : dx) += c.Delta;
    EXPECT_EQ(Deck(1).GetCX(), cx + dx);
    EXPECT_EQ(Deck(1).GetCY(), cy + dy);
  }
  // A span of zero must give a rate of 0 and not be divided by.
  EXPECT_EQ(TfrmZUZIzidaVuvid::TimeSpanToBeatRate(0), 0);
  EXPECT_EQ(TfrmZUZIzidaVuvid::TimeSpanToBeatRate(8), 2);
  EXPECT_THROW(w->btnListenClick(w), Exception);
}

TEST_F(DeckPanelsTest, UntickingTheJukeboxHoldsItUntilTickedAgain) {
  auto* w = Make();
  // The box is set first and the handler then called by hand, since the handler takes the new
  // state from the box. The hold is the inverse of the tick.
  w->cbJukeBox->SetChecked(false);
  w->cbJukeBoxClick(w);
  EXPECT_TRUE(Ctl().JukeboxHold.load());
  w->cbJukeBox->SetChecked(true);
  w->cbJukeBoxClick(w);
  EXPECT_FALSE(Ctl().JukeboxHold.load());
}

TEST_F(DeckPanelsTest, AddSingleWritesTheSongsParametersThroughTheCatalogueInTheBackground) {
  auto* w = Make();
  const auto Dir = MakeTempDir("addsingle");
  bool asked = false;
  lcl::SetFileDialogResponder([&](const lcl::TFileDialogInfo& info) {
    asked = true;
    EXPECT_EQ(info.FilterName, u"Typical Karaoke Files");
    EXPECT_EQ(info.Patterns, (std::vector<UnicodeString>{u"*.cdg", u"*.mp4", u"*.zip"}));
    // The upper-case extension is deliberate: the zip flag checked at the end must be true
    // whatever the case of the name.
    return lcl::TFileDialogAnswer{u"OK", PathText(Dir / "Song.ZIP")};
  });
  // The catalogue hooks are not set yet, so the click has to give up before it opens the dialog.
  w->Button3Click(w);
  EXPECT_FALSE(asked);  // without the catalogue nothing happens
  WriteFileBytes(Dir / "Song.ZIP", "x");
  // Atomic because the hook runs in the background while the test polls it.
  std::atomic<int> calls{0};
  UnicodeString file, root;
  bool zip = false;
  MainWindowHooks().CatalogueSongRoot = [] { return UnicodeString(u"/songs/"); };
  MainWindowHooks().CreateSingleKaraokeParam = [&](const UnicodeString& f, const UnicodeString& r, bool z) {
    file = f;
    root = r;
    zip = z;
    // Counted last, so that once the test reads 1 the file, root and flag have been written and
    // can be read without a lock.
    ++calls;
  };
  w->Button3Click(w);
  EXPECT_TRUE(asked);
  ASSERT_TRUE(Pump([&] { return calls.load() == 1; }));
  EXPECT_EQ(file, PathText(Dir / "Song.ZIP"));
  EXPECT_EQ(root, u"/songs/");
  EXPECT_TRUE(zip);
}

}  // namespace
}  // namespace zp::test
