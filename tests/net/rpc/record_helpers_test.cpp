/*
 * Checks the helpers that carry row sets, database dictionaries and file records over the wire, by
 * comparing written element bytes with runs spelled out by hand and by reading records back. A
 * record goes into a single TKVNXPacket, or through the writer of a TStreamPair whose Flush feeds
 * the bytes to the reader. A row set read from a stream is returned while its rows may still be
 * arriving, so those tests control when bytes are fed and then wait on the row set. Malformed runs
 * are built with PacketOf and judged by the text MessageOf gives for the exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/commands/commands_system.h"
#include "net/rpc/file_helpers.h"
#include "net/rpc/rowset_helpers.h"
#include "support/test_env.h"
#include "wire_pair.h"

namespace zp::test {
namespace {

namespace w = kvnxwire;

// Counts destructions, so a test can see that a write call freed the row set handed to it. The
// count is static and shared by all instances, so it has to be reset before each case that checks
// it.
class TCountedRowSet : public TSERowSet {
  ZP_CLASS(TCountedRowSet, TSERowSet)
 public:
  ~TCountedRowSet() override { ++Destroyed; }
  static inline int Destroyed = 0;
};

// A row set with the given fields (name, type) and rows.
template <class T = TSERowSet>
T* MakeRowSet(std::vector<std::pair<UnicodeString, TFieldType>> fields,
              std::vector<std::vector<Variant>> rows) {
  // The result is a raw pointer: the caller either wraps it in TOwned or hands it to a writer that
  // frees it.
  auto* rs = New<T>();
  // The field count is set first, so that a definition exists for every index the loop below
  // fills.
  rs->SetFieldCount(static_cast<Integer>(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    rs->GetFieldDef(static_cast<NativeInt>(i))->Name = fields[i].first;
    rs->GetFieldDef(static_cast<NativeInt>(i))->FieldType = fields[i].second;
  }
  for (auto& row : rows) {
    const Integer y = rs->AddRow();
    // SetValues takes the column first and the row second. A row given with fewer values than
    // there are fields leaves its other cells as AddRow made them.
    for (size_t c = 0; c < row.size(); ++c) rs->SetValues(static_cast<Int64>(c), y, row[c]);
  }
  return rs;
}

// Gives an array variant with one Byte item per element. In a row-set cell it travels as a single
// byte string, so {1, 2, 3} is expected on the wire as w::Bytes("\x01\x02\x03").
Variant ByteArray(std::initializer_list<Byte> bytes) {
  std::vector<Variant> items;
  for (Byte b : bytes) items.emplace_back(b);
  return Variant::Array(std::move(items));
}

// ---- row sets ----

TEST(RowSetWire, ElementTablesAndTheValuesTheyReadBackAs) {
  // Elements spells out the row-set layout: a text, the field count, a name and type per field,
  // then false ahead of each row's cells and true once after the last row. Two rows without fields
  // therefore give false, false, true.
  struct TCase {
    const char* Name;
    std::vector<std::pair<UnicodeString, TFieldType>> Fields;
    std::vector<std::vector<Variant>> Rows;
    std::string Elements;
  } cases[] = {
      {"no fields, no rows", {}, {}, w::Text(u"") + w::Short(0) + w::Boolean(true)},
      {"two empty rows",
       {},
       {{}, {}},
       w::Text(u"") + w::Short(0) + w::Boolean(false) + w::Boolean(false) + w::Boolean(true)},
      {"values",
       {{u"a", ftFloat}, {u"b", ftString}},
       {{Variant(static_cast<Int64>(1)), Variant::Null()}, {ByteArray({1, 2, 3}), Variant(u"x")}},
       w::Text(u"") + w::Short(2) + w::Text(u"a") + w::Short(static_cast<int16_t>(ftFloat)) + w::Text(u"b") +
           w::Short(static_cast<int16_t>(ftString)) + w::Boolean(false) + w::Short(1) + w::Null() +
           w::Boolean(false) + w::Bytes("\x01\x02\x03") + w::Text(u"x") + w::Boolean(true)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCountedRowSet::Destroyed = 0;
    TOwned<TKVNXPacket> p(New<TKVNXPacket>());
    // The writer takes ownership and destroys the row set before the count is checked, so the
    // pointer must not be used after this call.
    WriteTSERowSetToPacket(p.get(), MakeRowSet<TCountedRowSet>(c.Fields, c.Rows));
    EXPECT_EQ(TCountedRowSet::Destroyed, 1);
    EXPECT_EQ(ToHex(ElementRun(*p)), ToHex(c.Elements));
    // The read starts from the handwritten run, not from the packet just written, so the reader is
    // checked against the layout independently of the writer.
    TOwned<TKVNXPacket> in = PacketOf(c.Elements);
    TSERowSet* back = nullptr;
    GetTSERowSetFromPacket(in.get(), back);
    // The reader hands back a row set the caller must free; wrapping it at once also covers the
    // early returns of the ASSERT lines.
    TOwned<TSERowSet> owned(back);
    ASSERT_EQ(back->GetFieldCount(), static_cast<NativeInt>(c.Fields.size()));
    ASSERT_EQ(back->GetRowCount(), static_cast<Int64>(c.Rows.size()));
    for (size_t y = 0; y < c.Rows.size(); ++y)
      for (size_t x = 0; x < c.Rows[y].size(); ++x)
        EXPECT_TRUE(back->GetValues(static_cast<Int64>(x), static_cast<Int64>(y)) == c.Rows[y][x])
            << y << "," << x;
    // The closing true must have been consumed along with the rows, or whatever is read next from
    // the packet would start on it.
    EXPECT_TRUE(in->EOF_());
  }
  // A NaN is stored as 0; a field type code of 5 travels as a short in the header and as a long alone.
  TOwned<TKVNXPacket> nan =
      PacketOf(w::Text(u"carried") + w::Short(1) + w::Text(u"v") + w::Short(5) + w::Boolean(false) +
               w::Double(std::numeric_limits<double>::quiet_NaN()) + w::Boolean(true));
  TSERowSet* rs = nullptr;
  GetTSERowSetFromPacket(nan.get(), rs);
  TOwned<TSERowSet> owned(rs);
  EXPECT_EQ(rs->CarriedText, u"carried");
  EXPECT_EQ(rs->GetFieldDef(0)->FieldType, static_cast<TFieldType>(5));
  // The cell keeps the kind varDouble although its value was replaced, so a NaN does not turn into
  // a null.
  EXPECT_EQ(rs->GetValues(0, 0).VarType(), varDouble);
  EXPECT_EQ(rs->GetValues(0, 0).AsDouble(), 0.0);
  TOwned<TKVNXPacket> ft(New<TKVNXPacket>());
  WriteTFieldTypeToPacket(ft.get(), static_cast<TFieldType>(5));
  EXPECT_EQ(ToHex(ElementRun(*ft)), ToHex(w::Long(5)));
}

TEST(RowSetWire, HostileHeadersAreRefusedBeforeAnythingIsSized) {
  // The first two runs announce -1 and two billion fields and contain none. The third has a valid
  // header for one field, and a false that promises a row, but ends before the cell.
  const std::string cases[] = {
      w::Text(u"") + w::Long(-1) + w::Boolean(true), w::Text(u"") + w::Long(2000000000) + w::Boolean(true),
      w::Text(u"") + w::Short(1) + w::Text(u"a") + w::Short(1) + w::Boolean(false),  // row cut short
  };
  for (const auto& elements : cases) {
    TOwned<TKVNXPacket> p = PacketOf(elements);
    TSERowSet* rs = nullptr;
    EXPECT_NE(MessageOf([&] { GetTSERowSetFromPacket(p.get(), rs); }), u"<no exception>");
    // The out pointer stays null on failure, so the caller has nothing to free.
    EXPECT_EQ(rs, nullptr);
  }
}

TEST(RowSetWire, StreamFormRowsCanBeReadWhileTheyStillArrive) {
  // The rows must fill more than two packets, so that feeding the first one alone leaves most of
  // the data outstanding.
  const Int64 total = 10000;
  std::vector<std::vector<Variant>> rows;
  for (Int64 y = 0; y < total; ++y)
    rows.push_back({Variant(y), Variant(u"row " + IntToStr(y)),
                    y % 7 == 0 ? ByteArray({7, 7}) : Variant(0.5 * static_cast<double>(y))});
  TStreamPair pair;
  WriteTSERowSetToPacketStream(
      pair.Writer, MakeRowSet({{u"id", ftLargeint}, {u"name", ftWideString}, {u"v", ftFloat}}, rows));
  // Sent is used instead of Flush because it keeps the bytes away from the reader; the test then
  // feeds them packet by packet.
  const std::vector<std::string> packets = SplitWire(pair.Sent());
  ASSERT_GT(packets.size(), 2u);
  pair.In->Feed(packets[0]);

  TSERowSet* rs = nullptr;
  // This returns with the field definitions in place once the header is read, although only the
  // first packet has been fed. The rows are added in the background, which is why the next steps
  // wait on GetRowsAvailable.
  GetTSERowSetFromPacketStream(pair.Reader, rs);
  TOwned<TSERowSet> owned(rs);
  ASSERT_EQ(rs->GetFieldCount(), 3);
  EXPECT_EQ(rs->GetFieldDef(1)->Name, u"name");
  ASSERT_TRUE(WaitUntil([&] { return rs->GetRowsAvailable() > 0; }));
  // The first packet's rows are there; the rest have not been sent yet.
  EXPECT_TRUE(rs->GetProgressiveFilling());
  EXPECT_LT(rs->GetRowsAvailable(), total);
  EXPECT_EQ(rs->GetValues(1, 0).AsString(), u"row 0");

  // A reader of the last row waits for it.
  Variant last;
  // The read runs on a command of its own because it blocks until row 9999 is there. Made on this
  // thread, it would wait for packets that only the loop below feeds.
  auto reader = InlineProcH([&] { last = rs->GetValues(1, total - 1); });
  for (size_t i = 1; i < packets.size(); ++i) pair.In->Feed(packets[i]);
  // The command writes to the local variable last, so it must have ended before that variable is
  // read.
  reader->o()->WaitFor();
  EXPECT_EQ(last.AsString(), u"row 9999");
  EXPECT_EQ(rs->GetRowCount(), total);
  EXPECT_FALSE(rs->GetProgressiveFilling());
  // Row 14 is a multiple of 7 and holds the byte array, while row 15 holds 0.5 * 15 = 7.5.
  EXPECT_TRUE(rs->GetValues(2, 14) == ByteArray({7, 7}));
  EXPECT_EQ(rs->GetValues(2, 15).AsDouble(), 7.5);
  // The sender/receiver is free for the next call once the rows have ended.
  pair.Writer->o()->AddString(u"next");
  pair.Flush();
  UnicodeString next;
  // This reads correctly only if the background fill consumed the closing marker and nothing
  // beyond it.
  GetStringFromPacketStream(pair.Reader, next);
  EXPECT_EQ(next, u"next");
}

// Every kind of cell reads back the same (kind and value) from the stream form as from the packet form,
// also where rows run across packets; a NaN becomes 0 in both.
TEST(RowSetWire, StreamAndPacketFormsReadTheSameCells) {
  // The positions matter: the checks further down rely on the NaN at index 4, the date at 5 and
  // the text at 9. The integers need different widths, since 70000 does not fit in 16 bits and 1
  // << 40 does not fit in 32.
  const std::vector<Variant> kinds{Variant(Int64(-3)),
                                   Variant(Int64(70000)),
                                   Variant(Int64(1) << 40),
                                   Variant(0.125),
                                   Variant(std::numeric_limits<double>::quiet_NaN()),
                                   Variant::FromDate(45000.75),
                                   Variant(true),
                                   Variant::Null(),
                                   Variant(u""),
                                   Variant(u"caf\u00e9 \U0001F3B5"),
                                   ByteArray({9, 8, 7})};
  std::vector<std::pair<UnicodeString, TFieldType>> fields;
  for (size_t i = 0; i < kinds.size(); ++i)
    fields.push_back({u"f" + IntToStr(static_cast<Int64>(i)), ftVariant});
  std::vector<std::vector<Variant>> rows;
  for (int y = 0; y < 3000; ++y) {
    rows.push_back(kinds);
    // Each row gets its own text in column 9, so a row that was lost, doubled or stored at the
    // wrong index shows up in the comparison.
    rows.back()[9] = Variant(u"text of row " + IntToStr(y));
  }
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  WriteTSERowSetToPacket(p.get(), MakeRowSet(fields, rows));
  TOwned<TKVNXPacket> in = Received(WireBytes(*p));
  TSERowSet* fromPacket = nullptr;
  GetTSERowSetFromPacket(in.get(), fromPacket);
  TOwned<TSERowSet> ownedPacket(fromPacket);

  TStreamPair pair;
  pair.Writer->o()->PlatformOptions = 1;
  // A second row set is built from the same data because the packet writer has already freed the
  // first.
  WriteTSERowSetToPacketStream(pair.Writer, MakeRowSet(fields, rows));
  ASSERT_GT(SplitWire(pair.Flush()).size(), 2u);
  TSERowSet* fromStream = nullptr;
  GetTSERowSetFromPacketStream(pair.Reader, fromStream);
  TOwned<TSERowSet> ownedStream(fromStream);
  // The fill has to end before FillFailed and FillError mean anything. They are checked ahead of
  // GetRowCount, which would raise the fill's failure itself.
  fromStream->WaitForProgressiveFinish();
  EXPECT_FALSE(fromStream->FillFailed) << StringToUTF8(fromStream->FillError);
  ASSERT_EQ(fromStream->GetRowCount(), 3000);
  ASSERT_EQ(fromPacket->GetRowCount(), 3000);
  for (Int64 y = 0; y < 3000; ++y)
    for (Int64 x = 0; x < static_cast<Int64>(kinds.size()); ++x) {
      const Variant a = fromPacket->GetValues(x, y);
      const Variant b = fromStream->GetValues(x, y);
      // The kind is compared apart from the value, so a number that came back equal but as another
      // kind is caught. ASSERT stops at the first difference instead of reporting up to 3000 * 11
      // = 33000 cells.
      ASSERT_EQ(a.VarType(), b.VarType()) << y << "," << x;
      ASSERT_TRUE(a == b) << y << "," << x;
    }
  EXPECT_EQ(fromStream->GetValues(4, 0).VarType(), varDouble);
  EXPECT_EQ(fromStream->GetValues(4, 0).AsDouble(), 0.0);
  EXPECT_EQ(fromStream->GetValues(5, 7).VarType(), varDate);
  EXPECT_EQ(fromStream->GetValues(9, 2999).AsString(), u"text of row 2999");
}

// A program that closes cancels the processor while a command still reads a row set: the rows that come
// after are still read, so that command, and the close that waits for it, end.
TEST(RowSetWire, StreamFormRowsAreReadOnACancelledProcessor) {
  TStreamPair pair;
  WriteTSERowSetToPacketStream(pair.Writer, MakeRowSet({{u"id", ftInteger}}, {{Variant(1)}, {Variant(2)}}));
  const std::string sent = pair.Sent();
  // The cancel comes after the rows are written and collected, so only the reading side runs on
  // the cancelled processor.
  GCP()->CancelAll();
  // Clears the processor on every way out, including a failed ASSERT, so that later tests do not
  // inherit the cancelled state. Locals are destroyed in reverse order, so the row set goes first,
  // then this guard, then the pair.
  struct TClear {
    ~TClear() { GCP()->Clear(); }
  } clear;
  pair.In->Feed(sent);
  TSERowSet* rs = nullptr;
  GetTSERowSetFromPacketStream(pair.Reader, rs);
  TOwned<TSERowSet> owned(rs);
  // The wait is bounded, so a fill that never ends fails the test instead of hanging the run.
  ASSERT_TRUE(rs->WaitForProgressiveFinish(60000));
  EXPECT_FALSE(rs->FillFailed) << StringToUTF8(rs->FillError);
  EXPECT_EQ(rs->GetRowCount(), 2);
}

TEST(RowSetWire, StreamFormFailureReachesTheReaderThatWaits) {
  TStreamPair pair;
  WriteTSERowSetToPacketStream(pair.Writer, MakeRowSet({{u"id", ftInteger}}, {{Variant(1)}, {Variant(2)}}));
  (void)pair.Sent();
  // The peer goes away after the first row: the closing marker never comes.
  const std::string cut =
      w::Packet(w::Text(u"") + w::Short(1) + w::Text(u"id") + w::Short(static_cast<int16_t>(ftInteger)) +
                    w::Boolean(false) + w::Short(1),
                0x48);
  // The run holds the header and one complete row with the value 1, and the connection stays open,
  // so the fill keeps waiting for the next marker.
  pair.In->Feed(cut);
  TSERowSet* rs = nullptr;
  GetTSERowSetFromPacketStream(pair.Reader, rs);
  TOwned<TSERowSet> owned(rs);
  // The row must have been stored before the peer closes, since the last check expects to read it
  // after the failure.
  ASSERT_TRUE(WaitUntil([&] { return rs->GetRowsAvailable() == 1; }));
  pair.In->ClosePeer();
  // The wait for the end and a reader of a row that never came get the fill command's failure, each
  // time; the row that arrived stays readable.
  const UnicodeString m = MessageOf([&] { rs->GetRowCount(); });
  const UnicodeString prefix =
      u"ECommandException: Tcmd_RowsetProgressiveDownload encountered an exception: ";
  EXPECT_EQ(m.substr(0, prefix.size()), prefix) << StringToUTF8(m);
  // The text after the prefix is the underlying cause. Its wording is not pinned, only that there
  // is some.
  EXPECT_GT(m.size(), prefix.size());
  EXPECT_EQ(MessageOf([&] { rs->GetRowCount(); }), m);
  EXPECT_EQ(MessageOf([&] { rs->GetValues(0, 1); }), m);
  EXPECT_EQ(rs->GetValues(0, 0).AsInt64(), 1);
}

TEST(RowSetWire, ArraysDataSetsAndRenderings) {
  TSERowSetArray sets{MakeRowSet({{u"a", ftInteger}}, {{Variant(1)}}), MakeRowSet({}, {})};
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  WriteTSERowSetArrayToPacket(p.get(), sets);
  // A string follows the array to show that the array's reader stops exactly at its end, also when
  // the last row set is empty.
  WriteStringToPacket(p.get(), u"after");
  TOwned<TKVNXPacket> in = Received(WireBytes(*p));
  TSERowSetArray back;
  GetTSERowSetArrayFromPacket(in.get(), back);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0]->GetValues(0, 0).AsInt64(), 1);
  EXPECT_EQ(back[1]->GetRowCount(), 0);
  UnicodeString after;
  GetStringFromPacket(in.get(), after);
  EXPECT_EQ(after, u"after");
  // The row sets in both arrays are released explicitly, after the reading and the writing are
  // done with them.
  FreeArrayOfRowsets(back);
  FreeArrayOfRowsets(sets);

  TOwned<TSERowSet> ds(MakeRowSet({{u"a", ftInteger}, {u"b", ftString}},
                                  {{Variant(1), Variant::Null()}, {Variant(2), Variant(u"two")}}));
  // The first line lists the field names and each row follows on its own line; a null cell renders
  // as empty brackets.
  EXPECT_EQ(RowsetToString(ds.get()), u"[a][b]\r\n[1][]\r\n[2][two]\r\n");
  TStreamPair pair;
  // The dataset stays owned by ds, unlike a row set passed to WriteTSERowSetToPacketStream. The
  // null passed next is accepted and travels as a row set without fields or rows.
  WriteTCustomSQLDatasetToPacketStream(pair.Writer, ds.get());
  WriteTCustomSQLDatasetToPacketStream(pair.Writer, nullptr);
  const std::string wire = pair.Flush();
  // The short and the boolean take five bytes together, so the last five bytes of the run show how
  // the null dataset ended: a field count of 0 and the closing marker.
  EXPECT_EQ(ToHex(ElementRun(wire).substr(ElementRun(wire).size() - 5)),
            ToHex(w::Short(0) + w::Boolean(true)));
  TSERowSet* copy = nullptr;
  GetTCustomSQLDatasetFromPacketStream(pair.Reader, copy);
  TOwned<TSERowSet> c(copy);
  EXPECT_EQ(DatasetToString(copy), u"[a][b]\r\n[1][]\r\n[2][two]\r\n");
  EXPECT_TRUE(copy->GetEOF());
  TSERowSet* empty = nullptr;
  GetTCustomSQLDatasetFromPacketStream(pair.Reader, empty);
  TOwned<TSERowSet> e(empty);
  EXPECT_EQ(empty->GetFieldCount(), 0);
  EXPECT_EQ(empty->GetRowCount(), 0);
}

TEST(SchemaWire, DictionaryKeepsOrderAndIsMarkedFetched) {
  TOwned<wire::TDatabaseDictionary> d(New<wire::TDatabaseDictionary>(u"venue", u"[engine0]\r\nHost=db1\r\n"));
  for (int i = 1; i <= 2; ++i) {
    auto* h = New<wire::TStorageEngineInfo>();
    h->ID = i;
    h->SE = u"se" + IntToStr(i);
    h->DB = u"db";
    h->EndPoint = u"420";
    h->SystemPower = 1.5 * i;
    h->Context = u"ctx";
    d->AddHost(h);
  }
  // The two names cover both forms: GetShortName drops everything up to the double underscore,
  // turning SE__songs into songs.
  for (const char16_t* name : {u"SE__songs", u"singers"}) {
    auto* t = New<wire::TTableDefinition>();
    t->SetName(name);
    auto* f = New<wire::TFieldDefinition>(nullptr);
    f->SetName(u"id");
    // 70000 does not fit in a 16-bit integer, so a field type cut to a short on the way would come
    // back changed.
    f->SetFieldType(70000);
    t->AddField(f);
    auto* r = New<wire::TTableRelation>();
    r->JoinName = u"j";
    r->MasterTable = name;
    r->Publish = true;
    t->AddRelation(r);
    d->AddTable(t);
  }
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  WriteTDatabaseDictionaryToPacket(p.get(), d.get());
  TStreamPair pair;
  WriteTDatabaseDictionaryToPacketStream(pair.Writer, d.get());
  // Without this the stream read below would wait for bytes still sitting in the writer's open
  // packet.
  pair.Flush();
  TOwned<TKVNXPacket> in = Received(WireBytes(*p));
  wire::TDatabaseDictionary* fromPacket = nullptr;
  wire::TDatabaseDictionary* fromStream = nullptr;
  GetTDatabaseDictionaryFromPacket(in.get(), fromPacket);
  GetTDatabaseDictionaryFromPacketStream(pair.Reader, fromStream);
  TOwned<wire::TDatabaseDictionary> a(fromPacket), b(fromStream);
  for (wire::TDatabaseDictionary* got : {fromPacket, fromStream}) {
    // The fetched mark is not set on d here; it is expected on the copies that came off the wire.
    EXPECT_TRUE(got->GetFetched());
    EXPECT_EQ(got->GetContext(), u"venue");
    EXPECT_EQ(got->ConfigurationText, u"[engine0]\r\nHost=db1\r\n");
    ASSERT_EQ(got->GetHostCount(), 2);
    EXPECT_EQ(got->GetHost(0)->SE, u"se1");
    EXPECT_EQ(got->GetHost(1)->SystemPower, 3.0);
    ASSERT_EQ(got->GetTableCount(), 2);
    EXPECT_EQ(got->GetTableDefinition(0)->GetName(), u"SE__songs");
    EXPECT_EQ(got->GetTableDefinition(0)->GetShortName(), u"songs");
    EXPECT_EQ(got->GetTableDefinition(1)->GetName(), u"singers");
    EXPECT_EQ(got->GetTableDefinition(1)->GetFields(0)->GetFieldType(), 70000);
    // The field was created without a table, so this checks that the link points at the received
    // table and not at null or the sender's object.
    EXPECT_EQ(got->GetTableDefinition(1)->GetFields(0)->Table, got->GetTableDefinition(1));
    EXPECT_TRUE(got->GetTableDefinition(1)->GetRelation(0)->Publish);
  }
  // Hosts: ID as the narrowest integer, texts, a double, the context.
  TOwned<TKVNXPacket> hp(New<TKVNXPacket>());
  WriteTStorageEngineInfoToPacket(hp.get(), d->GetHost(0));
  EXPECT_EQ(ToHex(ElementRun(*hp)), ToHex(w::Short(1) + w::Text(u"se1") + w::Text(u"db") + w::Text(u"420") +
                                          w::Double(1.5) + w::Text(u"ctx")));
}

// ---- file records ----

IFileTransferReference Transfer(bool containsData, Int64 length, bool eof, const std::string& bytes) {
  // The length is passed apart from the bytes, so a case can announce a length that no buffer
  // backs. Empty bytes leave Buffer as the constructor set it, and other bytes are copied into a
  // block of their own.
  auto* o = New<TFileTransferReferenceObj>();
  o->FileName = u"song.mp3";
  o->Handle = 9;
  o->ContainsData = containsData;
  o->StartBlock = 4096;
  o->Length = length;
  o->EOF_ = eof;
  o->FileDate = 45000.5;
  if (!bytes.empty()) {
    o->Buffer = std::malloc(bytes.size());
    std::memcpy(o->Buffer, bytes.data(), bytes.size());
  }
  return MakeHolder<TFileTransferReferenceObj>(o);
}

TEST(FileWire, TransferReferencesCarryDataAndTheDateOnlyWhenTheySay) {
  const std::string head = w::Text(u"song.mp3") + w::LongLong(9);
  struct TCase {
    const char* Name;
    IFileTransferReference Ref;
    std::string Packet;
    // An empty string means the stream form has the same elements as the packet form. When data is
    // carried, the stream form adds a null after the bytes and ahead of any date.
    std::string Stream;
  } cases[] = {
      {"no data, even with a buffer", Transfer(false, 3, true, "abc"),
       head + w::Boolean(false) + w::LongLong(4096) + w::LongLong(3), ""},
      {"a middle block has no date", Transfer(true, 3, false, "abc"),
       head + w::Boolean(true) + w::LongLong(4096) + w::LongLong(3) + w::Boolean(false) + w::Bytes("abc"),
       head + w::Boolean(true) + w::LongLong(4096) + w::LongLong(3) + w::Boolean(false) + w::Bytes("abc") +
           w::Null()},
      {"the last block has the date", Transfer(true, 3, true, "abc"),
       head + w::Boolean(true) + w::LongLong(4096) + w::LongLong(3) + w::Boolean(true) + w::Bytes("abc") +
           w::DateTime(45000.5),
       head + w::Boolean(true) + w::LongLong(4096) + w::LongLong(3) + w::Boolean(true) + w::Bytes("abc") +
           w::Null() + w::DateTime(45000.5)},
      {"an empty block", Transfer(true, 0, false, ""),
       head + w::Boolean(true) + w::LongLong(4096) + w::LongLong(0) + w::Boolean(false) + w::Bytes(""),
       head + w::Boolean(true) + w::LongLong(4096) + w::LongLong(0) + w::Boolean(false) + w::Bytes("") +
           w::Null()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TKVNXPacket> p(New<TKVNXPacket>());
    WriteTFileTransferReferenceToPacket(p.get(), c.Ref);
    EXPECT_EQ(ToHex(ElementRun(*p)), ToHex(c.Packet));
    TStreamPair pair;
    WriteTFileTransferReferenceToPacketStream(pair.Writer, c.Ref);
    EXPECT_EQ(ToHex(ElementRun(pair.Flush())), ToHex(c.Stream.empty() ? c.Packet : c.Stream));
    IFileTransferReference a, b;
    TOwned<TKVNXPacket> in = PacketOf(c.Packet);
    GetTFileTransferReferenceFromPacket(in.get(), a);
    GetTFileTransferReferenceFromPacketStream(pair.Reader, b);
    for (const auto& got : {a, b}) {
      const TFileTransferReferenceObj* want = c.Ref->o();
      EXPECT_EQ(got->o()->FileName, want->FileName);
      EXPECT_EQ(got->o()->ContainsData, want->ContainsData);
      // A reference without data and one with a zero-length block both come back with a null
      // Buffer, so a reader must look at ContainsData to tell them apart.
      if (want->ContainsData && want->Length > 0) {
        ASSERT_NE(got->o()->Buffer, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(got->o()->Buffer), 3), "abc");
      } else {
        EXPECT_EQ(got->o()->Buffer, nullptr);
      }
      // The date arrives only with the last data block. The first case has eof set but carries no
      // data, so its date reads back as 0.
      EXPECT_EQ(got->o()->FileDate, want->ContainsData && want->EOF_ ? 45000.5 : 0.0);
    }
  }
  // A block whose length disagrees with its metadata is refused; the bytes go with the partial reference.
  TOwned<TKVNXPacket> bad = PacketOf(head + w::Boolean(true) + w::LongLong(0) + w::LongLong(10) +
                                     w::Boolean(false) + w::Bytes("123456789"));
  IFileTransferReference none;
  EXPECT_EQ(MessageOf([&] { GetTFileTransferReferenceFromPacket(bad.get(), none); }),
            u"ERangeError: File-transfer byte length mismatch (metadata=10, payload=9).");
  EXPECT_FALSE(none);
  EXPECT_EQ(MessageOf([&] { WriteTFileTransferReferenceToPacket(bad.get(), IFileTransferReference()); }),
            u"ECritical: WriteTFileTransferReferenceToPacket: tr is nil");
  // A block that announces bytes it does not hold is refused instead of being read from nowhere.
  TOwned<TKVNXPacket> out(New<TKVNXPacket>());
  // Only the 12 characters of the class name and colon are compared, which leaves the wording of
  // the message free.
  EXPECT_EQ(MessageOf([&] {
              WriteTFileTransferReferenceToPacket(out.get(), Transfer(true, 3, false, ""));
            }).substr(0, 12),
            u"ERangeError:");
}

TEST(FileWire, SmallRecordsTravelInTheirOrderAndWidths) {
  TRemoteData rd;
  // The text setter keeps 254 characters, while the raw setter below can fill all 255 units: 511
  // bytes hold 255 whole two-byte units and one byte left over.
  rd.SetNowPlaying(UnicodeString(300, u'x'));
  EXPECT_EQ(rd.GetNowPlaying(), UnicodeString(254, u'x'));
  std::string block(511, 'y');
  rd.SetNowPlaying(block.data(), 511);
  EXPECT_EQ(rd.GetNowPlaying().size(), 255u);
  // The shorter text replaces a full block of 'y' bytes. The expected run is zero after the text,
  // so the setter must clear the remainder or old content would travel along.
  rd.SetNowPlaying(u"Song");
  rd.Values[0] = 12.5f;
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  WriteTRemoteDataToPacket(p.get(), rd);
  // The field travels at its full width of 255 * 2 = 510 bytes whatever the text; Song fills the
  // first 4 * 2 = 8.
  std::string nowPlaying(510, '\0');
  std::memcpy(nowPlaying.data(), u"Song", 8);
  EXPECT_EQ(ToHex(ElementRun(*p)), ToHex(w::Double(12.5) + w::Double(0) + w::Double(0) + w::Double(0) +
                                         w::Double(0) + w::Boolean(false) + w::Bytes(nowPlaying)));
  TStreamPair pair;
  WriteTRemoteDataToPacketStream(pair.Writer, rd);
  pair.Flush();
  TRemoteData back;
  GetTRemoteDataFromPacketStream(pair.Reader, back);
  EXPECT_EQ(back.GetNowPlaying(), u"Song");
  EXPECT_EQ(back.Values[0], 12.5f);

  // The fields are given values first so that Init has something to reset; the run then shows
  // false, zeros and empty texts.
  TWHFileSearchResult sr;
  sr.Found = true;
  sr.Text2 = u"x";
  sr.Init();
  TOwned<TKVNXPacket> s(New<TKVNXPacket>());
  WriteTWHFileSearchResultToPacket(s.get(), sr);
  EXPECT_EQ(ToHex(ElementRun(*s)), ToHex(w::Boolean(false) + w::LongLong(0) + w::LongLong(0) + w::Text(u"") +
                                         w::Text(u"") + w::LongLong(0) + w::Text(u"")));
  TOwned<TKVNXPacket> a(New<TKVNXPacket>());
  WriteTRemoteFileArrayToPacket(a.get(), {});
  EXPECT_EQ(ToHex(ElementRun(*a)), ToHex(w::LongLong(0)));
  TOwned<TKVNXPacket> c(New<TKVNXPacket>());
  // 200 and 7 both travel as shorts, while 123456789012 is beyond 32 bits and needs the long form.
  WriteTAdvancedFileChecksumToPacket(c.get(), TAdvancedFileChecksum{200, 7, 123456789012LL});
  TAdvancedFileChecksum sum;
  TOwned<TKVNXPacket> cin = Received(WireBytes(*c));
  GetTAdvancedFileChecksumFromPacket(cin.get(), sum);
  EXPECT_TRUE(sum == (TAdvancedFileChecksum{200, 7, 123456789012LL}));
  EXPECT_EQ(ToHex(ElementRun(*c)), ToHex(w::Short(200) + w::Short(7) + w::LongLong(123456789012LL)));

  // A file's date that arrives as null stays unset; its size does not travel.
  TOwned<TKVNXPacket> fi = PacketOf(w::Text(u"/music/a.mp3") + w::Null() + w::LongLong(5));
  TFileInformation* info = nullptr;
  GetTFileInformationFromPacket(fi.get(), info);
  std::unique_ptr<TFileInformation> owned(info);
  EXPECT_EQ(info->GetFullName(), u"/music/a.mp3");
  EXPECT_EQ(info->DateUTC, 0.0);
  EXPECT_EQ(info->GetSize(), 0);
  EXPECT_EQ(info->ExtraValue, 5);

  TRemoteFileArray files(2);
  files[0].Text1 = u"a";
  files[0].Value64 = -3;
  files[1].Text2 = u"b";
  files[1].Value32 = 77;
  files[1].DateUTC = 45000.0;
  TStreamPair fp;
  WriteTRemoteFileArrayToPacketStream(fp.Writer, files);
  fp.Flush();
  TRemoteFileArray got;
  GetTRemoteFileArrayFromPacketStream(fp.Reader, got);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].Value64, -3);
  EXPECT_EQ(got[1].Value32, 77);
  EXPECT_NEAR(got[1].DateUTC, 45000.0, 1e-9);
  // A count of -1 must end in a range error before it is used as an array size.
  TOwned<TKVNXPacket> neg = PacketOf(w::LongLong(-1));
  EXPECT_EQ(MessageOf([&] { GetTRemoteFileArrayFromPacket(neg.get(), got); }).substr(0, 12), u"ERangeError:");
}

TEST(FileWire, DirectoryListingRoundTripAndHostileCounts) {
  TOwned<TDirectory> d(TDirectory::CreateFromRemote());
  for (const char16_t* name : {u"/m/a.mp3", u"/m/b.mp3"}) {
    auto f = std::make_shared<TFileInformation>();
    f->SetFullName(name);
    f->SetDate(45000.25);
    d->AddFileInfo(f);
  }
  auto folder = std::make_shared<TFileInformation>();
  folder->SetFullName(u"/m/sub");
  folder->SetDate(45001.0);
  d->AddFolderInfo(folder);
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  WriteTDirectoryToPacket(p.get(), d.get());
  TOwned<TKVNXPacket> in = Received(WireBytes(*p));
  TDirectory* back = nullptr;
  GetTDirectoryFromPacket(in.get(), back);
  TOwned<TDirectory> owned(back);
  // Files and folders come back in separate lists, with the files in the order they were added.
  ASSERT_EQ(back->Files.size(), 2u);
  ASSERT_EQ(back->Folders.size(), 1u);
  EXPECT_EQ(back->Files[1]->GetFullName(), u"/m/b.mp3");
  EXPECT_EQ(back->Folders[0]->GetFullName(), u"/m/sub");
  // The run announces a billion entries but holds a single text, so the count must not be trusted
  // for sizing, and the out pointer stays null.
  TOwned<TKVNXPacket> hostile = PacketOf(w::Long(1000000000) + w::Text(u"x"));
  TDirectory* none = nullptr;
  EXPECT_NE(MessageOf([&] { GetTDirectoryFromPacket(hostile.get(), none); }), u"<no exception>");
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace zp::test
