/*
 * Starts units as soon as the units they need have started, and shuts them down in reverse.
 * RegisterProcs records a unit, turns its needs into lower-case lists and, outside a DLL, starts
 * it at once if they are met, then sweeps the waiting ones with CheckAllMet. TPair::DoInit does
 * the actual start, hands out the next Order number and goes on to the units that waited for this
 * one. Shutdown first runs a pre-finalize pass that follows the needs, then walks the Order
 * numbers from high to low. Init holds the one global orderer, which InitShutdown shuts down and
 * frees.
 */
#include "foundation/objects/orderly_init.h"

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/base/log.h"
#include "foundation/platform/paths.h"
#include "foundation/base/tick_count.h"

namespace zp {

namespace {

// Owns the orderer from the first Init() until InitShutdown resets it; the PPair pointers that
// RegisterProcs returned die with it.
std::unique_ptr<TOrderlyInitializer> gInit;

// The executable's file name, used as the prefix of the orderer's log lines.
UnicodeString ExeFileName() {
  const UnicodeString name = DLLName();
  const auto p = name.rfind(u'/');
  return p == UnicodeString::npos ? name : name.substr(p + 1);
}

// Returns at least one item and keeps empty ones: "a,,b" gives "a", "" and "b", and an empty text
// gives a single empty item. RegisterProcs relies on this when it takes items.back().
std::vector<UnicodeString> SplitAt(UnicodeStringView text, char16_t sep) {
  std::vector<UnicodeString> items;
  size_t start = 0;
  for (;;) {
    const auto p = text.find(sep, start);
    if (p == UnicodeStringView::npos) {
      items.emplace_back(text.substr(start));
      return items;
    }
    items.emplace_back(text.substr(start, p - start));
    start = p + 1;
  }
}

bool Contains(const std::vector<UnicodeString>& list, UnicodeStringView item) {
  for (auto& s : list)
    if (s == item) return true;
  return false;
}

// A procedure that raises leaves before the report, so its time is not logged; RunStep logs the
// failure instead.
void CallTimed(const char16_t* phase, const UnicodeString& name, TUnitProc proc) {
  const UInt64 start = PlatformTickCount();
  proc();
  ReportSlowStep(phase, name, start);
}

}  // namespace

void ConsoleDebug(UnicodeStringView text) {
  Log(text);
  ConsoleLog(text);
}

// The limit is exclusive: 100 ms passes silently, 101 ms is reported.
void ReportSlowStep(UnicodeStringView phase, UnicodeStringView name, UInt64 startTick) {
  const Int64 elapsed = static_cast<Int64>(PlatformTickCount() - startTick);
  if (elapsed > 100)
    ConsoleDebug(ExeFileName() + u": " + UnicodeString(phase) + u" slow: " + UnicodeString(name) + u" took " +
                 IntToStr(elapsed) + u" ms");
}

// ---- TPair ------------------------------------------------------------------------------------------

bool TPair::AllDependenciesAvailable() const {
  if (Needs.empty()) return true;
  for (auto& n : SplitAt(Needs, u','))
    if (!Owner->HasUnit(n)) return false;
  return true;
}

// A need that is not registered (index -1) counts as unmet, so the unit waits and nothing is
// raised here. Only the needs' Initialized flags count, so a unit whose init procedure is still
// running does not satisfy its dependents yet.
bool TPair::DependenciesMet() const {
  if (Needs.empty()) return true;
  for (auto& n : SplitAt(Needs, u',')) {
    const NativeInt i = Owner->IndexOfUnit(n);
    if (i < 0 || !Owner->GetProc(i)->Initialized) return false;
  }
  return true;
}

bool TPair::DependenciesPrefinalized() const {
  if (Needs.empty()) return true;
  for (auto& n : SplitAt(Needs, u',')) {
    const NativeInt i = Owner->IndexOfUnit(n);
    if (i < 0 || !Owner->GetProc(i)->PreFinalized) return false;
  }
  return true;
}

// The brackets make the search match whole names: looking for "base" searches for "[base]", which
// is not found in "[database]". Tags is stored in lower case, hence the LowerCase on the name
// alone.
bool TPair::HasDependency(UnicodeStringView name) const {
  return Tags.find(UnicodeString(u"[") + LowerCase(name) + u"]") != UnicodeString::npos;
}

bool TPair::WasDependedOn() const {
  for (NativeInt i = 0; i < Owner->Count(); ++i)
    if (Owner->GetProc(i)->HasDependency(Name)) return true;
  return false;
}

void TPair::DoInit() {
  if (Initialized) {
    ConsoleDebug(ExeFileName() + u": Already Initialized !!!!!!!!!!!!!!!!! " + Name);
    return;
  }
  Owner->SetStatus(u"Init " + Name + u"...");
  Owner->UpdateProgress();
  if (InitProc) InitProc();
  if (InitClosure) InitClosure();
  // Reached only when both init steps have returned. If one raises, the unit stays uninitialized
  // with Order -1, and the finalize passes, which look for Order 0 and up, pass it by.
  Initialized = true;
  Deferred = false;
  Order = Owner->FNextOrder++;
  Owner->AddInitialized(LowerCase(Name));
  if (WasDependedOn()) StartDependents();
}

// Starts the waiting units depth first. With B needing A and C needing B, A's DoInit starts B,
// whose own DoInit starts C before A's loop goes on. The Initialized test skips units that such a
// nested start has already dealt with.
void TPair::StartDependents() {
  // Index loop: an init procedure may register further units.
  for (NativeInt i = 0; i < Owner->Count(); ++i) {
    PPair p = Owner->GetProc(i);
    if (p->HasDependency(Name) && p->DependenciesMet() && !p->Initialized) {
      Owner->SetStatus(u"Init " + p->Name + u"...");
      Owner->UpdateProgress();
      p->DoInit();
    }
  }
  // The needed names, read from the tags "[a][b]".
  UnicodeString name;
  // This checks the unit's own needs, not those of its dependents. A name is complete at its
  // closing bracket, so "[a][b]" looks up "a" and then "b".
  for (char16_t c : Tags) {
    if (c == u'[') {
      name.clear();
    } else if (c == u']') {
      if (!Owner->HasUnit(name)) throw ECritical(u"Missing Dependency \"" + name + u"\" for unit " + Name);
    } else {
      name.push_back(c);
    }
  }
}

// ---- TOrderlyInitializer ----------------------------------------------------------------------------

TOrderlyInitializer::TOrderlyInitializer() = default;
// Destruction runs no finalize procedures; they run only through Shutdown.
TOrderlyInitializer::~TOrderlyInitializer() = default;

PPair TOrderlyInitializer::RegisterProcs(UnicodeStringView name, TUnitProc init, TUnitProc finalize,
                                         UnicodeStringView needs) {
  return RegisterProcs(name, nullptr, nullptr, init, nullptr, nullptr, finalize, nullptr, needs);
}

PPair TOrderlyInitializer::RegisterProcs(UnicodeStringView name, TUnitProc init, TUnitProc preFinalize,
                                         TUnitProc finalize, TUnitProc lateFinalize,
                                         UnicodeStringView needs) {
  return RegisterProcs(name, nullptr, nullptr, init, nullptr, preFinalize, finalize, lateFinalize, needs);
}

PPair TOrderlyInitializer::RegisterProcs(UnicodeStringView name, TUnitProc init, TUnitProc afterInit,
                                         TUnitProc preFinalize, TUnitProc finalize, TUnitProc lateFinalize,
                                         UnicodeStringView needs) {
  return RegisterProcs(name, nullptr, nullptr, init, afterInit, preFinalize, finalize, lateFinalize, needs);
}

PPair TOrderlyInitializer::RegisterProcs(UnicodeStringView name, TUnitClosure initClosure,
                                         TUnitClosure finalizeClosure, UnicodeStringView needs) {
  return RegisterProcs(name, std::move(initClosure), std::move(finalizeClosure), nullptr, nullptr, nullptr,
                       nullptr, nullptr, needs);
}

// The other overloads end here, passing nullptr for what they lack; for the closures that makes an
// empty one. The returned pointer stays owned by the orderer.
PPair TOrderlyInitializer::RegisterProcs(UnicodeStringView name, TUnitClosure initClosure,
                                         TUnitClosure finalizeClosure, TUnitProc init, TUnitProc afterInit,
                                         TUnitProc preFinalize, TUnitProc finalize, TUnitProc lateFinalize,
                                         UnicodeStringView needs) {
  if (afterInit) {
    for (int i = 0; i < 4; ++i) Log(u"*********** NOTE NOTE NOTE NOTE NOTE*****");
    Log(u"Use of AfterInit is not recommended because the only way to know when all Inits are complete is to "
        u"manually call init.DoAfterInit (which is also called by CheckAllMet().  It cannot be guaranteed "
        u"that "
        u"every app will remember to do that.");
    for (int i = 0; i < 4; ++i) Log(u"*********** NOTE NOTE NOTE NOTE NOTE*****");
  }
  // A new unit may still be waiting, so the "all initialized" state is withdrawn until CheckAllMet
  // works it out again.
  FAllInitialized = false;
  auto entry = std::make_unique<TPair>();
  PPair pair = entry.get();
  pair->Owner = this;
  pair->Name = UnicodeString(name);
  pair->InitClosure = std::move(initClosure);
  pair->FinalizeClosure = std::move(finalizeClosure);
  pair->InitProc = init;
  pair->AfterInitProc = afterInit;
  pair->PreFinalizeProc = preFinalize;
  pair->FinalizeProc = finalize;
  pair->LateFinalizeProc = lateFinalize;
  FUnits.push_back(std::move(entry));

  bool met = true;
  UnicodeString compact;
  for (char16_t c : needs)
    if (c != u' ') compact.push_back(c);
  // Keeps the same names in two forms: needs of "SystemX, Debug" become Tags "[systemx][debug]"
  // for whole-name searches and Needs "systemx,debug" for walking the list. Spaces are already
  // gone at this point.
  const auto addNeed = [&](const UnicodeString& item) {
    const UnicodeString lower = LowerCase(item);
    pair->Tags += u"[" + lower + u"]";
    if (!pair->Needs.empty()) pair->Needs += u",";
    pair->Needs += lower;
  };
  // A need that is unregistered, deferred or not started holds the new unit back; one such need is
  // enough, since met is never set back to true.
  const auto check = [&](const UnicodeString& item) {
    const NativeInt i = IndexOfUnit(item);
    if (i < 0) {
      met = false;
      return;
    }
    const PPair q = GetProc(i);
    if (q->Deferred || !q->Initialized) met = false;
  };
  const std::vector<UnicodeString> items = SplitAt(compact, u',');
  for (size_t i = 0; i + 1 < items.size(); ++i) {
    // An empty item ("a,,b") names no unit; it would otherwise keep the unit waiting for ever.
    if (items[i].empty() || SameText(items[i], name)) continue;
    addNeed(items[i]);
    check(items[i]);
  }
  const UnicodeString& last = items.back();
  if (!last.empty()) {
    check(last);
    if (!SameText(last, name)) addNeed(last);
  }
  pair->Deferred = !met;

  const bool dll = IsDLL();
  // In a DLL a unit is not started during registration, even with all its needs met; it waits for
  // a CheckAllMet call such as the one in DLLInit.
  if (met) {
    if (!dll) {
      SetStatus(u"Init " + pair->Name + u"...");
      UpdateProgress();
      pair->DoInit();
    }
    AddInitialized(LowerCase(name));
  } else {
    // Kept for the error text of CheckAllMetFatal, which names the needs that held units back.
    RememberRequiredUnits(pair->Tags);
  }
  // The sweep also picks up units registered earlier that had been waiting for this one.
  if (!dll) CheckAllMet();
  return pair;
}

// Sweeps the list until a whole pass starts nothing. The result is reset on each pass, because a
// unit seen waiting may start later in the same pass: if X at index 0 needs Y at index 1, the
// first pass notes X as waiting, then starts Y, whose DoInit starts X. The second pass finds both
// started and returns true. Units that need each other in a circle never start, and the result
// stays false.
bool TOrderlyInitializer::CheckAllMet() {
  bool result = true;
  bool started = true;
  while (started) {
    started = false;
    result = true;
    for (NativeInt i = 0; i < Count(); ++i) {
      PPair p = GetProc(i);
      if (p->Initialized) continue;
      if (p->AllDependenciesAvailable() && p->DependenciesMet()) {
        SetStatus(u"Init " + p->Name + u"...");
        UpdateProgress();
        p->DoInit();
        started = true;
      }
      if (!p->Initialized) result = false;
    }
  }
  FAllInitialized = result;
  return result;
}

// The flag is set before the procedures run, so a nested call returns at once and a procedure that
// raises does not lead to a second run.
void TOrderlyInitializer::DoAfterInit() {
  if (FAfterInitDone) return;
  FAfterInitDone = true;
  AfterInitProcs();
}

// Runs in reverse start order. Unlike the shut-down steps these calls are not wrapped in RunStep,
// so an exception reaches the caller and the remaining procedures are not run.
void TOrderlyInitializer::AfterInitProcs() {
  const UnicodeString exe = ExeFileName();
  for (NativeInt k = Count() - 1; k >= 0; --k)
    for (NativeInt i = Count() - 1; i >= 0; --i) {
      PPair p = GetProc(i);
      if (p->Order != k || p->Finalized || !p->AfterInitProc) continue;
      ConsoleDebug(exe + u": AfterInit " + p->Name);
      p->AfterInitProc();
      ConsoleDebug(exe + u": AfterInit - Done " + p->Name);
    }
}

// Handlers are tried from the top, so EAbort is caught ahead of the wider ones; it ends the step
// without a log line and without counting as a failure. The other handlers fall through to the
// counter that decides Shutdown's result.
void TOrderlyInitializer::RunStep(const char16_t* phase, const UnicodeString& name,
                                  const std::function<void()>& step) {
  try {
    step();
    return;
  } catch (const EAbort&) {
    return;  // silent by design
  } catch (const Exception& e) {
    Log(ExeFileName() + u": " + phase + u" failed: " + name + u": " + e.ClassName() + u": " + e.Message());
  } catch (const std::exception& e) {
    Log(ExeFileName() + u": " + phase + u" failed: " + name + u": " + UTF8ToString(e.what()));
  } catch (...) {
    Log(ExeFileName() + u": " + phase + u" failed: " + name + u": unknown exception");
  }
  ++FFailedSteps;
}

void TOrderlyInitializer::PreFinalizeProcs() {
  FCurrentProgress = FSplashFinalizeProgress;
  const UnicodeString exe = ExeFileName();
  // One round may free only one more unit of a chain, hence up to Count() rounds. With A at index
  // 0 and B at index 1 needing A, the backward scan skips B and handles A in the first round, then
  // handles B in the second. Units in a circle, or with an unregistered need, are never reached.
  for (NativeInt round = 0; round < Count(); ++round)
    for (NativeInt i = Count() - 1; i >= 0; --i) {
      PPair p = GetProc(i);
      if (p->PreFinalized || !p->DependenciesPrefinalized()) continue;
      if (p->PreFinalizeProc) {
        ConsoleDebug(exe + u": PreFinalize " + p->Name);
        RunStep(u"PreFinalize", p->Name, [&] { CallTimed(u"PreFinalize", p->Name, p->PreFinalizeProc); });
        ConsoleDebug(exe + u": PreFinalize - Done " + p->Name);
      }
      // Set even when the unit has no procedure or its step failed; otherwise the units that need
      // it would be held back.
      p->PreFinalized = true;
    }
}

void TOrderlyInitializer::FinalizeProcs() {
  FCurrentProgress = FSplashFinalizeProgress;
  const UnicodeString exe = ExeFileName();
  // Order counts up from 0 as units start, so walking k downwards finalizes the last started unit
  // first: with three started units the turn is 2, 1, 0. A unit that never started keeps -1 and
  // matches no k.
  for (NativeInt k = Count() - 1; k >= 0; --k)
    for (NativeInt i = Count() - 1; i >= 0; --i) {
      PPair p = GetProc(i);
      if (p->Order != k) continue;
      ConsoleDebug(exe + u": Finalize " + p->Name);
      // Exclusion suppresses only the progress report; the unit is still finalized below.
      if (!IsModuleExcluded(p->Name)) {
        // Progress counts up while k counts down: with three units, k = 2 reports step 1 of 3 and
        // k = 0 reports step 3 of 3.
        FProgress.Step = Count() - k;
        FProgress.StepCount = Count();
        FProgress.Status = u"Finalize " + p->Name;
        if (FSplashFinalizeProgress)
          RunStep(u"Finalize", p->Name, [&] { FSplashFinalizeProgress(FProgress); });
      }
      if (p->Finalized) continue;
      // Marked before the call, so a step that raises is not tried again.
      p->Finalized = true;
      if (p->FinalizeProc)
        RunStep(u"Finalize", p->Name, [&] { CallTimed(u"Finalize", p->Name, p->FinalizeProc); });
      if (p->FinalizeClosure) RunStep(u"Finalize", p->Name, [&] { p->FinalizeClosure(); });
    }
}

void TOrderlyInitializer::LateFinalizeProcs() {
  const UnicodeString exe = ExeFileName();
  for (NativeInt k = Count() - 1; k >= 0; --k)
    for (NativeInt i = Count() - 1; i >= 0; --i) {
      PPair p = GetProc(i);
      if (p->Order != k || !p->LateFinalizeProc) continue;
      ConsoleDebug(exe + u": LateFinalize " + p->Name);
      RunStep(u"LateFinalize", p->Name, [&] { CallTimed(u"LateFinalize", p->Name, p->LateFinalizeProc); });
      ConsoleDebug(exe + u": LateFinalize - Done " + p->Name);
    }
}

// The flag is set before any step runs, so a step that calls Shutdown again gets true at once
// instead of starting the passes over. Late-finalize comes after every finalize step, for work
// that must outlast the other units' clean-up.
bool TOrderlyInitializer::Shutdown() {
  if (FShutDown) return true;
  FShutDown = true;
  FFailedSteps = 0;
  PreFinalizeProcs();
  FinalizeProcs();
  LateFinalizeProcs();
  if (FFailedSteps > 0)
    Log(ExeFileName() + u": Shutdown finished with " + IntToStr(FFailedSteps) + u" failed step(s)");
  return FFailedSteps == 0;
}

// Start-up reports go to initProgress from here on; PreFinalizeProcs switches to the other closure
// when shut-down begins.
void TOrderlyInitializer::RegisterSplashProcs(TProgressClosure initProgress,
                                              TProgressClosure finalizeProgress) {
  FSplashInitProgress = std::move(initProgress);
  FSplashFinalizeProgress = std::move(finalizeProgress);
  FCurrentProgress = FSplashInitProgress;
}

// A finalize procedure can call this to end the reports, since FinalizeProcs tests the closure
// again for each unit.
void TOrderlyInitializer::ClearSplashProcs() {
  FSplashInitProgress = nullptr;
  FSplashFinalizeProgress = nullptr;
  FCurrentProgress = nullptr;
}

// Step is counted from the flags, and DoInit reports before it sets its own: while the third of
// five units starts, the report says 2 of 5. StepCount grows as more units register.
TProgressAndStatus TOrderlyInitializer::GetInitProgress() const {
  TProgressAndStatus r;
  r.Status = FProgress.Status;
  for (auto& u : FUnits)
    if (u->Initialized) ++r.Step;
  r.StepCount = Count();
  return r;
}

void TOrderlyInitializer::UpdateProgress() {
  if (FCurrentProgress) FCurrentProgress(GetInitProgress());
}

void TOrderlyInitializer::SetStatus(UnicodeString status) {
  FProgress.Status = std::move(status);
}

void TOrderlyInitializer::AddModuleStatusExclusion(UnicodeStringView name) {
  FModuleStatusExclusions.emplace_back(name);
}

bool TOrderlyInitializer::IsModuleExcluded(UnicodeStringView name) const {
  for (auto& e : FModuleStatusExclusions)
    if (SameText(e, name)) return true;
  return false;
}

// Names are compared without regard to case. Registration does not reject a duplicate name, and
// the first match wins here, so needs are judged by the unit registered earlier.
NativeInt TOrderlyInitializer::IndexOfUnit(UnicodeStringView name) const {
  const UnicodeString lower = LowerCase(name);
  for (size_t i = 0; i < FUnits.size(); ++i)
    if (LowerCase(FUnits[i]->Name) == lower) return static_cast<NativeInt>(i);
  return -1;
}

UnicodeString TOrderlyInitializer::GetUninitializedUnits() const {
  UnicodeString r;
  for (auto& u : FUnits)
    if (!u->Initialized) r += u->Name + u" ";
  return r;
}

UnicodeString TOrderlyInitializer::GetInitializedUnitList() const {
  UnicodeString r;
  for (auto& u : FUnits)
    if (u->Initialized) r += u->Name + u" ";
  return r;
}

// Lists only needs of units that could not start when they registered, less those started since:
// with "a" and "b" remembered and "a" started, the result is "b".
UnicodeString TOrderlyInitializer::GetUnmetRequirements() const {
  UnicodeString r;
  for (auto& n : FRequiredUnits) {
    if (Contains(FInitializedUnits, n)) continue;
    if (!r.empty()) r += u", ";
    r += n;
  }
  return r;
}

void TOrderlyInitializer::RememberRequiredUnits(UnicodeStringView tags) {
  size_t pos = 0;
  while ((pos = tags.find(u'[', pos)) != UnicodeStringView::npos) {
    const auto close = tags.find(u']', pos);
    if (close == UnicodeStringView::npos) break;
    const UnicodeString name = LowerCase(tags.substr(pos + 1, close - pos - 1));
    if (!Contains(FRequiredUnits, name)) FRequiredUnits.push_back(name);
    pos = close + 1;
  }
}

void TOrderlyInitializer::AddInitialized(UnicodeStringView lowerName) {
  if (!Contains(FInitializedUnits, lowerName)) FInitializedUnits.emplace_back(lowerName);
}

// ---- global orderer ---------------------------------------------------------------------------------

TOrderlyInitializer& Init() {
  if (!gInit) gInit.reset(New<TOrderlyInitializer>());
  return *gInit;
}

bool CheckAllMet() {
  return Init().CheckAllMet();
}

void TOrderlyInitializer::CheckAllMetFatal() {
  // Inside the class this is the member function, not the global one of the same name, so it
  // checks this orderer.
  if (CheckAllMet()) {
    DoAfterInit();
    return;
  }
  throw ECritical(u"Units are still uninitialized: " + GetUninitializedUnits() + u" which require >>>" +
                  GetUnmetRequirements() + u"<<< Currently Initialized:" + GetInitializedUnitList());
}

void CheckAllMetFatal() {
  Init().CheckAllMetFatal();
}

// Starts the units that registration inside a DLL left waiting, then runs the after-init
// procedures or raises ECritical.
void DLLInit() {
  CheckAllMet();
  CheckAllMetFatal();
}

bool InitShutdown() {
  if (!gInit) return true;
  const bool ok = gInit->Shutdown();
  // Freed only after Shutdown has returned, so a finalize procedure that calls Init() still
  // reaches this orderer instead of creating a new one.
  gInit.reset();
  return ok;
}

namespace {
void TickCountFinal() {}
}  // namespace

void RegisterUnit_TickCount() {
  Init().RegisterProcs(u"TickCount", &RestartTicker, &TickCountFinal, u"");
}

}  // namespace zp
