/*
 * Sends and receives row sets, data sets and database schema records as runs of elements, using
 * template bodies shared by the packet and stream forms. The row-set reader for a stream works in
 * two stages: the caller's thread reads the field definitions and gets the row set back, while a
 * background command appends the rows and finally reports success or failure to it. Row sets from
 * packets, row-set arrays and data sets are read completely before they are returned. Rows have no
 * count on the wire; a boolean before each one says whether another follows. Write and Read
 * functions are pairs whose element order must stay identical.
 */
#include "net/rpc/rowset_helpers.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command.h"
#include "net/rpc/wire_io.h"

namespace zp {

using namespace wire;
using packet_conv::BytesToVariant;
using packet_conv::VariantToBytes;

// ---- the schema records ----

namespace wire {

// The table owns whatever AddField and AddRelation received. An object added twice, or to two
// tables, would be freed twice.
TTableDefinition::~TTableDefinition() {
  for (auto* f : FFields) FreeObject(f);
  for (auto* r : FRelations) FreeObject(r);
}

// The copy is made under the same lock that SetName holds, so a rename in another thread cannot be
// seen half done. Separate calls to GetName and GetShortName may still fall on either side of a
// rename.
UnicodeString TTableDefinition::GetName() {
  TObjectLockGuard g(this);
  return FName;
}

void TTableDefinition::SetName(const UnicodeString& name) {
  TObjectLockGuard g(this);
  FName = name;
  // The prefix is compared without regard to case: SE__Orders and se__Orders both get the short
  // name Orders, a name without the prefix is kept whole, and SE__ alone leaves the short name
  // empty.
  FShortName =
      name.size() >= 4 && SameText(UnicodeStringView(name).substr(0, 4), u"SE__") ? name.substr(4) : name;
}

UnicodeString TTableDefinition::GetShortName() {
  TObjectLockGuard g(this);
  return FShortName;
}

// Takes the field over and points it back at this table. No lock is taken here, unlike for the
// names; ReadTable adds its fields before it hands the table to anyone.
void TTableDefinition::AddField(TFieldDefinition* field) {
  FFields.push_back(field);
  field->Table = this;
}

void TTableDefinition::AddRelation(TTableRelation* relation) {
  FRelations.push_back(relation);
}

TDatabaseDictionary::TDatabaseDictionary(const UnicodeString& context, const UnicodeString& configuration)
    : ConfigurationText(configuration), FContext(context) {}

// Deleting a table also deletes its fields and relations, so pointers to those obtained through
// the dictionary end here as well.
TDatabaseDictionary::~TDatabaseDictionary() {
  for (auto* h : FHosts) FreeObject(h);
  for (auto* t : FTables) FreeObject(t);
}

void TDatabaseDictionary::AddHost(TStorageEngineInfo* host) {
  FHosts.push_back(host);
}

void TDatabaseDictionary::AddTable(TTableDefinition* table) {
  FTables.push_back(table);
}

}  // namespace wire

namespace {

// An "integer": the narrowest integer kind that holds it.
template <class W>
void AddInteger(W* w, Int64 v) {
  w->AddVariant(Variant(v));
}

// A row value: a variant array of bytes as one byte block, anything else by its variant type.
template <class W>
void AddValue(W* w, const Variant& v) {
  // An array without items also counts as bytes and is sent as an empty block. An array with a
  // single item of another type goes through AddVariant as a whole.
  TBytes bytes;
  if (VariantToBytes(v, bytes))
    w->AddBytes(bytes.data(), static_cast<Int64>(bytes.size()));
  else
    w->AddVariant(v);
}

// One field ID with the rows 5 and 6 travels as: carried text, 1, "ID", its type, false, 5, false,
// 6, true. rs must not be null, as it is used at once. Rows are fetched by index, so the row set's
// current position is not moved.
template <class W>
void WriteRowSet(W* w, TSERowSet* rs) {
  const NativeInt n = rs->GetFieldCount();
  w->AddString(rs->CarriedText);
  AddInteger(w, n);
  for (NativeInt c = 0; c < n; ++c) {
    w->AddString(rs->GetFieldDef(c)->Name);
    AddInteger(w, static_cast<Int64>(rs->GetFieldDef(c)->FieldType));
  }
  // Taken once before the loop, so rows appended while this runs are not sent.
  const Int64 rows = rs->GetRowCount();
  for (Int64 y = 0; y < rows; ++y) {
    w->AddBoolean(false);
    for (NativeInt c = 0; c < n; ++c) AddValue(w, rs->GetValues(c, y));
  }
  // Needed even when there are no rows: the reader stops at this marker alone and would otherwise
  // take the next value's elements for a row.
  w->AddBoolean(true);
}

// The carried text, the field count and the field definitions. The field count is checked against
// what the packet still holds (two elements per field) before anything is sized for it.
template <class In>
void ReadRowSetHeader(In& in, TSERowSet* rs) {
  rs->CarriedText = in.ReadText();
  const Int64 n = in.ReadInt();
  if (n < 0) throw ERangeError(u"Negative row-set field count " + IntToStr(n) + u".");
  // With 10 elements left at most 5 fields are accepted. A Left() of 0 gives nothing to compare
  // with, so just the first limit applies, which keeps the later cast to Integer in range.
  if (n > 0x7FFFFFFF || (in.Left() > 0 && n > in.Left() / 2))
    throw ERangeError(u"Row-set field count " + IntToStr(n) + u" exceeds the elements that follow.");
  // Definitions are collected here first, so the row set is sized only after all n have really
  // arrived. An invented count fails in the reads instead of in a huge SetFieldCount.
  std::vector<TSERowsetFieldDef> defs;
  // Reserving is done just when the count has been compared with the elements left; otherwise the
  // vector grows as definitions come in.
  if (in.Left() > 0) defs.reserve(static_cast<size_t>(n));
  for (Int64 i = 0; i < n; ++i) {
    TSERowsetFieldDef d;
    d.Name = in.ReadText();
    // The cast to Byte keeps the lowest eight bits, so a received 257 becomes type 1.
    d.FieldType = static_cast<TFieldType>(static_cast<Byte>(Low32(in.ReadInt())));
    defs.push_back(std::move(d));
  }
  rs->SetFieldCount(static_cast<Integer>(n));
  for (Int64 i = 0; i < n; ++i)
    *rs->GetFieldDef(static_cast<NativeInt>(i)) = std::move(defs[static_cast<size_t>(i)]);
}

// The rows up to the closing marker, each appended (and published) as soon as it is complete.
template <class In>
void ReadRows(In& in, TSERowSet* rs) {
  // The header must have been read before, since the field count is all that tells where a row
  // ends. With no fields a row is nothing but its false marker.
  const NativeInt n = rs->GetFieldCount();
  for (;;) {
    // A false marker announces a row; true ends the rows.
    if (in.ReadBool()) break;
    // Each row is built apart from the row set. If a read fails in the middle, that row is dropped
    // while the rows appended earlier remain.
    TSERowVals values;
    values.reserve(static_cast<size_t>(n));
    for (NativeInt c = 0; c < n; ++c) {
      // Plain values in the current packet are made straight in the row; the rest (a packet boundary,
      // bytes, anything to check or refuse) come through the general reads.
      if (!in.TryAppend(values)) {
        // Next() looks at the kind of the coming element without consuming it; Bytes() or Read()
        // then takes it. A byte block has to be turned back into a variant array here, the reverse
        // of what AddValue did.
        if (in.Next() == PDT_BYTES) {
          const TBytes b = in.Bytes();
          values.push_back(BytesToVariant(b.data(), static_cast<Int64>(b.size())));
          continue;
        }
        values.push_back(in.Read());
      }
      Variant& v = values.back();
      // This applies to values from both ways above: a NaN double is stored in the row as 0.0, so
      // a receiver cannot tell it from a real zero.
      if (v.VarType() == varDouble && std::isnan(v.StoredReal())) v = Variant(0.0);
    }
    rs->AppendReceivedRow(std::move(values));
  }
}

// The background reader of a row set that arrives in the stream form.
class Tcmd_RowsetProgressiveDownload : public TCommand {
  ZP_CLASS(Tcmd_RowsetProgressiveDownload, TCommand)
 public:
  // Neither pointer is owned, and both have to be set before Start(). The row set must exist until
  // EndProgressiveFill is called; the stream is kept by the holder given to BeginProgressiveFill.
  TSERowSet* RowSet = nullptr;
  TKVNXSenderReceiver* Stream = nullptr;

  void Init() override {
    inherited::Init();
    // Whoever reads the row set waits for this command to end the fill: it runs also on a processor
    // that was cancelled (the program closing), or the reader, and the close that waits for it, would
    // wait for ever. It ends when the rows have ended or the stream has failed.
    SetCancellable(false);
  }

 protected:
  void InitExpense() override { SetCPUExpense(0.0f); }
  void DoExecute() override {
    // A failure is kept twice: as the row set's FillError ("<class> - <message>") and as what its
    // readers raise, the command's failure ("<command class> encountered an exception: <message>").
    UnicodeString failure, message;
    // Both handlers fall through to EndProgressiveFill, because readers wait for it. An
    // ERangeError with the message "x" gives the FillError "ERangeError - x" and, for the readers,
    // "Tcmd_RowsetProgressiveDownload encountered an exception: x".
    try {
      TStreamIn in{Stream};
      ReadRows(in, RowSet);
    } catch (const Exception& e) {
      failure = e.ClassName() + u" - " + e.Message();
      message = e.Message();
    } catch (const std::exception& e) {
      message = UTF8ToString(e.what());
      failure = u"std::exception - " + message;
    }
    // The test uses failure and not message, since an exception may have an empty message while
    // failure still contains its class. The flag is set before the fill ends because afterwards
    // the row set, and with it the stream's holder, may be gone.
    if (!failure.empty()) Stream->AsyncFailed = true;
    // The row set may be freed as soon as this returns.
    RowSet->EndProgressiveFill(
        failure, failure.empty() ? UnicodeString() : ClassName() + u" encountered an exception: " + message);
  }
};

// The order matters: once Start() is called the command may run, and even finish, at any moment.
// The row set must by then be in its filling state, the command must have its pointers, and the
// stream must know which command is reading from it.
void StartProgressiveDownload(TSERowSet* rs, const IPacketStream& h) {
  TKVNXSenderReceiver* sr = StreamOf(h);
  rs->BeginProgressiveFill(IPtr<ILinkable>(h));
  auto* cmd = New<Tcmd_RowsetProgressiveDownload>();
  cmd->RowSet = rs;
  cmd->Stream = sr;
  sr->SetAsyncCommand(cmd);
  cmd->Start();
}

template <class In>
TSERowSet* ReadRowSetWhole(In& in) {
  // The row set belongs to TOwned until everything is read, so a failure in the header or in a row
  // frees it. First() puts the finished row set on its first row for the caller.
  TOwned<TSERowSet> rs(New<TSERowSet>());
  ReadRowSetHeader(in, rs.get());
  ReadRows(in, rs.get());
  rs->First();
  return rs.release();
}

template <class In>
TSERowSetArray ReadRowSetArray(In& in) {
  const Int64 n = in.ReadInt();
  if (n < 0) throw ERangeError(u"Negative row-set array count " + IntToStr(n) + u".");
  // Each row set takes at least three elements.
  if (in.Left() > 0 && n > in.Left() / 3)
    throw ERangeError(u"Row-set array count " + IntToStr(n) + u" exceeds the elements that follow.");
  TSERowSetArray out;
  // The array holds plain pointers that nobody else knows yet, so the row sets already read have
  // to be freed here before the error goes on.
  try {
    for (Int64 i = 0; i < n; ++i) out.push_back(ReadRowSetWhole(in));
  } catch (...) {
    FreeArrayOfRowsets(out);
    throw;
  }
  return out;
}

// ---- data sets ----

template <class W>
void WriteDataset(W* w, TSERowSet* ds) {
  // Unlike WriteRowSet this sends no carried text and walks the current position from First() to
  // the end, where it leaves the data set. A null data set is sent as 0, true, so it comes back as
  // an empty one and not as null.
  if (ds) {
    ds->First();
    const NativeInt n = ds->GetFieldCount();
    AddInteger(w, n);
    for (NativeInt c = 0; c < n; ++c) {
      w->AddString(ds->GetFieldDef(c)->Name);
      AddInteger(w, static_cast<Int64>(ds->GetFieldDef(c)->FieldType));
    }
    for (; !ds->GetEOF(); ds->Next()) {
      w->AddBoolean(false);
      // Values go out by their variant type without the byte-block case of AddValue, and
      // ReadDataset correspondingly has no branch for blocks.
      for (NativeInt c = 0; c < n; ++c) w->AddVariant(ds->GetCurRecordFieldsByIdx(c));
    }
  } else {
    AddInteger(w, 0);
  }
  w->AddBoolean(true);
}

template <class In>
TSERowSet* ReadDataset(In& in) {
  TOwned<TSERowSet> ds(New<TSERowSet>());
  Int64 n = in.ReadInt();
  // A negative count is taken as no fields here, while ReadRowSetHeader raises for it. The marker
  // loop still runs afterwards and needs its closing true.
  if (n < 0) n = 0;
  if (n > 0x7FFFFFFF || (in.Left() > 0 && n > in.Left() / 2))
    throw ERangeError(u"Data-set field count " + IntToStr(n) + u" exceeds the elements that follow.");
  std::vector<TSERowsetFieldDef> defs;
  for (Int64 i = 0; i < n; ++i) {
    TSERowsetFieldDef d;
    d.Name = in.ReadText();
    d.FieldType = static_cast<TFieldType>(static_cast<Byte>(Low32(in.ReadInt())));
    defs.push_back(std::move(d));
  }
  ds->SetFieldCount(static_cast<Integer>(n));
  for (Int64 i = 0; i < n; ++i)
    *ds->GetFieldDef(static_cast<NativeInt>(i)) = std::move(defs[static_cast<size_t>(i)]);
  for (;;) {
    if (in.ReadBool()) break;
    TSERowVals values;
    // Values are stored as read: a NaN stays a NaN here, unlike in ReadRows.
    for (Int64 c = 0; c < n; ++c) values.push_back(in.Read());
    ds->AppendReceivedRow(std::move(values));
  }
  ds->First();
  return ds.release();
}

// ---- schema records ----

template <class W>
void WriteField(W* w, const TFieldDefinition* f) {
  w->AddString(f->GetName());
  AddInteger(w, f->GetFieldType());
}

template <class In>
TFieldDefinition* ReadField(In& in) {
  // Created without a table; ReadTable passes it to AddField, which sets the link. A field read on
  // its own keeps none.
  TOwned<TFieldDefinition> f(New<TFieldDefinition>(nullptr));
  f->SetName(in.TypedText());
  f->SetFieldType(in.TypedInt());
  return f.release();
}

template <class W>
void WriteRelation(W* w, const TTableRelation* r) {
  // These six elements are the 6 that ReadTable gives to ReadItemCount; adding an element means
  // changing that number as well as ReadRelation.
  w->AddString(r->JoinName);
  w->AddString(r->MasterTable);
  w->AddString(r->DetailTable);
  w->AddString(r->MasterField);
  w->AddString(r->DetailField);
  w->AddBoolean(r->Publish);
}

template <class In>
TTableRelation* ReadRelation(In& in) {
  TOwned<TTableRelation> r(New<TTableRelation>());
  // The first five elements are all texts, so two reads in the wrong order would raise no error
  // and would just swap, for example, master and detail.
  r->JoinName = in.ReadText();
  r->MasterTable = in.ReadText();
  r->DetailTable = in.ReadText();
  r->MasterField = in.ReadText();
  r->DetailField = in.ReadText();
  r->Publish = in.ReadBool();
  return r.release();
}

template <class W>
void WriteHost(W* w, const TStorageEngineInfo* h) {
  // Also six elements, matching the 6 used for hosts in ReadDictionary.
  AddInteger(w, h->ID);
  w->AddString(h->SE);
  w->AddString(h->DB);
  w->AddString(h->EndPoint);
  w->AddDouble(h->SystemPower);
  w->AddString(h->Context);
}

template <class In>
TStorageEngineInfo* ReadHost(In& in) {
  TOwned<TStorageEngineInfo> h(New<TStorageEngineInfo>());
  h->ID = Low32(in.TypedInt());
  h->SE = in.TypedText();
  h->DB = in.TypedText();
  h->EndPoint = in.TypedText();
  h->SystemPower = in.ReadReal();
  h->Context = in.TypedText();
  return h.release();
}

template <class W>
void WriteTable(W* w, TTableDefinition* t) {
  // The short name is not sent, because SetName on the receiving side derives it again from the
  // full name.
  w->AddString(t->GetName());
  AddInteger(w, t->GetFieldCount());
  for (NativeInt i = 0; i < t->GetFieldCount(); ++i) WriteField(w, t->GetFields(i));
  AddInteger(w, t->RelationCount());
  for (NativeInt i = 0; i < t->RelationCount(); ++i) WriteRelation(w, t->GetRelation(i));
}

template <class In>
TTableDefinition* ReadTable(In& in) {
  TOwned<TTableDefinition> t(New<TTableDefinition>());
  t->SetName(in.ReadText());
  // The second argument is the number of elements one item takes: 2 for a field, 6 for a relation.
  // The count is read once, in the loop's initializer, directly before its items; the fields have
  // to be finished before the relation count can be read.
  for (Int64 i = 0, n = ReadItemCount(in, 2); i < n; ++i) t->AddField(ReadField(in));
  for (Int64 i = 0, n = ReadItemCount(in, 6); i < n; ++i) t->AddRelation(ReadRelation(in));
  return t.release();
}

// The tables come last and nest their own counts and items, so the whole dictionary is one flat
// run that can be read just from front to back.
template <class W>
void WriteDictionary(W* w, TDatabaseDictionary* d) {
  w->AddString(d->GetContext());
  w->AddString(d->ConfigurationText);
  AddInteger(w, d->GetHostCount());
  for (NativeInt i = 0; i < d->GetHostCount(); ++i) WriteHost(w, d->GetHost(i));
  AddInteger(w, d->GetTableCount());
  for (NativeInt i = 0; i < d->GetTableCount(); ++i) WriteTable(w, d->GetTableDefinition(i));
}

template <class In>
TDatabaseDictionary* ReadDictionary(In& in) {
  // Read before the dictionary exists because its constructor takes the context. The configuration
  // text follows on the wire and is assigned afterwards.
  const UnicodeString context = in.ReadText();
  TOwned<TDatabaseDictionary> d(New<TDatabaseDictionary>(context, UnicodeString()));
  d->ConfigurationText = in.ReadText();
  for (Int64 i = 0, n = ReadItemCount(in, 6); i < n; ++i) d->AddHost(ReadHost(in));
  // A table takes at least 3 elements: its name, a field count of 0 and a relation count of 0.
  for (Int64 i = 0, n = ReadItemCount(in, 3); i < n; ++i) d->AddTable(ReadTable(in));
  // Set after the last table, so a dictionary marked as fetched is complete; a failure before this
  // frees the partial one.
  d->SetFetched(true);
  return d.release();
}

// Frees a row set handed to a writer on every path.
struct TRowSetOwner {
  TSERowSet* R;
  ~TRowSetOwner() { FreeObject(R); }
};

UnicodeString CellText(const Variant& v) {
  // Null and empty cells both come out as an empty text, so in the renderings they look the same
  // as a cell holding "".
  return packet_conv::TextOrEmpty(v);
}

}  // namespace

// ---- row sets ----

void WriteTSERowSetToPacket(TKVNXPacketAbstract* p, TSERowSet* v) {
  // Declared before the write, so the row set is freed even when writing raises. The caller must
  // not use v after this call.
  TRowSetOwner owner{v};
  WriteRowSet(p, v);
}
void GetTSERowSetFromPacket(TKVNXPacketAbstract* p, TSERowSet*& v) {
  TPacketIn in{p};
  v = ReadRowSetWhole(in);
}
void WriteTSERowSetToPacketStream(const IPacketStream& h, TSERowSet* v) {
  TRowSetOwner owner{v};
  IPacketStream keep = h;
  WriteRowSet(StreamOf(keep), v);
}
// Returns when the field definitions are there, with rows still arriving. An error in the header
// is raised here; one in the rows is reported through the row set. Until the rows have ended the
// background command reads from this stream, so nothing else may take elements from it.
void GetTSERowSetFromPacketStream(const IPacketStream& h, TSERowSet*& v) {
  IPacketStream keep = h;
  TKVNXSenderReceiver* sr = StreamOf(keep);
  sr->BeginReadNewVar();
  TOwned<TSERowSet> rs(New<TSERowSet>());
  TStreamIn in{sr};
  ReadRowSetHeader(in, rs.get());
  // Done before the download starts, while no other thread is working on the row set yet.
  rs->First();
  StartProgressiveDownload(rs.get(), keep);
  v = rs.release();
}

void WriteTFieldTypeToPacket(TKVNXPacketAbstract* p, TFieldType v) {
  p->AddLong(static_cast<LongInt>(v));
}
void GetTFieldTypeFromPacket(TKVNXPacketAbstract* p, TFieldType& v) {
  // Int raises on a null. The number is then cut to its lowest byte, as in the row-set header.
  v = static_cast<TFieldType>(static_cast<Byte>(Low32(packet_conv::Int(p->SeqRead()))));
}
void WriteTFieldTypeToPacketStream(const IPacketStream& h, TFieldType v) {
  IPacketStream keep = h;
  StreamOf(keep)->AddLong(static_cast<LongInt>(v));
}
void GetTFieldTypeFromPacketStream(const IPacketStream& h, TFieldType& v) {
  IPacketStream keep = h;
  v = static_cast<TFieldType>(static_cast<Byte>(Low32(StreamOf(keep)->SeqReadInteger())));
}

// Unlike WriteTSERowSetToPacket this does not free the row sets; they remain with the caller. The
// array may be empty but must not contain a null, which WriteRowSet would use.
void WriteTSERowSetArrayToPacket(TKVNXPacketAbstract* p, const TSERowSetArray& v) {
  p->AddLong(static_cast<LongInt>(v.size()));
  for (TSERowSet* rs : v) WriteRowSet(p, rs);
}
void GetTSERowSetArrayFromPacket(TKVNXPacketAbstract* p, TSERowSetArray& v) {
  TPacketIn in{p};
  v = ReadRowSetArray(in);
}
void WriteTSERowSetArrayToPacketStream(const IPacketStream& h, const TSERowSetArray& v) {
  IPacketStream keep = h;
  TKVNXSenderReceiver* sr = StreamOf(keep);
  sr->AddLong(static_cast<LongInt>(v.size()));
  for (TSERowSet* rs : v) WriteRowSet(sr, rs);
}
// The row sets are read completely in the calling thread. They follow one another in the stream,
// so the second cannot begin until the closing marker of the first has been read.
void GetTSERowSetArrayFromPacketStream(const IPacketStream& h, TSERowSetArray& v) {
  IPacketStream keep = h;
  TStreamIn in{StreamOf(keep)};
  v = ReadRowSetArray(in);
}

ZP_WIRE_PACKET_FORMS(TCustomSQLDataset, TSERowSet*, TSERowSet*&, WriteDataset, v = ReadDataset(in))

// ---- schema records ----

ZP_WIRE_PACKET_FORMS(TDatabaseDictionary, TDatabaseDictionary*, TDatabaseDictionary*&, WriteDictionary,
                     v = ReadDictionary(in))
ZP_WIRE_PACKET_FORMS(TTableDefinition, TTableDefinition*, TTableDefinition*&, WriteTable, v = ReadTable(in))
ZP_WIRE_PACKET_FORMS(TFieldDefinition, const TFieldDefinition*, TFieldDefinition*&, WriteField,
                     v = ReadField(in))
ZP_WIRE_PACKET_FORMS(TStorageEngineInfo, const TStorageEngineInfo*, TStorageEngineInfo*&, WriteHost,
                     v = ReadHost(in))
ZP_WIRE_PACKET_FORMS(TTableRelation, const TTableRelation*, TTableRelation*&, WriteRelation,
                     v = ReadRelation(in))

// ---- renderings ----

UnicodeString RowsetToString(TSERowSet* ds) {
  // Two fields and one row give "[ID][NAME]", a line break, "[1][Ann]" and a line break. Brackets
  // inside a value are not escaped, so the text is not meant to be split again. Cells are fetched
  // by column and row index, which leaves the current position alone.
  UnicodeString s;
  const NativeInt n = ds->GetFieldCount();
  for (NativeInt c = 0; c < n; ++c) s += u"[" + ds->GetFieldDef(c)->Name + u"]";
  s += u"\r\n";
  const Int64 rows = ds->GetRowCount();
  for (Int64 y = 0; y < rows; ++y) {
    for (NativeInt c = 0; c < n; ++c) s += u"[" + CellText(ds->GetValues(c, y)) + u"]";
    s += u"\r\n";
  }
  return s;
}

UnicodeString DatasetToString(TSERowSet* ds) {
  UnicodeString s;
  const NativeInt n = ds->GetFieldCount();
  for (NativeInt c = 0; c < n; ++c) s += u"[" + ds->GetFieldDef(c)->Name + u"]";
  s += u"\r\n";
  // Gives the same layout as RowsetToString but moves the current position, which is at the end
  // afterwards; a caller that goes on reading has to call First() again.
  for (ds->First(); !ds->GetEOF(); ds->Next()) {
    for (NativeInt c = 0; c < n; ++c) s += u"[" + CellText(ds->GetCurRecordFieldsByIdx(c)) + u"]";
    s += u"\r\n";
  }
  return s;
}

}  // namespace zp
