// The cue-edit mode of the main window: one deck's lane alone fills the lanes panel with draggable
// markers, a row of nine pads under the lanes jumps to a cue on a tap and sets it to the current
// position on a hold, and the jukebox holds still while the deck carries its cue-editing flag.
#include <cmath>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/conversions.h"
#include "player/ui/deck_folder.h"
#include "player/ui/main_window.h"

namespace zp {

namespace {
// Indexed by pad number, in the order PadTime and SetPadTime use: 0 to 2 are the In cues, 3 to 5
// the Out cues, 6 to 8 the marks. Reordering the names alone would mislabel the pads.
constexpr const char16_t* CUE_PAD_NAMES[9] = {u"In",  u"In",   u"In",  u"Out", u"Out",
                                              u"Out", u"Drop", u"Vox", u"2ndV"};

// The deck of the cue-edit mode when it can be edited: it exists, has a stream with samples and is
// neither loading nor failed.
TPlaybackTrack* ReadyDeck(LongInt lane) {
  // The returned pointer still belongs to the deck list, so callers fetch it anew for each action
  // and do not store it.
  TzpDecks* d = Decks.load();
  if (!d || lane < 0 || lane > 3) return nullptr;
  TPlaybackTrack* t = d->Tracks[size_t(lane)].get();
  if (!t) return nullptr;
  const TTrackState s = t->TrackState.load();
  if (s == tsLoading || s == tsFailedToLoad) return nullptr;
  return t->PlayState().StreamReady ? t : nullptr;
}

// The cue a pad stands for, in track seconds.
double PadTime(const TPlaybackTrack& t, LongInt pad) {
  // Pad 4 maps to Cues[1].Out and pad 7 to Marks[1]. The pad number is not checked here, so
  // callers must keep it within 0 to 8.
  if (pad < 3) return t.Cues.Cues[pad].In;
  if (pad < 6) return t.Cues.Cues[pad - 3].Out;
  return double(t.Cues.Marks[pad - 6]);
}

// The mirror of PadTime; the two mappings must change together. Marks are stored in single
// precision, so a mark can read back slightly different from the time passed in. The caller holds
// the deck's exclusive access and saves afterwards.
void SetPadTime(TPlaybackTrack& t, LongInt pad, double time) {
  if (pad < 3)
    t.Cues.Cues[pad].In = time;
  else if (pad < 6)
    t.Cues.Cues[pad - 3].Out = time;
  else
    t.Cues.Marks[pad - 6] = Single(time);
}

// Holds the deck's exclusive access for a cue write and its save.
struct TExclusive {
  // Access is taken on construction and given back at the end of the scope, also when the save
  // throws. It keeps a reference, so the track must outlive it.
  explicit TExclusive(TPlaybackTrack& t) : T(t) { T.NeedExclusive(); }
  ~TExclusive() { T.NoNeedExclusive(); }
  TPlaybackTrack& T;
};

TZDTouchButton* PanelButton(TZDControl* parent, Single width, Single leftMargin,
                            const UnicodeString& caption) {
  auto* b = NewControl<TZDTouchButton>(parent);
  b->SetAlign(zalLeft);
  b->SetWidth(width);
  b->SetMargins({leftMargin, 2, 0, 2});
  b->TabStop = false;
  // Off by default because Done, Play and the edit button have no hold action. The pads switch it
  // on again.
  b->LongPressEnabled = false;
  b->SetCaption(caption);
  return b;
}
}  // namespace

// Formats seconds as minutes, seconds and tenths. 75.25 rounds to 75.3, which is 1 minute and
// "15.3", so it gives 1:15.3.
UnicodeString CueEditTime(double t) {
  // Written as a negated test so that a NaN is caught along with negative times. Both show as
  // 0:00.0.
  if (!(t > 0)) t = 0;
  // Tenths first, so a time just below a full minute reads as that minute (59.96 gives 1:00.0).
  const double tenths = std::round(t * 10) / 10;
  const Int64 m = Int64(tenths) / 60;
  const UnicodeString rest = FloatPrecision(tenths - 60.0 * double(m), 1);
  // A rest shorter than four characters has one digit before the point and needs a leading zero:
  // 65.2 leaves "5.2" and gives 1:05.2.
  return IntToStr(m) + (rest.size() < 4 ? u":0" : u":") + rest;
}

// Builds the hidden panel once and wires its buttons. SetCueEditLane shows it and SyncCueEditPanel
// fills it.
void TfrmZUZIzidaVuvid::InitCueEditPanel() {
  // Set before the early return, so the mode counts as off even when no panel can be built.
  CueEditLane = -1;
  if (!dxScrubber || dxScrubber->LaneCount() < 1 || !Panel3) return;
  CueEditPanel = NewControl<TZDPanel>(Panel3);
  CueEditPanel->SetName(u"panCueEdit");
  CueEditPanel->SetAlign(zalBottom);
  CueEditPanel->SetHeight(58);
  CueEditPanel->SetPadding({4, 2, 6, 2});
  CueEditPanel->SetVisible(false);
  CueEditDone = PanelButton(CueEditPanel, 110, 0, u"Done");
  CueEditDone->SetAlign(zalRight);
  CueEditDone->Hint = u"Leave cue edit mode: the jukebox and Simple view come back";
  CueEditDone->OnClick = [this](TZDControl*) { CueEditDoneClick(this); };
  CueEditLabel = NewControl<TZDLabel>(CueEditPanel);
  CueEditLabel->SetAlign(zalLeft);
  CueEditLabel->SetWidth(240);
  CueEditLabel->WordWrap = true;
  // The pads take their colours from the first lane's cue buttons, listed here in pad order, so a
  // pad matches the button for the same cue.
  const TZDDeckLane& lane0 = dxScrubber->Lanes[0];
  TZDButton* looks[9] = {lane0.InRed,      lane0.InYellow,  lane0.InGreen,
                         lane0.OutRed,     lane0.OutYellow, lane0.OutGreen,
                         lane0.DropButton, lane0.VoxButton, lane0.Verse2Button};
  for (LongInt i = 0; i < 9; ++i) {
    // The wider gap before pads 3 and 6 separates the In, Out and mark groups.
    TZDTouchButton* p = PanelButton(CueEditPanel, 96, i == 3 || i == 6 ? 16 : 4, CUE_PAD_NAMES[i]);
    // The click and hold handlers learn which pad was used from this tag alone.
    p->SetTag(i);
    p->LongPressEnabled = true;
    p->OnClick = [this](TZDControl* s) { CuePadClick(s); };
    p->OnLongPress = [this](TZDControl* s) { CuePadLongPress(s); };
    if (looks[i]) {
      p->Color = looks[i]->Color;
      p->DownColor = looks[i]->DownColor;
    }
    p->Hint = u"Tap: jump to this " + UnicodeString(CUE_PAD_NAMES[i]) +
              u". Hold: set it to where the track is now.";
    CuePads[size_t(i)] = p;
  }
  CueEditPlay = PanelButton(CueEditPanel, 96, 16, u"Play");
  CueEditPlay->Hint = u"Play / pause the track being edited";
  CueEditPlay->OnClick = [this](TZDControl*) { CueEditPlayClick(this); };
  if (panKaraokeTransport) {
    CueEditButton = PanelButton(panKaraokeTransport, 110, 16, u"Edit cues");
    CueEditButton->SetName(u"btnCueEdit");
    CueEditButton->SetMarginEdge(1, 2);
    CueEditButton->SetMarginEdge(3, 0);
    CueEditButton->Toggle = true;
    CueEditButton->Hint =
        u"Plan the cues of the track that is playing: jump to them, set them, drag them. No jukebox while "
        u"editing.";
    CueEditButton->OnClick = [this](TZDControl*) { btnCueEditClick(this); };
  }
  // The karaoke pitch panel ("panPitch") comes with the karaoke side; it stays in front once it exists.
  if (TZDControl* pitch = Root() ? Root()->FindByName(u"panPitch") : nullptr) pitch->BringToFront();
}

// The one place that enters, switches and leaves the mode, which keeps the deck's flag, the solo
// lane, the panel and the edit button in step. A lane of -1 leaves the mode.
void TfrmZUZIzidaVuvid::SetCueEditLane(LongInt lane) {
  TzpDecks* d = Decks.load();
  if (!d || !dxScrubber || !CueEditPanel) return;
  // A lane without a deck slot or without a lane on screen is treated as a request to leave.
  if (lane < 0 || lane > 3 || lane >= dxScrubber->LaneCount()) lane = -1;
  // The old deck is released before the new one is marked. In this order, choosing the same deck
  // again ends with its flag set; the other way round it would end cleared.
  if (CueEditLane >= 0 && CueEditLane <= 3)
    if (TPlaybackTrack* old = d->Tracks[size_t(CueEditLane)].get()) old->CueEditing = false;
  if (lane >= 0)
    if (TPlaybackTrack* t = d->Tracks[size_t(lane)].get()) t->CueEditing = true;
  CueEditLane = lane;
  dxScrubber->SoloLane = lane;
  CueEditPanel->SetVisible(lane >= 0);
  Log(lane < 0 ? UnicodeString(u"Cue edit: off") : u"Cue edit: deck " + IntToStr(lane));
  SyncCueEditPanel();
}

// Works as a toggle: leaves the mode if any deck is being edited, otherwise edits the active deck.
void TfrmZUZIzidaVuvid::btnCueEditClick(TObject*) {
  TzpDecks* d = Decks.load();
  if (CueEditLane >= 0)
    SetCueEditLane(-1);
  else if (d)
    SetCueEditLane(LongInt(d->ActiveIndex.load()));
}

void TfrmZUZIzidaVuvid::DXEditButtonClick(TZDControl* sender) {
  const LongInt deck = LongInt(sender->GetTag());
  // The same deck's button leaves the mode, while another deck's button switches straight over to
  // that deck.
  SetCueEditLane(CueEditLane == deck ? -1 : deck);
}

void TfrmZUZIzidaVuvid::CueEditDoneClick(TObject*) {
  SetCueEditLane(-1);
}

// Brings the panel in line with the edited deck: the label, the cue times on the pads and the Play
// caption. Each control is touched only when its value differs, so repeated calls cost little.
void TfrmZUZIzidaVuvid::SyncCueEditPanel() {
  if (!CueEditPanel) return;
  // Comes before the return for an inactive mode, so the edit button also comes up when the mode
  // was left by another way, such as Done.
  ZDSetDownSilently(CueEditButton, CueEditLane >= 0);
  TzpDecks* d = Decks.load();
  if (CueEditLane < 0 || !d) return;
  TPlaybackTrack* t = ReadyDeck(CueEditLane);
  const bool ready = t != nullptr;
  UnicodeString info = u"Editing cues, deck " + IntToStr(CueEditLane);
  if (dxScrubber && CueEditLane < dxScrubber->LaneCount()) {
    const UnicodeString& file = dxScrubber->Lanes[size_t(CueEditLane)].FileCaption;
    if (!file.empty()) info += u"\n" + file;
  }
  if (CueEditLabel && CueEditLabel->GetCaption() != info) CueEditLabel->SetCaption(info);
  for (LongInt i = 0; i < 9; ++i) {
    TZDTouchButton* p = CuePads[size_t(i)];
    if (!p) continue;
    if (p->Enabled != ready) p->SetEnabled(ready);
    UnicodeString caption = CUE_PAD_NAMES[i];
    // A deck that is not ready shows the bare pad names, disabled, because it has no times to
    // read.
    if (ready) caption += u" " + CueEditTime(PadTime(*t, i));
    if (p->GetCaption() != caption) p->SetCaption(caption);
  }
  if (CueEditPlay) {
    if (CueEditPlay->Enabled != ready) CueEditPlay->SetEnabled(ready);
    const UnicodeString caption = ready && t->GetIsPlaying() ? u"Pause" : u"Play";
    if (CueEditPlay->GetCaption() != caption) CueEditPlay->SetCaption(caption);
  }
}

void TfrmZUZIzidaVuvid::CuePadClick(TZDControl* sender) {
  const LongInt pad = LongInt(sender->GetTag());
  // Readiness is checked again at the click, since the deck may have begun loading another track
  // after the pads were last updated.
  TPlaybackTrack* t = CueEditLane >= 0 ? ReadyDeck(CueEditLane) : nullptr;
  if (!t || pad < 0 || pad > 8) return;
  const double time = PadTime(*t, pad);
  Log(u"Cue edit: deck " + IntToStr(CueEditLane) + u" jump to " + CUE_PAD_NAMES[pad] + u" (pad " +
      IntToStr(pad) + u") at " + FloatPrecision(time, 2) + u" s");
  t->ScrubToPlaybackPositionInSeconds(time);
}

void TfrmZUZIzidaVuvid::CuePadLongPress(TZDControl* sender) {
  const LongInt pad = LongInt(sender->GetTag());
  TPlaybackTrack* t = CueEditLane >= 0 ? ReadyDeck(CueEditLane) : nullptr;
  if (!t || pad < 0 || pad > 8) return;
  // Declared outside the block because the log line needs it after the exclusive access has ended.
  double time = 0;
  {
    TExclusive hold(*t);
    // The position is read inside the exclusive section, together with the write and the save, so
    // that waiting for access does not make the stored time stale.
    time = t->PlayState().Position;
    SetPadTime(*t, pad, time);
    t->SaveCues();
  }
  if (dxScrubber && CueEditLane < dxScrubber->LaneCount())
    dxScrubber->Lanes[size_t(CueEditLane)].MarkerKey.clear();
  Log(u"Cue edit: deck " + IntToStr(CueEditLane) + u" set " + CUE_PAD_NAMES[pad] + u" (pad " + IntToStr(pad) +
      u") to " + FloatPrecision(time, 2) + u" s");
}

// Three cases: a playing deck pauses in place, the active deck in a playing, paused or scrubbing
// state resumes in place, and any other deck goes through PlayTrack. With deck 0 active and deck 1
// edited and silent, Play calls PlayTrack(1).
void TfrmZUZIzidaVuvid::CueEditPlayClick(TObject*) {
  TPlaybackTrack* t = CueEditLane >= 0 ? ReadyDeck(CueEditLane) : nullptr;
  TzpDecks* d = Decks.load();
  if (!t || !d) return;
  const UnicodeString deck = u"Cue edit: deck " + IntToStr(CueEditLane);
  const TTrackState s = t->TrackState.load();
  if (t->GetIsPlaying()) {
    t->PauseInPlace();
    Log(deck + u" paused at " + FloatPrecision(t->PlayState().Position, 2) + u" s");
  } else if (d->ActiveIndex.load() == CueEditLane &&
             (s == tsPlaying || s == tsPaused || s == tsScrubPause || s == tsScrubPlay)) {
    t->ResumeInPlace();
    Log(deck + u" resumed at " + FloatPrecision(t->PlayState().Position, 2) + u" s");
  } else {
    Log(deck + u" is not on the air: PlayTrack");
    PlayTrack(CueEditLane);
  }
}

// ---- the lane bars' hidden cue buttons ----

namespace {
// Finds the deck from the button's tag. Unlike ReadyDeck it does not look at the load state or the
// stream, only at whether the deck exists. A null sender counts as deck -1 and gives null.
TPlaybackTrack* TagDeck(TZDControl* sender) {
  TzpDecks* d = Decks.load();
  const NativeInt deck = sender ? sender->GetTag() : -1;
  if (!d || deck < 0 || deck > 3) return nullptr;
  return d->Tracks[size_t(deck)].get();
}
}  // namespace

void TfrmZUZIzidaVuvid::DXInButtonPressed(TZDControl* sender) {
  TPlaybackTrack* t = TagDeck(sender);
  if (!t || !dxScrubber) return;
  TExclusive hold(*t);
  // The button's group picks which of the deck's cues is set, and the tag picks the deck.
  t->Cues.Cues[dxScrubber->ButtonGroup(sender)].In = t->GetPlaybackTimeInSeconds();
  t->SaveCues();
}

void TfrmZUZIzidaVuvid::DXOutButtonPressed(TZDControl* sender) {
  TPlaybackTrack* t = TagDeck(sender);
  if (!t || !dxScrubber) return;
  {
    TExclusive hold(*t);
    t->Cues.Cues[dxScrubber->ButtonGroup(sender)].Out = t->GetPlaybackTimeInSeconds();
    t->SaveCues();
  }
  // Setting an Out cue also holds the jukebox, which the In and mark buttons do not do. The
  // exclusive access is released first by the block above.
  if (TzpDecks* d = Decks.load()) d->JukeboxHold = true;
}

void TfrmZUZIzidaVuvid::DXMarkButtonPressed(TZDControl* sender) {
  TPlaybackTrack* t = TagDeck(sender);
  if (!t || !dxScrubber) return;
  TExclusive hold(*t);
  // Narrowed to single precision like the marks set from the pads.
  t->Cues.Marks[dxScrubber->ButtonGroup(sender)] = Single(t->GetPlaybackTimeInSeconds());
  t->SaveCues();
}

void TfrmZUZIzidaVuvid::DXPlayButtonClick(TZDControl* sender) {
  TPlaybackTrack* t = TagDeck(sender);
  auto* b = dynamic_cast<TZDButton*>(sender);
  if (!t || !b) return;
  // Comes before both branches, so the ban is in place whether the click pauses or starts the
  // deck.
  BanJukebox(500);
  // The button's down state decides the action: up pauses this deck, down starts it through
  // PlayTrack.
  if (!b->GetDown())
    t->Pause();
  else
    PlayTrack(LongInt(sender->GetTag()));
}

}  // namespace zp
