// The catalogue's loading passes: pass 1 (every params file examined to level 10, the catalogue usable),
// the cloud karaoke append right after it, and passes 2 to 4 on one background thread (level 50, then
// with a signed-in session level 104 and the parc files to level 104); the archive entries' load and the
// examination of one entry on demand.
//
// Every load has a generation (LoadGeneration). A pass remembers the generation it was started for:
// once PrepareToloadKaraoke or UnloadKaraoke moved it on, the pass writes no entry, raises no counter
// and leaves LoadState alone, so a rescan started while the background passes run loads cleanly. The
// background pass thread is a managed thread of the master pool; finished ones are given back when
// the next one starts, and StopBackgroundPasses (the destructor) waits for all.

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "data/backend/kj_session.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/commands/command.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/objects/named_locks.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/conversions.h"
#include "foundation/system/systemx.h"
#include "foundation/threads/thread_pool.h"
#include "foundation/threads/thread_variants.h"
#include "library/catalogue/dj_catalogue.h"
#include "library/catalogue/params_folder_reader.h"
#include "library/catalogue/params_listing.h"
#include "library/catalogue/params_save_batch.h"

namespace zp {

namespace {

// The named lock "exam:" + the file's name part, held for one examination.
class TExamHold {
 public:
  explicit TExamHold(const UnicodeString& file) : FName(u"exam:" + ExtractFileNamePart(file)) {
    GNamedLocks->GetLock(FName);
  }
  ~TExamHold() { GNamedLocks->ReleaseLock(FName); }
  TExamHold(const TExamHold&) = delete;
  TExamHold& operator=(const TExamHold&) = delete;

 private:
  UnicodeString FName;
};

bool SessionActive() {
  return KJSess.SessionID() > 0 && KJSess.LoggedIn();
}

UnicodeString ExceptionClass(const std::exception& e) {
  if (const auto* z = dynamic_cast<const Exception*>(&e)) return z->ClassName();
  return u"Exception";
}

UnicodeString BoolWord(bool b) {
  return b ? u"True" : u"False";
}

}  // namespace

// ---- the background pass thread's gate ----

// Where a load's background pass thread waits until the load is usable (or has ended otherwise).
struct TPassGate {
  // Lets the waiting thread go: with go, over files, handing it leftovers (what the load no longer
  // needs, let go of on that thread); without, to end. Only the first opening counts.
  void Open(bool go, TFileListPtr files, std::shared_ptr<void> leftovers) {
    {
      std::lock_guard g(FLock);
      if (FState != 0) return;
      FState = go ? 1 : 2;
      FFiles = std::move(files);
      FLeftovers = std::move(leftovers);
    }
    FChanged.notify_all();
  }
  // Waits until the gate is open; true (with the files and leftovers) when the passes are to run.
  bool Wait(TFileListPtr& files, std::shared_ptr<void>& leftovers) {
    std::unique_lock g(FLock);
    FChanged.wait(g, [&] { return FState != 0; });
    files = std::move(FFiles);
    leftovers = std::move(FLeftovers);
    return FState == 1;
  }

 private:
  std::mutex FLock;
  std::condition_variable FChanged;
  int FState = 0;  // 0: shut, 1: go, 2: end
  TFileListPtr FFiles;
  std::shared_ptr<void> FLeftovers;
};

// ---- generation-checked writes ----

bool TzpDJCatalogue::LoadMovedOn(LongInt generation) const {
  return LoadGeneration.load() != generation;
}

bool TzpDJCatalogue::MoveLoadState(LongInt generation, TKaraokeLoadState from, TKaraokeLoadState to) {
  std::lock_guard g(FLoadStateLock);
  if (LoadMovedOn(generation)) return false;
  TKaraokeLoadState expected = from;
  return LoadState.compare_exchange_strong(expected, to);
}

bool TzpDJCatalogue::StorePassResult(LongInt generation, size_t i, const TSongID3Deets& d,
                                     std::atomic<LongInt>* counter) {
  for (;;) {
    const TDeetsArrayPtr arr = GetKaraokeDeets();
    if (arr->Generation() != generation || LoadMovedOn(generation)) return false;
    // 0: dropped, 1: stored, 2: the array was replaced meanwhile (the cloud append): try the new one.
    const int r = arr->Update([&](std::vector<TSongID3Deets>& entries) {
      if (GetKaraokeDeets() != arr) return 2;
      if (i >= entries.size()) return 0;
      // An entry that names another file (the array was pruned) is never overwritten.
      const Int64 there = entries[i].paramfileid;
      if (there != 0 && d.paramfileid != 0 && there != d.paramfileid) return 0;
      entries[i] = d;
      if (counter) ++*counter;
      return 1;
    });
    if (r != 2) return r == 1;
  }
}

// ---- readying a load ----

void TzpDJCatalogue::PrepareToloadKaraoke(bool background) {
  if (!background) AssertGUIThread();
  std::lock_guard g(FLoadStateLock);
  // Under the old array's lock: a worker of the earlier load either stored and counted before, or
  // finds the new generation.
  const TDeetsArrayPtr old = GetKaraokeDeets();
  old->Update([&](std::vector<TSongID3Deets>&) {
    UnloadKaraoke(true);
    FRetiredDeets = old;
    LoadState = klsIndexing;
    ++LoadGeneration;
    Pass1Done = 0;
    PassHashed = 0;
    PassSynced = 0;
    ParcsSynced = 0;
    ParcTotal = 0;
    EntryTotal = 0;
    return 0;
  });
}

// ---- pass 1 ----

void TzpDJCatalogue::LoadKaraokeDeets(bool, bool) {
  if (LoadState.load() != klsIndexing) throw ECritical(u"cannot load karaoke in this state");
  const LongInt generation = LoadGeneration.load();
  // The background pass thread is started beside the listing and pass 1 and waits at a gate: once the
  // catalogue is usable the gate lets it go (with what this load no longer needs, the array the prepare
  // replaced among it, which that thread lets go of first); on any other way out the gate ends it.
  const auto gate = std::make_shared<TPassGate>();
  struct TGateEnd {
    std::shared_ptr<TPassGate> Gate;
    ~TGateEnd() { Gate->Open(false, nullptr, nullptr); }
  } gateEnd{gate};
  // Beside the listing and pass 1, on a thread of its own, the signed-in user's cached cloud libraries
  // are read for the merge; that work captures nothing of this load but its result, and it is awaited
  // on every way out, as is the start of the pass thread.
  TDeetsArrayPtr retired;
  {
    std::lock_guard g(FLoadStateLock);
    retired = std::move(FRetiredDeets);
  }
  size_t retiredCloud = 0;  // the cloud entries of the last load: room kept for this load's
  if (retired)
    retired->Read([&](const std::vector<TSongID3Deets>& entries) {
      for (size_t i = entries.size(); i-- > 0 && entries[i].paramfileid >= CLOUD_PARAM_ID_BASE;)
        ++retiredCloud;
      return 0;
    });
  const bool signedIn = KJSess.UserID() > 0;
  TCloudKaraokeLibraries cloud;
  class TAwait {
   public:
    explicit TAwait(TAnonymousFunctionCommand* c) : FCommand(c) {}
    // Waits for the work and raises what it raised.
    void Wait() { FCommand->WaitFor(-1); }
    ~TAwait() {
      try {
        FCommand->WaitFor(-1);
      } catch (...) {
      }
      FCommand->Free();
    }
    TAwait(const TAwait&) = delete;
    TAwait& operator=(const TAwait&) = delete;

   private:
    TAnonymousFunctionCommand* FCommand;
  };
  std::optional<TAwait> passStart, beside;
  passStart.emplace(InlineProc([this, generation, gate] { StartPassThread(generation, gate); }, true));
  beside.emplace(InlineProc(
      [&] {
        if (signedIn) cloud = ReadCloudKaraokeLibraries();
      },
      true));
  SetCommandStatus(u"Load Deets - files");
  LongInt dropped = 0;
  const UnicodeString cacheBase = CloudCacheBase();
  const TFileListPtr files = ListMetadataFiles(
      KaraokeParamsPath, ".params",
      [&](const UnicodeString& f) { return IsCatalogueEntryFile(f, cacheBase); }, &dropped,
      FParamsListingKept, StringToUTF8(cacheBase));
  const size_t count = files->size();
  {
    std::lock_guard g(FLoadStateLock);
    if (LoadMovedOn(generation)) return;  // abandoned: a newer load or an unload owns the arrays
    {
      TObjectLockGuard lock(this);
      ParamsFiles = files;
      ReadyProgress.Step = 0;
      ReadyProgress.StepCount = static_cast<Int64>(count);
    }
    SetKaraokeDeets(MakeDeetsArray(std::vector<TSongID3Deets>(count), generation));
    EntryTotal = static_cast<LongInt>(count);
  }
  SetCommandStatus(u"Pass 1: Indexing metadata");
  std::atomic<LongInt> failed{0};
  // Each step writes only its own slot here; the array is exchanged once the loop is done (nobody
  // searches or plays before the catalogue is usable), so the steps take no lock.
  std::vector<TSongID3Deets> results;
  results.reserve(count + retiredCloud);  // the cloud entries follow without moving these
  results.resize(count);
  // The "MD5" of each file read, for the cloud merge (which would otherwise read the song-folder
  // entries' files again).
  std::vector<std::optional<UnicodeString>> checksums(count);
  // Each entry's name lower-cased for the merge, beside its read (when somebody is signed in).
  std::vector<UnicodeString> lowerNames(signedIn ? count : 0);
  auto counted = [&] {
    if (!LoadMovedOn(generation)) ++Pass1Done;
  };
  auto notLoaded = [&](size_t i, const UnicodeString& reason) {
    ++failed;
    const TFileInfoPtr& file = (*files)[i];
    zp::Log(u"LoadKaraokeDeets: " + (file ? file->FullName : u"#" + IntToStr(static_cast<Int64>(i))) +
            u" not loaded: " + reason);
  };
  // The files a step changed are saved together when its batch ends (one sync per file and one per
  // folder, none waited for in between); an entry whose save did not commit is not loaded, so every
  // entry the pass publishes has its file on the disk.
  // A batch's files are read through one folder reader (a batch's files lie in few folders).
  struct TPassBatch {
    TParamsSaveBatch Saves;
    TParamsFolderReader Reader;
  };
  ForXBS([](void*& data) { data = new TPassBatch(); },
         [&](void*& data) {
           std::unique_ptr<TPassBatch> batch(static_cast<TPassBatch*>(data));
           data = nullptr;
           for (const TParamsSaveBatch::TFailure& f : batch->Saves.Commit()) {
             results[f.Tag] = TSongID3Deets();
             checksums[f.Tag].reset();
             notLoaded(f.Tag, f.Reason);
           }
         },
         0, static_cast<Int64>(count), 64, 1024,
         [&](Int64 i, void*& data) {
           if (LoadMovedOn(generation) || LoadState.load() == klsNotLoaded) return;
           const size_t at = static_cast<size_t>(i);
           const TFileInfoPtr& file = (*files)[at];
           try {
             if (!file) throw ECritical(u"AV WTF");
             UnicodeString checksum;
             auto* batch = static_cast<TPassBatch*>(data);
             results[at] = ExamineKaraokeFileIfRequired(file->FullName, 10, checksum, &batch->Saves, at,
                                                        &batch->Reader);
             checksums[at] = std::move(checksum);
             if (signedIn) lowerNames[at] = LowerCase(results[at].fileWithAlias);
           } catch (const std::exception& e) {
             notLoaded(at, ExceptionMessage(e));
           }
           counted();
         },
         {fxLimit32Threads},
         [&](Int64 done, Int64 total) {
           if (done < 0) done = total = static_cast<Int64>(count);  // the loop's end
           TProgressSnapshot snapshot;
           TProgressEx p;
           p.Step = done;
           p.StepCount = total;
           snapshot.Items.push_back(p);
           SetReadyProgressDetails(snapshot);
           TObjectLockGuard lock(this);
           ReadyProgress.Step = done;
         });
  if (LoadMovedOn(generation)) return;

  LongInt folderEntries = 0;
  UnicodeString described;
  for (const TSongID3Deets& d : results) {
    if (d.SourceID <= 0) continue;
    if (++folderEntries <= 40)
      described += u"\r\n    #" + IntToStr(d.paramfileid) + u" source " + IntToStr(d.SourceID) +
                   u" karaoke=" + BoolWord(d.karaoke) + u" " + d.fileWithAlias;
  }
  zp::Log(u"LoadKaraokeDeets: " + IntToStr(static_cast<Int64>(count)) + u" catalogue entries (" +
          IntToStr(dropped) + u" other .params files under " + KaraokeParamsPath + u" left out), " +
          IntToStr(failed.load()) + u" failed; song-folder entries: " + IntToStr(folderEntries) + described);
  SetCommandStatus(u"Pass 1 complete - catalogue usable");

  // The cloud append: the merge is worked out over pass 1's entries before they are shared, and the
  // entry array is then made once with the cloud entries after the local ones.
  const Int64 t0 = GetTicker();
  beside.reset();
  TCloudKaraokeMerge merge;
  bool merged = false;
  try {
    merge = ExamineCloudKaraokeOf(&results, &checksums, &cloud, signedIn ? &lowerNames : nullptr);
    merged = true;
  } catch (const std::exception& e) {
    // A merge that cannot be read keeps the local entries usable: the load goes on without it.
    zp::Log(u"LoadKaraokeDeets: cloud karaoke merge failed, local entries only: " + ExceptionMessage(e));
  }
  size_t tracks = 0;
  {
    std::lock_guard g(FLoadStateLock);
    if (LoadMovedOn(generation)) return;
    TObjectLockGuard lock(this);
    if (merged) {
      results.insert(results.end(), std::make_move_iterator(merge.Deets.begin()),
                     std::make_move_iterator(merge.Deets.end()));
      LocalIDsInCloud = std::move(merge.LocalIDsInCloud);
      CloudShadows = std::move(merge.CloudShadows);
      PersonalCloudIDs = std::move(merge.PersonalCloudIDs);
    }
    tracks = results.size();
    EntryTotal = static_cast<LongInt>(tracks);
    SetKaraokeDeets(MakeDeetsArray(std::move(results), generation));
  }
  zp::Log(u"[CLOUD-STARTUP] cached karaoke loaded tracks=" + IntToStr(static_cast<Int64>(tracks)) +
          u" elapsed_ms=" + IntToStr(GetTicker() - t0));
  if (!MoveLoadState(generation, klsIndexing, klsUsable)) return;
  // What this load no longer needs is let go on the pass thread.
  struct TLeftovers {
    TDeetsArrayPtr Retired;
    std::vector<std::optional<UnicodeString>> Checksums;
    std::vector<UnicodeString> LowerNames;
    TCloudKaraokeLibraries Cloud;
    TCloudKaraokeMerge Merge;
  };
  auto leftovers = std::make_shared<TLeftovers>();
  leftovers->Retired = std::move(retired);
  leftovers->Checksums = std::move(checksums);
  leftovers->LowerNames = std::move(lowerNames);
  leftovers->Cloud = std::move(cloud);
  leftovers->Merge = std::move(merge);
  gate->Open(true, files, std::move(leftovers));
  passStart->Wait();  // a pass thread that could not be started is this load's failure, as before
}

// ---- the background passes ----

void TzpDJCatalogue::ReapPassThreads(bool all) {
  std::vector<TPassRun> ending;
  {
    std::lock_guard g(FPassThreadLock);
    for (size_t i = FPassRuns.size(); i-- > 0;)
      if (all || FPassRuns[i].Done->load()) {
        ending.push_back(FPassRuns[i]);
        FPassRuns.erase(FPassRuns.begin() + static_cast<std::ptrdiff_t>(i));
      }
  }
  // Given back outside the lock. A thread touches the catalogue until it marks itself done (it stops at
  // its next entry once the generation moved), so that is awaited even when the pool is gone.
  for (const TPassRun& r : ending) {
    while (!r.Done->load()) zp::Sleep(1);
    if (TPM()) TPM()->NoNeedThread(r.Thread);
  }
}

void TzpDJCatalogue::StartBackgroundPasses() {
  const LongInt generation = LoadGeneration.load();
  TFileListPtr files;
  {
    TObjectLockGuard lock(this);
    files = ParamsFiles;
  }
  const auto gate = std::make_shared<TPassGate>();
  gate->Open(true, std::move(files), nullptr);
  StartPassThread(generation, gate);
}

void TzpDJCatalogue::StartPassThread(LongInt generation, const std::shared_ptr<TPassGate>& gate) {
  ReapPassThreads(false);
  TPassRun run;
  run.Done = std::make_shared<std::atomic<bool>>(false);
  auto* t = TPM()->NeedThread<TAnonTask>(nullptr);
  t->SetName(u"Catalogue background passes");
  run.Thread = t;
  {
    std::lock_guard g(FPassThreadLock);
    FPassRuns.push_back(run);
  }
  const std::shared_ptr<std::atomic<bool>> done = run.Done;
  t->SetProc([this, generation, gate, done](TAnonTask* self) {
    struct TDone {
      std::atomic<bool>& Flag;
      ~TDone() { Flag.store(true); }
    } mark{*done};
    TFileListPtr files;
    std::shared_ptr<void> leftovers;
    if (!gate->Wait(files, leftovers)) return;
    leftovers.reset();
    if (!files) files = std::make_shared<const TFileInfoList>();
    RunBackgroundPasses(self, generation, files);
  });
  t->Start();
}

LongInt TzpDJCatalogue::BackgroundPassThreads() {
  std::lock_guard g(FPassThreadLock);
  LongInt n = 0;
  for (const TPassRun& r : FPassRuns) n += r.Done->load() ? 0 : 1;
  return n;
}

void TzpDJCatalogue::StopBackgroundPasses() {
  ++LoadGeneration;
  ReapPassThreads(true);
}

void TzpDJCatalogue::RunBackgroundPasses(TManagedThread* self, LongInt generation,
                                         const TFileListPtr& files) {
  auto status = [&](const UnicodeString& text) {
    self->SetStatus(text);
    SetCommandStatus(text);
  };
  auto abandoned = [&] { return LoadMovedOn(generation) || LoadState.load() == klsNotLoaded; };
  // Passes 2 and 3: the entry raised to the level under its exam lock. A step that raises ends the
  // rest of its batch (the loop does not pass the error on): those entries keep their level.
  auto deepen = [&](LongInt level, std::atomic<LongInt>& counter) {
    return [&, level](Int64 i) {
      if (abandoned()) return;
      const TFileInfoPtr& file = (*files)[static_cast<size_t>(i)];
      if (!file) return;
      TExamHold hold(file->FullName);
      if (abandoned()) return;
      StorePassResult(generation, static_cast<size_t>(i), ExamineKaraokeFileIfRequired(file->FullName, level),
                      &counter);
    };
  };
  const Int64 count = static_cast<Int64>(files->size());
  // Pass 2 saves the files of a batch together, as pass 1 does (each file, then each folder, synced
  // once at the batch's end): an entry is stored, and its exam lock let go, only once its save
  // committed, so an examination on demand never reads a file whose save is still to come, and never
  // saves a deeper level that the batch's commit would then replace.
  struct TDeepenBatch {
    TParamsSaveBatch Saves;
    TParamsFolderReader Reader;
    std::vector<std::pair<size_t, TSongID3Deets>> Done;
    std::vector<std::unique_ptr<TExamHold>> Holds;
  };
  auto hashBatchEnd = [&](void*& data) {
    std::unique_ptr<TDeepenBatch> batch(static_cast<TDeepenBatch*>(data));
    data = nullptr;
    std::vector<bool> failed(batch->Done.size(), false);
    for (const TParamsSaveBatch::TFailure& f : batch->Saves.Commit()) {
      failed[f.Tag] = true;
      zp::Log(u"BackgroundPasses: " + (*files)[batch->Done[f.Tag].first]->FullName + u" kept its level: " +
              f.Reason);
    }
    for (size_t k = 0; k < batch->Done.size(); ++k)
      if (!failed[k]) StorePassResult(generation, batch->Done[k].first, batch->Done[k].second, nullptr);
  };
  auto hashStep = [&](Int64 i, void*& data) {
    if (abandoned()) return;
    const TFileInfoPtr& file = (*files)[static_cast<size_t>(i)];
    if (!file) return;
    auto* batch = static_cast<TDeepenBatch*>(data);
    batch->Holds.push_back(std::make_unique<TExamHold>(file->FullName));
    if (abandoned()) return;
    // An entry that cannot be examined keeps its level; the rest of the batch goes on.
    try {
      UnicodeString checksum;
      TSongID3Deets d = ExamineKaraokeFileIfRequired(file->FullName, 50, checksum, &batch->Saves,
                                                     batch->Done.size(), &batch->Reader);
      batch->Done.emplace_back(static_cast<size_t>(i), std::move(d));
      // Counted when examined, as pass 1 counts its entries (the entry itself waits for the commit).
      if (!LoadMovedOn(generation)) ++PassHashed;
    } catch (const std::exception& e) {
      zp::Log(u"BackgroundPasses: " + file->FullName + u" kept its level: " + ExceptionMessage(e));
    }
  };
  try {
    status(u"Pass 2: Hashing");
    ForXBS([](void*& data) { data = new TDeepenBatch(); }, hashBatchEnd, 0, count, 64, 1024, hashStep,
           {fxLimit32Threads});
    if (!abandoned()) {
      if (SessionActive()) {
        MoveLoadState(generation, klsUsable, klsSyncing);
        status(u"Pass 3: Checksums + Cloud sync");
        ForX(0, count, 64, 1024, deepen(MAX_EXAMINE_LEVEL, PassSynced), {});
      }
      if (SessionActive() && !abandoned()) {
        status(u"Pass 4: Parc sync");
        const std::shared_ptr<TFileInfoList> parcs = ListMetadataFiles(KaraokeParamsPath, ".parc");
        const Int64 parcCount = static_cast<Int64>(parcs->size());
        if (!LoadMovedOn(generation)) ParcTotal = static_cast<LongInt>(parcCount);
        if (parcCount > 0)
          ForX(0, parcCount, 64, 1024,
               [&](Int64 i) {
                 if (abandoned()) return;
                 const TFileInfoPtr& file = (*parcs)[static_cast<size_t>(i)];
                 if (!file) return;
                 ExamineKaraokeFileIfRequired(file->FullName, MAX_EXAMINE_LEVEL);
                 if (!LoadMovedOn(generation)) ++ParcsSynced;
               },
               {fxLimit8Threads});
      }
      if (!LoadMovedOn(generation))
        zp::Log(u"BackgroundPasses: All passes complete. Hashed=" + IntToStr(PassHashed.load()) +
                u" Synced=" + IntToStr(PassSynced.load()));
    }
  } catch (const std::exception& e) {
    zp::Log(u"BackgroundPasses error: " + ExceptionClass(e) + u": " + ExceptionMessage(e));
  }
  if (!MoveLoadState(generation, klsUsable, klsReady)) MoveLoadState(generation, klsSyncing, klsReady);
  status(u"");
}

// ---- one entry on demand ----

TSongID3Deets TzpDJCatalogue::EnsureExamineLevel(NativeInt index, NativeInt level) {
  const TDeetsArrayPtr arr = GetKaraokeDeets();
  if (index < 0 || static_cast<size_t>(index) >= arr->Size()) return TSongID3Deets();
  const size_t i = static_cast<size_t>(index);
  TSongID3Deets d = arr->Get(i);
  if (d.examinelevel >= level) return d;
  TFileInfoPtr file;
  {
    TObjectLockGuard lock(this);
    if (ParamsFiles && i < ParamsFiles->size()) file = (*ParamsFiles)[i];
  }
  if (!file) return d;
  TExamHold hold(file->FullName);
  const TSongID3Deets stored = arr->Get(i);
  if (stored.examinelevel >= level) return stored;
  d = ExamineKaraokeFileIfRequired(file->FullName, static_cast<LongInt>(level));
  StoreKaraokeDeet(arr, i, d);
  return d;
}

// ---- the archive entries ----

void TzpDJCatalogue::LoadKaraokeParcs(bool, bool) {
  if (LoadState.load() != klsIndexing) throw ECritical(u"cannot load karaoke in this state");
  const LongInt generation = LoadGeneration.load();
  SetCommandStatus(u"Load Parcs - files");
  const TFileListPtr files = ListMetadataFiles(KaraokeParamsPath, ".parc");
  const size_t count = files->size();
  const TDeetsArrayPtr parcs = MakeDeetsArray(std::vector<TSongID3Deets>(count), generation);
  {
    TObjectLockGuard lock(this);
    ParcFiles = files;
    ReadyProgress.Step = 0;
    ReadyProgress.StepCount = static_cast<Int64>(count);
  }
  SetParcDeets(parcs);
  SetCommandStatus(u"Load Parcs");
  ForX(
      0, static_cast<Int64>(count), 64, 256,
      [&](Int64 i) {
        const TFileInfoPtr& file = (*files)[static_cast<size_t>(i)];
        if (!file) throw ECritical(u"AV WTF");
        StoreParcDeet(parcs, static_cast<size_t>(i),
                      ExamineKaraokeFileIfRequired(file->FullName, MAX_EXAMINE_LEVEL));
      },
      {},
      [&](Int64 done, Int64 total) {
        if (done < 0) done = total = static_cast<Int64>(count);  // the loop's end
        TObjectLockGuard lock(this);
        ReadyProgress.Step = done;
        ReadyProgress.StepCount = total;
        ReadyProgress.Status =
            FloatPrecision(total > 0 ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0,
                           1) +
            u"% loaded...";
      });
  SetCommandStatus(u"Sorting Parcs");
  std::vector<TSongID3Deets> sorted = parcs->Copy();
  std::sort(sorted.begin(), sorted.end(),
            [](const TSongID3Deets& a, const TSongID3Deets& b) { return a.paramfileid < b.paramfileid; });
  // Only the array this load made is replaced by its sorted form.
  {
    TObjectLockGuard lock(this);
    if (GetParcDeets() == parcs) SetParcDeets(MakeDeetsArray(std::move(sorted), generation));
  }
  SetCommandStatus(u"Load parcs - done");
}

}  // namespace zp
