// The library sync: the music-video, karaoke and personal libraries' metadata mirrored into the cache,
// its status file, the first backup of the run, and the managed threads the cloud operations run on.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "data/backend/kj_session.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/commands/anon_command.h"
#include "foundation/config/app_params.h"
#include "foundation/objects/named_locks.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/date_calc.h"
#include "foundation/threads/thread_pool.h"
#include "foundation/threads/thread_variants.h"
#include "library/catalogue/catalogue_ids.h"
#include "library/catalogue/cloud_backup.h"
#include "library/catalogue/cloud_cache_limit.h"
#include "library/catalogue/cloud_sync_source.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

namespace {

using THold = TNamedLockHold;

std::mutex GStarterLock;
// Replaces the default backup command when set. It is copied under GStarterLock and called after
// the lock is released, so a starter may itself call SetCloudBackupStarter without deadlock.
std::function<void(TzpDJCatalogue&)> GBackupStarter;

UnicodeString NowText() {
  return datecalc::FormatDateTimePattern(u"yyyy-mm-dd hh:nn", CloudNow());
}

void StartBackup(TzpDJCatalogue& cat) {
  std::function<void(TzpDJCatalogue&)> starter;
  {
    std::lock_guard g(GStarterLock);
    starter = GBackupStarter;
  }
  if (starter) {
    starter(cat);
    return;
  }
  // The command keeps a bare pointer, so the catalogue must outlive it. StopCloudWork does not
  // wait for this command, which is not in GWork.
  TzpDJCatalogue* c = &cat;
  TAnonymousFunctionCommand::CreateInline(
      [c] {
        try {
          BackupLocalLibraries(*c);
        } catch (const std::exception& e) {
          zp::Log(u"[CLOUD] library backup failed: " +
                  RedactCloudSession(ExceptionMessage(e), KJSess.SessionID()));
        }
      },
      false, true);
}

// The managed threads of StartCloudWork.
struct TWorkRun {
  TAnonTask* Thread = nullptr;
  // Shared with the thread's procedure, so the flag outlives whichever of the two lets go first.
  std::shared_ptr<std::atomic<bool>> Done;
};
std::mutex GWorkLock;
std::vector<TWorkRun> GWork;

// Gives threads back to the pool: the finished ones, or with all set every one, after waiting for
// its work to end. The runs are taken out of GWork under the lock but awaited without it, so
// CloudWorkRunning is not held up meanwhile.
void Reap(bool all) {
  std::vector<TWorkRun> ending;
  {
    std::lock_guard g(GWorkLock);
    // Runs backwards because erasing shifts only the later elements, which have been visited
    // already.
    for (size_t i = GWork.size(); i-- > 0;)
      if (all || GWork[i].Done->load()) {
        ending.push_back(GWork[i]);
        GWork.erase(GWork.begin() + static_cast<std::ptrdiff_t>(i));
      }
  }
  for (const TWorkRun& r : ending) {
    while (!r.Done->load()) Sleep(1);
    if (TPM()) TPM()->NoNeedThread(r.Thread);
  }
}

}  // namespace

UnicodeString CloudLibrarySyncStatusFile() {
  return Slash(AppDataPath()) + u"cloud-library-sync-status.txt";
}

void SetCloudBackupStarter(std::function<void(TzpDJCatalogue& cat)> starter) {
  std::lock_guard g(GStarterLock);
  GBackupStarter = std::move(starter);
}

void SyncCloudLibraries(TzpDJCatalogue& cat, bool force, const std::function<void()>& afterVideos) {
  const Int64 user = KJSess.UserID();
  // The order of the tests matters: FirstBackupFor is asked only for an unforced sync with a user
  // logged in.
  if (!force && KJSess.LoggedIn() && FirstBackupFor(user)) StartBackup(cat);
  const UnicodeString status = CloudLibrarySyncStatusFile();
  if (!KJSess.LoggedIn() || user < 1) {
    CloudAtomicText(status, u"Cloud library sync skipped: no signed-in user");
    return;
  }
  // The lock name holds the user id, for example "cloud-library-sync:42", so syncs of different
  // users do not wait for each other.
  THold hold(u"cloud-library-sync:" + IntToStr(user));
  std::unique_ptr<TCloudLibrarySource> source = MakeCatalogueCloudSource(true);
  TCloudLibraryCache cache(cat.CloudCacheRoot(), user, source.get());
  TCloudReadProgress* progress = cat.CloudSyncProgress.get();
  source->Progress = progress;
  // Ends the progress display however the function is left, by return or by exception. Being
  // declared after source and cache, it is destroyed before them.
  struct TFinish {
    TCloudReadProgress* P;
    ~TFinish() {
      if (P) P->Finish(u"");
    }
  } finish{progress};
  auto stage = [&](const UnicodeString& name) {
    if (progress) progress->BeginStage(name, u"checking metadata", 0);
  };
  try {
    CloudAtomicText(status, u"Started " + NowText());
    stage(u"Music Videos");
    const LongInt videos = cache.SyncLibrary(APGet(u"cloud_video_library_id", Int64(4)), force);
    CloudAtomicText(status, u"Music Videos metadata=" + IntToStr(videos) + u"; syncing Karaoke");
    // Called as soon as the videos are mirrored, so the caller need not wait for the other
    // libraries. An exception from it fails the whole sync.
    if (afterVideos) afterVideos();
    stage(u"Karaoke");
    const LongInt karaoke = cache.SyncLibrary(APGet(u"cloud_karaoke_library_id", Int64(1)), force);
    LongInt personal = 0;
    // Has its own handler so that a failure with the personal libraries does not undo the result
    // of the two shared ones: it is logged and the status still says Completed.
    try {
      stage(u"Personal songs");
      const TCatalogueCloudHooks hooks = GetCatalogueCloudHooks();
      std::vector<Int64> ids =
          hooks.PersonalLibraries ? hooks.PersonalLibraries(*source) : std::vector<Int64>{};
      std::sort(ids.begin(), ids.end());
      UnicodeString list;
      for (Int64 whid : ids) {
        personal += cache.SyncLibrary(whid, force);
        list += IntToStr(whid) + u"\n";
      }
      // Written only after every personal library has synced, so a failure above leaves the
      // previous list in place. With no hook set, or no ids, the file becomes empty.
      CloudAtomicText(Slash(cat.CloudCacheRoot()) + u"personal-libraries.txt", list);
      // Trimming drops the last line break before the others become commas: ids 12 and 15 are
      // logged as "12,15".
      UnicodeString joined = Trim(list);
      for (char16_t& ch : joined)
        if (ch == u'\n') ch = u',';
      zp::Log(u"[CLOUD] personal libraries of user " + IntToStr(user) + u": " + joined + u" (" +
              IntToStr(personal) + u" metadata)");
    } catch (const std::exception& e) {
      zp::Log(u"[CLOUD] personal libraries not synced: " + cache.Redacted(ExceptionMessage(e)));
    }
    CloudAtomicText(status, u"Completed " + NowText() + u"; Music Videos=" + IntToStr(videos) +
                                u"; Karaoke=" + IntToStr(karaoke) + u"; Personal songs=" +
                                IntToStr(personal) + u"; unavailable metadata=" +
                                IntToStr(cache.MetadataPending.load()));
    zp::Log(u"Cloud metadata: imported=" + IntToStr(cache.MetadataWritten.load()) + u" unavailable=" +
            IntToStr(cache.MetadataPending.load()));
  } catch (const std::exception& e) {
    const UnicodeString message = RedactCloudSession(ExceptionMessage(e), KJSess.SessionID());
    if (progress) progress->Finish(message);
    CloudAtomicText(status, u"Failed " + NowText() + u": " + message);
    // The exception goes on with its original text, so a caller that logs it has to redact it
    // again, as StartCloudWork does.
    throw;
  }
}

void StartCloudWork(const UnicodeString& name, std::function<void()> work) {
  // Returns finished threads to the pool before another is requested; they are otherwise collected
  // only by StopCloudWork.
  Reap(false);
  TWorkRun run;
  run.Done = std::make_shared<std::atomic<bool>>(false);
  auto* t = TPM()->NeedThread<TAnonTask>(nullptr);
  t->SetName(name);
  run.Thread = t;
  {
    std::lock_guard g(GWorkLock);
    // Recorded before the thread starts, so running work is always visible to StopCloudWork.
    GWork.push_back(run);
  }
  const std::shared_ptr<std::atomic<bool>> done = run.Done;
  t->SetProc([name, work = std::move(work), done](TAnonTask*) {
    // Sets the flag even if the work throws. Without it, Reap(true) would wait for this run
    // forever.
    struct TDone {
      std::atomic<bool>& Flag;
      ~TDone() { Flag.store(true); }
    } mark{*done};
    try {
      work();
    } catch (const std::exception& e) {
      zp::Log(u"[CLOUD] " + name + u" failed: " +
              RedactCloudSession(ExceptionMessage(e), KJSess.SessionID()));
    }
  });
  t->Start();
}

void StartCloudLibrarySync(TzpDJCatalogue& cat, bool force, std::function<void()> afterVideos) {
  // The work holds a pointer to the catalogue, so StopCloudWork must have returned before the
  // catalogue is destroyed.
  TzpDJCatalogue* c = &cat;
  StartCloudWork(u"Cloud library sync", [c, force, afterVideos = std::move(afterVideos)] {
    SyncCloudLibraries(*c, force, afterVideos);
  });
}

void StopCloudWork() {
  // Waits for the work without cancelling it. It must not be called from within cloud work, which
  // would then wait for its own end.
  Reap(true);
}

LongInt CloudWorkRunning() {
  std::lock_guard g(GWorkLock);
  LongInt n = 0;
  // A run that has finished but is not yet reaped adds 0.
  for (const TWorkRun& r : GWork) n += r.Done->load() ? 0 : 1;
  return n;
}

}  // namespace zp
