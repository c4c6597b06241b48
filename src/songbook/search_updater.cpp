// The search updater: one run prepares a candidate model (dropped when nothing changed), publishes it
// under the object's lock, checks the column-store index and, when enabled, runs the ingest chain.
// Runs come from the scheduler's thread only (SetBookID queues one there) and never overlap; the long
// steps run outside the lock, and a reader keeps its model alive while a newer one is published.
#include "songbook/search_updater.h"

#include <mutex>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/files/sequential_files.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/conversions.h"
#include "songbook/ch_search.h"
#include "songbook/token_index.h"
#include "songbook/quandrel.h"

namespace zp {

namespace {

std::mutex gLck;
TKSearchUpdater* gSearch = nullptr;
std::atomic<bool> gBuiltOnce{false};

const UnicodeString kChain = u"`c9`[CHAIN] ";

}  // namespace

TKSearchUpdater* GSearch() {
  std::lock_guard<std::mutex> g(gLck);
  if (!gSearch) gSearch = New<TKSearchUpdater>();
  return gSearch;
}

bool SearchBuiltOnce() {
  return gBuiltOnce.load();
}

void TKSearchUpdater::Init() {
  inherited::Init();
  SetDontUntilNeeded(true);
  SetupPE(IntervalMs, true, false);
}

TKSearchUpdater::~TKSearchUpdater() {
  Stopping = true;
  CleanupPE();
}

void TKSearchUpdater::Detach() {
  if (Detached) return;
  Stopping = true;
  inherited::Detach();
}

void TKSearchUpdater::SetBookID(Int64 id) {
  if (BookID.exchange(id) == id) return;
  TExternalPeriodicEvent* pe = GetPE();
  if (!pe) return;
  pe->RunNow = true;
  if (TPeriodicEventAggregator* a = pe->Aggregator.load()) {
    a->SetHasWork(true);
    a->SetRunHot(true);
  }
}

void TKSearchUpdater::SetDontUntilNeeded(bool flag) {
  DontUntilNeeded = flag;
}

IPtr<IHolder<TzpQuandrel>> TKSearchUpdater::Model() {
  TObjectLockGuard g(this);
  return FSearchModel;
}

bool TKSearchUpdater::IsReady() {
  return Model() != nullptr;
}

IPtr<IHolder<TzpQuandrel>> TKSearchUpdater::Need() {
  for (;;) {
    IPtr<IHolder<TzpQuandrel>> m = Model();
    if (m) return m;
    Log(u"need search ZP but none built yet.");
    Pause(NeedRetryMs);
  }
}

void TKSearchUpdater::Pause(Int64 ms) {
  if (Sleeper)
    Sleeper(ms);
  else
    zp::Sleep(ms);
}

void TKSearchUpdater::DoPeriodically() {
  // One run at a time: a run that finds another running ends at once.
  bool idle = false;
  if (!FRunning.compare_exchange_strong(idle, true)) return;
  try {
    Run();
  } catch (...) {
    FRunning = false;
    if (OnRunEnded) OnRunEnded();
    throw;
  }
  FRunning = false;
  if (OnRunEnded) OnRunEnded();
}

void TKSearchUpdater::Run() {
  if (OnlyOnce && Built) {
    Log(ClassName() + u" exit because onlyonce and didonce");
    return;
  }
  if (!Built) {
    for (int i = 0; i < 3; ++i) {
      Pause(CooldownMs);
      if (!DontUntilNeeded) Log(u"Starting cooldown before load GlobalSearch.");
      // Only the scheduler's own run of this updater's event goes on.
      TExternalPeriodicEvent* pe = GetPE();
      if (!pe || !pe->Enabled || !pe->Armed) return;
    }
  }
  if (DontUntilNeeded) {
    Log(u"Global search canceled because not needed");
    return;
  }
  const Int64 book = BookID.load();
  IPtr<IHolder<TzpQuandrel>> candidate =
      NewSearchZP(&Stopping, book, Built.load(), LastBuiltBookID.load() != book, NewestRecordSeen);
  if (candidate) {
    candidate->o()->DrainConnectionPools();
    Built = true;
    IPtr<IHolder<TzpQuandrel>> previous;
    {
      TObjectLockGuard g(this);
      previous = FSearchModel;
      FSearchModel = candidate;
      LastBuiltBookID = book;
    }
  }
  IPtr<IHolder<TzpQuandrel>> model = Model();
  if (GCHSearchEnabled.load() && model) {
    const Int64 n = model->o()->CHSearchIndexCount();
    if (n < 1) {
      Log(u"GlobalSearch: search index count=" + IntToStr(n) + u" -- self-healing");
      model->o()->CHSearchRefresh(false);
    }
  }
  if (Built && IngestEnabled) Ingest();
}

void TKSearchUpdater::Ingest() {
  UnicodeString folder = ProgramFolder ? ProgramFolder() : DLLPath();
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  if (FileExistsEx(folder + u"pause_ingest.txt")) {
    Log(ClassName() + u" exit because pause_ingest.txt exists");
    return;
  }
  IPtr<IHolder<TzpQuandrel>> model = Model();
  if (!model) {
    Log(ClassName() + u" exit because FZP is nil");
    return;
  }
  TzpQuandrel* z = model->o();
  if (!(HasPendingBooks && HasPendingBooks(z))) {
    Log(ClassName() + u" exit because not haspendingBooks");
    return;
  }
  Log(u"time to ingest books");
  bool didStuff = false;
  const auto progress = [](const UnicodeString& text) { Log(text); };
  const auto step = [&](const UnicodeString& name, const std::function<bool()>& run) {
    Log(kChain + name + u" START");
    if (run()) didStuff = true;
    Log(kChain + name + u" END didstuff=" + (didStuff ? u"1" : u"0"));
  };
  step(u"ProcessRawFilesNeural", [&] { return ProcessRawFilesNeural && ProcessRawFilesNeural(z); });
  step(u"AIAssistUnverified", [&] { return AIAssistUnverified && AIAssistUnverified(z, progress); });
  step(u"AIAssistSimilarSongNames",
       [&] { return AIAssistSimilarSongNames && AIAssistSimilarSongNames(z, progress); });
  Log(kChain + u"AIAssistUnclassifiedArtists START");
  if (AIAssistUnclassifiedArtists) AIAssistUnclassifiedArtists(z);
  Log(kChain + u"AIAssistUnclassifiedArtists END");
  if (!didStuff) return;
  Log(kChain + u"UpdateCHCache START");
  z->UpdateCHCache();
  Log(kChain + u"UpdateCHCache END");
  Log(kChain + u"CHSearchRefresh START");
  z->CHSearchRefresh(false);
  Log(kChain + u"CHSearchRefresh END");
}

IPtr<IHolder<TzpQuandrel>> TKSearchUpdater::NewSearchZP(const std::atomic<bool>* stop, Int64 bookID,
                                                        bool force, bool bookChanged, TDateTime& newestSeen,
                                                        const TForXProgress& progress) {
  auto* z = New<TzpQuandrel>();
  IPtr<IHolder<TzpQuandrel>> holder = MakeHolder(z);
  if (ConfigureModel) ConfigureModel(z);
  const TDateTime newest = z->GetNewestRecord();
  if (newest == newestSeen && !bookChanged) return nullptr;
  bool rebuild = bookChanged;
  if (!bookChanged) rebuild = GetNewestFile(TokenFolder(), true).Date < newest;
  z->SearchBookID = bookID;
  if (GCHSearchEnabled.load())
    z->Log(u"NewSEARCHZP: token build SKIPPED (CHSearch.GCHSearchEnabled) -- search runs on ClickHouse");
  else
    z->NeedTokenLists(stop, force || gBuiltOnce.load(), bookID, rebuild, progress);
  gBuiltOnce = true;
  newestSeen = newest;
  return holder;
}

void RegisterUnit_GlobalSearch() {
  Init().RegisterProcs(u"GlobalSearch", TUnitClosure([] { GSearch(); }), TUnitClosure([] {
                         TKSearchUpdater* u;
                         {
                           std::lock_guard<std::mutex> g(gLck);
                           u = gSearch;
                           gSearch = nullptr;
                         }
                         FreeObject(u);
                       }),
                       u"ApplicationLayer,PeriodicEvents,CommandProcessor");
}

}  // namespace zp
