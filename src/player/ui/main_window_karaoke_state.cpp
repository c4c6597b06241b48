// The karaoke deck side of the main window: loading the karaoke catalogue, the one refresh of the
// karaoke state (UpdateState_KJ) that every karaoke action ends with, the karaoke transport buttons,
// the auto-advance switch, the "That was" strip, the pre-cache of the next singers' files, the slip
// row actions and the karaoke side of a deck change.
//
// Background steps never touch controls or list models. Row actions take the performer and slip ids
// on the GUI thread and find them again in the background (a reload may have reordered the rows
// meanwhile); a memory change is made on the GUI thread and each back-end write once, in the
// background.
#include <cmath>

#include "audio/decks/deck_hooks.h"
#include "audio/decks/jukebox.h"
#include "data/backend/kj_session.h"
#include "data/backend/tarn_base.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/objects/recursion_guard.h"
#include "foundation/platform/media_scheduling.h"
#include "gui/lcl/dialogs.h"
#include "library/cloud/cloud_fetch.h"
#include "library/sources/song_sources.h"
#include "player/ui/main_window.h"
#include "show/rotation/rotation.h"

namespace zp {

using lcl::woAddFirst;
using lcl::woNeverCancel;
using lcl::woSerialize;

namespace {
UnicodeString Quoted(const UnicodeString& s) {
  return u"\"" + s + u"\"";
}
}  // namespace

// A set RotationOverride wins over the global ROTATION. Either may be null, so callers test the
// result before using it.
TzpRotation* TfrmZUZIzidaVuvid::Rotation() const {
  return RotationOverride ? RotationOverride : ROTATION;
}

// ---- loading the karaoke catalogue ----------------------------------------------------------------

void TfrmZUZIzidaVuvid::BeginLoadingKaraoke() {
  TMainWindowHooks& h = MainWindowHooks();
  if (tabKaraoke) tabKaraoke->SetCaption(u"KJ... Indexing");
  if (h.CataloguePrepareToLoadKaraoke) h.CataloguePrepareToLoadKaraoke(false);
  LiveMode = true;
  // The flag is raised here on the first call, not when the load ends, so a second call made while
  // the first is still running reloads the catalogue without scanning the sources again.
  const bool scanFirst = !KaraokeLoadedOnce;
  KaraokeLoadedOnce = true;
  // The count is shared by the background step, which adds to it, and the finishing step, which
  // reads it. Both outlive this method, so it can't be a local variable.
  auto newFiles = std::make_shared<std::atomic<Int64>>(0);
  // The hooks are copied: the background step reads no window state.
  const auto changed = h.SongSourceChanged;
  const auto scan = h.CatalogueScanSongSourceNow;
  const auto load = h.CatalogueLoadKaraokeDeets;
  // Both ways out of this method end here: called directly when there is no hook to run, otherwise
  // handed to LazyWork. With no new files PushPending keeps its value rather than being cleared,
  // so an earlier request for a push is not lost.
  auto finish = [this, newFiles] {
    UpdateState();
    UpdateState_KJ();
    GetFiles();
    SyncCloudLibrariesInBackground(false);
    if (*newFiles >= 1) PushPending = true;
  };
  // Without a catalogue there is nothing to load in the background.
  if (!load && !scan) {
    finish();
    return;
  }
  LazyWork(
      [scanFirst, newFiles, changed, scan, load](TCommand* c) {
        if (scanFirst && scan) {
          for (const TSongSource& s : SongSources()) {
            // A source is scanned when it is online and the changed hook reports a change. Without
            // that hook no source is scanned.
            if (!s.online || !changed || !changed(s.id)) continue;
            // The try sits inside the loop, so a source that fails is logged and the next one
            // still gets its turn, and the load below still runs.
            try {
              if (c) c->SetStatus(u"Looking for new songs in " + s.name);
              const Int64 n = scan(s.id);
              *newFiles += n;
              Log(u"SongSources: " + Quoted(s.name) + u" scanned before the first load, " + IntToStr(n) +
                  u" new files");
            } catch (const Exception& e) {
              Log(u"SongSources: " + Quoted(s.name) + u" was not scanned before the first load: " +
                  e.Message());
            } catch (const std::exception& e) {
              Log(u"SongSources: " + Quoted(s.name) + u" was not scanned before the first load: " +
                  UTF8ToString(e.what()));
            }
          }
        }
        if (c) c->SetStatus(u"LoadKaraokeDeets");
        // The load comes after the scans so that the files they have just found are part of it.
        if (load) load();
      },
      finish);
}

// ---- the karaoke state refresh ---------------------------------------------------------------------

void TfrmZUZIzidaVuvid::UpdateState_KJ() {
  NoRecurse(u"KJ", [this] {
    SyncKaraokeTrackToRotation();
    TKaraokeLoadInfo info;
    const TMainWindowHooks& h = MainWindowHooks();
    // A missing hook and a hook that returns false both count as not loaded, so the code below
    // needs no third case.
    if (!h.CatalogueKaraokeLoadState || !h.CatalogueKaraokeLoadState(info)) info.State = klsNotLoaded;
    const TKaraokeLoadState s = info.State;
    if (tabKaraoke) {
      // This comparison relies on the order of the TKaraokeLoadState values: the tab opens for
      // states declared after klsIndexing. A new state must be placed with this line and the
      // tabKaraokeLibrary line in mind.
      tabKaraoke->SetEnabled(s > klsIndexing);
      const UnicodeString caption = s == klsIndexing    ? u"Karaoke (loading)"
                                    : s == klsNotLoaded ? u"Karaoke (not loaded)"
                                                        : u"Karaoke";
      if (tabKaraoke->GetCaption() != caption) tabKaraoke->SetCaption(caption);
    }
    TzpDecks* d = Decks.load();
    TPlaybackTrack* k = d ? d->KaraokeTrack() : nullptr;
    // Without decks or a karaoke track the state falls back to tsVirgin: nothing can be started or
    // stopped, yet strike out and no show stay enabled because nothing is playing.
    const TTrackState t = k ? k->TrackState.load() : tsVirgin;
    const bool notPlaying = t != tsPlaying;
    const bool canStart = (t == tsPaused || t == tsScrubPause || t == tsConcluded) && !(d && CueBanned(*d));
    const LongInt selectedSinger = RotationSelectedIndex();
    // While a track plays, the song list is locked for the singer at index 0 and for no selection.
    // During play, index 0 or -1 gives disabled and index 1 gives enabled; once the track is not
    // playing, the list is enabled for any selection.
    SetSongListEnabled(notPlaying || selectedSinger > 0);

    // Play karaoke needs the first singer's first slip loaded on the karaoke deck.
    bool canPlay = canStart && k && k->Loaded.load();
    TzpRotation* r = Rotation();
    if (canPlay) {
      UnicodeString want;
      if (r) {
        // The lock covers just the copy of the file name and ends with this block, so the track is
        // compared after it is released.
        auto l = r->LockI();
        if (!r->FPerformers.empty() && !r->FPerformers[0].Songs.empty() &&
            r->FPerformers[0].Songs[0].ParamFileID >= 1)
          want = r->FPerformers[0].Songs[0].ParamsFile;
      }
      // An empty name is refused first; otherwise a rotation without a usable first slip would
      // match a track whose file name is also empty.
      canPlay = !want.empty() && k->GetParamsFile() == want;
    }
    if (btnStartKaraokeTrack) btnStartKaraokeTrack->SetEnabled(canPlay);
    if (btnKaraokeGO) btnKaraokeGO->SetEnabled(canPlay);
    if (tabKaraokeLibrary) tabKaraokeLibrary->SetEnabled(s > klsIndexing);
    if (btnDeletePerformer) btnDeletePerformer->SetEnabled(selectedSinger >= 0);
    if (btnReinstate) btnReinstate->SetEnabled(selectedSinger >= 0);
    if (btnStopKaraoke) btnStopKaraoke->SetEnabled(t == tsPlaying);
    if (btnStrikeOut) btnStrikeOut->SetEnabled(t != tsPlaying);
    if (btnNoShow) btnNoShow->SetEnabled(t != tsPlaying);

    SubState_UpdateRotationTab();
    SubState_UpdatePerformerTab(-1);

    // With no rotation this stays a default performer, and a performer without songs hides the
    // strip below.
    TPerformer last;
    if (r) last = r->LastPerformance();
    if (lblThatWas) lblThatWas->SetCaption(last.BestSpokenName());
    if (panthatWas) {
      if (last.Songs.empty()) {
        panthatWas->SetVisible(false);
      } else {
        if (lblThatWasSong) lblThatWasSong->SetCaption(PerformerSongText(last.Songs[0]));
        panthatWas->SetVisible(true);
        // The colour follows the button's tag: 1 is the marked one. KaraokeDeckChanged sets the
        // tags to 0 when the deck being left is not 2, and the next refresh then paints the marks
        // away.
        for (TZDButton* b : SongFlagButtons)
          if (b) b->Style->SetColor(ztcText, b->GetTag() == 1 ? TZDColor(0xFFFFFF00) : TZDColor(0xFFFFFFFF));
      }
    }
    UpdateSongFlagButton();
    // The Debug page's state text is about half of this refresh's cost with 200 singers: it is written
    // while the page shows, and when the page is shown.
    if (memState && memState->IsShowing()) SyncStateMemo();
  });
}

void TfrmZUZIzidaVuvid::SyncStateMemo() {
  TzpRotation* r = Rotation();
  TzpDecks* d = Decks.load();
  if (r && memState) memState->SetText(r->GetStateDebug() + u"\r\n\r\n" + (d ? d->GetStateDebug() : u""));
}

// ---- pre-caching the next singers' files -----------------------------------------------------------

void TfrmZUZIzidaVuvid::PrecacheKaraokeAhead() {
  const Int64 now = GetTicker();
  // This test comes first so that a call that is not due returns before the rotation is locked.
  if (!Precache.Due(now)) return;
  TzpRotation* r = Rotation();
  if (!r || KJSess.UserID() <= 0) return;
  // Only the first slips' file names are copied under the lock; the choice is made after it.
  std::vector<UnicodeString> files;
  try {
    auto l = r->LockI();
    // The limit counts singers, not files: a singer skipped below for having no usable first slip
    // still uses up a place, and nobody further down is looked at instead.
    const size_t n = std::min(r->FPerformers.size(), TKaraokePrecache::MaxPerformers);
    files.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      const TPerformer& p = r->FPerformers[i];
      if (p.Songs.empty() || p.Songs[0].ParamFileID <= 0 || p.Songs[0].ParamsFile.empty()) continue;
      files.push_back(p.Songs[0].ParamsFile);
    }
  } catch (const Exception& e) {
    Log(u"[KARAOKE] precache: rotation not read: " + e.Message());
    return;
  }
  const UnicodeString file = Precache.Choose(files, now);
  if (file.empty()) return;
  // Busy is raised before the work is queued and lowered in its finishing step, so it also covers
  // the time spent waiting in the queue.
  Precache.Busy = true;
  struct TOutcome {
    bool Ok = false;
    UnicodeString Error;
  };
  // Ok starts as false and is set after prepare has returned, so an exception leaves it false with
  // the reason in Error.
  auto outcome = std::make_shared<TOutcome>();
  const Int64 started = now;
  Log(u"[KARAOKE] precache " + file);
  const auto prepare = GetDeckHooks().PrepareCachedTrack;
  LazyWork(
      [file, outcome, prepare](TCommand*) {
        // The background mark and the work mode belong to the running thread, so both are undone
        // below in reverse order. The catches in between let an exception reach that cleanup
        // instead of jumping over it.
        CloudSetBackgroundThread(true);
        const LongWord previous = BeginBackgroundWork();
        try {
          if (prepare) prepare(file, true);
          outcome->Ok = true;
        } catch (const Exception& e) {
          outcome->Error = e.ClassName() + u": " + e.Message();
        } catch (const std::exception& e) {
          outcome->Error = u"exception: " + UTF8ToString(e.what());
        }
        EndBackgroundWork(previous);
        CloudSetBackgroundThread(false);
      },
      [this, file, outcome, started] {
        Precache.Busy = false;
        const Int64 at = GetTicker();
        // The result is recorded with the time at which it became known, not the time the work was
        // queued; the difference between the two is what the log shows.
        Precache.Record(file, outcome->Ok, at);
        if (outcome->Ok)
          Log(u"[KARAOKE] precache ready in " + IntToStr(at - started) + u" ms: " + file);
        else
          Log(u"[KARAOKE] precache failed (" + outcome->Error + u"), again in " +
              IntToStr(TKaraokePrecache::RetryMs / 1000) + u" s: " + file);
      });
}

// ---- the karaoke transport -------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::btnKaraokeGOClick(TObject*) {
  // GO moves the selection to the first singer and first song by itself when rows are shown. The
  // two tests below then check the outcome, so an empty rotation ends in a message instead of a
  // queued track.
  if (RotationRowsShown() > 0 && (RotationSelectedIndex() != 0 || SongSelectedIndex() > 0)) {
    SelectRotationRow(0);
    SelectSongRow(0);
  }
  if (RotationSelectedIndex() != 0) {
    lcl::ShowMessage(u"select next performer before clicking GO!");
    return;
  }
  if (SongSelectedIndex() != 0) {
    lcl::ShowMessage(u"select next performer's first song before clicking GO!");
    return;
  }
  QueueNext(qtKaraoke, 2);
  UpdateState_KJ();
  TzpRotation* r = Rotation();
  if (r) r->LockForPerformance();
  SyncControlsFromTrackParams();
  // Clearing DontRotate lets KaraokeDeckChanged treat the end of this track as a finished
  // performance; a value left over from a stop would suppress that.
  if (r) r->DontRotate = false;
}

void TfrmZUZIzidaVuvid::btnStopKaraokeClick(TObject*) {
  TzpRotation* r = Rotation();
  if (r) {
    r->CancelCurrentPerformance();
    // This must be set before the filler is queued. When the deck then changes from 2 to a lower
    // one, KaraokeDeckChanged sees the flag, takes the change as a stop rather than a finish, and
    // neither penalizes nor rotates.
    r->DontRotate = true;
  }
  TzpDecks* d = Decks.load();
  if (d) {
    d->HurryRequested = true;
    // The plain filler is the fallback, queued when PlayTechnicalDifficulties returns false.
    if (!PlayTechnicalDifficulties(*d, u"btnStopKaraoke")) QueueNext(qtFiller, 1);
  }
  GUI_FocusCurrentPerfomer();
}

// Press and release form a pair: the sound stays attenuated for as long as the button is held.
void TfrmZUZIzidaVuvid::btnShhMouseDown(TObject*) {
  Attenuate(true);
}
void TfrmZUZIzidaVuvid::btnShhMouseUp(TObject*) {
  Attenuate(false);
}
void TfrmZUZIzidaVuvid::Attenuate(bool value) {
  if (TzpDecks* d = Decks.load()) d->Attenuate(value);
}

void TfrmZUZIzidaVuvid::btnSilentFillerClick(TObject*) {
  QueueNext(qtFiller, 2);
  if (cbAnnounce) cbAnnounce->SetChecked(false);
}

void TfrmZUZIzidaVuvid::chkAutoAdvanceKaraokeClick(TObject*) {
  if (TzpDecks* d = Decks.load())
    d->AutoAdvanceKaraoke = chkAutoAdvanceKaraoke && chkAutoAdvanceKaraoke->GetChecked();
  DelaySaveState();
}

void TfrmZUZIzidaVuvid::lblThatWasClick(TObject*) {
  UnicodeString text;
  if (TzpRotation* r = Rotation()) {
    auto l = r->LockI();
    // The text is put together under the lock and spoken after it, so the lock is not held while
    // the speech is queued. With fewer than two performers nothing is said.
    if (r->FPerformers.size() >= 2 && lblThatWas) text = u"That was " + lblThatWas->GetCaption();
  }
  if (!text.empty()) SpeakText(text);
}

void TfrmZUZIzidaVuvid::edThatWasSecsChange(TObject*) {
  // Change events raised while saved state is being restored must not be written back as if the
  // user had typed them. Text that is not a number is stored as 0, which KaraokeDeckChanged takes
  // as no flash.
  if (RestoringState || !edThatWasSecs) return;
  UPPut(StateKey(edThatWasSecs->GetName()), FloatToStr(StrToFloatDef(Trim(edThatWasSecs->GetText()), 0)));
}

void TfrmZUZIzidaVuvid::SpeakText(const UnicodeString& text) {
  LazyWork(
      [text](TCommand* c) {
        if (c) c->SetStatus(u"SpeakForMe");
        // The decks are looked up when the step runs, not when it is queued, so speech is dropped
        // if they are gone by then.
        if (TzpDecks* d = Decks.load()) d->Output.SpeakForMe(text);
      },
      [] {}, {woNeverCancel, woAddFirst});
}

// ---- slip row actions ------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::SpeedButton19Click(TObject*) {
  TzpRotation* r = Rotation();
  const LongInt i = RotationSelectedIndex();
  if (!r || i < 0) return;
  const Int64 perfID = r->GetSelectedPerfID(i);
  // An id of 0 means there is no back-end performer to push back, so nothing is queued.
  if (perfID == 0) return;
  LazyWork(
      [r, perfID](TCommand* c) {
        if (c) c->SetStatus(u"PushBack");
        r->PushBackByID(perfID);
        if (c) c->SetStatus(u"DB_LoadRotation");
        // The reload follows the push back in the same step, so the finishing step shows the new
        // order.
        r->DB_LoadRotation(KJSess);
      },
      [this] {
        UpdateState_KJ();
        DelaySaveRotation();
        LW_CheckForNewSlips(nullptr);
      },
      {woNeverCancel});
}

void TfrmZUZIzidaVuvid::GraphicButton1Click(TObject* sender) {
  // The clicked control's own row is selected first, because the indexes read next come from the
  // selection and could otherwise name another slip.
  SelectSongRowOf(dynamic_cast<TZDControl*>(sender));
  const LongInt p = RotationSelectedIndex(), s = SongSelectedIndex();
  TzpRotation* r = Rotation();
  if (!r || p < 0 || s < 0) return;
  Int64 perfID = 0, slipID = 0;
  {
    auto l = r->LockI();
    // The indexes come from the list on screen, while the rotation may have shrunk since; they are
    // checked again under the lock before use.
    if (p >= LongInt(r->FPerformers.size())) return;
    const TPerformer& perf = r->FPerformers[size_t(p)];
    if (s >= LongInt(perf.Songs.size())) return;
    perfID = perf.PerfID;
    slipID = perf.Songs[size_t(s)].SlipID;
  }
  LazyWork(
      [r, perfID, slipID](TCommand* c) {
        if (c) c->SetStatus(u"DeletePerformerSongByIndexes");
        r->DeletePerformerSongByIDs(perfID, slipID);
        if (c) c->SetStatus(u"DB_LoadRotation");
        r->DB_LoadRotation(KJSess);
      },
      [this] { UpdateState_KJ(); }, {woSerialize});
}

void TfrmZUZIzidaVuvid::btnKaraokeMoveSongToTopClick(TObject* sender) {
  SelectSongRowOf(dynamic_cast<TZDControl*>(sender));
  TzpRotation* r = Rotation();
  const LongInt p = RotationSelectedIndex();
  if (!r || p < 0) return;
  const Int64 perfID = r->GetSelectedPerfID(p);
  Int64 slipID = 0;
  if (!TryStrToInt64(Trim(SelectedSongColumn(u"slipid")), slipID)) return;
  // The move in memory now, by ids; the back end's renumbering once, in the background.
  {
    auto l = r->LockI();
    // The row must still hold the performer whose id was read above. If the rotation was reordered
    // in between, the click is dropped rather than applied to somebody else.
    if (p >= LongInt(r->FPerformers.size()) || r->FPerformers[size_t(p)].PerfID != perfID) return;
    TPerformer& perf = r->FPerformers[size_t(p)];
    const NativeInt i = perf.IndexOfSongWithSlipID(slipID);
    if (i < 0) return;
    perf.MoveSongToTop(i);
  }
  // A performer with id 0 gets the move in memory alone, with no back-end write, so the screen is
  // refreshed at once.
  if (perfID == 0) {
    SelectSongRow(0);
    UpdateState_KJ();
    return;
  }
  LazyWork(
      [r, perfID, slipID](TCommand* c) {
        if (c) c->SetStatus(u"MoveSongToTop");
        r->DB_MoveSongToTop(perfID, slipID);
      },
      [this] {
        // The moved slip is now the first one, so the selection follows it there.
        SelectSongRow(0);
        UpdateState_KJ();
      },
      {woNeverCancel});
}

void TfrmZUZIzidaVuvid::btnCleanClick(TObject*) {
  const auto clean = MainWindowHooks().CatalogueDeleteInvalidKaraokeParams;
  const Int64 book = KJSess.BookID();
  HardWork(
      [clean, book] {
        if (clean) clean(book);
      },
      nullptr, nullptr, {woSerialize});
}

void TfrmZUZIzidaVuvid::tabKaraokeShow(TObject*) {
  UpdateState_KJ();
  LW_CheckForNewSlips(nullptr);
}

// ---- the karaoke side of a deck change ------------------------------------------------------------

void TfrmZUZIzidaVuvid::KaraokeDeckChanged(Int64 activeWas, Int64 activeIs) {
  TzpRotation* r = Rotation();
  // Finished means that deck 2 was left for a lower one without a stop: 2 to 1 with DontRotate
  // false counts, the same change after btnStopKaraokeClick does not.
  const bool finished = activeWas == 2 && activeIs < 2 && r && !r->DontRotate;
  if (finished && edThatWasSecs) {
    const double secs = StrToFloatDef(Trim(edThatWasSecs->GetText()), 0);
    // Seconds become a tick deadline: 1.5 adds 1500 ms to the current ticker. Empty or unreadable
    // text gives 0 and leaves the old deadline alone.
    if (secs > 0) ThatWasFlashUntil = GetTicker() + Int64(std::nearbyint(secs * 1000));
  }
  if (activeWas != 2) {
    // When deck 2 has just become active, the stage entry is kept for the singer now starting; a
    // change between other decks clears it.
    if (activeIs != 2 && r) r->ClearOnStage();
    for (TZDButton* b : SongFlagButtons)
      if (b) b->SetTag(0);
    return;
  }
  if (!r) return;
  if (!finished) {
    r->ClearOnStage();
    // The stop flag serves for one deck change and is reset here, so the next performance can
    // finish normally.
    r->DontRotate = false;
    if (tabKaraoke) tabKaraoke->SetEnabled(true);
    GUI_FocusCurrentPerfomer();
    return;
  }
  if (tabKaraoke) tabKaraoke->SetEnabled(false);
  // The checkbox and the finishing performer are read here, before PerformanceFinished changes the
  // rotation. An id of 0 means no penalty.
  const Int64 penalize = cbPenalizeOnFinish && cbPenalizeOnFinish->GetChecked() ? FinishingPerformerID() : 0;
  LazyWork(
      [r, penalize](TCommand* c) {
        if (penalize != 0) {
          if (c) c->SetStatus(u"PenalizeFinishedPerformer");
          // The back end penalizes a performer who has no penalty yet and reports whether it did,
          // so a second finish for the same one ends in the log line below.
          if (r->DB_PenalizePerformerIfUnpenalized(KJSess, penalize, NoShowPushBackPenalty))
            Log(u"[FINPEN] penalized finished perfid " + IntToStr(penalize));
          else
            Log(u"[FINPEN] perfid " + IntToStr(penalize) + u" already penalized -- skipped");
        }
        if (c) c->SetStatus(u"PerformanceFinished");
        r->PerformanceFinished(pfNormal);
      },
      [this, r] {
        // The reload is queued from the finishing step, so it reads the rotation after
        // PerformanceFinished has run. The tab disabled above is enabled again once the reload is
        // done.
        LazyWork(
            [r](TCommand* c) {
              if (c) c->SetStatus(u"DB_LoadRotation");
              r->DB_LoadRotation(KJSess);
            },
            [this] {
              if (tabKaraoke) tabKaraoke->SetEnabled(true);
              GUI_FocusCurrentPerfomer();
            },
            {woNeverCancel});
      },
      {woNeverCancel});
}

}  // namespace zp
