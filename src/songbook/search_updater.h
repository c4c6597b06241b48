// The search updater GSearch: the one process-wide object through which the player gets its search
// model, a TzpQuandrel prepared for the book the venue searches. It runs on the periodic-event
// scheduler's thread every five minutes (and at once when SetBookID gives a new book), publishes a new
// model only when the catalogue's newest record or the book changed, keeps the column-store search index
// alive (an empty or uncountable index is refreshed) and, when enabled, drives the catalogue's ingest
// chain. One run at a time: a run that finds another one running ends at once.
#pragma once

#include <atomic>
#include <functional>

#include "foundation/commands/periodic_events.h"
#include "songbook/quandrel.h"

namespace zp {

class TKSearchUpdater : public TPeriodicSingleTon {
  ZP_CLASS(TKSearchUpdater, TPeriodicSingleTon)
 public:
  static constexpr Int64 IntervalMs = 300000;
  static constexpr Int64 CooldownMs = 1000;
  static constexpr Int64 NeedRetryMs = 4000;

  // Held back until needed, with its periodic event due at once on the scheduler's own thread.
  void Init() override;
  ~TKSearchUpdater() override;
  void Detach() override;
  void DoPeriodically() override;

  // A new book: stored, and a run queued on the scheduler's thread.
  void SetBookID(Int64 id);
  void SetDontUntilNeeded(bool flag);
  bool IsReady();
  // The published model; waits (logging, NeedRetryMs at a time) until there is one.
  IPtr<IHolder<TzpQuandrel>> Need();
  // A candidate model for the book, or nil when neither the newest catalogue record nor the book
  // changed; newestSeen becomes the newest record.
  IPtr<IHolder<TzpQuandrel>> NewSearchZP(const std::atomic<bool>* stop, Int64 bookID, bool force,
                                         bool bookChanged, TDateTime& newestSeen,
                                         const TForXProgress& progress = nullptr);

  std::atomic<Int64> LastBuiltBookID{0};
  std::atomic<bool> Built{false};
  std::atomic<Int64> BookID{0};
  std::atomic<bool> DontUntilNeeded{true};
  std::atomic<bool> Stopping{false};
  TDateTime NewestRecordSeen = 0;
  // Settings, off unless the program's settings turn them on: end every run once a model is published;
  // run the ingest chain.
  std::atomic<bool> OnlyOnce{false};
  std::atomic<bool> IngestEnabled{false};

  // ---- seams ----
  // Prepares each new model before its first query (the program's back-end settings; tests: the
  // stand-in). Empty: the model's own defaults.
  std::function<void(TzpQuandrel*)> ConfigureModel;
  // The waits of the cool-down and of Need (Sleep when empty).
  std::function<void(Int64 ms)> Sleeper;
  // The folder of "pause_ingest.txt" (DLLPath when empty).
  std::function<UnicodeString()> ProgramFolder;
  // Called after every run, published or not (tests wait on it).
  std::function<void()> OnRunEnded;
  // The ingest chain's steps on the published model; an unset step answers false and does nothing.
  std::function<bool(TzpQuandrel*)> HasPendingBooks;
  std::function<bool(TzpQuandrel*)> ProcessRawFilesNeural;
  std::function<bool(TzpQuandrel*, const std::function<void(const UnicodeString&)>& progress)>
      AIAssistUnverified;
  std::function<bool(TzpQuandrel*, const std::function<void(const UnicodeString&)>& progress)>
      AIAssistSimilarSongNames;
  std::function<void(TzpQuandrel*)> AIAssistUnclassifiedArtists;

 private:
  void Run();
  void Pause(Int64 ms);
  // The published model, copied under the lock.
  IPtr<IHolder<TzpQuandrel>> Model();
  void Ingest();
  IPtr<IHolder<TzpQuandrel>> FSearchModel;
  std::atomic<bool> FRunning{false};
};

// The process-wide updater (made on first need); nullptr once the unit has ended.
TKSearchUpdater* GSearch();
// Whether the process prepared a search model once.
bool SearchBuiltOnce();

// The "GlobalSearch" unit (needs "ApplicationLayer,PeriodicEvents,CommandProcessor").
void RegisterUnit_GlobalSearch();

}  // namespace zp
