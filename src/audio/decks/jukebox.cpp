// The jukebox and crossfade engine: the heartbeat step, the transition state machine, play requests and
// their start, queueing of the next item, the controller's modes and the technical-difficulties clip.
#include "audio/decks/jukebox.h"

#include <algorithm>

#include "audio/decks/deck_controller.h"
#include "audio/effects/fade_gain.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/conversions.h"
#include "foundation/system/systemx.h"

namespace zp {

namespace {

constexpr Int64 kCueBanMs = 6000;
constexpr Int64 kHurryMs = 5000;
// The longest wait for the display to report an animation length; a display that reports none
// delays a start by little more than this.
constexpr Int64 kAnimationStatusMs = 50;
constexpr Int64 kCoolDownMs = 8000;
// The state machine of a deck settles within a few steps; the bound only guards the heartbeat against
// a state pair that would hand over to each other for ever.
constexpr int kMaxDeckSteps = 32;

// Null for an index outside 0 to 3, which includes the 4 that ActiveIndex holds in filler mode.
TPlaybackTrack* DeckAt(const TzpDecks& d, Int64 i) {
  return i >= 0 && i <= 3 ? d.Tracks[static_cast<size_t>(i)].get() : nullptr;
}

// -1 is the start of the track; 0 to 3 may index CUE_IN_SPEEDS.
bool ValidSlot(Int64 cue) {
  return cue >= -1 && cue <= 3;
}

}  // namespace

void ProcessJukebox(TzpDecks& d) {
  AssertGUIThread();
  // A held or banned jukebox stops here, so pending transitions and the decks' state machines
  // stand still too, and missing item functions raise nothing yet.
  if (IsJukeboxBanned(d) || d.JukeboxHold.load()) return;
  if (!d.getNextItemForJukeBox)
    throw ECritical(
        u"cannot run jukebox, you forgot to assign an anonymous fucntion to getNextItemForJukeBox() in "
        u"zpDecks");
  if (!d.getNextItemForJukeBoxKaraoke)
    throw ECritical(
        u"cannot run jukebox, you forgot to assign an anonymous fucntion to getNextItemForJukeBoxKaraoke() "
        u"in zpDecks");
  HandleJukeboxStateEngine(d);
}

bool IsJukeboxBanned(const TzpDecks& d) {
  // The hold has no time limit and stays until something clears it, as QueueNext does; the timed
  // ban runs out by itself.
  return d.JukeboxHold.load() || GetTicker() - d.BanStartTick < d.BanMs;
}

void BanJukebox(TzpDecks& d, Int64 ms) {
  const Int64 now = GetTicker();
  // The ends of the two bans are compared. With a ban of 5000 set at tick 1000 (end 6000), a call
  // at 2000 with 3000 ends at 5000 and is ignored, while one with 5000 ends at 7000 and replaces
  // it.
  if (now + ms > d.BanStartTick + d.BanMs) {
    d.BanStartTick = now;
    d.BanMs = ms;
  }
}

void ChangeState(TzpDecks& d, TFadeState state) {
  d.SetSaltLevel(d.SaltLevel.load());
  d.Jukebox.FadeState = state;
  // The waits in fsWaitForAnimationStatus and fsPostFadeCoolDown are measured from this tick, so
  // entering a state again restarts its wait.
  d.FadeStateTick = GetTicker();
  d.JukeChanged();
}

// ProcessJukebox takes one step per heartbeat, so a request needs at least three steps after
// PlayTrack before its deck starts. Queueing out of fsNormal and the end of the cool-down return
// false although the state moves on.
bool HandleJukeboxStateEngine(TzpDecks& d) {
  TJukeboxState& j = d.Jukebox;
  switch (j.FadeState) {
    case fsNormal: {
      // Cue editing on any deck stops preloading and automatic queueing, but the decks are still
      // stepped below.
      bool cueEdit = false;
      for (Int64 i = 0; i <= 3; ++i) cueEdit = cueEdit || DeckAt(d, i)->CueEditing.load();
      if (!cueEdit) {
        // The idle deck must not be the one playing, or the preload would replace its song. The
        // result is 0 or 1: 0 gives 1, 1 gives 0, and 2 gives 1.
        if (d.ActiveIndex.load() == d.InactiveIndex.load() && d.Alternate.load())
          d.InactiveIndex = (d.InactiveIndex.load() + 1) % 2;
        // The inactive deck preloads the next item through its own state machine.
        const UnicodeString next = d.getNextItemForJukeBox(false);
        TPlaybackTrack* inactive = d.InactiveTrack();
        if (inactive->WantedFile.Get() != next) inactive->WantedFile = next;
      }
      TPlaybackTrack* tech = DeckAt(d, 3);
      const UnicodeString techFile = d.TechDifficultiesFile.Get();
      // The clip is loaded ahead of need, and not while deck 3 is active, so a changed file waits
      // until the clip has left the air.
      if (d.ActiveIndex.load() != 3 && tech->WantedFile.Get() != techFile) tech->BeginLoad(techFile, false);
      for (Int64 i = 0; i <= 3; ++i) {
        TPlaybackTrack* t = DeckAt(d, i);
        for (int n = 0; n < kMaxDeckSteps && t->HandleStateEngine(); ++n) {
        }
        const Int64 active = d.ActiveIndex.load();
        if (i == 3 && active == 3) {
          LoopTechTrack(d);
          continue;
        }
        // Only the active deck can call for a successor. Index 4 is filler, with no deck to watch,
        // and the karaoke deck moves on by itself only with AutoAdvanceKaraoke.
        if (cueEdit || active == 4 || active != i || (i == 2 && !d.AutoAdvanceKaraoke.load())) continue;
        const TTrackState s = t->TrackState.load();
        // If the next item is not ready, QueueNext returns without a trace in the deck's state, so
        // this test holds again at the next heartbeat and queueing is retried.
        if (s == tsConcluded && j.DeckState != dsFiller)
          QueueNext(d, u"HandleJukeBoxStateEngine", qtVideo, d.PreferredOutCue.load());
        else if ((s == tsPlaying || s == tsFadingOut) && t->TimeToCrossfade())
          QueueNext(d, u"HandleJukeBoxStateEngine2", qtVideo, d.PreferredOutCue.load());
      }
      return false;
    }
    case fsWaitForAnimationStatus:
      if (GetTicker() - d.FadeStateTick.load() > kAnimationStatusMs || d.GetTotalAnimationTime() > 0) {
        ChangeState(d, fsWaitToFade);
        return true;
      }
      return false;
    case fsWaitToFade:
      ChangeState(d, fsFading);
      return true;
    case fsFading:
      PlayTrack_Actually(d);
      // The cool-down follows even when the request was dropped, so a dropped start is not
      // repeated and the machine still gets back to fsNormal.
      ChangeState(d, fsPostFadeCoolDown);
      return true;
    case fsPostFadeCoolDown:
      if (GetTicker() - d.FadeStateTick.load() > kCoolDownMs) ChangeState(d, fsNormal);
      return false;
  }
  return false;
}

// There is one pending slot: a request made before the previous one has started replaces it and
// begins the wait anew.
void PlayTrack(TzpDecks& d, const UnicodeString& label, LongInt deck, Int64 cue) {
  TPendingPlaybackInformation& p = d.Jukebox.Pending;
  p.File = label;
  p.Deck = deck;
  p.Cue = cue;
  const Int64 active = d.ActiveIndex.load();
  // The lead-in applies only when karaoke follows a music video or the clip. A karaoke restart (2)
  // or a start out of filler (4) has none.
  p.Options = deck == 2 && (active == 0 || active == 1 || active == 3)
                  ? CueOptionBit(qoMusicStartsAtAnimationEnd)
                  : TCueOptions{0};
  // The request is used up by one karaoke start, and HurryTick opens the window that Hurrying
  // reports.
  if (deck == 2 && d.HurryRequested.load()) {
    d.HurryRequested = false;
    p.Options = 0;
    d.HurryTick = GetTicker();
    Log(u"Karaoke restart: hurried (no lead-in, VF_HURRY to the visualizers)");
  }
  p.LeadIn = 0;
  if ((p.Options & CueOptionBit(qoMusicStartsAtAnimationEnd)) != 0) p.LeadIn = d.GetTotalAnimationTime();
  ChangeState(d, fsWaitForAnimationStatus);
}

void PlayTrack_Actually(TzpDecks& d) {
  const TPendingPlaybackInformation p = d.Jukebox.Pending;
  TPlaybackTrack* t = DeckAt(d, p.Deck);
  if (t == nullptr || !t->CanPlay()) return;
  // A slot outside the table has no in point or speed; the request is dropped rather than raising
  // at every heartbeat.
  if (!ValidSlot(p.Cue)) {
    d.Log(u"PlayTrack(" + IntToStr(p.Deck) + u") dropped: cue slot " + IntToStr(p.Cue) + u" is not 0 to 3");
    return;
  }
  d.Log(u"PlayTrack(" + IntToStr(p.Deck) + u") " + p.File);
  d.ScriptCursor = 0;
  t->SetPlaybackPositionToCue(static_cast<NativeInt>(p.Cue), p.LeadIn);
  const double speed = p.Cue >= 0 ? CUE_IN_SPEEDS[static_cast<size_t>(p.Cue)] : 1.0;
  // With a lead-in of 5 s and a speed of 1 s the deck stays silent for 4 s and fades in during the
  // fifth. A lead-in shorter than the speed gives no delay.
  const auto delay = static_cast<Single>(std::max(0.0, p.LeadIn - speed));
  // The deck reaches full level at its in point.
  if (const auto fade = t->GetFade()) fade->FadeNow(delay, static_cast<Single>(speed), fdIn);
  if (p.Deck < 2) t->PreferredOutCue = d.PreferredOutCue.load();
  t->StartPlaying();
  t->StartedTick = GetTicker();
  t->TrackState = tsPlaying;
  // Every other sounding deck fades out in the window in which this one fades in.
  for (Int64 i = 0; i <= 3; ++i) {
    TPlaybackTrack* other = DeckAt(d, i);
    if (i != p.Deck && other->GetFade()) other->ChangeState_tsFadingOut(delay, static_cast<Single>(speed));
  }
  // Until this point ActiveIndex names the outgoing deck; PlayTrack and QueueNext rely on that
  // when they read where the transition comes from.
  d.ActiveIndex = p.Deck;
}

bool CueBanned(const TzpDecks& d) {
  // Cued is tested because a LastCueTick of 0 would otherwise look like a recent queueing while
  // the ticker is still below 6000.
  return d.Jukebox.Cued && GetTicker() - d.Jukebox.LastCueTick < kCueBanMs;
}

// Readiness is checked before anything is changed, so an item that is still loading does not start
// the 6 s repeat guard. Filler needs no deck and skips the check.
void QueueNext(TzpDecks& d, const UnicodeString& reason, TQueueType kind, Int64 cue) {
  if (CueBanned(d)) return;
  TJukeboxState& j = d.Jukebox;
  if (kind != qtFiller) {
    const Int64 n = kind == qtKaraoke ? 2 : d.NextTrackToPlay();
    TPlaybackTrack* t = DeckAt(d, n);
    UnicodeString source = t->WantedFile.Get();
    // The next item is asked for afresh: if it has changed since the preload, the deck's loaded
    // file no longer matches and the old song is not started.
    if (kind == qtVideo && d.getNextItemForJukeBox) source = d.getNextItemForJukeBox(false);
    if (source.empty() || t->ParamsFileName.Get() != source || !t->CanPlay()) {
      const UnicodeString state = IntToStr(static_cast<Int64>(t->TrackState.load()));
      const UnicodeString key = IntToStr(n) + u":" + state + u":" + source;
      // The log line and the urgent download request are issued once per combination of deck,
      // state and source, not at every heartbeat.
      if (key != d.WaitingKey) {
        const UnicodeString download =
            j.CloudDownloadStatus ? j.CloudDownloadStatus(source) : UnicodeString();
        Log(u"[JUKEBOX] waiting track=" + IntToStr(n) + u" state=" + state + u" source=" + source +
            u" error=" + t->LoadErrorText.Get() + u" download=" + download);
        d.WaitingKey = key;
        if (j.CloudSetUrgentTrack) j.CloudSetUrgentTrack(source);
      }
      return;
    }
  }
  if (!d.WaitingKey.empty()) {
    // The wait is over, so the urgent request is withdrawn with an empty name.
    if (j.CloudSetUrgentTrack) j.CloudSetUrgentTrack(UnicodeString());
    d.WaitingKey.clear();
  }
  j.LastCueTick = GetTicker();
  j.Cued = true;
  const Int64 previous = d.ActiveIndex.load();
  // ProcessJukebox does nothing under a hold, so the request recorded below would never start if
  // it stayed set.
  d.JukeboxHold = false;
  if (previous == 2 && j.SaveLastPerformance) j.SaveLastPerformance();
  Int64 n = d.NextTrackToPlay();
  switch (kind) {
    case qtVideo:
      ChangeState_dsVideo(d);
      PlayTrack(d, reason + u":QueueNext2", static_cast<LongInt>(n), cue);
      d.NextInactiveTrack();
      break;
    case qtKaraoke:
      ChangeState_dsKaraoke(d);
      n = 2;
      // The cue argument is not used for karaoke: coming from deck 0, 1 or 3 it starts at slot 2,
      // otherwise at slot 0.
      PlayTrack(d, reason + u":QueueNext1", 2, previous == 0 || previous == 1 || previous == 3 ? 2 : 0);
      d.NextInactiveTrack();
      break;
    case qtFiller:
      ChangeState_dsFiller(d);
      break;
  }
  {
    // The lock covers only QueueState and is released before the callbacks below run.
    TObjectLockGuard g(&d);
    d.QueueState.Cue(kind == qtVideo);
  }
  // Lets the next fsNormal step move InactiveIndex away from the deck that has become active.
  d.Alternate = true;
  if (d.OnDeckQueued) d.OnDeckQueued(d.GetCurrentlyPlayingIdx(), previous, n);
  d.JukeChanged();
}

// Stricter than QueueNext, as the deck must also be paused with no new song wanted. Neither the
// hold nor the timed ban is considered.
bool CanQueueNext(TzpDecks& d) {
  const TPlaybackTrack* t = DeckAt(d, d.NextTrackToPlay());
  return t != nullptr && t->TrackState.load() == tsPaused && t->CanPlay() && !t->DesiringNewSong() &&
         !CueBanned(d);
}

bool Hurrying(const TzpDecks& d) {
  // Read once, so both tests see the same value if the GUI thread writes meanwhile; 0 means no
  // hurried start yet.
  const Int64 tick = d.HurryTick.load();
  return tick != 0 && GetTicker() - tick < kHurryMs;
}

void ChangeState_dsVideo(TzpDecks& d) {
  d.Jukebox.DeckState = dsVideo;
}

void ChangeState_dsKaraoke(TzpDecks& d) {
  d.Jukebox.DeckState = dsKaraoke;
}

void ChangeState_dsFiller(TzpDecks& d) {
  // A repeated call must not fade again, since ActiveIndex is then 4 and names no deck.
  if (d.Jukebox.DeckState == dsFiller) return;
  d.Jukebox.DeckState = dsFiller;
  d.ActiveTrack()->ChangeState_tsFadingOut(0, 8);
  d.ActiveIndex = 4;
}

void SetTechDifficultiesFile(TzpDecks& d, const UnicodeString& file) {
  d.TechDifficultiesFile = file;
  APPut(u"TechDifficultiesFile", file);
}

bool TechDifficultiesReady(const TzpDecks& d) {
  const UnicodeString file = d.TechDifficultiesFile.Get();
  const TPlaybackTrack* t = DeckAt(d, 3);
  return !file.empty() && t->WantedFile.Get() == file && !t->DesiringNewSong() && t->CanPlay();
}

void LoopTechTrack(TzpDecks& d) {
  TPlaybackTrack* t = DeckAt(d, 3);
  const auto osc = t->GetOsc();
  if (!osc || !t->GetFade() || !t->GetPrepared()) return;
  const TTrackState s = t->TrackState.load();
  // Concluded counts as well: the clip is looped only in fsNormal, so one shorter than the
  // cool-down can end before this is reached.
  if (!((s == tsPlaying && t->TimeToOut(-1) <= 0.05f) || s == tsConcluded)) return;
  Log(u"[TECH] loop");
  t->SetPlaybackPositionToCue(-1, 0);
  t->StartPlaying();
  t->TrackState = tsPlaying;
}

bool PlayTechnicalDifficulties(TzpDecks& d, const UnicodeString& reason) {
  if (d.ActiveIndex.load() == 3) return true;
  if (!TechDifficultiesReady(d)) {
    const TPlaybackTrack* t = DeckAt(d, 3);
    Log(u"[TECH] not ready: file=\"" + d.TechDifficultiesFile.Get() + u"\" state=" +
        IntToStr(static_cast<Int64>(t->TrackState.load())) + u" error=" + t->LoadErrorText.Get());
    return false;
  }
  // The cool-down is allowed, as its start has already happened; in the other states this call
  // would overwrite a request still waiting.
  if (d.Jukebox.FadeState != fsNormal && d.Jukebox.FadeState != fsPostFadeCoolDown) {
    Log(u"[TECH] not now: a transition is in progress");
    return false;
  }
  d.Jukebox.LastCueTick = GetTicker();
  d.Jukebox.Cued = true;
  const Int64 previous = d.ActiveIndex.load();
  d.JukeboxHold = false;
  ChangeState_dsVideo(d);
  // Slot -1 has a speed of 1 and deck 3 gets no lead-in, so the clip fades in at once over one
  // second.
  PlayTrack(d, reason + u":TechDifficulties", 3, -1);
  d.Alternate = true;
  if (d.OnDeckQueued) d.OnDeckQueued(d.GetCurrentlyPlayingIdx(), previous, 3);
  d.JukeChanged();
  return true;
}

bool PrepareVideo(TzpDecks& d, LongInt deck, const UnicodeString& file) {
  if (IsJukeboxBanned(d)) return false;
  TPlaybackTrack* t = DeckAt(d, deck);
  if (t == nullptr) return false;
  // The folder and the file are joined as they stand, with no separator added.
  return t->BeginLoad(d.MediaPath.Get() + file, false);
}

}  // namespace zp
