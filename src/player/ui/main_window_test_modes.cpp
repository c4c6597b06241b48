// The unattended test modes of the command line, each a timer of the main window that reports through the
// log: "-autoplay" plays the setlist once its next deck is ready (or after two minutes), "-test-dedupe"
// removes the setlist's duplicates once and checks that the list view and the setlist agree, and "-soak"
// loads the default playlist, waits five minutes and then plays the next intermission track every 30 s,
// counting the audio output's dropouts.
#include <cstdio>

#include "audio/graph/audio_clock.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "player/ui/main_window.h"

namespace zp {

namespace {
constexpr Int64 AutoplayWaitMs = 120000;
constexpr Int64 SoakWaitMs = 300000;

// A number with one decimal ("12.3").
UnicodeString OneDecimal(double v) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return UTF8ToString(buf);
}
}  // namespace

void TfrmZUZIzidaVuvid::AutoplayTimerTimer(TObject*) {
  if (!vlvQueue || vlvQueue->GetItemCount() == 0) {
    // A missing playlist answers with a modal message, whose own message loop runs the timers: the
    // timer rests while the load runs, else each tick would open one more message inside the last.
    const bool ticking = AutoplayTimer && AutoplayTimer->Enabled();
    if (ticking) AutoplayTimer->SetEnabled(false);
    try {
      LoadDefaultPlaylist1Click(this);
      RefreshIntermissionDisplay();
    } catch (...) {
      if (ticking && AutoplayTimer) AutoplayTimer->SetEnabled(true);
      throw;
    }
    if (ticking && AutoplayTimer) AutoplayTimer->SetEnabled(true);
    AutoplayStart = GetTicker();
    return;
  }
  if (AutoplayStart == 0) AutoplayStart = GetTicker();
  TzpDecks* d = Decks.load();
  TPlaybackTrack* next = d ? d->InactiveTrack() : nullptr;
  if (!(next && next->Loaded.load()) && GetTicker() - AutoplayStart < AutoplayWaitMs) return;
  if (AutoplayTimer) AutoplayTimer->SetEnabled(false);
  btnPlayNextClick(this);
}

void TfrmZUZIzidaVuvid::DedupeTestTimerTimer(TObject*) {
  if (DedupeTimer) DedupeTimer->SetEnabled(false);
  if (!vlvQueue || vlvQueue->GetItemCount() == 0) {
    LoadDefaultPlaylist1Click(this);
    RefreshIntermissionDisplay();
  }
  if (!vlvQueue) return;
  TzpDecks* d = Decks.load();
  const NativeInt playing = d ? NativeInt(d->GetCurrentlyPlayingIdx()) : -1;
  auto visible = [this] { return bindQueue ? bindQueue->VisibleCount() : 0; };
  auto rows = [this] { return flvQueue ? NativeInt(flvQueue->GetRowCount()) : 0; };
  auto later = [this, playing] {
    std::vector<NativeInt> dupes;
    vlvQueue->LaterDuplicates(dupes, playing);
    return NativeInt(dupes.size());
  };
  Log(u"[DEDUPE-TEST] before: virtual " + IntToStr(vlvQueue->GetItemCount()) + u", visual " +
      IntToStr(visible()) + u" rows (" + IntToStr(rows()) + u" in the list), " + IntToStr(later()) +
      u" later copies");
  RemoveDuplicates1Click(this);
  const NativeInt count = vlvQueue->GetItemCount();
  NativeInt mismatch = -1;
  for (NativeInt i = 0; i < visible(); ++i)
    if (i >= count || bindQueue->VisibleItem(i) != vlvQueue->GetItem(i)) {
      mismatch = i;
      break;
    }
  const NativeInt left = later();
  const bool pass = visible() == count && rows() == count && mismatch == -1 && left == 0;
  Log(u"[DEDUPE-TEST] after: virtual " + IntToStr(count) + u", visual " + IntToStr(visible()) + u" rows (" +
      IntToStr(rows()) + u" in the list), first mismatch " + IntToStr(mismatch) + u", later copies left " +
      IntToStr(left) + (pass ? u" -- PASS" : u" -- FAIL"));
}

void TfrmZUZIzidaVuvid::SoakTimerTimer(TObject*) {
  switch (SoakPhase) {
    case 0:
      if (btnLoadDefaultPlaylist && btnLoadDefaultPlaylist->Visible) {
        Log(u"[SOAK] loading the default playlist");
        btnLoadDefaultPlaylistClick(this);
        return;
      }
      Log(u"[SOAK] playlist loaded; waiting 5 minutes for everything to load");
      SoakWaitStart = GetTicker();
      SoakPhase = 1;
      return;
    case 1: {
      if (GetTicker() - SoakWaitStart < SoakWaitMs) return;
      if (!VisMarketRunning()) {
        Log(u"[SOAK] the visualizer is not running: launching it");
        LaunchVisualizer();
      } else {
        Log(u"[SOAK] the visualizer is running");
      }
      SoakPhase = 2;
      SoakTrack = 0;
      SoakClean = 0;
      SoakBest = 0;
      SoakDropoutsSeen = AudioDropouts.load();
      if (SoakTimer) SoakTimer->SetInterval(30000);
      Log(u"[SOAK] intermission: track 1");
      btnPlayNextClick(this);
      SoakTrack = 1;
      return;
    }
    default: {
      const Int64 now = AudioDropouts.load();
      const Int64 dropouts = now - SoakDropoutsSeen;
      SoakDropoutsSeen = now;
      SoakClean = dropouts == 0 ? SoakClean + 1 : 0;
      SoakBest = std::max(SoakBest, SoakClean);
      Log(u"[SOAK] track " + IntToStr(SoakTrack) + u": " + IntToStr(dropouts) + u" dropouts in 30 s; " +
          IntToStr(SoakClean) + u" clean in a row (best " + IntToStr(SoakBest) + u")" +
          (SoakBest >= 10 ? u" -- PASS: 10 in a row" : u""));
      TzpDecks* d = Decks.load();
      const Int64 active = d ? d->ActiveIndex.load() : -1;
      if (d && active >= 0 && active <= 3 && size_t(active) < d->Tracks.size()) {
        TPlaybackTrack* t = d->Tracks[size_t(active)].get();
        Log(u"[SOAK] screen: deck " + IntToStr(active) + u" at " + OneDecimal(t->GetPositionInSeconds()) +
            u" s video=" + t->FullVideoFileName());
      }
      ++SoakTrack;
      Log(u"[SOAK] intermission: track " + IntToStr(SoakTrack));
      btnPlayNextClick(this);
    }
  }
}

}  // namespace zp
