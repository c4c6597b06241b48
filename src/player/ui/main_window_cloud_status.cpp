// The main window's cloud side of the library: the refresh of the cloud libraries, the once-a-second
// status texts, the music-video availability check and the pushes to the song-book back end and the
// cloud.
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "audio/decks/deck_controller.h"
#include "data/backend/kj_session.h"
#include "data/backend/tarn_station.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/command.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/date_calc.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/managed_thread.h"
#include "foundation/threads/thread_pool.h"
#include "foundation/threads/thread_variants.h"
#include "gui/controls/value_controls.h"
#include "gui/lcl/dialogs.h"
#include "library/catalogue/cloud_push.h"
#include "library/cloud/cloud_fetch.h"
#include "library/cloud/cloud_routines.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"
#include "player/ui/library_side_hooks.h"
#include "player/ui/main_window.h"
#include "player/ui/virtual_list_models.h"

namespace zp {

// ---- the status texts ----

namespace {
UnicodeString I(Int64 v) {
  return IntToStr(v);
}
UnicodeString Pct(double v) {
  return FloatPrecision(v, 1);
}
// A zero total gives 0 instead of a division by zero, so a job whose size is not known yet shows
// as 0%.
double Percent(Int64 done, Int64 total) {
  return total == 0 ? 0.0 : double(done) * 100.0 / double(total);
}
// CloudRefreshStageText recognises this stage by its text, so CloudStageWaitingForIndex assigns
// this same constant. A second copy of the wording that drifted would lose the progress counts.
const char16_t* const WaitingForIndex = u"waiting for the karaoke index";
}  // namespace

// Extrapolates the average pace so far over the tracks that remain. With 100 of 400 tracks done in
// 600 s, a track takes 6 s, 300 remain, and 1800 s reads as "30 min left".
UnicodeString CloudSyncEstimate(LongInt done, LongInt total, double elapsed) {
  // No estimate until more than 20 tracks and more than 60 s have passed, because an average over
  // less would jump about. A finished job (done equal to total) also gets an empty text, which the
  // callers test before adding a separator.
  if (!(done > 20 && done < total && elapsed > 60)) return {};
  const double remaining = elapsed / double(done) * double(total - done);
  if (remaining >= 86400) return FloatPrecision(remaining / 86400, 1) + u" days left";
  if (remaining >= 3600) return FloatPrecision(remaining / 3600, 1) + u" h left";
  return I(Int64(std::llround(remaining / 60))) + u" min left";
}

// Only the index wait is extended with counts, and the library's load state picks which: files
// examined while indexing or usable, files synced while syncing. Any other stage or state returns
// the stage text unchanged.
UnicodeString CloudRefreshStageText(const UnicodeString& stage, const TLibraryCloudState& s) {
  if (stage != WaitingForIndex) return stage;
  if (s.LoadState == LibraryLoadIndexing || s.LoadState == LibraryLoadUsable)
    return stage + u" (" + I(s.Examined) + u" / " + I(s.TotalFiles) + u" examined)";
  if (s.LoadState == LibraryLoadSyncing)
    return stage + u" (" + I(s.Synced) + u" / " + I(s.TotalFiles) + u" synced)";
  return stage;
}

// Works from the input alone and touches no control, so the same input gives the same texts. Later
// blocks overwrite the short text on purpose: sign-in or upload state first, then a running
// refresh, then an active read or availability check, and last a download, which wins over them
// all.
TCloudStatusTexts CloudStatusTexts(const TCloudStatusInput& in) {
  TCloudStatusTexts t;
  const TCloudUploadCopy& p = in.State.Upload;
  UnicodeString& L = t.Long;
  UnicodeString& S = t.Short;
  if (in.SignedIn) {
    if (p.Counting) {
      L = u"Cloud sync: counting local library...";
      S = u"Cloud: counting library";
    } else if (p.Running) {
      const double pct = Percent(p.Done, p.Total);
      // Both times are date values counted in days, so the factor 86400 turns the difference into
      // the seconds that CloudSyncEstimate expects.
      const double elapsed = (in.Now - p.StartedAt) * 86400.0;
      const UnicodeString eta = CloudSyncEstimate(p.Done, p.Total, elapsed);
      // The byte count is divided by 2^30, so 1610612736 bytes read as "1.50 GB".
      L = u"Cloud sync: track " + I(p.Done) + u" / " + I(p.Total) + u" (" + Pct(pct) + u"%)" + u"  -  " +
          I(p.Verified) + u" files verified (" + I(p.Uploaded) + u" uploaded, " +
          FloatPrecision(double(p.BytesUploaded) / double(Int64(1) << 30), 2) + u" GB), " + I(p.InSync) +
          u" already in sync";
      if (p.Retry > 0) L += u", " + I(p.Retry) + u" will retry";
      if (!eta.empty()) L += u"  -  " + eta;
      L += u"  -  now: " + p.Current;
      S = u"Cloud sync " + Pct(pct) + u"% (" + I(p.Done) + u"/" + I(p.Total) + u")";
      if (!eta.empty()) S += u", " + eta;
      // Replaces the short text built just above, estimate included, while a deck plays. The long
      // text keeps its full progress.
      if (in.State.DeckPlaying) S = u"Cloud sync paused while playing (" + Pct(pct) + u"%)";
    } else if (p.FinishedAt != 0) {
      // Reached when no upload is counting or running but one has finished, so the text shows the
      // finishing time and tells a complete pass from one that left files to retry.
      const UnicodeString at = datecalc::FormatDateTimePattern(u"hh:nn:ss", p.FinishedAt);
      if (p.Retry < 1)
        L = u"Cloud sync: up to date - finished " + at + u" (" + I(p.Uploaded) + u" uploaded, " +
            I(Int64(p.Verified) + p.InSync) + u" files in sync)";
      else
        L = u"Cloud sync: finished " + at + u" - " + I(p.Retry) + u" files still pending, retrying next pass";
      S = p.Retry == 0 ? UnicodeString(u"Cloud: up to date") : u"Cloud: " + I(p.Retry) + u" pending";
    } else {
      L = u"Cloud sync: waiting to start";
      S = u"Cloud: waiting";
    }
  } else if (in.SigningIn) {
    L = u"Cloud sync: signing in...";
    S = u"Cloud: signing in";
  } else {
    L = u"Cloud sync: not signed in - local only. Click here to sign in.";
    S = u"Cloud: not signed in";
  }
  // A is the library read and B the availability check. Both are snapshots of the same type, so
  // the two halves below follow the same pattern.
  const TCloudReadSnapshot& A = in.State.Read;
  const TCloudReadSnapshot& B = in.State.Availability;
  if (in.RefreshRunning) {
    const UnicodeString r = CloudRefreshStageText(in.RefreshStage, in.State);
    t.ReadCaption = u"Cloud refresh: " + r;
    S = u"Cloud: " + r;
  }
  // The stage caption set above survives only while a refresh runs without an active read. In the
  // other cases the read describes itself.
  if (A.Active || !in.RefreshRunning) t.ReadCaption = A.Description();
  t.ReadVisible = in.RefreshRunning || A.StartedAt != 0;
  t.AvailabilityCaption = B.Description();
  t.AvailabilityVisible = B.StartedAt != 0;
  t.ReadBarVisible = A.StartedAt != 0;
  t.AvailabilityBarVisible = B.StartedAt != 0;
  // Whole percent for the bar, cut off rather than rounded: 2 of 3 gives 66. A total below 1 gives
  // 0 and avoids the division.
  t.ReadPosition = A.Total < 1 ? 0 : LongInt(A.Done * 100 / A.Total);
  t.AvailabilityPosition = B.Total < 1 ? 0 : LongInt(B.Done * 100 / B.Total);
  // When both are active the library read takes the short text and the availability check has to
  // wait for it.
  const TCloudReadSnapshot* C = A.Active ? &A : B.Active ? &B : nullptr;
  if (C) {
    S = C->Stage + u": " + C->Step;
    if (C->Total > 0) S += u" " + I(C->Done) + u"/" + I(C->Total) + u" (" + Pct(Percent(C->Done, C->Total)) + u"%)";
  }
  // The long text takes the download in front and keeps the sync status after the bar sign. This
  // must stay after the other assignments to the short text, or they would replace the download.
  if (!in.DownloadStatus.empty()) {
    S = u"Downloading " + in.DownloadStatus;
    L = S + u"   |   " + L;
  }
  // A value of -1 means that the job has not started, which 0 could not express because a started
  // job also begins at 0.
  t.ReadPercent = A.StartedAt == 0 ? -1.0 : Percent(A.Done, A.Total);
  t.AvailabilityPercent = B.StartedAt == 0 ? -1.0 : Percent(B.Done, B.Total);
  return t;
}

// Gathers the state from the hooks, the session and the window's own refresh fields, lets
// CloudStatusTexts turn it into texts, and spreads the result over the labels, the bars and the
// library panel. The other controls are optional, but without the main label nothing is updated,
// the stored status texts included.
void TfrmZUZIzidaVuvid::UpdateCloudSyncStatus() {
  if (!lblCloudSync) return;
  TLibrarySideHooks& h = LibrarySideHooks();
  TCloudStatusInput in;
  // With no hook set, the state keeps its default values.
  if (h.CloudState) in.State = h.CloudState();
  in.SignedIn = KJSess.LoggedIn();
  in.SigningIn = MainWindowHooks().StationSigningIn && MainWindowHooks().StationSigningIn();
  in.RefreshRunning = CloudRefreshRunning;
  in.RefreshStage = CloudRefreshStage;
  in.DownloadStatus = CloudDownloadStatus(u"");
  in.Now = CloudNow();
  const TCloudStatusTexts t = CloudStatusTexts(in);
  if (lblCloudRead) {
    lblCloudRead->SetCaption(t.ReadCaption);
    lblCloudRead->SetVisible(t.ReadVisible);
  }
  if (lblCloudAvailability) {
    lblCloudAvailability->SetCaption(t.AvailabilityCaption);
    lblCloudAvailability->SetVisible(t.AvailabilityVisible);
  }
  if (pbCloudRead) {
    pbCloudRead->SetVisible(t.ReadBarVisible);
    pbCloudRead->Max = 100;
    pbCloudRead->SetPosition(Single(t.ReadPosition));
  }
  if (pbCloudAvailability) {
    pbCloudAvailability->SetVisible(t.AvailabilityBarVisible);
    pbCloudAvailability->Max = 100;
    pbCloudAvailability->SetPosition(Single(t.AvailabilityPosition));
  }
  // The caption is set only when it differs, since this runs every second and the text often stays
  // the same.
  if (lblCloudSync->GetCaption() != t.Long) lblCloudSync->SetCaption(t.Long);
  if (LibraryPanelSetCloudStatus)
    LibraryPanelSetCloudStatus(t.Long, t.ReadVisible ? t.ReadCaption : UnicodeString(),
                               t.AvailabilityVisible ? t.AvailabilityCaption : UnicodeString(), t.ReadPercent,
                               t.AvailabilityPercent);
  // The label reacts to the mouse only while a click has something to do. Once signed in, or
  // during sign-in, it is plain text with the default cursor.
  const bool offerSignIn = !in.SignedIn && !in.SigningIn;
  lblCloudSync->HitTestVisible = offerSignIn;
  lblCloudSync->Cursor = offerSignIn ? zcHand : zcDefault;
  CloudStatusText = t.Short;
  CloudSyncStatusText = CloudStatusText;
  // The rows read their location again when the backup counts changed (while the backup runs, at most
  // once every 15 s).
  const TCloudUploadCopy& p = in.State.Upload;
  // The sum of verified and pending files serves as a change mark for the rows. It is not shown
  // anywhere.
  const LongInt n = p.Verified + p.Retry;
  // A change seen inside the 15 s window is not lost: LastCloudCount keeps its old value, so the
  // difference is still there at a later call. When the backup stops, the next call updates the
  // rows without waiting.
  if (n != LastCloudCount && (!p.Running || GetTicker() - LastCloudCountTicker > 15000)) {
    LastCloudCount = n;
    LastCloudCountTicker = GetTicker();
    if (vlvFiles)
      for (NativeInt i = 0; i < vlvFiles->GetItemCount(); ++i) {
        TVirtualListItem* item = vlvFiles->GetItem(i);
        // Puts the placeholder back in the first sub-item. Rows that have no sub-items yet are
        // left alone.
        if (item->GetSubItems()->GetCount() > 0) item->GetSubItems()->SetStrings(0, u"--");
      }
  }
}

// ---- the refresh ----

// The refresh thread's shared state: the window asks it to stop at shutdown, and it waits on it.
struct TCloudRefreshRun {
  // Guards Stop. Done is atomic and is read without it.
  std::mutex Lock;
  std::condition_variable Wake;
  // Goes from false to true once and is not reset. Each refresh makes a new object, so an old stop
  // request cannot reach a new run.
  bool Stop = false;
  std::atomic<bool> Done{false};
  // Waits up to ms; true when asked to stop.
  bool WaitStop(Int64 ms) {
    std::unique_lock g(Lock);
    // The predicate covers a stop requested before the wait began as well as spurious wake-ups. A
    // plain timeout returns false.
    return Wake.wait_for(g, std::chrono::milliseconds(ms), [this] { return Stop; });
  }
  bool Stopping() {
    std::lock_guard g(Lock);
    return Stop;
  }
};

// Runs on the GUI thread and starts one refresh. The worker calls the library hooks and posts each
// window change back through the queue. Two parts report separately, the video reload
// (CloudVideosDone) and the worker itself (CloudSyncDone), and FinishCloudRefresh ends the refresh
// when both are in.
void TfrmZUZIzidaVuvid::SyncCloudLibrariesInBackground(bool forced) {
  // One refresh at a time, and none once the window is closing. The flag is set and cleared on the
  // GUI thread, so it needs no lock.
  if (CloudRefreshRunning || CloseRequested) return;
  CloudRefreshRunning = true;
  CloudRefreshStarted = true;
  // Remembered so that FinishCloudRefresh can tell whether another user signed in while the
  // refresh ran.
  CloudRefreshUser = KJSess.UserID();
  CloudVideosDone = false;
  CloudSyncDone = false;
  CloudRefreshForced = forced;
  CloudRefreshError.clear();
  CloudRefreshStage = u"downloading library metadata";
  if (btnRefreshCloud) {
    btnRefreshCloud->SetEnabled(false);
    btnRefreshCloud->SetCaption(u"Refreshing cloud libraries...");
  }
  // Retires the previous worker, which may still be returning from its last step, before
  // CloudRefresh and CloudRefreshThread are replaced.
  StopCloudRefresh();
  auto run = std::make_shared<TCloudRefreshRun>();
  CloudRefresh = run;
  auto alive = AliveToken();
  // Each step runs on the GUI thread while the window lives.
  auto post = [alive](std::function<void()> step) {
    // The token is tested when the step runs, not when it is posted, because the window can go
    // away in between. The step holds a raw pointer to the window and relies on this test.
    zp::Queue([alive, step = std::move(step)] {
      if (alive->o()->Alive) step();
    });
  };
  auto* t = TPM()->NeedThread<TAnonTask>(nullptr);
  t->SetName(u"Cloud refresh");
  CloudRefreshThread = t;
  t->SetProc([this, run, post, forced](TAnonTask*) {
    // Sets Done on every way out of the procedure, an exception included. StopCloudRefresh loops
    // until it is set and would hang without it.
    struct TDone {
      std::atomic<bool>& Flag;
      ~TDone() { Flag.store(true); }
    } mark{run->Done};
    TLibrarySideHooks& h = LibrarySideHooks();
    UnicodeString error;
    // Records whether the hook ever asked for the video reload. The last step needs to know,
    // because without a reload nothing else would set CloudVideosDone.
    auto videosQueued = std::make_shared<std::atomic<bool>>(false);
    try {
      if (h.SyncCloudLibraries)
        h.SyncCloudLibraries(forced, [&] {
          // The reload is queued from inside the sync, so the videos can appear while the worker
          // still waits for the karaoke index.
          videosQueued->store(true);
          post([this] { ReloadCloudVideos(); });
        });
    } catch (const std::exception& e) {
      error = ExceptionMessage(e);
      Log(u"Cloud metadata refresh failed: " + error);
    }
    // A failed download skips the index wait and the merge and goes straight to the last step,
    // which carries the error to the window.
    if (error.empty()) {
      post([this] { CloudStageWaitingForIndex(); });
      auto state = [&h] { return h.LoadState ? h.LoadState() : 0; };
      bool stopped = false;
      while (!stopped) {
        const LongInt s = state();
        // Polls while the library is still being built up. Any other state ends the wait, and the
        // merge below still requires LibraryLoadReady.
        if (s != LibraryLoadIndexing && s != LibraryLoadUsable && s != LibraryLoadSyncing) break;
        // Sleeps up to a second, but wakes at once on a stop request. The shutdown flag has no
        // wake-up of its own and is noticed after at most that second.
        stopped = run->WaitStop(1000) || ApplicationShutdown.load();
      }
      if (!stopped) {
        post([this] { CloudStageMerging(); });
        if (state() == LibraryLoadReady && h.MergeCloudKaraoke) {
          try {
            LongInt merged = 0, fromPrivate = 0;
            h.MergeCloudKaraoke(merged, fromPrivate);
            post([this, merged, fromPrivate] { PublishCloudKaraoke(merged, fromPrivate); });
          } catch (const std::exception& e) {
            error = ExceptionMessage(e);
            Log(u"Cloud karaoke refresh failed: " + error);
          }
        }
      }
    }
    const bool queued = videosQueued->load();
    post([this, error, queued] {
      // Posted after success, failure and stop alike, so the window does not stay in the
      // refreshing state. Posted steps run later than this one's capture, which is why the error
      // travels by value.
      CloudSyncDone = true;
      CloudRefreshError = error;
      // No reload was queued, so none will report back and its part counts as done here.
      if (!queued) CloudVideosDone = true;
      FinishCloudRefresh();
    });
  });
  t->Start();
}

// Asks the worker to stop and waits for it on the GUI thread. Calling it with no worker, or twice,
// does nothing.
void TfrmZUZIzidaVuvid::StopCloudRefresh() {
  std::shared_ptr<TCloudRefreshRun> run = CloudRefresh;
  TManagedThread* t = CloudRefreshThread;
  // Cleared before the wait, because steps that run during the wait could lead back here. A nested
  // call then finds no thread and returns.
  CloudRefreshThread = nullptr;
  if (!run || !t) return;
  {
    std::lock_guard g(run->Lock);
    // Set under the lock so that a worker between testing Stop and going to sleep cannot miss the
    // notification.
    run->Stop = true;
  }
  run->Wake.notify_all();
  // The thread posts its last steps and ends; its queued steps check the alive token.
  while (!run->Done.load()) CheckSynchronize(10);
  if (TPM()) TPM()->NoNeedThread(t);
}

// The videos count as done only when the file list has been reloaded, not when the reload is
// requested, so the button stays disabled until then.
void TfrmZUZIzidaVuvid::ReloadCloudVideos() {
  GetFilesAfter(
      [this] {
        CloudVideosDone = true;
        FinishCloudRefresh();
      },
      true);
}

void TfrmZUZIzidaVuvid::CloudStageWaitingForIndex() {
  CloudRefreshStage = WaitingForIndex;
}

void TfrmZUZIzidaVuvid::CloudStageMerging() {
  CloudRefreshStage = u"merging cloud karaoke";
}

// Runs on the GUI thread after the merge has returned, so the state update sees the merged
// entries.
void TfrmZUZIzidaVuvid::PublishCloudKaraoke(LongInt merged, LongInt fromPrivate) {
  TLibrarySideHooks& h = LibrarySideHooks();
  Log(u"Cloud karaoke published: " + I(merged) + u" entries (" + I(fromPrivate) +
      u" from the DJ's private libraries); catalogue=" + I(h.CatalogueFileCount ? h.CatalogueFileCount() : 0));
  UpdateState_KJ();
}

// Called by both the video reload and the worker's last step, in whichever order they arrive. The
// first call returns at the check and the second one finishes the refresh.
void TfrmZUZIzidaVuvid::FinishCloudRefresh() {
  if (!CloudRefreshRunning || !CloudVideosDone || !CloudSyncDone) return;
  // Cleared before the message box and the possible restart below. SyncCloudLibrariesInBackground
  // would refuse to start while it is set.
  CloudRefreshRunning = false;
  if (btnRefreshCloud) {
    btnRefreshCloud->SetEnabled(true);
    btnRefreshCloud->SetCaption(u"Refresh cloud libraries");
  }
  // The button stays enabled with a retry caption after a failure. The message box is kept for
  // refreshes the user asked for, so a background one fails without interrupting.
  if (!CloudRefreshError.empty()) {
    if (btnRefreshCloud) btnRefreshCloud->SetCaption(u"Cloud refresh failed - retry");
    if (CloudRefreshForced) lcl::ShowMessage(u"Cloud refresh failed: " + CloudRefreshError);
  }
  // The data fetched belongs to the user who was signed in at the start, so a change of user
  // begins another refresh, without force.
  if (KJSess.UserID() != CloudRefreshUser) SyncCloudLibrariesInBackground(false);
}

// When signed out, the refresh is handed to SignIn as the follow-up step instead of being started
// now.
void TfrmZUZIzidaVuvid::btnRefreshCloudClick(TObject*) {
  if (KJSess.LoggedIn())
    SyncCloudLibrariesInBackground(true);
  else
    SignIn([this] { SyncCloudLibrariesInBackground(true); });
}

void TfrmZUZIzidaVuvid::lblCloudSyncClick(TObject*) {
  if (!KJSess.LoggedIn()) SignIn([] {});
}

// ---- availability ----

void TfrmZUZIzidaVuvid::StartCloudAvailabilityCheck() {
  // Shared by the background step, which writes it, and the finishing step, which reads it, so it
  // outlives this function.
  auto changed = std::make_shared<bool>(false);
  LaneWorkWhileOpen(
      lcl::lpIgnoreIfPending, u"CloudVideoAvailability",
      [changed] {
        TLibrarySideHooks& h = LibrarySideHooks();
        if (h.CheckCloudVideos) *changed = h.CheckCloudVideos();
      },
      [this, changed] {
        // The file list is reloaded only when the check reported a change.
        if (*changed) GetFilesAfter(nullptr, false);
      });
}

// ---- pushes ----

namespace {
// Index in the karaoke file list where the next catalogue push begins. It grows by the length of
// each list taken: after a first list of 500 files, the next push asks from 500 on. It starts at 0
// with each program start.
std::atomic<Int64> PrevPushedFileCount{0};
}

// Pushes the catalogue on request, then goes through the song sources that the user may use, each
// with its own book and its own mark of how far it was pushed.
void TfrmZUZIzidaVuvid::LWPushToCloud(bool pushCatalogue) {
  // Read before the work is queued, so the whole push judges the sources for the user who started
  // it, even if the session changes meanwhile.
  const Int64 user = KJSess.UserID();
  LaneWork(
      lcl::lpStack, u"PushToCloud", nullptr,
      [pushCatalogue, user](TCommand* c) {
        TLibrarySideHooks& h = LibrarySideHooks();
        TzpTarn* tarn = Tarn.load();
        if (pushCatalogue && h.KaraokeFilesFrom) {
          const std::vector<UnicodeString> list = h.KaraokeFilesFrom(NativeInt(PrevPushedFileCount.load()));
          if (c) c->SetStatus(u"PushFilesToCloud (database)");
          if (tarn) tarn->PushFilesToCloud(list, false, 0);
          if (c) c->SetStatus(u"PushFilesToWarehouse (files)");
          if (tarn) tarn->PushFilesToWarehouse(list);
          PrevPushedFileCount += Int64(list.size());
        }
        for (const TSongSource& s : SongSources()) {
          if (!SongSourceUsable(s.id, user)) continue;
          // One try per source: a source that throws is logged and the loop goes on with the next
          // one.
          try {
            Int64 count = 0;
            const std::vector<UnicodeString> list =
                h.KaraokeFilesForSource ? h.KaraokeFilesForSource(s.id, SongSourcePushedUpTo(s.id), count)
                                        : std::vector<UnicodeString>();
            if (!list.empty()) {
              if (c) c->SetStatus(u"PushFilesToCloud (" + s.name + u")");
              if (tarn) tarn->PushFilesToCloud(list, false, s.bookid);
            }
            // Comes after the push, so a push that throws leaves the old mark and the same songs
            // are taken again next time. It is also reached with an empty list, and so is the
            // backup start.
            SongSourcePushed(s.id, count);
            StartSongSourceBackup(s.id, s.name);
          } catch (const std::exception& e) {
            Log(u"PushToCloud: the songs of \"" + s.name + u"\" (book " + I(s.bookid) + u") were not pushed: " +
                ExceptionMessage(e));
          }
        }
      },
      nullptr, {lcl::woCanCancel});
}

void TfrmZUZIzidaVuvid::btnPushToCloudClick(TObject*) {
  LWPushToCloud(true);
}

void TfrmZUZIzidaVuvid::mnuPushToCloudClick(TObject* sender) {
  if (!KJSess.LoggedIn()) {
    // Comes back to this same handler after the sign-in, so the session is read fresh below.
    SignIn([this, sender] { mnuPushToCloudClick(sender); });
    return;
  }
  // The push runs in the background; its message is shown by the finishing step.
  auto result = std::make_shared<TCatalogueSyncResult>();
  // These values are read here, on the GUI thread, and copied into the work, which then needs
  // neither the decks nor the session object.
  const UnicodeString meta = Decks.load() ? Decks.load()->MetaPathBase() : UnicodeString();
  const Int64 library = APGet(u"cloud_video_library_id", Int64(4));
  const Int64 session = KJSess.SessionID();
  LazyWorkWhileOpen(
      [result, meta, library, session] {
        TCloudCatalogueSyncer syncer;
        syncer.Options.MetadataPath = meta;
        syncer.Options.LibraryID = library;
        syncer.Options.LibraryName = u"Music Videos";
        syncer.PushCatalogueWithSession(*result, session);
      },
      [result] {
        // The failure text also gives the counts, because a push can fail after part of the files
        // went through.
        if (result->Success)
          lcl::ShowMessage(u"Push to cloud complete!\r\nFiles synced: " + I(result->Synced));
        else
          lcl::ShowMessage(u"Push to cloud failed: " + result->ErrorMessage + u"\r\nFiles found: " +
                           I(result->TotalFiles) + u"\r\nFiles synced: " + I(result->Synced) +
                           u"\r\nFiles failed: " + I(result->Failed));
      });
}

void TfrmZUZIzidaVuvid::PushMySongList1Click(TObject*) {
  HardWork(
      [] {
        if (TzpTarn* t = Tarn.load()) t->PushMyBook();
      },
      nullptr, nullptr, {lcl::woSerialize});
}

}  // namespace zp
