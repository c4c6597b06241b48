// The heartbeat and the other timers of the main window, its named messages, the stall check and the
// one-time picture of the window ("--snap").
#include <cstdio>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "foundation/threads/managed_thread.h"
#include "graphics/png_object.h"
#include "player/ui/main_window.h"

namespace zp {

namespace {
// The precision goes in through the "*" of the format, so Fixed(16.666, 2) gives "16.67". The
// result is plain ASCII, which lets the constructor widen it one char at a time without decoding.
UnicodeString Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return UnicodeString(buf, buf + std::char_traits<char>::length(buf));
}
}  // namespace

// ---- the heartbeat ---------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::tmGUITimer(TObject*) {
  // A tick that still arrives after the heartbeat was switched off does nothing.
  if (!tmGUI->Enabled()) return;
  // The chat step and the jukebox step each have their own try block, so an exception in one is
  // logged and the rest of the tick still runs. The calls below the second block are not covered
  // by either.
  try {
    MaybeNavigateChat();
  } catch (const std::exception& e) {
    Log(u"MaybeNavigateChat raised: " + ExceptionText(e));
  }
  try {
    ProcessJukebox();
    RefreshState();
  } catch (const std::exception& e) {
    Log(u"tmGUI loading-engine AV: " + ExceptionText(e));
  }
  // LanesTick is empty until InitDeckLanes has built the lanes. The cue edit panel follows the
  // lanes, so it is synced only after they have been updated and drawn in the same tick.
  if (LanesTick) {
    LanesTick();
    SyncCueEditPanel();
  }
  if (FadersTick) FadersTick();
  SyncTransportButtons();
  BlinkNeedsFile();
  SyncRemasterStatus();
  SyncTrackRemaster();
  SyncFaderColumn();
  SyncShowStrip();
  SyncStageStyle();
  FitSettingsColumns();
  SyncVisualizer();
  SyncQueueDownloads();
  PrecacheKaraokeAhead();
}

void TfrmZUZIzidaVuvid::ProcessJukebox() {
  // The decks advance first, so the two syncs below show the state that this very tick produced.
  // The zp:: in BanJukebox further down is needed because the method hides the free function of
  // the same name.
  if (TzpDecks* d = Decks.load()) d->ProcessJukebox();
  SyncJukeboxToControls();
  SyncDeckToControls();
}

void TfrmZUZIzidaVuvid::RefreshState() {
  RefreshQueuePointerState();
}

void TfrmZUZIzidaVuvid::BanJukebox(LongWord ms) {
  if (TzpDecks* d = Decks.load()) zp::BanJukebox(*d, Int64(ms));
}

void TfrmZUZIzidaVuvid::UpdateMenuState() {
  if (SavePlaylist1) SavePlaylist1->Enabled = !CurrentPlaylistFile.empty();
}

void TfrmZUZIzidaVuvid::DelaySaveParams() {
  // Off and on again starts the delay afresh, so a run of quick changes ends in one save after the
  // last of them. The timer's handler switches it off, which makes each delay a single shot.
  tmDelaySaveParams->SetEnabled(false);
  tmDelaySaveParams->SetEnabled(true);
}

void TfrmZUZIzidaVuvid::ApplyGUISpeed(LongInt ms) {
  tmGUI->SetInterval(ms);
  // The window redraws at one of three rates chosen from the heartbeat: 10 ms gives frames of 16
  // ms, 40 ms gives 33 and 100 ms gives 66. The limits 16 and 64 belong to the faster step.
  const LongInt frame = ms <= 16 ? 16 : ms <= 64 ? 33 : 66;
  Host()->SetFrameInterval(frame);
  if (GuiUpdateSpeed1)
    for (LongInt i = 0; i < GuiUpdateSpeed1->Count(); ++i)
      GuiUpdateSpeed1->Items(i)->Checked = GuiUpdateSpeed1->Items(i)->Tag == ms;
  // The hosts placed in the window's host that follow its frame interval (surfaces of their own).
  LongInt hosts = 0;
  for (TZDNativeControl* c : Host()->Children())
    if (auto* h = dynamic_cast<TZDHostControl*>(c); h && h->GetFrameInterval() == frame) ++hosts;
  Log(u"GUI speed: heartbeat " + IntToStr(ms) + u" ms, frame interval " + IntToStr(frame) + u" ms, " +
      IntToStr(hosts) + u" child hosts");
}

// ---- the slower timers -------------------------------------------------------------------------------

UnicodeString TfrmZUZIzidaVuvid::TitleText() const {
  // Without frame statistics the three figures are shown as zero, so the title keeps its shape.
  const double rate = FrameStats ? FrameStats->Rate() : 0;
  const double avg = FrameStats ? FrameStats->GetAverageMs() : 0;
  const double max = FrameStats ? FrameStats->GetMaxMs() : 0;
  return u"zelto.player  |  " + CloudSyncStatusText + u"  |  FPS: " + Fixed(rate, 1) + u"  Avg: " +
         Fixed(avg, 2) + u"ms" + u"  Max: " + Fixed(max, 2) + u"ms";
}

void TfrmZUZIzidaVuvid::tmSecondTimer(TObject*) {
  // Taken before any work, so that CheckGUIStall at the end measures the whole tick.
  const Int64 start = GetTicker();
  UpdateState_KJ();
  UpdateCloudSyncStatus();
  LibrarySecond();  // the library side: the push after a scan, queued song-source rescans
  WatchSignIn();
  if (PendingStateSave) {
    // Cleared before saving, so a request raised while SaveState runs is kept for the next second
    // instead of being wiped.
    PendingStateSave = false;
    SaveState();
  }
  TMainWindowHooks& h = MainWindowHooks();
  if (h.CatalogueSecond) {
    bool playing = false;
    if (TzpDecks* d = Decks.load())
      for (size_t i = 0; i < 4; ++i)
        if (d->Tracks[i] && d->Tracks[i]->GetIsPlaying()) playing = true;
    const UnicodeString status = h.CatalogueSecond(playing);
    // The caption is set only when the text differs, which spares the label needless updates every
    // second.
    if (lblCacheUsage && lblCacheUsage->GetCaption() != status) lblCacheUsage->SetCaption(status);
  }
  if (!CloseRequested && !ApplicationShutdown) {
    if (h.SongSourcesTick) h.SongSourcesTick();
  }
  SetCaption(TitleText());
  CheckGUIStall(u"tmSecond", start);
}

void TfrmZUZIzidaVuvid::Timer4Timer(TObject*) {
  const Int64 start = GetTicker();
  RefreshWorkObserver();
  CheckGUIStall(u"Timer4", start);
}

void TfrmZUZIzidaVuvid::TimerFormOpenTimer(TObject*) {
  // Switched off first: choosing the opening tab happens once. A request for the library tab wins
  // over the karaoke tab.
  TimerFormOpen->SetEnabled(false);
  if (LibraryTabAsked) {
    ShowLibraryTab();
  } else if (tabControlMain && tabKaraoke) {
    tabControlMain->SetActivePage(tabKaraoke);
  }
}

void TfrmZUZIzidaVuvid::tmDelaySaveParamsTimer(TObject*) {
  const Int64 start = GetTicker();
  tmDelaySaveParams->SetEnabled(false);
  if (TzpDecks* d = Decks.load())
    if (TPlaybackTrack* t = d->ActiveTrack(); t && t->Loaded.load()) t->SaveToFile();
  CheckGUIStall(u"tmDelaySaveParams", start);
}

void TfrmZUZIzidaVuvid::tmInfrequentTimer(TObject*) {
  if (CloseRequested || ApplicationShutdown) return;
  MaybeSaveSelfSnapshot();
  LW_CheckTicketSubmissionStatus();
  LW_CheckForNewSlips(nullptr);
}

// ---- named messages --------------------------------------------------------------------------------

bool TfrmZUZIzidaVuvid::HandleFatMessage(TFatMessageQueue* queue, const IFatMessage& message) {
  inherited::HandleFatMessage(queue, message);
  const TFatMessage& m = *message->o();
  // A missing parameter reads as empty text. For the deck messages that becomes -1, which the
  // range check below drops.
  auto param = [&m](size_t i) { return i < m.Params.size() ? m.Params[i] : UnicodeString(); };
  if (SameText(m.Name, u"DeckTrackLoaded") || SameText(m.Name, u"DeckTrackUnloading")) {
    const Int64 deck = StrToInt64Def(param(0), -1);
    // Only decks 0 to 2 have a lane; a message about deck 3 counts as handled but changes nothing.
    if (deck < 0 || deck > 2) return true;
    TzpDecks* d = Decks.load();
    if (SameText(m.Name, u"DeckTrackLoaded")) {
      // The message may arrive after the deck has lost its track again, so the deck is asked once
      // more before its lane is told.
      if (!d || !d->Tracks[size_t(deck)] || !d->Tracks[size_t(deck)]->Loaded.load()) return true;
      if (OnLaneTrackLoaded) OnLaneTrackLoaded(deck);
      if (TFatMessageQueue* q = SubQueue()) q->QuickPost(u"SyncGUIFromActiveTrack");
    } else if (OnLaneTrackUnloading) {
      OnLaneTrackUnloading(deck);
    }
    return true;
  }
  if (SameText(m.Name, u"SyncGUIFromActiveTrack")) {
    if (TMainWindowHooks& h = MainWindowHooks(); h.CurrentPerformerPitch) {
      TzpDecks* d = Decks.load();
      TPlaybackTrack* k = d ? d->KaraokeTrack() : nullptr;
      Single slip = 0;
      // The performer's pitch wins over the one the track was loaded with. With a performer at 2
      // and the track at 0 the track is set to 2; when they are equal, or the hook has no pitch to
      // give, the track is left alone.
      if (k && k->Loaded.load() && h.CurrentPerformerPitch(slip) && slip != k->GetPitchSemitones()) {
        Log(u"Post-load pitch resync: rotation=" + FloatToStr(slip) + u" track=" +
            FloatToStr(k->GetPitchSemitones()));
        k->SetPitchSemitones(slip);
      }
    }
    SyncControlsFromTrackParams();
    return true;
  }
  if (SameText(m.Name, u"JukeboxChange")) {
    SyncJukeboxToControls();
    SyncControlsFromTrackParams();
    SyncQueue();
    return true;
  }
  if (SameText(m.Name, u"NAVIGATE_CHAT")) {
    Log(u"HandleFatMessage: NAVIGATE_CHAT triggered");
    NavigateToChatRoom();
    return true;
  }
  if (SameText(m.Name, u"GUI_STALL")) {
    Log(u"[GUI-STALL] " + param(0) + u" " + param(1) + u"ms");
    return true;
  }
  return false;
}

void TfrmZUZIzidaVuvid::CheckGUIStall(const UnicodeString& tag, Int64 startTicker) {
  const Int64 elapsed = GetTimeSince(startTicker);
  // Exactly 66 ms still passes and 67 is reported. The tag and the time travel as the two
  // parameters that the GUI_STALL branch of HandleFatMessage logs, for example "[GUI-STALL] Timer4
  // 80ms".
  if (elapsed > 66)
    if (TFatMessageQueue* q = SubQueue()) q->QuickPost(u"GUI_STALL", {tag, IntToStr(elapsed)});
}

// ---- the window's picture ------------------------------------------------------------------------

std::vector<LongWord> TfrmZUZIzidaVuvid::SnapPixels(LongInt& width, LongInt& height) {
  // Rendering first makes the pixels read below those of the current state, and the size is in
  // device pixels to match them.
  Host()->RenderNow();
  width = Host()->DeviceWidth();
  height = Host()->DeviceHeight();
  return Host()->ReadPixels();
}

void TfrmZUZIzidaVuvid::MaybeSaveSelfSnapshot() {
  if (SnapshotTaken) return;
  // Set before anything can fail, so there is one attempt per run, whether or not the switch was
  // given.
  SnapshotTaken = true;
  if (!CommandLine.HasFlagEx(u"-snap", u"--snap")) return;
  UnicodeString path = CommandLine.GetNamedParameterEx(u"-snap", u"--snap", UnicodeStringView(u""));
  if (path.empty()) path = DLLPath() + u"ZeltoPlayer_snap.png";
  try {
    LongInt w = 0, h = 0;
    const std::vector<LongWord> px = SnapPixels(w, h);
    // The signs are tested first because a negative size would turn into a huge number as size_t.
    // The product is taken in size_t so that it cannot overflow a 32-bit integer, and it
    // guarantees that the loops below stay inside px.
    if (w <= 0 || h <= 0 || px.size() < size_t(w) * size_t(h))
      throw Exception(u"the window has no frame to save");
    std::unique_ptr<TPngObject> png(TPngObject::CreateBlank(2, 8, w, h));
    for (LongInt y = 0; y < h; ++y)
      for (LongInt x = 0; x < w; ++x) {
        const LongWord c = px[size_t(y) * size_t(w) + size_t(x)];
        // Swaps red and blue, since the pixels hold red in the high byte and TColor holds it in
        // the low one: 0xFF102030 becomes 0x302010. The alpha byte is dropped.
        png->SetPixel(x, y, TColor(((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16)));
      }
    png->SaveToFile(path);
    Log(u"SELF-SNAPSHOT saved " + path + u" " + IntToStr(w) + u"x" + IntToStr(h));
  } catch (const std::exception& e) {
    Log(u"SELF-SNAPSHOT FAILED: " + ExceptionText(e));
  }
}

}  // namespace zp
