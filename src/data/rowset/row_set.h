// TSERowSet: the in-memory table of query results and local tables: named, typed fields, rows of variant
// cells with per-row change marks, a cursor, a re-entrant lock, searches, sorts, iterations and indexes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data/rowset/field_types.h"
#include "foundation/commands/parallel_loops.h"
#include "foundation/objects/holders.h"
#include "foundation/objects/shared_object.h"
#include "foundation/objects/small_types.h"
#include "foundation/objects/variant.h"
#include "foundation/strings/shared_string_list.h"
#include "foundation/strings/string_list.h"

namespace zp {

struct TSERowsetFieldDef {
  UnicodeString Name;
  TFieldType FieldType = ftUnknown;
};
using PSERowsetFieldDef = TSERowsetFieldDef*;

using TSERowVals = std::vector<Variant>;

// The change marks of a row, one bit per field: the first 64 lie in the row itself, so that the rows of
// a usual table need no block of their own for them; further ones in a block. A flag at or beyond the
// count reads as false and is not set.
class TSERowFlags {
 public:
  // Flags dropped by a smaller count read as false when the count grows again.
  void SetFlagCount(NativeInt n);
  bool GetFlag(NativeInt i) const {
    if (i < 0 || i >= FlagCount) return false;
    return ((i < 64 ? FWord : FMore[static_cast<size_t>((i - 64) >> 6)]) >> (i & 63)) & 1;
  }
  void SetFlag(NativeInt i, bool b) {
    if (i < 0 || i >= FlagCount) return;
    UInt64& w = i < 64 ? FWord : FMore[static_cast<size_t>((i - 64) >> 6)];
    const UInt64 m = UInt64(1) << (i & 63);
    w = b ? (w | m) : (w & ~m);
  }
  // Sets flag i, which the caller knows to lie below the count.
  void SetFlagBelowCount(NativeInt i) {
    (i < 64 ? FWord : FMore[static_cast<size_t>((i - 64) >> 6)]) |= UInt64(1) << (i & 63);
  }
  void Reset();
  friend bool operator==(const TSERowFlags& a, const TSERowFlags& b) = default;

 private:
  UInt64 FWord = 0;
  std::vector<UInt64> FMore;  // flags 64 and up

 public:
  // Read only; SetFlagCount changes it. Last and 32 bits wide (a field count is an Integer), so that the
  // row's own marks fit in what is left of this object's last word (see TSERow).
  Integer FlagCount = 0;
};

// One cache line a row: the marks lie in the tail of ChangedFields, and the rows of a set start on a line,
// so that reading a row (a cell access, a sort's key, a move) touches one line of the row array, not two.
struct alignas(64) TSERow {
  TSERowVals Values;
  [[no_unique_address]] TSERowFlags ChangedFields;
  bool Deleted = false;
  bool Added = false;
  bool Modified = false;

  // Clears the change bits, Added and Modified; Deleted stays.
  void ResetMarks();
  // ResetMarks and Deleted cleared.
  void InitMarks();
  // One cell and one change bit per field.
  void SetWidth(NativeInt n);
  bool HasWidth(NativeInt n) const {
    // The end compared with the start moved by n cells: no division by the cell size.
    return __builtin_expect(ChangedFields.FlagCount == n, 1) &&
           __builtin_expect(Values.end() == Values.begin() + n, 1);
  }
};
static_assert(sizeof(TSERow) == 64, "a row is one cache line");
using PSERow = TSERow*;

enum TRowAction : Byte { raNone = 0, raChange = 1, raDelete = 2 };
struct TPendingChange {
  UnicodeString FieldName;
  Variant Value;
};
struct TPendingRowAction {
  TRowAction Action = raNone;
  std::vector<TPendingChange> Changes;
};

class TSERowSet;
class TSEIndexFile;
class TJSON;
using TSERowSetArray = std::vector<TSERowSet*>;

// Closures of the iterations and sorts.
using TRowProc = std::function<void()>;
using TRowNumberProc = std::function<void(Int64)>;
using TRowTest = std::function<bool()>;
using TLineProc = std::function<void(TStringList*)>;
using TBatchLineProc = std::function<void(Int64, TSharedStringList*)>;
using TCommitProc = std::function<void(TSharedStringList*)>;
using TRowCompare = std::function<NativeInt(const TSERow&, const TSERow&)>;
// Called once per row read from a local table: keep false drops the row again, stop true ends loading.
using TAnonRecFilter = std::function<void(TSERowSet* rowSet, bool& keep, bool& stop)>;

class TSERowSet : public TSharedObject {
  ZP_CLASS(TSERowSet, TSharedObject)
 public:
  TSERowSet();
  ~TSERowSet() override;
  // Final, so that the row set's own code takes its lock without a virtual call; always inlined there,
  // as the cell accessors take the lock once per cell.
  [[gnu::always_inline]] void Lock() final { LockHere(); }
  [[gnu::always_inline]] void Unlock() final { UnlockHere(); }

  UnicodeString Name;
  // A text only the KVNX wire form writes and reads back; empty in row sets built here.
  UnicodeString CarriedText;
  // Set for the whole run of a multi-threaded iteration; the cursor accessors refuse to work meanwhile.
  std::atomic<bool> InMTIterator{false};
  Int64 Cursor = 0;
  std::atomic<bool> FillFailed{false};
  UnicodeString FillError;

  // Progressive receive: rows arrive from a fill on another thread (BeginProgressiveFill, then
  // AppendReceivedRow per row, then EndProgressiveFill). Readers that need all rows, or a row not yet
  // received, wait for it; after a failed fill they raise the fill command's failure (ECommandException
  // "<command class> encountered an exception: <message>"), or, for a fill that ended without naming
  // its command, ECritical "<class> async failure <text>". Without a fill the waits return at once.
  void WaitForProgressiveFinish();
  // The same with a limit in ms (negative: none): true when no fill runs or it ended within the limit
  // (the source is then let go); false at the limit.
  bool WaitForProgressiveFinish(Int64 timeoutMs);
  // The fill lock, for a caller that waits for the end of the fill while it holds it.
  std::unique_lock<std::mutex> LockFill() { return std::unique_lock<std::mutex>(FFillLock); }
  // WaitForProgressiveFinish(timeoutMs) for a caller that holds the fill lock (LockFill): the lock is
  // let go while it waits and held again when it returns or raises; the source of an ended fill is
  // handed to released, for the caller to let go once it has let go of the lock.
  bool WaitForProgressiveFinish_Locked(std::unique_lock<std::mutex>& fillLock, Int64 timeoutMs,
                                       IPtr<ILinkable>& released);
  bool SR_WaitForRowToBeAvailable(Int64 y, Int64 timeoutMs = -1) {
    // Without a fill under way or a failed one (every cell access of a finished row set) nothing needs
    // the fill lock: one flag tells both.
    if (__builtin_expect(!FFillWatch.load(std::memory_order_acquire), 1)) return true;
    return WaitForRowDuringFill(y, timeoutMs);
  }
  // True once no fill runs; false at the limit. Logs "<n> rows fetched. (waiting for EOF)" every 100 ms
  // while it waits. Does not raise a failure of the fill.
  bool SR_WaitForEOF(LongWord timeoutMs);
  // Retired: always raises ECritical "unneeded".
  [[noreturn]] bool SR_ContinueReceive();
  // True while a fill is registered (from its start until a wait saw it end).
  bool Progressive();
  // The source of the fill (its sender/receiver), empty when none is registered.
  IPtr<ILinkable> GetSR();
  void SetSR(IPtr<ILinkable> source);
  // source: what the fill reads from, kept alive by the row set until the fill has ended.
  void BeginProgressiveFill(IPtr<ILinkable> source = nullptr);
  // Appends one row (its values, widened or cut to the field count) and publishes it.
  void AppendReceivedRow(TSERowVals&& values);
  // failure: empty when every row arrived, else "<exception class> - <message>" (FillError);
  // commandFailure: what the waiting readers raise as ECommandException (empty: ECritical with failure).
  void EndProgressiveFill(const UnicodeString& failure, const UnicodeString& commandFailure = u"");
  bool GetProgressiveFilling();
  // False (with a log line of the count, unless y is the row just after the last) for a row not yet in.
  bool SR_IsRowAvailable(Int64 y) const;
  Int64 GetRowsAvailable() const { return FRowsAvailable.load(std::memory_order_acquire); }

  // ---- Waiting for a number of rows, for a reader that takes the rows of a fill in runs as they arrive
  // The number of rows in once at least count are in, or once no fill runs (then all the rows there are),
  // or at the limit in ms (negative: none; then fewer than count). Logs nothing and is woken only when
  // the count it waits for is reached or the fill ends, not for every row. After a failed fill it raises
  // the fill's failure, as the other waits do, when fewer than count rows came.
  Int64 WaitForRowCount(Int64 count, Int64 timeoutMs = -1);

  // State.
  void Clear();
  void Reset(bool keepFlagged);

  // Fields.
  PSERowsetFieldDef AddField();
  void SetFieldCount(Integer count);
  NativeInt GetFieldCount() const { return FFieldCount; }
  PSERowsetFieldDef GetFieldDef(NativeInt i);
  PSERowsetFieldDef GetFieldDefs(NativeInt i) { return GetFieldDef(i); }
  Integer IndexOfField(UnicodeStringView name) const;
  IPtr<IHolder<TStringList>> GetFieldList() const;
  void CopyFieldDefsTo(TSERowSet* target) const;
  void SetOrAddColumn(UnicodeStringView name, const Variant& value);
  // Every cell of the field read as a date (MSSQLStringToDateTime); the field's type code stays.
  void ForceFieldTypeToDate(UnicodeStringView name);
  void AddDeltaColumn(UnicodeStringView name, UnicodeStringView baseField, bool reverse);
  void Maintain(UnicodeStringView fieldName);
  const std::vector<UnicodeString>& GetMaintained() const { return FMaintained; }

  // Rows.
  Integer AddRow(bool progressive = false);
  Integer AddRowFirst();
  void CancelRow();
  void DeleteRow(Int64 i);
  void FlagForDelete(Int64 i);
  void ApplyRowActions(const std::vector<TPendingRowAction>& actions);
  void MoveRecord(Int64 from, Int64 to);
  void LimitRows(Int64 n);
  void SetRowCount(Integer count, bool progressive = false);
  void UpdateRowWidths(Integer firstRow);
  Int64 GetRowCount();
  PSERow GetRowStruct(Int64 i);
  TSERowSet* GetSingleRowRowset(Int64 y);

  // Values.
  Variant GetValues(Int64 x, Int64 y);
  void SetValues(Int64 x, Int64 y, const Variant& value);
  void SetValues(Int64 x, Int64 y, Variant&& value);  // the value is moved into the cell
  void MarshalValues(Int64 x, Int64 y, const Variant& value);
  Variant GetValuesByFieldName(UnicodeStringView name, Int64 y);
  void SetValuesByFieldName(UnicodeStringView name, Int64 y, const Variant& value);
  bool GetValuesByFieldName_Bool(UnicodeStringView name, Int64 y);
  double GetValuesByFieldName_Float(UnicodeStringView name, Int64 y);
  Int64 GetValuesByFieldName_Int(UnicodeStringView name, Int64 y);
  UnicodeString GetValuesByFieldName_Str(UnicodeStringView name, Int64 y);
  Variant GetFieldValue(Int64 y, UnicodeStringView name);
  Variant GetCurRecordFields(UnicodeStringView name);
  void SetCurRecordFields(UnicodeStringView name, const Variant& value);
  Variant GetCurRecordFieldsByIdx(Int64 x);
  void SetCurRecordFieldsByIdx(Int64 x, const Variant& value);
  std::vector<Variant> GetValueArray(const std::vector<UnicodeString>& names);
  std::vector<UnicodeString> GetValueStringArray(const std::vector<UnicodeString>& names);

  // Cursor.
  void First() { Cursor = 0; }
  void Next() { ++Cursor; }
  void Previous() { --Cursor; }
  void Last() { Cursor = static_cast<Int64>(FRows.size()) - 1; }
  bool GetEOF();
  bool EOF_() { return GetEOF(); }

  // Copying between sets.
  void Append(TSERowSet* source);
  void Append(const IPtr<IHolder<TSERowSet>>& source) { Append(source->o()); }
  void AppendRowFrom(TSERowSet* source, Int64 y);
  void Prepend(TSERowSet* source);
  void CopyCurrentRecordTo(TSERowSet* target);
  void CopyRecordFromByName(TSERowSet* source);

  // Search, sort and merge.
  Int64 FindValue(UnicodeStringView field, const Variant& value);
  Int64 FindValueAfter(Int64 start, UnicodeStringView field, const Variant& value);
  bool SeekValue(UnicodeStringView field, const Variant& value);
  Int64 FindValues(const std::vector<UnicodeString>& fields, const std::vector<Variant>& values);
  Int64 FindValuesMT(const std::vector<UnicodeString>& fields, const std::vector<Variant>& values);
  Int64 FindValueMT(UnicodeStringView field, const Variant& value);
  Int64 FindValue_Presorted(UnicodeStringView field, const Variant& value);
  Int64 FindValues_Presorted(const std::vector<UnicodeString>& fields, const std::vector<Variant>& values);
  Variant Lookup(UnicodeStringView keyField, const Variant& keyValue, UnicodeStringView returnField,
                 bool quiet);
  bool SortAnon(const TRowCompare& compare);
  bool SortAnon_Bubble(const TRowCompare& compare);
  void SortVariant(UnicodeStringView field);
  void SumDuplicatesAndDelete(UnicodeStringView keyField, UnicodeStringView sumField);
  void MergeRowsetByKeyHetero(TSERowSet* source, UnicodeStringView keyField);

  // Iteration.
  void Iterate(const TRowProc& proc);
  void Iterate(const TRowNumberProc& proc);
  void IterateReverse(const TRowProc& proc);
  void IterateDelete(const TRowTest& test);
  void IterateDeleteFwd(const TRowTest& test);
  void IterateAC(const TLineProc& rowProc, const TLineProc& batchProc, Int64 batchSize);
  void IterateMT(Int64 minBatch, const TRowNumberProc& proc, TForXOptions options = {});
  void IterateMT(Int64 minBatch, Int64 maxBatch, const TRowNumberProc& proc, TForXOptions options);
  void IterateMTAC(Int64 minBatch, Int64 maxBatch, const TBatchLineProc& rowProc, const TCommitProc& commit,
                   TForXOptions options = {});
  void IterateMTQI(Int64 minBatch, Int64 maxBatch, const TRowNumberProc& proc, TForXOptions options,
                   std::atomic<bool>* stop);
  void IterateMTQI(Int64 minBatch, const TRowNumberProc& proc, std::atomic<bool>* stop);
  void IterateMTFake(Int64 minBatch, const TRowNumberProc& proc, TForXOptions options = {});
  void IterateMTFake(Int64 minBatch, Int64 maxBatch, const TRowNumberProc& proc, TForXOptions options);
  void IterateMTQIFake(Int64 minBatch, const TRowNumberProc& proc, TForXOptions options = {});
  void IterateMTQIFake(Int64 minBatch, Int64 maxBatch, const TRowNumberProc& proc, TForXOptions options);

  // Indexes.
  Integer AddBlankIndex(UnicodeStringView name);
  Integer BuildIndex(UnicodeStringView name, UnicodeStringView fieldList);
  Integer BuildIndex(UnicodeStringView name, const std::vector<NativeInt>& fields,
                     const std::vector<bool>& descending);
  Integer BuildIndex_Bubble(UnicodeStringView name, const std::vector<NativeInt>& fields,
                            const std::vector<bool>& descending);
  void SetIndex(Integer index);
  Integer GetCurrentIndex() const { return FCurrentIndex; }
  Integer IndexCount() const { return static_cast<Integer>(FIndexRows.size()); }
  Int64 GetIndexedRow(Int64 position) const;
  Integer GetIndexOfIndex(UnicodeStringView name) const;
  Int64 FindRange(UnicodeStringView fieldName, const Variant& low, const Variant& high, Int64 after);
  // How many times a presorted search read a key column into its contiguous copy (for the tests).
  Int64 GetKeyColumnReads() const { return FKeyColumnReads; }

  // Local table files and their .idx files (row_set_text_file.cpp).
  void SaveToFile(const UnicodeString& fileName, bool append);
  void LoadFromFile(const UnicodeString& fileName, const TAnonRecFilter& filter = nullptr,
                    UnicodeStringView seekField = u"", Int64 seekKey = 0);
  UnicodeString GetHeaderString() const;
  void DefineFromHeaderString(UnicodeStringView text);
  UnicodeString RowToString();
  void AddRowFromString(UnicodeStringView text);
  void FromCSV(UnicodeStringView text, UnicodeStringView unused = u"");
  void OpenIndexes(const UnicodeString& fileName, bool forReading, bool append);
  void WriteToIndex(const UnicodeString& fileName, bool append, Int64 position);
  // With commit false the pairs written since OpenIndexes are dropped and the files stay as they were.
  void CloseIndexes(bool commit = true);
  Int64 FindSeekInIndex(const UnicodeString& fileName, UnicodeStringView fieldName, Int64 key);

  // Renderings as SQL, JSON, HTML and text (row_set_renderings.cpp).
  UnicodeString RowToMYSQLValues(const TSERow& row, NativeInt firstValue = 0);
  UnicodeString RowToMYSQLValues(Int64 rowNumber, NativeInt firstValue = 0);
  UnicodeString RowToMSSQLValues(const TSERow& row, NativeInt firstValue = 0);
  UnicodeString RowToMSSQLValues(Int64 rowNumber, NativeInt firstValue = 0);
  UnicodeString ToMYSQLValues(Int64 startRow = -1, Int64 count = -1);
  UnicodeString ToMSSQLValues();
  UnicodeString ToMYSQLImport(UnicodeStringView table);
  UnicodeString ToMSSQLImport(UnicodeStringView table);
  UnicodeString ToMYSQLCreateTable(UnicodeStringView table);
  UnicodeString ColumnToINvalues_MYSQL(UnicodeStringView field);
  IPtr<IHolder<TJSON>> ToJSONH();
  IPtr<IHolder<TStringList>> ToHTMLTable();
  std::string ToString();

 private:
  // Holds the lock for one cell access (below the class).
  class TCellLock;
  bool WaitForRowDuringFill(Int64 y, Int64 timeoutMs);
  // Raises the failure of the fill that ended: the command's ECommandException, else ECritical. The
  // caller holds the fill lock.
  [[noreturn]] void RaiseFillFailure_Locked();
  [[noreturn]] void RaiseNoRow(Int64 y) const;
  [[noreturn]] void RaiseNoField(Int64 x) const;
  // GetValues' own texts for a column it cannot read.
  [[noreturn]] void RaiseNoReadColumn(Int64 x) const;
  // The error of a cell access whose column or row is out of range, in the order each accessor checks:
  // the column first for a read, the row first for a store.
  [[noreturn]] void RaiseNoReadCell(Int64 x, Int64 y) const;
  [[noreturn]] void RaiseNoStoreCell(Int64 x, Int64 y) const;
  // SetValues with the value copied or moved into the cell.
  template <class V>
  void StoreCell(Int64 x, Int64 y, V&& value);
  void CheckNotInMT() const;
  Integer FieldOrRaise(UnicodeStringView name, UnicodeStringView prefix, UnicodeStringView suffix) const;
  bool IsRow(Int64 y) const { return y >= 0 && y < static_cast<Int64>(FRows.size()); }
  void PublishRowCount() {
    FRowsAvailable.store(static_cast<Int64>(FRows.size()), std::memory_order_release);
  }
  void SortRange(Int64 lo, Int64 hi, const TRowCompare& compare);
  // LoadFromFile without a filter: the file read in blocks, never whole (row_set_text_file.cpp).
  void LoadRowsInBlocks(const UnicodeString& fileName, UnicodeStringView seekField, Int64 seekKey);
  // Appends count rows and fills them in place from the lines nextLine gives (false: no more lines, the
  // rows not reached are dropped): each added, its read cells stored and marked changed, the cursor on
  // the last. A failure keeps the rows before it and the row it happened in. Runs under the lock.
  void AppendRowsFromLines(size_t count, const std::function<bool(UnicodeStringView& line)>& nextLine);
  // The binary search of FindValues_Presorted over keys fields and values.
  Int64 PresortedSearch(const UnicodeStringView* fields, const Variant* values, size_t keys);
  // The integer keys of column x in row order, for a presorted search of n rows: made once enough
  // searches ran since the last change to pay for reading the column, and kept until the next change.
  // Null while it is not yet worth making, or when a cell of the column is not a signed integer.
  const std::vector<Int64>* PresortedKeys(Integer x, Int64 n);
  // Every change to the rows, their cells or the fields calls it, under the lock or not (the cell
  // stores run by the million, so it is a plain load and store, not a read-modify-write).
  void NoteChange() {
    FChangeStamp.store(FChangeStamp.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  template <class TCompare>
  Int64 NearHintAnswer(Int64 n, TCompare& compare);
  // A copy of a cell (through the current index) without taking the lock and without widening the row;
  // for workers of a search whose caller holds the lock for them.
  Variant PeekCell(Int64 x, Int64 y) const;
  void MTLoop(const std::function<void()>& loop);

  std::vector<TSERow> FRows;
  std::vector<TSERowsetFieldDef> FFieldDefs;
  // FFieldDefs.size(), kept beside it for the cell accessors; set wherever the definitions change size.
  NativeInt FFieldCount = 0;
  std::atomic<Int64> FRowsAvailable{0};
  std::vector<UnicodeString> FIndexNames;
  std::vector<std::vector<NativeInt>> FIndexRows;
  Integer FCurrentIndex = -1;
  // Where the last presorted search ended: a batch of ascending keys (a merge) finds each next one a few
  // rows further on. Only a starting point; the search checks it against the rows.
  Int64 FPresortedHint = 0;
  // ---- The key column of the presorted search (PresortedKeys)
  // Raised by NoteChange.
  std::atomic<UInt64> FChangeStamp{0};
  // The change stamp the searches counted in FSearchesAtStamp ran at.
  UInt64 FSearchStamp = ~UInt64(0);
  Int64 FSearchesAtStamp = 0;
  // The keys, the column and change stamp they were read at, and whether every cell was an integer.
  std::vector<Int64> FKeyColumn;
  Integer FKeyColumnField = -1;
  UInt64 FKeyColumnStamp = ~UInt64(0);
  bool FKeyColumnUsable = false;
  Int64 FKeyColumnReads = 0;
  std::vector<UnicodeString> FMaintained;
  std::mutex FFillLock;
  std::condition_variable FFillChanged;
  // Written under FFillLock; read without it by the readers' fast path.
  std::atomic<bool> FFilling{false};
  // What the waits raise after a failed fill as ECommandException; written under FFillLock.
  UnicodeString FFillCommandFailure;
  // Set while a fill runs and after one that failed (FFilling or FillFailed); written under FFillLock.
  std::atomic<bool> FFillWatch{false};
  // Readers waiting for a row (not for the end of the fill); guarded by FFillLock.
  int FRowWaiters = 0;
  // The least row count a WaitForRowCount waits for (none waits: the largest number); guarded by
  // FFillLock.
  Int64 FRowCountWanted = INT64_MAX;
  IPtr<ILinkable> FFillSource;
  // Whether FFillSource holds a source; written under FFillLock, read without it by the waits' fast path.
  std::atomic<bool> FFillSourceHeld{false};
  // The open .idx files of a save.
  std::vector<std::shared_ptr<TSEIndexFile>> FIndexStreams;
};

// Holds a row set's lock for one cell access, which neither looks at the lock count, nor gives the lock
// back itself, nor takes it again: the lock is taken and given back as a step
// (TSharedObject::EnterStepHere), always inlined.
class TSERowSet::TCellLock {
 public:
  [[gnu::always_inline]] explicit TCellLock(TSERowSet* rs) : FRowSet(rs), FEntry(rs->EnterStepHere()) {}
  [[gnu::always_inline]] ~TCellLock() noexcept(false) { FRowSet->LeaveStepHere(FEntry); }
  TCellLock(const TCellLock&) = delete;
  TCellLock& operator=(const TCellLock&) = delete;

 private:
  TSERowSet* FRowSet;
  TStepEntry FEntry;
};

// The cell accessors run once per cell, so they are inline: the bounds are checked with one unsigned
// comparison each (a negative number wraps to a huge one) and the error texts are built out of line.
// Their usual path (no fill, the lock leaning towards the caller, a row of full width) is marked as
// expected, down to the lock's own steps, so that the compiler lays it out without a jump: with that
// path jumping out of line and back a dozen times per get and set, the pair took a third longer
// whenever the processor core was shared with other work.
inline Variant TSERowSet::GetValues(Int64 x, Int64 y) {
  SR_WaitForRowToBeAvailable(y);
  TCellLock lock(this);
  const NativeInt width = GetFieldCount();
  // One branch for both bounds; the error itself tells which.
  if ((static_cast<UInt64>(x) >= static_cast<UInt64>(width)) | (static_cast<UInt64>(y) >= FRows.size()))
    RaiseNoReadCell(x, y);
  TSERow& r = FRows[static_cast<size_t>(FCurrentIndex < 0 ? y : GetIndexedRow(y))];
  if (__builtin_expect(!r.HasWidth(width), 0)) r.SetWidth(width);
  return r.Values[static_cast<size_t>(x)];
}

template <class V>
inline void TSERowSet::StoreCell(Int64 x, Int64 y, V&& value) {
  SR_WaitForRowToBeAvailable(y);
  TCellLock lock(this);
  const NativeInt width = GetFieldCount();
  if ((static_cast<UInt64>(y) >= FRows.size()) | (static_cast<UInt64>(x) >= static_cast<UInt64>(width)))
    RaiseNoStoreCell(x, y);
  TSERow& r = FRows[static_cast<size_t>(y)];
  if (__builtin_expect(!r.HasWidth(width), 0)) r.SetWidth(width);
  r.Values[static_cast<size_t>(x)] = std::forward<V>(value);
  r.ChangedFields.SetFlagBelowCount(x);  // x < width, the row's flag count
  r.Modified = true;
  NoteChange();
}

inline void TSERowSet::SetValues(Int64 x, Int64 y, const Variant& value) {
  StoreCell(x, y, value);
}

inline void TSERowSet::SetValues(Int64 x, Int64 y, Variant&& value) {
  StoreCell(x, y, std::move(value));
}

// The variant difference a - b: integers stay integers, everything else subtracts as doubles.
Variant VarSubtract(const Variant& a, const Variant& b);
// -1 when a < b, 1 when a > b, 0 otherwise (the variant ordering).
int VarOrder(const Variant& a, const Variant& b);
// The search match: a text cell against the value's text without regard to case, any other cell by the
// variant equality.
bool CellMatches(const Variant& cell, const Variant& sought);

void FreeArrayOfRowsets(TSERowSetArray& sets);

}  // namespace zp
