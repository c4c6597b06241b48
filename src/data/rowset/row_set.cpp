#include "data/rowset/row_set.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "foundation/base/log.h"
#include "foundation/commands/command.h"
#include "foundation/base/sysutils.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/date_conversions.h"

namespace zp {

namespace {

UnicodeString I(Int64 n) {
  return IntToStr(n);
}

}  // namespace

void TSERowFlags::SetFlagCount(NativeInt n) {
  n = std::max<NativeInt>(n, 0);
  if (n == FlagCount) return;
  FMore.resize(n > 64 ? static_cast<size_t>((n - 64 + 63) >> 6) : 0, 0);
  FlagCount = static_cast<Integer>(n);
  // Clear the bits past the count in the last word, so that they never come back set.
  const NativeInt used = n < 64 ? n : ((n - 64) & 63);
  if (used == 0 && n >= 64) return;
  const UInt64 keep = (UInt64(1) << used) - 1;
  if (n < 64)
    FWord &= keep;
  else
    FMore.back() &= keep;
}

void TSERowFlags::Reset() {
  FWord = 0;
  std::fill(FMore.begin(), FMore.end(), 0);
}

void TSERow::ResetMarks() {
  ChangedFields.Reset();
  Added = false;
  Modified = false;
}

void TSERow::InitMarks() {
  ResetMarks();
  Deleted = false;
}

void TSERow::SetWidth(NativeInt n) {
  Values.resize(static_cast<size_t>(n));
  // Bits beyond a shrunken width do not come back set when the row widens again.
  ChangedFields.SetFlagCount(n);
}

Variant VarSubtract(const Variant& a, const Variant& b) {
  if (a.IsOrdinal() && b.IsOrdinal()) return Variant(a.AsInt64() - b.AsInt64());
  return Variant(a.AsDouble() - b.AsDouble());
}

int VarOrder(const Variant& a, const Variant& b) {
  if (a < b) return -1;
  if (a > b) return 1;
  return 0;
}

bool CellMatches(const Variant& cell, const Variant& sought) {
  if (cell.IsText()) return SameText(cell.AsString(), VarToStr(sought));
  return cell == sought;
}

void FreeArrayOfRowsets(TSERowSetArray& sets) {
  for (auto*& s : sets) FreeAndNil(s);
}

TSERowSet::TSERowSet() = default;

void TSERowSet::BeginProgressiveFill(IPtr<ILinkable> source) {
  std::lock_guard<std::mutex> g(FFillLock);
  FFillSource = std::move(source);
  FFillSourceHeld.store(static_cast<bool>(FFillSource));
  FFilling = true;
  FillFailed = false;
  FillError.clear();
  FFillCommandFailure.clear();
  FFillWatch = true;
  FRowCountWanted = INT64_MAX;
}

void TSERowSet::AppendReceivedRow(TSERowVals&& values) {
  {
    TObjectLockGuard lock(this);
    NoteChange();
    FRows.emplace_back();
    TSERow& r = FRows.back();
    r.Values = std::move(values);
    r.SetWidth(GetFieldCount());
    r.InitMarks();
  }
  std::lock_guard<std::mutex> g(FFillLock);
  PublishRowCount();
  // Only readers waiting for a row care about each new one; the ones waiting for the end of the fill
  // would be woken for nothing (once per row).
  if (FRowWaiters > 0) {
    FFillChanged.notify_all();
  } else if (GetRowsAvailable() >= FRowCountWanted) {
    // The count readers wait for is reached: they are woken once, and the ones that want more say so
    // again.
    FRowCountWanted = INT64_MAX;
    FFillChanged.notify_all();
  }
}

void TSERowSet::EndProgressiveFill(const UnicodeString& failure, const UnicodeString& commandFailure) {
  std::lock_guard<std::mutex> g(FFillLock);
  if (!failure.empty()) {
    FillError = failure;
    FFillCommandFailure = commandFailure;
    FillFailed = true;
  }
  FFilling = false;
  // A failure stays watched: readers of rows the fill never brought raise it.
  FFillWatch = FillFailed.load();
  FFillChanged.notify_all();
}

bool TSERowSet::GetProgressiveFilling() {
  std::lock_guard<std::mutex> g(FFillLock);
  return FFilling;
}

void TSERowSet::WaitForProgressiveFinish() {
  WaitForProgressiveFinish(-1);
}

bool TSERowSet::WaitForProgressiveFinish(Int64 timeoutMs) {
  // No fill under way, none that failed and no source left to let go of (every call on a finished row
  // set): the wait would return at once, so the fill lock is not taken.
  if (!FFillWatch.load(std::memory_order_acquire) && !FFillSourceHeld.load(std::memory_order_acquire))
    return true;
  // The first wait that sees the end lets go of the source, outside the lock (declared first, so it
  // goes after the lock is let go, also when the wait raises).
  IPtr<ILinkable> released;
  std::unique_lock<std::mutex> g(FFillLock);
  return WaitForProgressiveFinish_Locked(g, timeoutMs, released);
}

bool TSERowSet::WaitForProgressiveFinish_Locked(std::unique_lock<std::mutex>& fillLock, Int64 timeoutMs,
                                                IPtr<ILinkable>& released) {
  if (timeoutMs < 0) {
    FFillChanged.wait(fillLock, [&] { return !FFilling; });
  } else if (!FFillChanged.wait_for(fillLock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return !FFilling; })) {
    return false;
  }
  if (FFillSource) {
    released = std::move(FFillSource);
    FFillSourceHeld.store(false);
  }
  if (FillFailed) RaiseFillFailure_Locked();
  return true;
}

void TSERowSet::RaiseFillFailure_Locked() {
  if (!FFillCommandFailure.empty()) throw ECommandException(FFillCommandFailure);
  throw ECritical(ClassName() + u" async failure " + FillError);
}

bool TSERowSet::SR_WaitForEOF(LongWord timeoutMs) {
  std::unique_lock<std::mutex> g(FFillLock);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (FFilling) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    const Int64 n = GetRowsAvailable();
    g.unlock();
    Log(Commaize(n) + u" rows fetched. (waiting for EOF)");
    g.lock();
    auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    if (deadline < slice) slice = deadline;
    FFillChanged.wait_until(g, slice, [&] { return !FFilling; });
  }
  return true;
}

bool TSERowSet::SR_ContinueReceive() {
  throw ECritical(u"unneeded");
}

bool TSERowSet::Progressive() {
  std::lock_guard<std::mutex> g(FFillLock);
  return FFilling || FFillSource;
}

IPtr<ILinkable> TSERowSet::GetSR() {
  std::lock_guard<std::mutex> g(FFillLock);
  return FFillSource;
}

void TSERowSet::SetSR(IPtr<ILinkable> source) {
  IPtr<ILinkable> old;
  std::lock_guard<std::mutex> g(FFillLock);
  old = std::move(FFillSource);
  FFillSource = std::move(source);
  FFillSourceHeld.store(static_cast<bool>(FFillSource));
}

bool TSERowSet::WaitForRowDuringFill(Int64 y, Int64 timeoutMs) {
  std::unique_lock<std::mutex> g(FFillLock);
  const auto ready = [&] { return !FFilling || y < GetRowsAvailable(); };
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(std::max<Int64>(timeoutMs, 0));
  // A reader that waits for a row still on its way looks again every 250 ms (sooner when rows arrive or
  // the fill ends) and says so in the log each time.
  while (!ready()) {
    const auto now = std::chrono::steady_clock::now();
    if (timeoutMs >= 0 && now >= deadline) return false;
    const Int64 n = GetRowsAvailable();
    g.unlock();
    Log(Commaize(n) + u" rows fetched. (waiting for Row " + Commaize(y) + u")");
    g.lock();
    auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    if (timeoutMs >= 0 && deadline < slice) slice = deadline;
    ++FRowWaiters;
    FFillChanged.wait_until(g, slice, [&] { return ready() || GetRowsAvailable() != n; });
    --FRowWaiters;
  }
  if (FillFailed && y >= GetRowsAvailable()) RaiseFillFailure_Locked();
  return true;
}

Int64 TSERowSet::WaitForRowCount(Int64 count, Int64 timeoutMs) {
  std::unique_lock<std::mutex> g(FFillLock);
  const auto ready = [&] { return !FFilling || GetRowsAvailable() >= count; };
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<Int64>(timeoutMs, 0));
  while (!ready()) {
    FRowCountWanted = std::min(FRowCountWanted, count);
    if (timeoutMs < 0)
      FFillChanged.wait(g);
    else if (FFillChanged.wait_until(g, deadline) == std::cv_status::timeout)
      break;
  }
  const Int64 n = GetRowsAvailable();
  if (FillFailed && n < count) RaiseFillFailure_Locked();
  return n;
}

bool TSERowSet::SR_IsRowAvailable(Int64 y) const {
  const Int64 n = GetRowsAvailable();
  if (y >= 0 && y < n) return true;
  // Asking for the row just after the last one is the normal end of a walk and is not logged.
  if (y != n) Log(Commaize(n) + u" rows fetched.");
  return false;
}

TSERowSet::~TSERowSet() {
  try {
    WaitForProgressiveFinish();
  } catch (...) {
  }
}

[[noreturn]] void TSERowSet::RaiseNoRow(Int64 y) const {
  throw ECritical(ClassName() + u" does not have row " + I(y));
}

[[noreturn]] void TSERowSet::RaiseNoReadColumn(Int64 x) const {
  if (x < 0) throw ECritical(u"negative column number " + I(x));
  throw ECritical(u"trying to read column " + I(x) + u" which is >= column count " + I(GetFieldCount()));
}

[[noreturn]] void TSERowSet::RaiseNoField(Int64 x) const {
  throw ECritical(ClassName() + u" does not have field #" + I(x));
}

[[noreturn]] void TSERowSet::RaiseNoReadCell(Int64 x, Int64 y) const {
  if (static_cast<UInt64>(x) >= static_cast<UInt64>(GetFieldCount())) RaiseNoReadColumn(x);
  RaiseNoRow(y);
}

[[noreturn]] void TSERowSet::RaiseNoStoreCell(Int64 x, Int64 y) const {
  if (!IsRow(y)) RaiseNoRow(y);
  RaiseNoField(x);
}

void TSERowSet::CheckNotInMT() const {
  if (InMTIterator.load())
    throw ECritical(u"you cannot call a cursor operation because you're in a multi-threaded iterator");
}

Integer TSERowSet::FieldOrRaise(UnicodeStringView name, UnicodeStringView prefix,
                                UnicodeStringView suffix) const {
  const Integer x = IndexOfField(name);
  if (x < 0) throw ECritical(UnicodeString(prefix) + UnicodeString(name) + UnicodeString(suffix));
  return x;
}

void TSERowSet::Clear() {
  TObjectLockGuard lock(this);
  NoteChange();
  FFieldDefs.clear();
  FFieldCount = 0;
  FRows.clear();
  std::vector<Int64>().swap(FKeyColumn);
  FRowsAvailable.store(0, std::memory_order_release);
}

void TSERowSet::Reset(bool keepFlagged) {
  WaitForProgressiveFinish();
  NoteChange();
  for (Int64 i = static_cast<Int64>(FRows.size()) - 1; i >= 0; --i) {
    if (FRows[static_cast<size_t>(i)].Deleted && !keepFlagged)
      DeleteRow(i);
    else
      FRows[static_cast<size_t>(i)].ResetMarks();
  }
}

PSERowsetFieldDef TSERowSet::AddField() {
  WaitForProgressiveFinish();
  NoteChange();
  FFieldDefs.push_back({});
  FFieldCount = static_cast<NativeInt>(FFieldDefs.size());
  const NativeInt n = GetFieldCount();
  for (auto& r : FRows) r.SetWidth(n);
  return &FFieldDefs.back();
}

void TSERowSet::SetFieldCount(Integer count) {
  WaitForProgressiveFinish();
  NoteChange();
  FFieldDefs.resize(static_cast<size_t>(std::max<Integer>(count, 0)));
  FFieldCount = static_cast<NativeInt>(FFieldDefs.size());
  for (auto& r : FRows) {
    r.SetWidth(GetFieldCount());
    r.InitMarks();
  }
}

PSERowsetFieldDef TSERowSet::GetFieldDef(NativeInt i) {
  if (i < 0 || i >= GetFieldCount()) RaiseNoField(i);
  return &FFieldDefs[static_cast<size_t>(i)];
}

Integer TSERowSet::IndexOfField(UnicodeStringView name) const {
  for (size_t i = 0; i < FFieldDefs.size(); ++i) {
    const UnicodeString& f = FFieldDefs[i].Name;
    if (SameText(f, name)) return static_cast<Integer>(i);
    if (f.size() > name.size()) {
      const size_t d = f.size() - name.size();
      if (f[d - 1] == u'.' && SameText(UnicodeStringView(f).substr(d), name)) return static_cast<Integer>(i);
    }
  }
  return -1;
}

IPtr<IHolder<TStringList>> TSERowSet::GetFieldList() const {
  auto* sl = New<TStringList>();
  for (const auto& f : FFieldDefs) sl->Add(f.Name);
  return MakeHolder(sl);
}

void TSERowSet::CopyFieldDefsTo(TSERowSet* target) const {
  for (const auto& f : FFieldDefs) {
    if (target->IndexOfField(f.Name) >= 0) continue;
    auto* def = target->AddField();
    def->Name = f.Name;
    def->FieldType = f.FieldType;
  }
}

void TSERowSet::SetOrAddColumn(UnicodeStringView name, const Variant& value) {
  TObjectLockGuard lock(this);
  if (IndexOfField(name) < 0) {
    auto* def = AddField();
    def->Name = UnicodeString(name);
    def->FieldType = VariantToFieldType(value);
  }
  SetCurRecordFields(name, value);
}

void TSERowSet::ForceFieldTypeToDate(UnicodeStringView name) {
  const Integer x = IndexOfField(name);
  const Int64 n = GetRowCount();
  for (Int64 y = 0; y < n; ++y) SetValues(x, y, MSSQLStringToDateTime(GetValues(x, y)));
}

void TSERowSet::AddDeltaColumn(UnicodeStringView name, UnicodeStringView baseField, bool reverse) {
  auto* def = AddField();
  def->Name = UnicodeString(name);
  def->FieldType = ftFloat;
  const Int64 x = GetFieldCount() - 1;
  const Integer b = IndexOfField(baseField);
  if (b < 0)
    throw ECritical(u"Rowset does not have field " + UnicodeString(baseField) +
                    u". cannot compute delta column.");
  const Int64 n = GetRowCount();
  if (!reverse) {
    SetValues(x, 0, Variant(0.0));
    for (Int64 i = 1; i < n; ++i) SetValues(x, i, VarSubtract(GetValues(b, i), GetValues(b, i - 1)));
  } else {
    for (Int64 i = 0; i + 1 < n; ++i) SetValues(x, i, VarSubtract(GetValues(b, i), GetValues(b, i + 1)));
    SetValues(x, n - 1, Variant(0.0));
  }
}

void TSERowSet::Maintain(UnicodeStringView fieldName) {
  FMaintained.push_back(LowerCase(fieldName));
}

Integer TSERowSet::AddRow(bool progressive) {
  if (!progressive) WaitForProgressiveFinish();
  TObjectLockGuard lock(this);
  SetRowCount(static_cast<Integer>(FRows.size() + 1), progressive);
  const Integer r = static_cast<Integer>(FRows.size()) - 1;
  if (!progressive) {
    Cursor = r;
    FRows.back().Added = true;
    PublishRowCount();
  }
  return r;
}

Integer TSERowSet::AddRowFirst() {
  TObjectLockGuard lock(this);
  SetRowCount(static_cast<Integer>(FRows.size() + 1), false);
  const NativeInt w = GetFieldCount();
  for (Int64 d = static_cast<Int64>(FRows.size()) - 1; d >= 1; --d)
    for (NativeInt x = 0; x < w; ++x)
      SetValues(x, d, FRows[static_cast<size_t>(d - 1)].Values[static_cast<size_t>(x)]);
  Cursor = 0;
  FRows[0].Added = true;
  PublishRowCount();
  return 0;
}

void TSERowSet::CancelRow() {
  --Cursor;
  if (!FRows.empty()) SetRowCount(static_cast<Integer>(FRows.size() - 1), false);
}

void TSERowSet::DeleteRow(Int64 i) {
  WaitForProgressiveFinish();
  if (!IsRow(i)) return;
  NoteChange();
  FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(i));
  PublishRowCount();
}

void TSERowSet::FlagForDelete(Int64 i) {
  if (!IsRow(i)) RaiseNoRow(i);
  FRows[static_cast<size_t>(i)].Deleted = true;
}

void TSERowSet::ApplyRowActions(const std::vector<TPendingRowAction>& actions) {
  TObjectLockGuard lock(this);
  NoteChange();
  if (static_cast<Int64>(actions.size()) != GetRowCount()) throw ECritical(u"rowcount/array mismatch");
  std::vector<TSERow> rows;
  rows.reserve(FRows.size());
  for (size_t i = 0; i < actions.size(); ++i) {
    if (actions[i].Action == raDelete) continue;
    rows.push_back(FRows[i]);
    if (actions[i].Action != raChange) continue;
    TSERow& r = rows.back();
    for (const auto& c : actions[i].Changes) {
      const Integer x = IndexOfField(c.FieldName);
      if (x < 0) continue;
      if (static_cast<NativeInt>(r.Values.size()) != GetFieldCount()) r.SetWidth(GetFieldCount());
      r.Values[static_cast<size_t>(x)] = c.Value;
    }
  }
  FRows = std::move(rows);
  PublishRowCount();
}

void TSERowSet::MoveRecord(Int64 from, Int64 to) {
  NoteChange();
  const Int64 n = static_cast<Int64>(FRows.size());
  if (from < 0 || from >= n)
    throw ECritical(u"TSERowSet.MoveRecord: fromidx " + I(from) + u" out of bounds for rowset of " + I(n) +
                    u" rows");
  if (to < 0 || to >= n)
    throw ECritical(u"TSERowSet.MoveRecord: toidx " + I(to) + u" out of bounds for rowset of " + I(n) +
                    u" rows");
  TSERow row = std::move(FRows[static_cast<size_t>(from)]);
  FRows.erase(FRows.begin() + static_cast<std::ptrdiff_t>(from));
  FRows.insert(FRows.begin() + static_cast<std::ptrdiff_t>(to), std::move(row));
}

void TSERowSet::LimitRows(Int64 n) {
  if (n < 0 || n >= static_cast<Int64>(FRows.size())) return;
  NoteChange();
  FRows.resize(static_cast<size_t>(n));
  PublishRowCount();
}

void TSERowSet::SetRowCount(Integer count, bool progressive) {
  if (!progressive) WaitForProgressiveFinish();
  NoteChange();
  const size_t old = FRows.size();
  FRows.resize(static_cast<size_t>(std::max<Integer>(count, 0)));
  for (size_t i = old; i < FRows.size(); ++i) {
    FRows[i].SetWidth(GetFieldCount());
    FRows[i].InitMarks();
  }
  if (!progressive) PublishRowCount();
}

void TSERowSet::UpdateRowWidths(Integer firstRow) {
  NoteChange();
  for (size_t i = static_cast<size_t>(std::max<Integer>(firstRow, 0)); i < FRows.size(); ++i) {
    FRows[i].SetWidth(GetFieldCount());
    FRows[i].InitMarks();
  }
}

Int64 TSERowSet::GetRowCount() {
  WaitForProgressiveFinish();
  return static_cast<Int64>(FRows.size());
}

PSERow TSERowSet::GetRowStruct(Int64 i) {
  if (!IsRow(i)) RaiseNoRow(i);
  NoteChange();  // the caller may change the row through the pointer
  return &FRows[static_cast<size_t>(i)];
}

TSERowSet* TSERowSet::GetSingleRowRowset(Int64 y) {
  SR_WaitForRowToBeAvailable(y);
  TObjectLockGuard lock(this);
  if (!IsRow(y)) RaiseNoRow(y);
  TOwned<TSERowSet> rs(New<TSERowSet>());
  rs->FFieldDefs = FFieldDefs;
  rs->FFieldCount = FFieldCount;
  rs->FRows.push_back(FRows[static_cast<size_t>(y)]);
  rs->PublishRowCount();
  return rs.release();
}

void TSERowSet::MarshalValues(Int64 x, Int64 y, const Variant& value) {
  if (!IsRow(y)) RaiseNoRow(y);
  if (x < 0 || x >= GetFieldCount()) RaiseNoField(x);
  TSERow& r = FRows[static_cast<size_t>(y)];
  if (static_cast<NativeInt>(r.Values.size()) != GetFieldCount()) r.SetWidth(GetFieldCount());
  r.Values[static_cast<size_t>(x)] = value;
  NoteChange();
}

Variant TSERowSet::GetValuesByFieldName(UnicodeStringView name, Int64 y) {
  SR_WaitForRowToBeAvailable(y);
  TObjectLockGuard lock(this);
  return GetValues(FieldOrRaise(name, u"field ", u" not found in rowset"), y);
}

void TSERowSet::SetValuesByFieldName(UnicodeStringView name, Int64 y, const Variant& value) {
  SetValues(IndexOfField(name), y, value);
}

bool TSERowSet::GetValuesByFieldName_Bool(UnicodeStringView name, Int64 y) {
  SR_WaitForRowToBeAvailable(y);
  TObjectLockGuard lock(this);
  const Variant v = IndexOfField(name) >= 0 ? GetValuesByFieldName(name, y) : Variant::Null();
  return v.IsNull() ? false : v.AsBoolean();
}

double TSERowSet::GetValuesByFieldName_Float(UnicodeStringView name, Int64 y) {
  SR_WaitForRowToBeAvailable(y);
  TObjectLockGuard lock(this);
  const Variant v = IndexOfField(name) >= 0 ? GetValuesByFieldName(name, y) : Variant::Null();
  return v.IsNull() ? 0.0 : v.AsDouble();
}

Int64 TSERowSet::GetValuesByFieldName_Int(UnicodeStringView name, Int64 y) {
  SR_WaitForRowToBeAvailable(y);
  TObjectLockGuard lock(this);
  const Variant v = IndexOfField(name) >= 0 ? GetValuesByFieldName(name, y) : Variant::Null();
  if (v.IsNull()) return 0;
  if (v.IsText()) {
    const UnicodeString s = v.AsString();
    Int64 n = 0;
    return IsInteger(s) && TryStrToInt64(s, n) ? n : 0;
  }
  return v.AsInt64();
}

UnicodeString TSERowSet::GetValuesByFieldName_Str(UnicodeStringView name, Int64 y) {
  SR_WaitForRowToBeAvailable(y);
  TObjectLockGuard lock(this);
  const Variant v = IndexOfField(name) >= 0 ? GetValuesByFieldName(name, y) : Variant::Null();
  return v.IsNull() ? UnicodeString() : v.AsString();
}

Variant TSERowSet::GetFieldValue(Int64 y, UnicodeStringView name) {
  return GetValues(FieldOrRaise(name, u"field ", u" does not exist."), y);
}

Variant TSERowSet::GetCurRecordFields(UnicodeStringView name) {
  CheckNotInMT();
  return GetValues(FieldOrRaise(name, u"Field ", u" not found in rowset."), Cursor);
}

void TSERowSet::SetCurRecordFields(UnicodeStringView name, const Variant& value) {
  CheckNotInMT();
  SetValues(FieldOrRaise(name, u"Field ", u" not found in rowset."), Cursor, value);
}

Variant TSERowSet::GetCurRecordFieldsByIdx(Int64 x) {
  CheckNotInMT();
  return GetValues(x, Cursor);
}

void TSERowSet::SetCurRecordFieldsByIdx(Int64 x, const Variant& value) {
  CheckNotInMT();
  if (x < 0 || x >= GetFieldCount()) RaiseNoField(x);
  if (!IsRow(Cursor)) RaiseNoRow(Cursor);
  SetValues(x, Cursor, value);
}

std::vector<Variant> TSERowSet::GetValueArray(const std::vector<UnicodeString>& names) {
  std::vector<Variant> r;
  for (const auto& n : names) r.push_back(GetCurRecordFields(n));
  return r;
}

std::vector<UnicodeString> TSERowSet::GetValueStringArray(const std::vector<UnicodeString>& names) {
  std::vector<UnicodeString> r;
  for (const auto& n : names) r.push_back(VarToStr(GetCurRecordFields(n)));
  return r;
}

bool TSERowSet::GetEOF() {
  if (Cursor >= 0 && SR_WaitForRowToBeAvailable(Cursor) && Cursor < GetRowsAvailable()) return false;
  const Int64 n = static_cast<Int64>(FRows.size());
  return Cursor >= n || n == 0;
}

void TSERowSet::Append(TSERowSet* source) {
  TObjectLockGuard lock(this);
  if (FRows.empty()) source->CopyFieldDefsTo(this);
  source->First();
  Int64 j = static_cast<Int64>(FRows.size());
  SetRowCount(static_cast<Integer>(FRows.size() + static_cast<size_t>(source->GetRowCount())), false);
  for (size_t k = static_cast<size_t>(j); k < FRows.size(); ++k) FRows[k].Added = true;
  while (!source->GetEOF()) {
    for (NativeInt x = 0; x < GetFieldCount(); ++x) SetValues(x, j, source->GetCurRecordFieldsByIdx(x));
    ++j;
    source->Next();
  }
}

void TSERowSet::AppendRowFrom(TSERowSet* source, Int64 y) {
  if (FRows.empty()) source->CopyFieldDefsTo(this);
  AddRow(false);
  for (NativeInt x = 0; x < GetFieldCount(); ++x) SetValues(x, Cursor, source->GetValues(x, y));
}

void TSERowSet::Prepend(TSERowSet* source) {
  if (FRows.empty()) source->CopyFieldDefsTo(this);
  source->Last();
  while (source->Cursor >= 0) {
    AddRowFirst();
    for (NativeInt x = 0; x < GetFieldCount(); ++x)
      SetCurRecordFieldsByIdx(x, source->GetCurRecordFieldsByIdx(x));
    source->Previous();
  }
}

void TSERowSet::CopyCurrentRecordTo(TSERowSet* target) {
  for (NativeInt x = 0; x < GetFieldCount(); ++x)
    target->SetCurRecordFieldsByIdx(x, GetCurRecordFieldsByIdx(x));
}

void TSERowSet::CopyRecordFromByName(TSERowSet* source) {
  for (NativeInt x = 0; x < source->GetFieldCount(); ++x)
    SetCurRecordFields(source->GetFieldDef(x)->Name, source->GetCurRecordFieldsByIdx(x));
}

}  // namespace zp
