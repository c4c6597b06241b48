// The unit start-up orderer. Every unit with start-up or shut-down work registers under its name with
// its procedures and the names of the units it needs (from its RegisterUnit_<Name>() function, called by
// main() or a test main(); nothing registers from static initialisers). A unit starts as soon as all it
// needs has started; shut-down runs pre-finalize (each unit after the units it needs), then finalize
// and late-finalize in exact reverse start order. A failing shut-down step is logged and the shut-down
// goes on with the next step.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "foundation/base/object.h"
#include "foundation/base/types.h"

namespace zp {

// A progress report: status text, steps done and steps in total.
struct TProgressAndStatus {
  UnicodeString Status;
  Int64 Step = 0;
  Int64 StepCount = 0;
};
using TProgressClosure = std::function<void(const TProgressAndStatus&)>;

// A unit procedure (nullptr = none) and a unit closure (empty = none).
using TUnitProc = void (*)();
using TUnitClosure = std::function<void()>;

class TOrderlyInitializer;

struct TPair {
  TOrderlyInitializer* Owner = nullptr;
  UnicodeString Name;
  TUnitClosure InitClosure;
  TUnitClosure FinalizeClosure;
  TUnitProc InitProc = nullptr;
  TUnitProc AfterInitProc = nullptr;
  TUnitProc PreFinalizeProc = nullptr;
  TUnitProc FinalizeProc = nullptr;
  TUnitProc LateFinalizeProc = nullptr;
  UnicodeString Tags;   // "[systemx][debug]"
  UnicodeString Needs;  // "systemx,debug"
  bool Initialized = false;
  bool Finalized = false;
  bool PreFinalized = false;
  bool Deferred = false;
  Int64 Order = -1;

  bool AllDependenciesAvailable() const;
  bool DependenciesMet() const;
  bool DependenciesPrefinalized() const;
  void DoInit();
  bool HasDependency(UnicodeStringView name) const;
  void StartDependents();
  bool WasDependedOn() const;
};
using PPair = TPair*;

class TOrderlyInitializer : public TObject {
  ZP_CLASS(TOrderlyInitializer, TObject)

 public:
  TOrderlyInitializer();
  ~TOrderlyInitializer() override;

  PPair RegisterProcs(UnicodeStringView name, TUnitProc init, TUnitProc finalize, UnicodeStringView needs);
  PPair RegisterProcs(UnicodeStringView name, TUnitProc init, TUnitProc preFinalize, TUnitProc finalize,
                      TUnitProc lateFinalize, UnicodeStringView needs);
  PPair RegisterProcs(UnicodeStringView name, TUnitProc init, TUnitProc afterInit, TUnitProc preFinalize,
                      TUnitProc finalize, TUnitProc lateFinalize, UnicodeStringView needs);
  // A lambda without captures converts to both a procedure and a closure: wrap it in TUnitClosure.
  PPair RegisterProcs(UnicodeStringView name, TUnitClosure initClosure, TUnitClosure finalizeClosure,
                      UnicodeStringView needs);
  PPair RegisterProcs(UnicodeStringView name, TUnitClosure initClosure, TUnitClosure finalizeClosure,
                      TUnitProc init, TUnitProc afterInit, TUnitProc preFinalize, TUnitProc finalize,
                      TUnitProc lateFinalize, UnicodeStringView needs);

  bool CheckAllMet();
  // CheckAllMet, then the after-init procedures; raises ECritical naming what still waits.
  void CheckAllMetFatal();
  void DoAfterInit();
  // Runs pre-finalize, finalize and late-finalize once. Returns false when any step raised (each
  // failure is logged and the remaining steps still run).
  bool Shutdown();

  void RegisterSplashProcs(TProgressClosure initProgress, TProgressClosure finalizeProgress);
  void ClearSplashProcs();
  TProgressAndStatus GetInitProgress() const;
  void UpdateProgress();
  void AddModuleStatusExclusion(UnicodeStringView name);
  bool IsModuleExcluded(UnicodeStringView name) const;

  NativeInt Count() const { return static_cast<NativeInt>(FUnits.size()); }
  PPair GetProc(NativeInt index) const { return FUnits.at(static_cast<size_t>(index)).get(); }
  NativeInt IndexOfUnit(UnicodeStringView name) const;
  bool HasUnit(UnicodeStringView name) const { return IndexOfUnit(name) >= 0; }
  PPair GetUnitByName(UnicodeStringView name) const { return GetProc(IndexOfUnit(name)); }
  UnicodeString GetUninitializedUnits() const;
  UnicodeString GetInitializedUnitList() const;
  UnicodeString GetUnmetRequirements() const;
  void SetInitialized(bool flag) { FAllInitialized = flag; }
  bool IsAllInitialized() const { return FAllInitialized; }

 private:
  friend struct TPair;
  void SetStatus(UnicodeString status);
  void RememberRequiredUnits(UnicodeStringView tags);
  void AddInitialized(UnicodeStringView lowerName);
  void AfterInitProcs();
  void PreFinalizeProcs();
  void FinalizeProcs();
  void LateFinalizeProcs();
  // Runs one shut-down step; a raised exception is logged and counted.
  void RunStep(const char16_t* phase, const UnicodeString& name, const std::function<void()>& step);

  TProgressClosure FCurrentProgress;
  bool FAfterInitDone = false;
  bool FAllInitialized = false;
  // unique_ptr keeps each PPair valid while more units are registered.
  std::vector<std::unique_ptr<TPair>> FUnits;
  std::vector<UnicodeString> FRequiredUnits;
  std::vector<UnicodeString> FInitializedUnits;
  TProgressClosure FSplashInitProgress;
  TProgressClosure FSplashFinalizeProgress;
  std::vector<UnicodeString> FModuleStatusExclusions;
  TProgressAndStatus FProgress;
  Int64 FNextOrder = 0;
  bool FShutDown = false;
  Int64 FFailedSteps = 0;
};

// The global orderer, created on first use.
TOrderlyInitializer& Init();
bool CheckAllMet();
// Starts what can start; raises ECritical naming the units still waiting and what they need.
void CheckAllMetFatal();
void DLLInit();
// Shuts the global orderer down and frees it; a later Init() makes a new, empty one. Returns false when
// a shut-down step raised (logged; the caller should end with a non-zero exit status).
bool InitShutdown();
void ReportSlowStep(UnicodeStringView phase, UnicodeStringView name, UInt64 startTick);
void ConsoleDebug(UnicodeStringView text);

// Registers the "TickCount" unit, whose start restarts the ticker at 0.
void RegisterUnit_TickCount();

}  // namespace zp
