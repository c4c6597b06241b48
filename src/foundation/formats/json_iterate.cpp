// Walks over a node's elements and members, in the calling thread or spread over the background
// processor, per-element operations, the sort, the join and the document cache.
#include "foundation/formats/json_iterate.h"

#include "foundation/commands/command_list.h"
#include "foundation/base/tick_count.h"

namespace zp {

namespace {

using TJSONIterateList = TCommandList<Tcmd_JSONIterate>;

// Starts one command per node through setup, then waits for all of them and frees them, also when
// starting failed part-way or the wait was abandoned at shutdown (freeing a command waits for a run in
// progress, so no procedure outlives the walk). A failure raised by a procedure is logged by the
// command and, once every command has finished, raised here for the first failed node in order.
void SpreadWalk(NativeInt count, const std::function<void(Tcmd_JSONIterate* cmd, NativeInt i)>& setup) {
  TOwned<TJSONIterateList> list = NewOwned<TJSONIterateList>();
  TFirstFailure failure;
  // Failures are held back in this object so that waiting and freeing still happen; Raise lets
  // them out at the end.
  failure.Run([&] {
    for (NativeInt i = 0; i < count; ++i) {
      auto* cmd = New<Tcmd_JSONIterate>();
      try {
        setup(cmd, i);
        cmd->SetRaiseExceptions(false);
        list->Add(cmd);
      } catch (...) {
        // Up to this point the list may not hold the command, so it is freed by hand.
        cmd->Free();
        throw;
      }
      // A command that never started would never complete: it leaves the list before the wait.
      try {
        cmd->Start();
      } catch (...) {
        // The command was added just above, so it is the last item; it has to leave the list
        // before it is freed, or the list would free it again.
        list->Delete(list->GetCount() - 1);
        cmd->Free();
        throw;
      }
    }
  });
  // Runs even if starting failed part-way, since the commands already started still use the
  // caller's nodes and procedure.
  failure.Run([&] { list->WaitForAll(); });
  UnicodeString error;
  bool failed = false;
  // A failure to start or to wait takes precedence over errors raised by the procedures.
  if (!failure) {
    for (NativeInt i = 0; i < list->GetCount() && !failed; ++i) {
      Tcmd_JSONIterate* cmd = list->GetItem(i);
      if (cmd->GetHasError()) {
        failed = true;
        error = cmd->GetErrorMessage();
      }
    }
  }
  // The error text was copied out above because the commands that hold it end here.
  list->ClearAndDestroyCommands();
  failure.Raise();
  if (failed) throw ECommandException(u"Tcmd_JSONIterate encountered an exception: " + error);
}

}  // namespace

void Tcmd_JSONIterate::InitExpense() {
  inherited::InitExpense();
  // Set after the inherited call, so that 0 replaces whatever expense that one chose.
  SetCPUExpense(0);
}

void Tcmd_JSONIterate::DoExecute() {
  if (SimpleProc) SimpleProc(Node);
  if (ExProc) ExProc(Index, Node);
}

// The caller is blocked until every run has ended, so proc may refer to the caller's locals. Runs
// can overlap and finish in any order, so state they share needs its own guard.
void TJSON::ForEachIndexedMT(const TSimpleJSONIterateProc& proc, Single cpuExpense) {
  SpreadWalk(GetICount(), [&](Tcmd_JSONIterate* cmd, NativeInt i) {
    cmd->Node = ValsByIndex(i);
    cmd->Index = i;
    cmd->SimpleProc = proc;
    cmd->SetCPUExpense(cpuExpense);
  });
}

void TJSON::ForEachIndexedMT(const TJSONIterateProcEx& proc, Single cpuExpense) {
  SpreadWalk(GetICount(), [&](Tcmd_JSONIterate* cmd, NativeInt i) {
    cmd->Node = ValsByIndex(i);
    cmd->Index = i;
    cmd->ExProc = proc;
    cmd->SetCPUExpense(cpuExpense);
  });
}

// Unlike the element walks, this leaves Index at 0 and sets no expense.
void TJSON::ForEachMemberMT(const TSimpleJSONIterateProc& proc) {
  SpreadWalk(GetNCount(), [&](Tcmd_JSONIterate* cmd, NativeInt i) {
    cmd->Node = GetnValuesByIndex(i);
    cmd->SimpleProc = proc;
  });
}

void TJSON::ForEachIndexed(const TSimpleJSONIterateProc& proc) {
  // Walks a copy of the list, so proc may add or remove elements without upsetting the loop. Only
  // pointers are copied: an element still to come has to stay alive. Empty slots reach proc as
  // null.
  const std::vector<TJSON*> elements = FElements;
  for (TJSON* e : elements) proc(e);
}

void TJSON::ForEachIndexed(const TJSONIterateProcEx& proc) {
  // The count is taken once, so elements that proc appends are not visited; ForEachMember reads
  // its count anew at each step.
  const NativeInt count = GetICount();
  for (NativeInt i = 0; i < count; ++i) proc(i, ValsByIndex(i));
}

void TJSON::ForEachIndexedReverse(const TSimpleJSONIterateProc& proc) {
  // Going from the end lets proc delete the element it is given without shifting those still to
  // come.
  for (NativeInt i = GetICount() - 1; i >= 0; --i) proc(ValsByIndex(i));
}

void TJSON::ForEachMember(const TSimpleJSONIterateProc& proc) {
  for (NativeInt i = 0; i < GetNCount(); ++i) proc(GetnValuesByIndex(i));
}

void TJSON::ForEachChild(const TSimpleJSONIterateProc& proc) {
  ForEachIndexed(proc);
  ForEachMember(proc);
}

void TJSON::Iterate_CalculateField(UnicodeStringView path, const TIterateCalculateNewFieldProc& proc) {
  for (NativeInt i = 0; i < GetICount(); ++i) {
    TJSON* e = ValsByIndex(i);
    if (!e) continue;
    // An element without the field gets it added first, so proc has a node to fill in either way.
    TJSON* field = e->HasNode(path) ? e->GetNode(path) : e->AddMember(path);
    proc(e, field);
  }
}

void TJSON::Iterate_Filter(const TFilterProcRef& proc) {
  NativeInt i = 0;
  while (i < GetICount()) {
    bool keep = true;
    proc(ValsByIndex(i), keep);
    // After a deletion the next element slides into slot i, so i stays. Dropping the odd numbers
    // from [1,2,3,4] deletes at 0, keeps 2, deletes at 1 and keeps 4.
    if (keep)
      ++i;
    else
      DeleteI(i);
  }
}

// Swaps neighbours in repeated passes until one pass swaps nothing: [3,1,2] becomes [1,2,3] in the
// first pass and the second confirms it. Only strictly misordered neighbours move, so equal values
// keep their order. The time grows with the square of the count, which matters for long arrays.
void TJSON::SortI(UnicodeStringView path, bool descending) {
  auto valueAt = [&](NativeInt i) -> const Variant& {
    TJSON* e = ValsByIndex(i);
    TJSON* n = e ? e->GetNode(path) : nullptr;
    // An empty slot raises as well, since it has no value to compare.
    if (!n) throw ECritical(u"subvalue not found: " + UnicodeString(path));
    return n->Value;
  };
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (NativeInt i = 0; i + 1 < GetICount(); ++i) {
      const Variant& a = valueAt(i);
      const Variant& b = valueAt(i + 1);
      if (descending ? (a < b) : (a > b)) {
        SwapElements(i, i + 1);
        swapped = true;
      }
    }
  }
}

TJSONHolder JSONUnionOf(TJSON* left, TJSON* right, UnicodeStringView leftKey, UnicodeStringView rightKey) {
  TJSONHolder result = MakeHolder(New<TJSON>());
  result->o()->KindHint = TJSON::khArray;
  for (NativeInt i = 0; i < left->GetICount(); ++i) {
    TJSON* x = left->ValsByIndex(i);
    if (!x) continue;
    const Variant v = x->ValsByString(leftKey)->Value;
    TJSON* m = right->LookupBySubObjectField(rightKey, v, false);
    // An element of left without a partner is dropped, and one with several partners appears once,
    // so the result is never longer than left.
    if (!m) continue;
    TOwned<TJSON> merged = NewOwned<TJSON>();
    merged->AppendFieldsFrom(x);
    merged->AppendFieldsFrom(m);
    result->o()->AddIndexed(merged.get());
  }
  return result;
}

// ---- cache ---------------------------------------------------------------------------------------

TJSONCache::~TJSONCache() {
  FList.clear();
}

NativeInt TJSONCache::IndexOf(UnicodeStringView key) {
  // Add, Find and Expire call this while holding the lock themselves, so LockI has to let the same
  // thread in again. For an outside caller the index can be out of date as soon as it is returned.
  auto lock = LockI();
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].Key == key) return static_cast<NativeInt>(i);
  return -1;
}

void TJSONCache::Add(UnicodeStringView key, TJSONHolder json) {
  auto lock = LockI();
  // Removing the old entry first keeps each key unique; the new one goes to the end with a fresh
  // time.
  Expire(key);
  FList.push_back({std::move(json), GetTicker(), UnicodeString(key)});
}

TJSONCacheRec TJSONCache::Find(UnicodeStringView key) {
  auto lock = LockI();
  const NativeInt i = IndexOf(key);
  // Returns a copy of the record, so it does not depend on the list after the lock is gone. A
  // missing key gives a default record with an empty Key and Ticks 0.
  return i < 0 ? TJSONCacheRec{} : FList[static_cast<size_t>(i)];
}

void TJSONCache::Expire(UnicodeStringView key) {
  auto lock = LockI();
  const NativeInt i = IndexOf(key);
  if (i >= 0) FList.erase(FList.begin() + i);
}

// An entry exactly maxAgeMs old stays: with 1000, age 1000 is kept and 1001 dropped. The survivors
// keep their order.
void TJSONCache::Expire(Int64 maxAgeMs) {
  auto lock = LockI();
  std::vector<TJSONCacheRec> keep;
  for (TJSONCacheRec& r : FList)
    if (GetTimeSince(r.Ticks) <= maxAgeMs) keep.push_back(std::move(r));
  // The old list ends up in keep, which is destroyed before the lock, so dropped records are
  // released while the lock is still held.
  FList.swap(keep);
}

NativeInt TJSONCache::Count() {
  auto lock = LockI();
  return static_cast<NativeInt>(FList.size());
}

void TJSONCache::Clear() {
  auto lock = LockI();
  FList.clear();
}

}  // namespace zp
