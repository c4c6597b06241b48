// The transport row of the main window (Next, Auto, Rewind, Edit cues) and the deck controls around
// it: the automatic out cue and its looks, the sync offsets of the Settings tab, the jukebox switch,
// the reload of controls from the track's parameters, and the lanes' construction and heartbeat.
#include <algorithm>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/conversions.h"
#include "gui/lcl/file_dialog.h"
#include "player/ui/deck_folder.h"
#include "player/ui/main_window.h"

#include <cmath>

namespace zp {

namespace {
// Next item of the Auto button's cycle, by current cue: red -> yellow -> off -> green -> red.
constexpr Int64 AUTO_NEXT[4] = {1, 3, 0, 2};
// Indexed by cue number. Cue 3 means "off" and has no name here, so loops over the names must stop
// at 2.
constexpr const char16_t* CUE_NAMES[3] = {u"red", u"yellow", u"green"};
struct TCueFace {
  TZDColor Face, Hover, Down, Disabled, Text;
};
// Indexed by cue number as well, with the grey fourth row for "off". The face colours must stay
// different from each other, because WearCue recognises the cue a button already wears by its face
// alone.
constexpr TCueFace CUE_FACES[4] = {{0xFFB83F4B, 0xFFD44B59, 0xFF922F3B, 0xFF66383E, 0xFFFFFFFF},
                                   {0xFFE2B947, 0xFFF2CC63, 0xFFBA922B, 0xFF726440, 0xFF101820},
                                   {0xFF318663, 0xFF3FA47A, 0xFF26694C, 0xFF355B49, 0xFFFFFFFF},
                                   {0xFF262626, 0xFF3C3C3C, 0xFF141414, 0xFF303030, 0xFFFFFFFF}};

// A paused or scrubbing deck counts as on air too. Both the enabling of Rewind and its click
// handler rely on this one test.
bool OnAir(TTrackState s) {
  return s == tsPlaying || s == tsPaused || s == tsScrubPause || s == tsScrubPlay;
}

void WearCue(TZDButton* b, LongInt cue) {
  if (!b) return;
  const TCueFace& f = CUE_FACES[cue];
  TZDStyle* st = b->GetStyle();
  // The heartbeat comes through here on each tick, so a button that already wears the cue is left
  // without restyling or repainting. The other four colours are not compared.
  if (st->GetColor(ztcFace) == f.Face) return;
  st->BeginUpdate();
  st->SetColor(ztcFace, f.Face);
  st->SetColor(ztcFaceHover, f.Hover);
  st->SetColor(ztcFaceDown, f.Down);
  st->SetColor(ztcFaceDisabled, f.Disabled);
  st->SetColor(ztcText, f.Text);
  st->EndUpdate();
  b->Color = f.Face;
  b->Invalidate();
}

TZDTouchButton* TransportButton(TZDControl* parent, const UnicodeString& name, const UnicodeString& caption,
                                Single width) {
  auto* b = NewControl<TZDTouchButton>(parent);
  b->SetName(name);
  b->SetCaption(caption);
  b->SetAlign(zalLeft);
  b->SetWidth(width);
  b->SetMargins({8, 4, 0, 4});
  // Long press is off for the row's buttons by default; BuildDeckDesign turns it on again for
  // btnPlayNext, which opens a menu that way.
  b->LongPressEnabled = false;
  return b;
}

// Returns the atomic itself, so callers read and write the live offset. 0 is audio and 1 is video;
// any other number gives ZADSync, so the callers keep to 0, 1 and 2.
std::atomic<Single>& SyncField(TzpDecks& d, LongInt which) {
  return which == 0 ? d.Output.AudioSync : which == 1 ? d.Output.VideoSync : d.Output.ZADSync;
}
}  // namespace

// ---- layout and construction ------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::BuildDeckDesign() {
  // The number of lanes matches decks 0 to 2, which InitDeckLanes later binds to them one to one.
  // This method has to run before InitDeckLanes, which hands the status bar made here to the
  // scrubber.
  if (panDeckLanes) BuildDeckLaneDesign(panDeckLanes, 3);
  if (panDeckStatus) {
    pbDeckStatus = NewControl<TZDProgressBar>(panDeckStatus);
    pbDeckStatus->SetName(u"pbDeckStatus");
    pbDeckStatus->SetAlign(zalRight);
    pbDeckStatus->SetWidth(160);
    pbDeckStatus->Min = 0;
    pbDeckStatus->Max = 1;
    pbDeckStatus->SetVisible(false);
  }
  if (panKaraokeTransport) {
    btnRewind = TransportButton(panKaraokeTransport, u"btnRewind", u"Rewind", 96);
    btnRewind->OnClick = [this](TZDControl*) { btnRewindClick(this); };
    btnStartKaraokeTrack =
        TransportButton(panKaraokeTransport, u"btnStartKaraokeTrack", u"Play karaoke", 120);
    btnPlayNext = TransportButton(panKaraokeTransport, u"btnPlayNext", u"Next intermission", 150);
    btnPlayNext->LongPressEnabled = true;
    btnPlayNext->OnClick = [this](TZDControl*) { btnPlayNextClick(this); };
    btnPlayNext->OnLongPress = [this](TZDControl*) { btnPlayNextLongPress(this); };
    btnAutoCue = TransportButton(panKaraokeTransport, u"btnAutoCue", u"Auto", 90);
    btnAutoCue->OnClick = [this](TZDControl*) { btnAutoCueClick(this); };
  }
  if (cbJukeBox) cbJukeBox->OnChange = [this](TZDControl*) { cbJukeBoxClick(this); };
  if (tabSettings) {
    struct TRow {
      // Points at the form's own field, so the loop below can store each new edit where
      // SetSyncFromEdit and SyncControlsFromTrackParams look for it.
      TZDEdit** Edit;
      const char16_t* Name;
      const char16_t* Caption;
      LongInt Which;
    };
    // Each row is 32 lower than the last, which puts the three at 180, 212 and 244.
    Single top = 180;
    for (const TRow& r :
         {TRow{&edAudioSYnc, u"edAudioSYnc", u"Audio", 0}, TRow{&edVideoSync, u"edVideoSync", u"Video", 1},
          TRow{&edZADSync, u"edZADSync", u"Peaks / lighting", 2}}) {
      auto* l = NewControl<TZDLabel>(tabSettings);
      l->SetCaption(r.Caption);
      l->SetBounds(12, top, 120, 26);
      auto* e = NewControl<TZDEdit>(tabSettings);
      e->SetName(r.Name);
      e->SetBounds(140, top, 90, 26);
      *r.Edit = e;
      // Copied out of the row because the handlers outlive the temporary list that r refers to.
      // They capture this number by value.
      const LongInt which = r.Which;
      auto* plus = NewControl<TZDButton>(tabSettings);
      plus->SetCaption(u"+");
      plus->SetBounds(236, top, 30, 26);
      plus->OnClick = [this, which](TZDControl*) { NudgeSync(which, 0.025f); };
      auto* minus = NewControl<TZDButton>(tabSettings);
      minus->SetCaption(u"-");
      minus->SetBounds(270, top, 30, 26);
      minus->OnClick = [this, which](TZDControl*) { NudgeSync(which, -0.025f); };
      top += 32;
    }
  }
}

void TfrmZUZIzidaVuvid::LayoutDeckArea() {
  // The method may be called before the panels exist or while the window is being destroyed; in
  // both cases there is nothing to lay out.
  if (!pnlMainContainer || !Panel3 || !panKaraokeTransport || HasState(csDestroying)) return;
  // The transport row's controls at their full widths and narrowed to their captions. The row takes
  // the first of three layouts that fits: full widths beside the intermission controls, narrowed
  // widths beside them, or narrowed widths with those controls on a line of their own below. Beside
  // the buttons the intermission controls need kIntermissionRoom: the search box with its whole hint,
  // the setlist box and the default-playlist button.
  constexpr Single kIntermissionRoom = 520, kSearchBeside = 200, kSearchAlone = 240;
  constexpr Single kLine = 64, kIntermissionLine = 52;
  constexpr Single kDeckHeight = 520, kDeckLeast = 300, kTabsLeast = 330;
  struct TFit {
    TZDControl* Control;
    Single Wide, Narrow;
  };
  const TFit fits[] = {{btnRewind, 96, 76},       {btnStartKaraokeTrack, 120, 104},
                       {btnPlayNext, 150, 136},   {btnAutoCue, 90, 64},
                       {CueEditButton, 110, 88},  {panPitch, 176, 150},
                       {btnStopKaraoke, 100, 76}, {btnShh, 100, 76},
                       {btnSilentFiller, 100, 76}};
  Single wide = 16, narrow = 8;  // the pitch panel's left margin
  for (const TFit& f : fits)
    if (f.Control && f.Control->Visible) {
      // The pitch panel's margin is already in the starting values of both sums, and it is set to
      // the same 16 or 8 further down. Change those numbers together, or the sums no longer match
      // the real row.
      const Single margins = f.Control == panPitch ? 0 : f.Control->MarginLeft + f.Control->MarginRight;
      wide += f.Wide + margins;
      narrow += f.Narrow + margins;
    }
  const Single row = panKaraokeTransport->ClientRect().Width();
  // Example with only Rewind, Play karaoke, Next and Auto visible, each with a margin of 8: wide
  // is 504 and narrow is 420. A row of 1024 or more gets full widths, 940 to 1023 gets narrowed
  // buttons beside the intermission controls, and anything less gets two lines. Without an
  // intermission panel the full widths are used whatever the room.
  const bool full = !panIntermission || row >= wide + kIntermissionRoom;
  const bool two = !full && row < narrow + kIntermissionRoom;
  // Hidden controls get their width too, although they were left out of the sums, so they already
  // have the right size when they appear.
  for (const TFit& f : fits)
    if (f.Control) f.Control->SetWidth(full ? f.Wide : f.Narrow);
  for (TZDControl* b : {static_cast<TZDControl*>(btnPitchDown), static_cast<TZDControl*>(btnPitchUp)})
    if (b) b->SetWidth(full ? 50 : 40);
  if (panPitch) panPitch->SetMarginEdge(0, full ? 16 : 8);
  if (edIntermissionSearch) edIntermissionSearch->SetWidth(two ? kSearchAlone : kSearchBeside);
  // The panel is realigned only when the number of lines changes. TransportTwoLines holds the last
  // choice and is updated after this test, since updating it earlier would hide the change.
  if (panIntermission && two != TransportTwoLines) {
    // On its own line the panel lies along the bottom of the row, laid out before the buttons so that
    // they keep the line above it.
    if (two) {
      panIntermission->SendToBack();
      panIntermission->SetHeight(kIntermissionLine);
      panIntermission->SetAlign(zalBottom);
    } else {
      panIntermission->SetAlign(zalClient);
    }
  }
  TransportTwoLines = two;
  const Single transport = kLine + (two ? kIntermissionLine : 0);
  if (panKaraokeTransport->Height != transport) panKaraokeTransport->SetHeight(transport);
  // The decks keep their design height where the tabs have their share below them; on a shorter
  // window they give way down to a least height, and their lanes shrink with them.
  const Single room = pnlMainContainer->ClientRect().Height();
  // With one line, a container 900 high gives the decks 520, one of 700 gives 370 and one of 500
  // gives the least, 300. A second line raises the upper limit by its 52 to 572, so that the
  // taller row does not eat into the lanes where there is room.
  const Single deck = std::clamp(room - kTabsLeast, kDeckLeast, kDeckHeight + (transport - kLine));
  if (Panel3->Height != deck) Panel3->SetHeight(deck);
  // Comes last, so the folder works from the heights just set.
  if (dxScrubber && dxScrubber->Folder) dxScrubber->Folder->Sync();
}

void TfrmZUZIzidaVuvid::InitDeckLanes() {
  if (!panDeckLanes) return;
  dxScrubber = NewComponent<TZDDeckScrubber>(this);
  dxScrubber->Setup(panDeckLanes, panDeckStatus, lblDeckStatus, pbDeckStatus);
  dxScrubber->CatalogueLoadState = [](TKaraokeLoadInfo& info) {
    // The hook is looked up on each call, so one installed after the lanes were built still takes
    // effect. Without a hook the answer is false.
    const auto& hook = MainWindowHooks().CatalogueKaraokeLoadState;
    return hook && hook(info);
  };
  for (TZDDeckLane& l : dxScrubber->Lanes) {
    if (l.EditButton) l.EditButton->OnClick = [this](TZDControl* s) { DXEditButtonClick(s); };
    // The three buttons of a group share one handler, which receives the pressed button as its
    // sender. A lane may lack some of its buttons, hence the null tests here and below.
    for (TZDButton* b : {l.InRed, l.InYellow, l.InGreen})
      if (b) b->OnClick = [this](TZDControl* s) { DXInButtonPressed(s); };
    for (TZDButton* b : {l.OutRed, l.OutYellow, l.OutGreen})
      if (b) b->OnClick = [this](TZDControl* s) { DXOutButtonPressed(s); };
    for (TZDButton* b : {l.DropButton, l.VoxButton, l.Verse2Button})
      if (b) b->OnClick = [this](TZDControl* s) { DXMarkButtonPressed(s); };
    if (l.PlayButton) l.PlayButton->OnClick = [this](TZDControl* s) { DXPlayButtonClick(s); };
  }
  // Lane i shows deck i. Decks that do not exist yet leave the lanes unbound, and
  // OnLaneTrackLoaded binds a lane again with each load.
  if (TzpDecks* d = Decks.load())
    for (LongInt i = 0; i < std::min<LongInt>(3, dxScrubber->LaneCount()); ++i)
      dxScrubber->Lanes[size_t(i)].SetPT(d->Tracks[size_t(i)].get());
  // From here on the heartbeat drives the lanes; until this is assigned it skips them.
  LanesTick = [this] {
    dxScrubber->UpdatePhysics(0);
    dxScrubber->Draw();
  };
  OnLaneTrackLoaded = [this](Int64 deck) {
    TzpDecks* d = Decks.load();
    if (!d || deck < 0 || deck >= dxScrubber->LaneCount() || deck >= Int64(d->Tracks.size())) return;
    TZDDeckLane& l = dxScrubber->Lanes[size_t(deck)];
    // The lane is bound to the deck's track object before it is told of the load, so TrackLoaded
    // works on the right one.
    l.SetPT(d->Tracks[size_t(deck)].get());
    l.TrackLoaded();
  };
  // The deck posts its unloading at the start of every load, and the message may arrive after the next
  // track is loading or loaded: unloading the deck then would drop that track (its sound chain goes and
  // it stays "paused" without one), so a deck that is loading or loaded again is left alone.
  OnLaneTrackUnloading = [this](Int64 deck) {
    TzpDecks* d = Decks.load();
    if (d && deck >= 0 && deck < Int64(d->Tracks.size())) {
      const TPlaybackTrack& t = *d->Tracks[size_t(deck)];
      if (t.Loaded.load() || t.TrackState.load() == tsLoading) return;
    }
    dxScrubber->UnloadTrack(LongInt(deck));
  };
}

// ---- Next, Auto, Rewind ---------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::btnPlayNextClick(TObject*) {
  TzpDecks* d = Decks.load();
  if (!d) return;
  // The clamp keeps a stored cue outside 0 to 3 from reaching the queue. The two syncs after it
  // show the result at once rather than on the next heartbeat.
  QueueNext(qtVideo, std::clamp<Int64>(d->PreferredOutCue.load(), 0, 3));
  SyncControlsFromTrackParams();
  SyncTransportButtons();
}

void TfrmZUZIzidaVuvid::btnPlayNextLongPress(TObject*) {
  // The menu is made by SyncTransportButtons, so a press before its first full run has nothing to
  // open.
  if (!PlayNextMenu || !btnPlayNext) return;
  PlayNextMenu->SetPopupComponent(btnPlayNext);
  const TZDRect r = btnPlayNext->AbsoluteRect();
  PlayNextMenu->Popup(LongInt(r.Left), LongInt(r.Bottom));
}

void TfrmZUZIzidaVuvid::PlayCueMenuClick(LongInt tag) {
  TzpDecks* d = Decks.load();
  if (!d) return;
  // The picked cue also becomes the preferred one, so the next plain press of Next uses it and
  // both buttons take its colour.
  d->SetPreferredOutCue(tag);
  QueueNext(qtVideo, tag);
  SyncControlsFromTrackParams();
  SyncTransportButtons();
}

void TfrmZUZIzidaVuvid::btnAutoCueClick(TObject*) {
  TzpDecks* d = Decks.load();
  if (!d) return;
  // The clamp keeps the index inside the table. Starting at red, repeated clicks give 1, 3, 2 and
  // then 0 again.
  const Int64 next = AUTO_NEXT[std::clamp<Int64>(d->PreferredOutCue.load(), 0, 3)];
  d->SetPreferredOutCue(next);
  APPut(u"auto_out_cue", IntToStr(next));
  SyncTransportButtons();
}

void TfrmZUZIzidaVuvid::SyncTransportButtons() {
  TzpDecks* d = Decks.load();
  if (!d) return;
  // The menu is built once, on the first call that finds both the decks and the button. Its
  // entries carry the cue numbers 0 to 2, so "off" cannot be picked there.
  if (!PlayNextMenu && btnPlayNext) {
    PlayNextMenu = NewComponent<TZDPopupMenu>(this);
    for (LongInt i = 0; i < 3; ++i)
      PlayNextMenu->Add(u"Play from the " + UnicodeString(CUE_NAMES[i]) + u" cue",
                        [this, i](TObject*) { PlayCueMenuClick(i); });
    btnPlayNext->SetPopupMenu(PlayNextMenu);
  }
  const LongInt cue = LongInt(std::clamp<Int64>(d->PreferredOutCue.load(), 0, 3));
  WearCue(btnPlayNext, cue);
  WearCue(btnAutoCue, cue);
  if (btnAutoCue) {
    const UnicodeString caption = cue == 3 ? u"Auto off" : u"Auto";
    if (btnAutoCue->GetCaption() != caption) btnAutoCue->SetCaption(caption);
  }
  // Decks 0 and 1 play the intermission and make Next look busy; deck 2 is the karaoke deck and
  // does the same for its own button. The busy state is written only when it changes, as this runs
  // on every heartbeat.
  auto loading = [d](size_t i) { return d->Tracks[i] && d->Tracks[i]->TrackState.load() == tsLoading; };
  if (btnPlayNext && btnPlayNext->GetBusy() != (loading(0) || loading(1)))
    btnPlayNext->SetBusy(loading(0) || loading(1));
  if (btnStartKaraokeTrack && btnStartKaraokeTrack->GetBusy() != loading(2))
    btnStartKaraokeTrack->SetBusy(loading(2));
  if (btnRewind) {
    TPlaybackTrack* t = d->ActiveTrack();
    // Follows the deck only as often as the heartbeat runs, so btnRewindClick tests the state
    // again before it scrubs.
    const bool on = t != nullptr && OnAir(t->TrackState.load());
    if (btnRewind->Enabled != on) btnRewind->SetEnabled(on);
  }
}

void TfrmZUZIzidaVuvid::SyncJukeboxToControls() {
  TzpDecks* d = Decks.load();
  if (!d || !btnPlayNext) return;
  const bool can = CanQueueNext(*d);
  // This runs on each heartbeat and on a JukeboxChange message, and touches the button only when
  // the answer differs.
  if (btnPlayNext->Enabled != can) btnPlayNext->SetEnabled(can);
}

void TfrmZUZIzidaVuvid::SyncDeckToControls() {}

void TfrmZUZIzidaVuvid::btnRewindClick(TObject*) {
  TzpDecks* d = Decks.load();
  TPlaybackTrack* t = d ? d->ActiveTrack() : nullptr;
  if (!t || !OnAir(t->TrackState.load())) return;
  double to = 0;
  // Without a valid in cue the target stays 0, the start of the track. Otherwise both offsets are
  // added to the cue: In 12.5 with a track sync of 0.1 and a ZADSync of 0.05 goes back to 12.65 s.
  const NativeInt in = t->ActiveInCue();
  if (in >= 0 && in < TTrackCues::CueCount)
    to = t->Cues.Cues[in].In + double(t->GetSync()) + double(d->Output.ZADSync.load());
  Log(u"Rewind: deck " + IntToStr(d->ActiveIndex.load()) + u" back to " + FloatPrecision(to, 2) + u" s");
  t->ScrubToPlaybackPositionInSeconds(to);
}

void TfrmZUZIzidaVuvid::cbJukeBoxClick(TObject*) {
  // The box says that the jukebox runs while the deck stores that it is held, hence the negation.
  // If the box does not exist, the jukebox is held.
  if (TzpDecks* d = Decks.load()) d->JukeboxHold = !(cbJukeBox && cbJukeBox->GetChecked());
  DelaySaveState();
}

// ---- sync offsets ------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::NudgeSync(LongInt which, Single delta) {
  TzpDecks* d = Decks.load();
  if (!d) return;
  std::atomic<Single>& f = SyncField(*d, which);
  // The buttons of the Settings tab pass 0.025 up or down, so an offset of 0.1 becomes 0.125.
  // There is no limit here on how far repeated clicks can move it.
  f = f.load() + delta;
  SyncControlsFromTrackParams();
  d->Output.SaveSyncData();
}

void TfrmZUZIzidaVuvid::SetSyncFromEdit(LongInt which) {
  TzpDecks* d = Decks.load();
  TZDEdit* e = which == 0 ? edAudioSYnc : which == 1 ? edVideoSync : edZADSync;
  if (!d || !e) return;
  // Converted before the store, so the live offset changes only once there is a number. The edit
  // keeps the typed text until the next SyncControlsFromTrackParams writes the stored value back
  // with three decimals.
  const double v = StrToFloat(Trim(e->GetText()));
  SyncField(*d, which) = Single(v);
  d->Output.SaveSyncData();
}

void TfrmZUZIzidaVuvid::SyncControlsFromTrackParams() {
  TzpDecks* d = Decks.load();
  if (!d) return;
  // Has to be matched by EndAutomationUpdate on every way out, which is why the work sits in a try
  // block that closes the update before it passes the exception on.
  BeginAutomationUpdate();
  try {
    const Single values[3] = {d->Output.AudioSync.load(), d->Output.VideoSync.load(),
                              d->Output.ZADSync.load()};
    // Same order as the values above and as the numbers SyncField takes. An edit that was never
    // built is skipped.
    TZDEdit* edits[3] = {edAudioSYnc, edVideoSync, edZADSync};
    for (LongInt i = 0; i < 3; ++i) {
      if (!edits[i]) continue;
      const UnicodeString text = FloatPrecision(double(values[i]), 3);
      // An edit that already shows the value is not written again, so a sync that changes nothing
      // leaves it undisturbed.
      if (edits[i]->GetText() != text) edits[i]->SetText(text);
    }
    // The equaliser reloads from the active deck.
    MarkFaderEQStale();
    // The karaoke pitch readout follows the karaoke deck's "karaoke_pitch".
    if (TPlaybackTrack* k = d->KaraokeTrack())
      ShowKaraokePitch(LongInt(std::lround(k->GetParam(u"karaoke_pitch", Single(0)))));
  } catch (...) {
    EndAutomationUpdate();
    throw;
  }
  EndAutomationUpdate();
}

// ---- further deck handlers -------------------------------------------------------------------------

Int64 TfrmZUZIzidaVuvid::GetPlaybackTimeInMs() {
  TzpDecks* d = Decks.load();
  TPlaybackTrack* t = d ? d->ActiveTrack() : nullptr;
  if (!t) return 0;
  // "Real" (index 0): the time since the deck started; "Audio/Video" (index 1, the default): the deck's
  // own playback time.
  if (rgTimeSource && rgTimeSource->GetItemIndex() == 0) return GetTicker() - t->StartedTick.load();
  return t->GetPlaybackTimeInMs();
}

void TfrmZUZIzidaVuvid::Cease() {
  TzpDecks* d = Decks.load();
  if (!d) return;
  // Three passes rather than one: Stop has been called on all the decks before the first is
  // unloaded, and all are unloaded before the first Pause.
  for (size_t i = 0; i < 4; ++i)
    if (d->Tracks[i]) d->Tracks[i]->Stop();
  for (size_t i = 0; i < 4; ++i)
    if (d->Tracks[i]) d->Tracks[i]->Unload();
  for (size_t i = 0; i < 4; ++i)
    if (d->Tracks[i]) d->Tracks[i]->Pause();
}

bool TfrmZUZIzidaVuvid::Playing() {
  TzpDecks* d = Decks.load();
  TPlaybackTrack* t = d ? d->ActiveTrack() : nullptr;
  return t != nullptr && t->GetIsPlaying();
}

void TfrmZUZIzidaVuvid::NudgeActiveDeckCXY(bool y, LongInt sign, TZDShiftState shift) {
  TzpDecks* d = Decks.load();
  TPlaybackTrack* t = d ? d->ActiveTrack() : nullptr;
  if (!t) return;
  // The step is 1 alone, 16 with Shift, 8 with Ctrl and 128 with both. The sign gives the
  // direction, so -1 with Shift moves the deck's centre value by -16.
  Integer step = shift.Contains(zssShift) ? 16 : 1;
  if (shift.Contains(zssCtrl)) step *= 8;
  if (y)
    t->SetCY(t->GetCY() + Integer(sign) * step);
  else
    t->SetCX(t->GetCX() + Integer(sign) * step);
}

void TfrmZUZIzidaVuvid::Button1Click(TObject*) {
  ZoomControls(2, Root());
}

void TfrmZUZIzidaVuvid::Button2Click(TObject*) {
  TzpDecks* d = Decks.load();
  // Writes to the track's script file by name, while the delayed save in tmDelaySaveParamsTimer
  // calls SaveToFile without one.
  if (TPlaybackTrack* t = d ? d->ActiveTrack() : nullptr) t->SaveToFile(t->GetScriptFile());
}

void TfrmZUZIzidaVuvid::btnListenClick(TObject*) {
  SetupWaveIn();
}

void TfrmZUZIzidaVuvid::SetupWaveIn() {
  // Raised on each call; btnListenClick does not catch it, so the message goes on to whatever
  // called the click handler.
  throw Exception(u"Listening to a line input is not available on this platform");
}

void TfrmZUZIzidaVuvid::Button3Click(TObject*) {
  const auto& create = MainWindowHooks().CreateSingleKaraokeParam;
  if (!create) return;
  auto* dlg = NewComponent<lcl::TOpenDialog>(this);
  // Description first, then the patterns, as the dialog reads a filter (the patterns listed with commas
  // after the description would match no file).
  dlg->Filter = u"Typical Karaoke Files|*.cdg;*.mp4;*.zip";
  const bool chosen = dlg->Execute();
  // Copied out before Free, because the dialog and its FileName are gone afterwards.
  const UnicodeString file = dlg->FileName;
  dlg->Free();
  if (!chosen || file.empty()) return;
  const auto& rootHook = MainWindowHooks().CatalogueSongRoot;
  const UnicodeString root = rootHook ? rootHook() : UnicodeString();
  const size_t dot = file.find_last_of(u'.');
  const size_t slash = file.find_last_of(u'/');
  // The dot must come after the last slash, so a dot in a folder name is not taken for an
  // extension: "/a.zip/song" is no zip, while "/a/Song.ZIP" is one because the extension is
  // compared in lower case.
  const bool zip = dot != UnicodeString::npos && (slash == UnicodeString::npos || dot > slash) &&
                   LowerCase(UnicodeStringView(file).substr(dot)) == u".zip";
  // The task captures the hook, the paths and the flag by value. Here create is a reference to the
  // hook table's entry, and the capture makes a copy, so the task does not depend on this method's
  // locals.
  HardWork([create, file, root, zip] { create(file, root, zip); }, {}, {});
}

}  // namespace zp
