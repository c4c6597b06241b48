// The search updater on a scheduler of its own whose clock stands still (so only the runs a test queues
// happen), against the database the schema upgrade built; the column-store index count and refresh are
// answered by the stand-in's script. Tests wait for the end of each run, never for time.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/base/utf.h"
#include "service_fixture.h"
#include "songbook/ch_search.h"
#include "songbook/search_updater.h"

namespace zp::test {
namespace {

Int64 StillClock() {
  return 1000;
}

// The updater with the test's seams set before its periodic event is first scheduled.
class TTestUpdater : public TKSearchUpdater {
  ZP_CLASS(TTestUpdater, TKSearchUpdater)
 public:
  static inline std::function<void(TKSearchUpdater*)> Prepare;
  void Init() override {
    if (Prepare) Prepare(this);
    inherited::Init();
  }
};

class SearchUpdater : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    IndexCount(5);
    Server.RulesBeforeMariaDB = true;
    Folder = MakeTempDir("program");
    // The process's scheduler when it runs, else one of the test's own; its clock stands still, so only
    // the runs a test queues happen.
    Pea = PEA();
    if (!Pea) Pea = Own = StartPeriodicEventAggregator();
    Pea->Clock = &StillClock;
    TTestUpdater::Prepare = [this](TKSearchUpdater* u) {
      u->ConfigureModel = [this](TzpQuandrel* z) { Configure(z); };
      u->Sleeper = [this](Int64 ms) {
        ++Sleeps;
        if (Hold) Hold->Wait();
        EXPECT_EQ(ms, TKSearchUpdater::CooldownMs);
      };
      u->OnRunEnded = [this] { ++Runs; };
      u->ProgramFolder = [this] { return UTF8ToString(Folder.string()); };
    };
  }
  // The updater; its first run is due at once.
  void Make() {
    U = New<TTestUpdater>();
    if (Own) Own->Add(U->GetPE());
  }
  void TearDown() override {
    if (U) U->Free();
    TTestUpdater::Prepare = nullptr;
    Pea->Clock = nullptr;
    if (Own) StopPeriodicEventAggregator(Own);
    ServiceFixture::TearDown();
  }
  // The column-store index count the script answers; the other index statements all succeed.
  void IndexCount(Int64 n) {
    Server.ClearRules();
    standin::TScriptRule count;
    count.Pattern = "^SELECT count\\(\\) AS c FROM roke\\.search_idx$";
    count.Fields = {{u"c", ftLargeint}};
    count.Rows = {{Variant(n)}};
    Server.AddRule(count);
    standin::TScriptRule index;
    index.Pattern = "roke\\.search_|^SYSTEM |^OPTIMIZE ";
    Server.AddRule(index);
  }
  // Queues one run on the scheduler and waits for its end.
  void Pump() {
    const Int64 before = Runs;
    U->GetPE()->RunNow = true;
    Pea->SetHasWork(true);
    Pea->SetRunHot(true);
    WaitForRun(before);
  }
  void WaitForRun(Int64 before) {
    ASSERT_TRUE(WaitUntil([&] { return Runs > before; }));
  }
  // A catalogue row newer than every other.
  void TouchCatalogue() {
    static Int64 next = 793000;
    ++next;
    MasterLink.Execute("INSERT INTO artist (artistid, name, dtf) VALUES (" + std::to_string(next) +
                       ", 'Touched', " + std::to_string(60000 + next - 793000) + ")");
  }
  IPtr<IHolder<TzpQuandrel>> Model() { return U->IsReady() ? U->Need() : nullptr; }
  size_t RefreshStatements() { return Statements(u"ADD COLUMN IF NOT EXISTS averified").size(); }

  TPeriodicEventAggregator* Pea = nullptr;
  TPeriodicEventAggregator* Own = nullptr;
  TKSearchUpdater* U = nullptr;
  std::atomic<Int64> Runs{0}, Sleeps{0};
  standin::TStandInGate Gate;
  standin::TStandInGate* Hold = nullptr;
  std::filesystem::path Folder;
};

TEST_F(SearchUpdater, PublishesAModelForTheBookAndNotAgainWhileNothingChanges) {
  TLogCapture log(u"Global search canceled because not needed");
  Make();
  WaitForRun(0);
  // Held back until needed: the cool-down, then nothing.
  EXPECT_EQ(Sleeps, 3);
  EXPECT_EQ(log.Lines().size(), 1u);
  EXPECT_FALSE(U->IsReady());

  U->SetDontUntilNeeded(false);
  const Int64 runs = Runs;
  U->SetBookID(3);
  WaitForRun(runs);
  ASSERT_TRUE(U->IsReady());
  const auto first = Model();
  EXPECT_EQ(first->o()->SearchBookID.load(), 3);
  EXPECT_EQ(U->LastBuiltBookID.load(), 3);
  EXPECT_TRUE(U->Built.load());
  EXPECT_TRUE(SearchBuiltOnce());
  EXPECT_EQ(RefreshStatements(), 0u);  // the index has rows

  // Nothing changed: the candidate is dropped; the same book queues nothing.
  Pump();
  EXPECT_EQ(Model().Get(), first.Get());
  U->SetBookID(3);
  EXPECT_FALSE(U->GetPE()->RunNow.load());

  // Another book is published at once; so is a changed catalogue.
  const Int64 before = Runs;
  U->SetBookID(7);
  WaitForRun(before);
  const auto second = Model();
  EXPECT_NE(second.Get(), first.Get());
  EXPECT_EQ(second->o()->SearchBookID.load(), 7);
  EXPECT_EQ(U->LastBuiltBookID.load(), 7);
  EXPECT_EQ(first->o()->SearchBookID.load(), 3);  // a reader keeps its model
  TouchCatalogue();
  Pump();
  const auto third = Model();
  EXPECT_NE(third.Get(), second.Get());
  EXPECT_EQ(third->o()->SearchBookID.load(), 7);
  Pump();
  EXPECT_EQ(Model().Get(), third.Get());

  // Only once: the runs after the first model end at once.
  U->OnlyOnce = true;
  TLogCapture once(u"exit because onlyonce and didonce");
  TouchCatalogue();
  Pump();
  EXPECT_EQ(Model().Get(), third.Get());
  EXPECT_EQ(once.Lines().size(), 1u);
}

TEST_F(SearchUpdater, AnEmptyOrUncountableIndexIsRefreshedAndPauseStopsTheIngestAfterIt) {
  Hold = &Gate;
  Make();
  U->SetDontUntilNeeded(false);
  Gate.Set();
  WaitForRun(0);
  ASSERT_TRUE(U->IsReady());
  for (Int64 count : {Int64(0), Int64(-1)}) {
    SCOPED_TRACE(count);
    Server.ClearRequests();
    if (count == 0)
      IndexCount(0);
    else {
      Server.ClearRules();
      standin::TScriptRule fail;
      fail.Pattern = "^SELECT count\\(\\) AS c FROM roke\\.search_idx$";
      fail.Error = u"Table roke.search_idx doesn't exist";
      Server.AddRule(fail);
      standin::TScriptRule index;
      index.Pattern = "roke\\.search_|^SYSTEM |^OPTIMIZE ";
      Server.AddRule(index);
    }
    TLogCapture log(u"-- self-healing");
    Pump();
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(
        log.Lines()[0].find(u"GlobalSearch: search index count=" + IntToStr(count) + u" -- self-healing"),
        UnicodeString::npos);
    EXPECT_EQ(RefreshStatements(), 1u);
    EXPECT_EQ(Statements(u"CREATE TABLE IF NOT EXISTS roke.search_").size(), 4u);  // the tables made first
  }

  // The ingest chain: paused by the file beside the program, after the self-healing.
  IndexCount(0);
  Server.ClearRequests();
  U->IngestEnabled = true;
  std::atomic<int> pending{0};
  U->HasPendingBooks = [&](TzpQuandrel*) {
    ++pending;
    return false;
  };
  std::ofstream(Folder / "pause_ingest.txt") << "paused";
  TLogCapture paused(u"exit because pause_ingest.txt exists");
  Pump();
  EXPECT_EQ(paused.Lines().size(), 1u);
  EXPECT_EQ(RefreshStatements(), 1u);
  EXPECT_EQ(pending, 0);
  std::filesystem::remove(Folder / "pause_ingest.txt");
  TLogCapture none(u"exit because not haspendingBooks");
  Pump();
  EXPECT_EQ(none.Lines().size(), 1u);
  EXPECT_EQ(pending, 1);
}

TEST_F(SearchUpdater, TheIngestChainRunsItsStepsAndRefreshesWhenOneDidSomething) {
  Hold = &Gate;
  Make();
  U->SetDontUntilNeeded(false);
  Gate.Set();
  WaitForRun(0);
  ASSERT_TRUE(U->IsReady());
  U->IngestEnabled = true;
  std::vector<UnicodeString> calls;
  U->HasPendingBooks = [](TzpQuandrel*) { return true; };
  U->ProcessRawFilesNeural = [&](TzpQuandrel*) {
    calls.push_back(u"neural");
    return false;
  };
  U->AIAssistUnverified = [&](TzpQuandrel*, const std::function<void(const UnicodeString&)>& progress) {
    calls.push_back(u"unverified");
    progress(u"reviewing 3 songs");
    return false;
  };
  U->AIAssistSimilarSongNames = [&](TzpQuandrel*, const std::function<void(const UnicodeString&)>&) {
    calls.push_back(u"similar");
    return false;
  };
  U->AIAssistUnclassifiedArtists = [&](TzpQuandrel*) { calls.push_back(u"unclassified"); };
  TLogCapture chain(u"[CHAIN] ");
  TLogCapture progress(u"reviewing 3 songs");
  Server.ClearRequests();
  Pump();
  EXPECT_EQ(calls, (std::vector<UnicodeString>{u"neural", u"unverified", u"similar", u"unclassified"}));
  EXPECT_EQ(progress.Lines().size(), 1u);
  const std::vector<UnicodeString> lines = {u"`c9`[CHAIN] ProcessRawFilesNeural START",
                                            u"`c9`[CHAIN] ProcessRawFilesNeural END didstuff=0",
                                            u"`c9`[CHAIN] AIAssistUnverified START",
                                            u"`c9`[CHAIN] AIAssistUnverified END didstuff=0",
                                            u"`c9`[CHAIN] AIAssistSimilarSongNames START",
                                            u"`c9`[CHAIN] AIAssistSimilarSongNames END didstuff=0",
                                            u"`c9`[CHAIN] AIAssistUnclassifiedArtists START",
                                            u"`c9`[CHAIN] AIAssistUnclassifiedArtists END"};
  ASSERT_EQ(chain.Lines().size(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(chain.Lines()[i].ends_with(lines[i])) << i;
  EXPECT_EQ(RefreshStatements(), 0u);

  // One step that did something: the cache and the index are refreshed after the chain.
  U->AIAssistUnverified = [](TzpQuandrel*, const std::function<void(const UnicodeString&)>&) { return true; };
  chain.Clear();
  Pump();
  ASSERT_EQ(chain.Lines().size(), 12u);
  EXPECT_TRUE(chain.Lines()[3].ends_with(u"AIAssistUnverified END didstuff=1"));
  EXPECT_TRUE(chain.Lines()[5].ends_with(u"AIAssistSimilarSongNames END didstuff=1"));
  EXPECT_TRUE(chain.Lines()[8].ends_with(u"`c9`[CHAIN] UpdateCHCache START"));
  EXPECT_TRUE(chain.Lines()[11].ends_with(u"`c9`[CHAIN] CHSearchRefresh END"));
  EXPECT_EQ(RefreshStatements(), 1u);
}

TEST_F(SearchUpdater, OneRunAtATime) {
  // While the scheduler's first run waits in its cool-down, another run ends at once.
  Hold = &Gate;
  Make();
  ASSERT_TRUE(WaitUntil([&] { return Sleeps == 1; }));
  U->Periodically();
  EXPECT_EQ(Sleeps, 1);
  EXPECT_EQ(Runs, 0);
  U->SetDontUntilNeeded(false);
  Gate.Set();
  WaitForRun(0);
  EXPECT_TRUE(U->IsReady());
  EXPECT_EQ(Sleeps, 3);
}

}  // namespace
}  // namespace zp::test
