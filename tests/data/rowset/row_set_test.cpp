// The row set's data model: field lookup, change marks, row operations, copying and the failure messages.
#include <atomic>
#include <thread>

#include "rowset_fixture.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

TEST(RowSet, IndexOfFieldMatchesWholeNamesAndDottedTails) {
  struct Case {
    std::initializer_list<const char16_t*> fields;
    const char16_t* name;
    Integer expected;
  };
  const Case cases[] = {
      {{u"id", u"Song.Title"}, u"title", 1},       // tail after a dot, any case
      {{u"id", u"Song.Title"}, u"itle", -1},       // the character before the tail must be a dot
      {{u"id", u"Song.Title"}, u"song.title", 1},  // the whole name
      {{u"title", u"song.title"}, u"title", 0},    // the first match wins
      {{u"song.title", u"title"}, u"title", 0},   {{u"a.b"}, u"A.B", 0}, {{u"x"}, u"", -1},
  };
  for (const auto& c : cases) {
    auto rs = MakeSet(c.fields, {});
    EXPECT_EQ(rs->IndexOfField(c.name), c.expected) << U8(c.name);
  }
}

TEST(RowSet, AddFieldKeepsMarksAndSetFieldCountClearsThem) {
  auto rs = MakeSet({u"a"}, {{1}, {2}});
  rs->SetValues(0, 1, Variant(Integer(5)));
  rs->FlagForDelete(0);
  rs->AddField()->Name = u"b";
  EXPECT_TRUE(rs->GetValues(1, 1).IsEmpty());
  EXPECT_TRUE(rs->GetRowStruct(1)->Modified);
  EXPECT_TRUE(rs->GetRowStruct(1)->ChangedFields.GetFlag(0));
  EXPECT_FALSE(rs->GetRowStruct(1)->ChangedFields.GetFlag(1));
  EXPECT_TRUE(rs->GetRowStruct(0)->Deleted);
  rs->SetFieldCount(2);
  for (Int64 y = 0; y < 2; ++y) {
    const auto* r = rs->GetRowStruct(y);
    EXPECT_FALSE(r->Modified || r->Added || r->Deleted || r->ChangedFields.GetFlag(0));
  }
  // The cell accessors follow the field count as it grows and shrinks.
  rs->SetFieldCount(3);
  rs->SetValues(2, 0, Variant(Integer(7)));
  EXPECT_EQ(rs->GetValues(2, 0).AsInt64(), 7);
  rs->SetFieldCount(1);
  EXPECT_EQ(MessageText([&] { rs->GetValues(1, 0); }), "trying to read column 1 which is >= column count 1");
}

TEST(RowSet, SetValuesMarksAndMarshalValuesDoesNot) {
  auto rs = MakeSet({u"a", u"b"}, {{1, 2}, {3, 4}});
  rs->Reset(false);
  rs->MarshalValues(1, 0, Variant(Integer(9)));
  EXPECT_FALSE(rs->GetRowStruct(0)->Modified);
  EXPECT_FALSE(rs->GetRowStruct(0)->ChangedFields.GetFlag(1));
  rs->SetValues(1, 1, Variant(Integer(8)));
  EXPECT_TRUE(rs->GetRowStruct(1)->Modified);
  EXPECT_TRUE(rs->GetRowStruct(1)->ChangedFields.GetFlag(1));
  EXPECT_FALSE(rs->GetRowStruct(1)->ChangedFields.GetFlag(0));
  EXPECT_EQ(Col(rs.get(), 1), "9,8");
}

TEST(RowSet, ResetRemovesFlaggedRowsUnlessKept) {
  for (bool keep : {false, true}) {
    auto rs = MakeSet({u"a"}, {{u"A"}, {u"B"}, {u"C"}});
    rs->SetValues(0, 2, Variant(u"c"));
    rs->FlagForDelete(1);
    rs->Reset(keep);
    EXPECT_EQ(Col(rs.get(), 0), keep ? "A,B,c" : "A,c");
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      const auto* r = rs->GetRowStruct(y);
      EXPECT_FALSE(r->Modified || r->Added || r->ChangedFields.GetFlag(0));
    }
    if (keep) {
      EXPECT_TRUE(rs->GetRowStruct(1)->Deleted);
    }
    EXPECT_EQ(rs->GetRowsAvailable(), rs->GetRowCount());
  }
}

TEST(RowSet, AddRowThenCancelRow) {
  auto rs = MakeSet({u"a"}, {{1}, {2}, {3}});
  rs->Reset(false);
  EXPECT_EQ(rs->AddRow(false), 3);
  EXPECT_EQ(rs->Cursor, 3);
  EXPECT_TRUE(rs->GetRowStruct(3)->Added);
  EXPECT_EQ(rs->GetRowsAvailable(), 4);
  rs->CancelRow();
  EXPECT_EQ(rs->Cursor, 2);
  EXPECT_EQ(rs->GetRowCount(), 3);
  EXPECT_EQ(rs->GetRowsAvailable(), 3);
}

TEST(RowSet, AddRowFirstShiftsCellsDownAndMarksRows) {
  auto rs = MakeSet({u"a"}, {{u"A"}, {u"B"}});
  rs->Reset(false);
  rs->Cursor = 1;
  EXPECT_EQ(rs->AddRowFirst(), 0);
  EXPECT_EQ(rs->Cursor, 0);
  EXPECT_EQ(Col(rs.get(), 0), "A,A,B");  // row 0 keeps the former first row's cells
  EXPECT_TRUE(rs->GetRowStruct(0)->Added);
  EXPECT_TRUE(rs->GetRowStruct(1)->Modified);
  EXPECT_TRUE(rs->GetRowStruct(2)->ChangedFields.GetFlag(0));
  rs->SetCurRecordFieldsByIdx(0, Variant(u"X"));
  EXPECT_EQ(Col(rs.get(), 0), "X,A,B");
}

TEST(RowSet, ApplyRowActionsDeletesAndChangesWithoutMarks) {
  auto rs = MakeSet({u"a", u"b"}, {{1, u"x"}, {2, u"y"}, {3, u"z"}});
  rs->Reset(false);
  rs->Cursor = 1;
  std::vector<TPendingRowAction> acts(3);
  acts[1].Action = raDelete;
  acts[2].Action = raChange;
  acts[2].Changes = {{u"B", Variant(u"changed")}, {u"missing", Variant(u"ignored")}};
  rs->ApplyRowActions(acts);
  EXPECT_EQ(rs->GetRowCount(), 2);
  EXPECT_EQ(rs->GetRowsAvailable(), 2);
  EXPECT_EQ(Col(rs.get(), 0), "1,3");
  EXPECT_EQ(Col(rs.get(), 1), "x,changed");
  EXPECT_FALSE(rs->GetRowStruct(1)->Modified);
  EXPECT_EQ(rs->Cursor, 1);
  acts.resize(1);
  EXPECT_EQ(MessageText([&] { rs->ApplyRowActions(acts); }), "rowcount/array mismatch");
  EXPECT_EQ(rs->GetRowCount(), 2);
}

TEST(RowSet, MoveRecordAndItsBounds) {
  auto rs = MakeSet({u"a"}, {{u"A"}, {u"B"}, {u"C"}});
  rs->SetValues(0, 0, Variant(u"A"));
  rs->MoveRecord(0, 2);
  EXPECT_EQ(Col(rs.get(), 0), "B,C,A");
  EXPECT_TRUE(rs->GetRowStruct(2)->Modified);  // the marks travel with the row
  rs->MoveRecord(2, 0);
  EXPECT_EQ(Col(rs.get(), 0), "A,B,C");
  EXPECT_EQ(MessageText([&] { rs->MoveRecord(3, 0); }),
            "TSERowSet.MoveRecord: fromidx 3 out of bounds for rowset of 3 rows");
  EXPECT_EQ(MessageText([&] { rs->MoveRecord(0, -1); }),
            "TSERowSet.MoveRecord: toidx -1 out of bounds for rowset of 3 rows");
  EXPECT_EQ(Col(rs.get(), 0), "A,B,C");
}

TEST(RowSet, AppendCopiesDefinitionsIntoAnEmptySetAndByPositionOtherwise) {
  auto src = MakeSet({u"id", u"name"}, {{1, u"x"}, {2, u"y"}});
  TSet empty(New<TSERowSet>());
  empty->Append(src.get());
  EXPECT_EQ(empty->GetFieldCount(), 2);
  EXPECT_EQ(U8(empty->GetFieldDef(1)->Name), "name");
  EXPECT_EQ(Col(empty.get(), 1), "x,y");
  EXPECT_TRUE(src->GetEOF());

  auto dst = MakeSet({u"k", u"v"}, {{0, u"w"}});
  dst->Reset(false);
  dst->Append(src.get());
  EXPECT_EQ(Col(dst.get(), 1), "w,x,y");
  EXPECT_FALSE(dst->GetRowStruct(0)->Added);
  EXPECT_TRUE(dst->GetRowStruct(1)->Added && dst->GetRowStruct(2)->Added);
}

TEST(RowSet, PrependPutsTheSourceRowsFirstInOrder) {
  auto src = MakeSet({u"a"}, {{u"X"}, {u"Y"}});
  auto dst = MakeSet({u"a"}, {{u"A"}, {u"B"}});
  dst->Prepend(src.get());
  EXPECT_EQ(Col(dst.get(), 0), "X,Y,A,B");
  EXPECT_EQ(src->Cursor, -1);
}

TEST(RowSet, AddDeltaColumnBothDirections) {
  auto rs = MakeSet({u"v"}, {{1}, {4}, {9}});
  rs->AddDeltaColumn(u"d", u"v", false);
  EXPECT_EQ(rs->GetFieldDef(1)->FieldType, ftFloat);
  EXPECT_EQ(Col(rs.get(), 1), "0,3,5");
  rs->AddDeltaColumn(u"r", u"v", true);
  EXPECT_EQ(Col(rs.get(), 2), "-3,-5,0");
  EXPECT_EQ(MessageText([&] { rs->AddDeltaColumn(u"q", u"nope", false); }),
            "Rowset does not have field nope. cannot compute delta column.");
  EXPECT_EQ(rs->IndexOfField(u"q"), 3);  // the new field stays
}

TEST(RowSet, GetEOFAtTheEdges) {
  TSet empty(New<TSERowSet>());
  EXPECT_TRUE(empty->GetEOF());
  auto rs = MakeSet({u"a"}, {{1}, {2}});
  rs->Cursor = -1;
  EXPECT_FALSE(rs->GetEOF());
  rs->Cursor = 0;
  EXPECT_FALSE(rs->GetEOF());
  rs->Cursor = 2;
  EXPECT_TRUE(rs->GetEOF());
}

TEST(RowSet, FailureMessages) {
  auto rs = MakeSet({u"a", u"b"}, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}});
  const Variant kept(1);
  struct Case {
    const char* what;
    std::function<void()> op;
    const char* message;
  };
  const Case cases[] = {
      {"negative column", [&] { rs->GetValues(-1, 0); }, "negative column number -1"},
      {"column too high", [&] { rs->GetValues(2, 0); }, "trying to read column 2 which is >= column count 2"},
      {"row too high", [&] { rs->GetValues(0, 5); }, "TSERowSet does not have row 5"},
      {"negative row", [&] { rs->GetValues(0, -1); }, "TSERowSet does not have row -1"},
      {"column checked before row", [&] { rs->GetValues(-3, -1); }, "negative column number -3"},
      {"set row first", [&] { rs->SetValues(9, -1, Variant(1)); }, "TSERowSet does not have row -1"},
      {"set field", [&] { rs->SetValues(2, 0, Variant(1)); }, "TSERowSet does not have field #2"},
      {"set negative field from a named value", [&] { rs->SetValues(-1, 0, kept); },
       "TSERowSet does not have field #-1"},
      {"marshal field", [&] { rs->MarshalValues(-1, 0, Variant(1)); }, "TSERowSet does not have field #-1"},
      {"set by missing name", [&] { rs->SetValuesByFieldName(u"zz", 0, Variant(1)); },
       "TSERowSet does not have field #-1"},
      {"cursor field", [&] { rs->GetCurRecordFields(u"zz"); }, "Field zz not found in rowset."},
      {"set cursor field", [&] { rs->SetCurRecordFields(u"zz", Variant(1)); },
       "Field zz not found in rowset."},
      {"by name", [&] { rs->GetValuesByFieldName(u"zz", 0); }, "field zz not found in rowset"},
      {"field value", [&] { rs->GetFieldValue(0, u"zz"); }, "field zz does not exist."},
      {"by index field", [&] { rs->SetCurRecordFieldsByIdx(5, Variant(1)); },
       "TSERowSet does not have field #5"},
      {"by index cursor",
       [&] {
         rs->Cursor = 7;
         rs->SetCurRecordFieldsByIdx(0, Variant(1));
       },
       "TSERowSet does not have row 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageText(c.op), c.message) << c.what;
  rs->Cursor = 0;
  EXPECT_EQ(Col(rs.get(), 0), "1,3,5,7,9");
  rs->DeleteRow(5);  // outside the rows: nothing
  EXPECT_EQ(rs->GetRowCount(), 5);
}

TEST(RowSet, TypedGetters) {
  auto rs = MakeSet({u"v"}, {{u"42"}, {u"4x2"}, {Variant::Null()}, {3.75}, {true}});
  const std::pair<Int64, Int64> ints[] = {{0, 42}, {1, 0}, {2, 0}, {3, 4}};
  for (auto [y, v] : ints) EXPECT_EQ(rs->GetValuesByFieldName_Int(u"v", y), v) << y;
  EXPECT_EQ(rs->GetValuesByFieldName_Int(u"missing", 0), 0);
  EXPECT_EQ(rs->GetValuesByFieldName_Float(u"v", 3), 3.75);
  EXPECT_EQ(rs->GetValuesByFieldName_Float(u"v", 2), 0.0);
  EXPECT_TRUE(rs->GetValuesByFieldName_Bool(u"v", 4));
  EXPECT_FALSE(rs->GetValuesByFieldName_Bool(u"missing", 4));
  EXPECT_EQ(U8(rs->GetValuesByFieldName_Str(u"v", 2)), "");
  EXPECT_EQ(U8(rs->GetValuesByFieldName_Str(u"v", 0)), "42");
  EXPECT_THROW(rs->GetValuesByFieldName_Bool(u"v", 1), Exception);  // "4x2" is no Boolean
}

TEST(RowSet, SingleRowRowsetIsACopyOfOneRow) {
  auto rs = MakeSet({u"a"}, {{1}, {2}});
  TSet one(rs->GetSingleRowRowset(1));
  EXPECT_EQ(one->GetRowCount(), 1);
  EXPECT_EQ(one->GetRowsAvailable(), 1);
  int visits = 0;
  one->Iterate(TRowProc([&] { ++visits; }));
  EXPECT_EQ(visits, 1);
  EXPECT_EQ(Col(one.get(), 0), "2");
}

TEST(RowSet, SetOrAddColumnTypesANewFieldFromTheValue) {
  auto rs = MakeSet({u"a"}, {{1}});
  rs->SetOrAddColumn(u"n", Variant(Int64(7)));
  rs->SetOrAddColumn(u"a", Variant(Integer(2)));
  EXPECT_EQ(rs->GetFieldDef(1)->FieldType, ftLargeint);
  EXPECT_EQ(Col(rs.get(), 0), "2");
  EXPECT_EQ(Col(rs.get(), 1), "7");
}

TEST(RowSet, ForceFieldTypeToDateReadsTextDates) {
  auto rs = MakeSet({u"d"}, {{u"2024-01-15"}, {Variant(Integer(3))}});
  rs->ForceFieldTypeToDate(u"d");
  EXPECT_EQ(rs->GetValues(0, 0).VarType(), varDate);
  EXPECT_EQ(rs->GetValues(0, 0).AsDouble(), 45306.0);
  EXPECT_EQ(rs->GetValues(0, 1).AsInt64(), 3);  // other kinds stay
  EXPECT_EQ(rs->GetFieldDef(0)->FieldType, ftUnknown);
}

// The change marks of widths on both sides of the 64 that fit in the row itself: each flag sets and
// clears on its own, a narrower row forgets the flags it dropped, and equal marks compare equal.
TEST(RowSet, RowFlagsAcrossTheInlineWord) {
  for (const NativeInt width : {1, 63, 64, 65, 128, 129, 200}) {
    TSERowFlags f;
    f.SetFlagCount(width);
    std::vector<bool> want(static_cast<size_t>(width));
    for (NativeInt i = 0; i < width; i += 3) {
      f.SetFlag(i, true);
      want[static_cast<size_t>(i)] = true;
    }
    f.SetFlag(width - 1, true);
    want.back() = true;
    f.SetFlag(0, false);
    want[0] = false;
    f.SetFlag(width, true);  // beyond the count: not set
    f.SetFlag(-1, true);
    for (NativeInt i = 0; i < width; ++i)
      ASSERT_EQ(f.GetFlag(i), want[static_cast<size_t>(i)]) << width << ":" << i;
    EXPECT_FALSE(f.GetFlag(width));

    TSERowFlags g = f;
    EXPECT_TRUE(g == f);
    g.SetFlag(width - 1, !g.GetFlag(width - 1));
    EXPECT_FALSE(g == f);

    const NativeInt narrow = width / 2;
    f.SetFlagCount(narrow);
    f.SetFlagCount(width);
    for (NativeInt i = 0; i < width; ++i)
      ASSERT_EQ(f.GetFlag(i), i < narrow && want[static_cast<size_t>(i)]) << width << ":" << i;
    f.Reset();
    for (NativeInt i = 0; i < width; ++i) ASSERT_FALSE(f.GetFlag(i));
  }

  // A row widened past 64 fields after a cell was set keeps its mark and marks the new cells apart.
  auto rs = MakeSet({u"a"}, {{Variant(1)}});
  rs->SetValues(0, 0, Variant(2));
  for (int i = 1; i < 70; ++i) rs->AddField()->Name = u"f" + IntToStr(i);
  rs->SetValues(68, 0, Variant(3));
  const TSERowFlags& marks = rs->GetRowStruct(0)->ChangedFields;
  EXPECT_TRUE(marks.GetFlag(0));
  EXPECT_TRUE(marks.GetFlag(68));
  EXPECT_FALSE(marks.GetFlag(67));
  EXPECT_FALSE(marks.GetFlag(69));
}

// The cell accessors take the lock once per cell and leave the lock count as they found it: on their own,
// inside the caller's Lock, with a lock time-out (the slow way in) and when they raise; the lock is free
// again afterwards.
TEST(RowSet, CellAccessesLeaveTheLockCountAsTheyFoundIt) {
  auto rs = MakeSet({u"a", u"b"}, {{1, 2}, {3, 4}});
  for (const Int64 timeout : {Int64(0), Int64(1000)}) {
    rs->LockTimeout = timeout;
    rs->SetValues(1, 0, rs->GetValues(0, 1));
    EXPECT_EQ(MessageText([&] { rs->GetValues(0, 9); }), "TSERowSet does not have row 9");
    EXPECT_EQ(MessageText([&] { rs->SetValues(5, 0, Variant(1)); }), "TSERowSet does not have field #5");
    EXPECT_EQ(rs->GetLockCount(), 0) << timeout;
    rs->Lock();
    rs->SetValues(0, 1, rs->GetValues(1, 0));
    EXPECT_EQ(rs->GetLockCount(), 1) << timeout;
    rs->Unlock();
    EXPECT_EQ(rs->GetLockCount(), 0) << timeout;
    EXPECT_FALSE(rs->ObjectLock.LockObject->IsHeldByCurrentThread()) << timeout;
  }
  EXPECT_EQ(Col(rs.get(), 0), "1,3");
  EXPECT_EQ(Col(rs.get(), 1), "3,4");
}

// A thread that reads and writes cells (so that the lock leans towards it) and another that adds rows,
// which moves every row: each cell access runs while no row is being added (ASan and TSan see it).
TEST(RowSet, CellAccessesExcludeAThreadThatAddsRows) {
  auto rs = MakeSet({u"a"}, {{7}});
  for (int i = 0; i < 200; ++i) rs->SetValues(0, 0, rs->GetValues(0, 0));
  constexpr int kAdded = 3000;
  std::atomic<bool> done{false};
  std::thread adder([&] {
    for (int i = 0; i < kAdded; ++i) {
      TObjectLockGuard g(rs.get());
      rs->MarshalValues(0, rs->AddRow(false), Variant(i));
    }
    done = true;
  });
  bool same = true;
  Int64 y = 0;
  while (!done && same) {
    rs->Lock();  // the row count is read without the lock
    y = (y + 1) % rs->GetRowCount();
    rs->Unlock();
    same = rs->GetValues(0, 0).AsInt64() == 7;
    rs->SetValues(0, y, rs->GetValues(0, y));
  }
  adder.join();
  EXPECT_TRUE(same);
  ASSERT_EQ(rs->GetRowCount(), kAdded + 1);
  for (int i = 0; i < kAdded; ++i) ASSERT_EQ(rs->GetValues(0, i + 1).AsInt64(), i);
}

// A caller that holds the fill lock waits for the end of the fill with the lock in hand: a limit that
// runs out answers false, an ended fill hands over its source, a failed one raises the fill
// command's failure; the lock is held again each time.
TEST(RowSet, WaitingForTheEndOfAFillWhileHoldingTheFillLock) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed fill" : "complete fill");
    TSet rs = MakeSet({u"id"}, {});
    rs->BeginProgressiveFill(IPtr<ILinkable>(MakeHolder(New<TSERowSet>())));
    IPtr<ILinkable> released;
    {
      auto held = rs->LockFill();
      EXPECT_FALSE(rs->WaitForProgressiveFinish_Locked(held, 0, released));
      EXPECT_TRUE(held.owns_lock());
      EXPECT_FALSE(released);
    }
    rs->AppendReceivedRow({Variant(Integer(7))});
    rs->EndProgressiveFill(fails ? u"ETransportError - Client disconnected" : u"",
                           fails ? u"Tcmd_Fill encountered an exception: Client disconnected" : u"");
    auto held = rs->LockFill();
    if (fails) {
      EXPECT_EQ(MessageText([&] { rs->WaitForProgressiveFinish_Locked(held, -1, released); }),
                "Tcmd_Fill encountered an exception: Client disconnected");
    } else {
      EXPECT_TRUE(rs->WaitForProgressiveFinish_Locked(held, -1, released));
    }
    EXPECT_TRUE(held.owns_lock());
    EXPECT_TRUE(released);
    held.unlock();
    released = nullptr;
    EXPECT_FALSE(rs->Progressive());
    EXPECT_EQ(rs->GetRowsAvailable(), 1);
  }
}

// A source handed over with SetSR, or left by a fill that ended, is let go by the next wait for the end
// of the fill, also when no fill runs (the waits of a set without one take no lock unless a source is
// left to let go of).
TEST(RowSet, TheNextWaitLetsGoOfASourceLeftWithoutAFill) {
  for (const bool fromFill : {false, true}) {
    SCOPED_TRACE(fromFill ? "ended fill" : "SetSR");
    TSet rs = MakeSet({u"id"}, {});
    for (int round = 0; round < 2; ++round) {
      IPtr<ILinkable> source(MakeHolder(New<TSERowSet>()));
      if (fromFill) {
        rs->BeginProgressiveFill(source);
        rs->EndProgressiveFill(u"");
      } else {
        rs->SetSR(source);
      }
      EXPECT_TRUE(rs->Progressive());
      EXPECT_EQ(rs->GetRowCount(), 0);  // a wait
      EXPECT_FALSE(rs->GetSR());
      EXPECT_FALSE(rs->Progressive());
    }
  }
}

// A reader that takes the rows of a fill in runs waits for a number of rows: it returns once that many
// are in (never before, while the fill runs), with all the rows of a fill that ended with fewer, with
// what is there at its limit, and raises a failed fill's failure for rows that never came; quietly.
TEST(RowSet, WaitingForANumberOfRowsOfAFill) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failed fill" : "complete fill");
    TLogCapture lines(u"rows fetched");
    TSet rs = MakeSet({u"id"}, {});
    EXPECT_EQ(rs->WaitForRowCount(5), 0);  // no fill: at once
    rs->BeginProgressiveFill();
    EXPECT_EQ(rs->WaitForRowCount(1, 0), 0);
    std::atomic<Int64> three{-1};
    std::thread first([&] { three = rs->WaitForRowCount(3); });
    rs->AppendReceivedRow({Variant(Integer(1))});
    rs->AppendReceivedRow({Variant(Integer(2))});
    EXPECT_EQ(three.load(), -1);  // two rows and the fill runs: it cannot have returned
    rs->AppendReceivedRow({Variant(Integer(3))});
    first.join();
    EXPECT_EQ(three.load(), 3);
    std::string failure;
    Int64 ten = -1;
    std::thread second([&] { failure = MessageText([&] { ten = rs->WaitForRowCount(10); }); });
    rs->AppendReceivedRow({Variant(Integer(4))});
    rs->EndProgressiveFill(fails ? u"ETransportError - Client disconnected" : u"",
                           fails ? u"Tcmd_Fill encountered an exception: Client disconnected" : u"");
    second.join();
    EXPECT_EQ(failure, fails ? "Tcmd_Fill encountered an exception: Client disconnected" : "<no exception>");
    EXPECT_EQ(ten, fails ? -1 : 4);
    EXPECT_EQ(rs->WaitForRowCount(2), 4);  // the rows that came are there either way
    EXPECT_TRUE(lines.Lines().empty());
  }
}

}  // namespace
}  // namespace zp::test
