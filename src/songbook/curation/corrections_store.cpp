// The service object's corrections store: loaded in the background on first need and again once it is
// older than CorrectionsLifeDays on the object's clock, swapped in lazily by the next check. A load hands
// its store back through the holder and the report it was given (it writes no field of the object); only
// a load that read every row replaces the current store.
#include "data/rowset/row_set.h"
#include "foundation/base/exceptions.h"
#include "foundation/objects/named_locks.h"
#include "foundation/threads/managed_thread.h"
#include "songbook/curation/corrections.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

// One load of a store at a time in this process, background or on the caller's thread.
constexpr const char16_t* kLoadLock = u"syncloadcorrections";

}  // namespace

IPtr<IHolder<TCorrections>> TzpVospaBase::CheckLoadCorrections() {
  auto lock = LockI();
  const TDateTime now = LocalNow();
  // A load has ended once it reported (its command then completes at once) or its command completed
  // without running it.
  if (correctionsLoadResult &&
      (correctionsLoadResult->IsFinished() || (correctionsLoad && correctionsLoad->IsComplete()))) {
    EndCorrectionsLoad();
    if (correctionsLoadResult->IsLoaded()) {
      corrections = pendingCorrections;
      correctionsLoadedAt = now;
    } else {
      const UnicodeString why = correctionsLoadResult->IsFinished() ? correctionsLoadResult->GetError()
                                                                    : UnicodeString(u"the load did not run");
      // The old store keeps serving; the next check after the back-off tries again (with no store, at once).
      correctionsLoadedAt = corrections ? now - CorrectionsLifeDays + CorrectionsRetryDays : 0;
      Log(u"corrections load failed (" + why + u"); " +
          (corrections ? u"the previous corrections stay in use" : u"no corrections are loaded yet"));
    }
    pendingCorrections = nullptr;
    correctionsLoadResult.reset();
  }
  const bool fresh = corrections && now - correctionsLoadedAt < CorrectionsLifeDays;
  if (fresh) return corrections;
  if (correctionsLoadResult) return nullptr;
  IPtr<IHolder<TCorrections>> store = MakeHolder(New<TCorrections>());
  auto result = std::make_shared<TCorrectionsLoadResult>();
  pendingCorrections = store;
  correctionsLoadResult = result;
  correctionsLoadedAt = now;
  correctionsLoad = InlineProc(TProc([this, store, result] {
    bool loaded = false;
    UnicodeString error;
    try {
      TNamedLockHold hold(kLoadLock);
      store->o()->LoadCorrections(NeedRWH(nrBookBuilding, 20));
      loaded = true;
    } catch (const std::exception& e) {
      error = AnonExceptionMessage(e);
    }
    result->Finish(loaded, error);
  }));
  return nullptr;
}

void TzpVospaBase::EndCorrectionsLoad() {
  if (!correctionsLoad) return;
  try {
    correctionsLoad->WaitForEnd(-1);
  } catch (const std::exception&) {
    // Only a shutdown ends the wait early; the command is freed all the same.
  }
  correctionsLoad->Free();
  correctionsLoad = nullptr;
}

IPtr<IHolder<TCorrections>> TzpVospaBase::NeedCorrections() {
  std::shared_ptr<TCorrectionsLoadResult> waited;
  for (;;) {
    CheckLoadCorrections();
    std::shared_ptr<TCorrectionsLoadResult> loading;
    {
      auto lock = LockI();
      if (corrections) return corrections;
      loading = correctionsLoadResult;
    }
    // The load this call waited for ended without a store.
    if (waited && waited->IsFinished() && !waited->IsLoaded())
      throw ECritical(u"NeedCorrections: the corrections could not be loaded: " + waited->GetError());
    if (ApplicationShutdown)
      throw ECritical(u"NeedCorrections: the program is shutting down before the corrections were loaded");
    if (loading) {
      loading->WaitFor(500);
      waited = loading;
    }
  }
}

void TzpVospaBase::LoadCorrectionsSynchronous() {
  TNamedLockHold hold(kLoadLock);
  IPtr<IHolder<TCorrections>> store = MakeHolder(New<TCorrections>());
  store->o()->LoadCorrections(NeedRWH(nrBookBuilding, 20));
  auto lock = LockI();
  corrections = store;
}

void TzpVospaBase::LoadCorrections() {}

}  // namespace zp
