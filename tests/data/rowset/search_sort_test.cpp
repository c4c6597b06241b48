// Searches, sorts, folding of duplicates and merging by key.
#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "rowset_fixture.h"

namespace zp::test {
namespace {

TEST(RowSetSearch, MatchDependsOnTheCellKind) {
  auto rs = MakeSet({u"t.name", u"n"}, {{u"ABC", 5}, {u"abc", 6}, {u"x", 5}});
  EXPECT_EQ(rs->FindValue(u"name", Variant(u"abc")), 0);  // text cells ignore case
  EXPECT_EQ(rs->FindValue(u"n", Variant(Integer(5))), 0);
  EXPECT_EQ(rs->FindValue(u"n", Variant(u"6")), 1);  // variant equality for a numeric cell
  EXPECT_EQ(rs->FindValueAfter(-1, u"n", Variant(Integer(5))), 0);
  EXPECT_EQ(rs->FindValueAfter(0, u"n", Variant(Integer(5))), 2);
  EXPECT_EQ(rs->FindValueAfter(2, u"n", Variant(Integer(5))), -1);
  EXPECT_EQ(rs->FindValues({u"name", u"n"}, {Variant(u"X"), Variant(Integer(5))}), 2);
  rs->Cursor = 1;
  EXPECT_FALSE(rs->SeekValue(u"name", Variant(u"zz")));
  EXPECT_EQ(rs->Cursor, 1);
  EXPECT_TRUE(rs->SeekValue(u"name", Variant(u"X")));
  EXPECT_EQ(rs->Cursor, 2);
}

TEST(RowSetSearch, FailureMessages) {
  auto rs = MakeSet({u"a"}, {{1}});
  EXPECT_EQ(MessageText([&] { rs->FindValue(u"zz", Variant(1)); }), "Rowset does not have field zz");
  EXPECT_EQ(MessageText([&] {
              rs->FindValues({u"a", u"a"}, {Variant(1)});
            }),
            "FindValues requires two arrays of equal length");
  EXPECT_EQ(MessageText([&] { rs->FindValuesMT({u"a"}, {}); }),
            "FindValuesMT requires two arrays of equal length");
  EXPECT_EQ(MessageText([&] { rs->FindValues({u"zz"}, {Variant(1)}); }), "field zz not found in TSERowSet");
  EXPECT_EQ(MessageText([&] { rs->FindValue_Presorted(u"zz", Variant(1)); }), "field zz not found in rowset");
  EXPECT_EQ(MessageText([&] { rs->SortVariant(u"zz"); }),
            "cannot sort on field zz because it doesn't exist in TSERowset");
  EXPECT_EQ(MessageText([&] { rs->Lookup(u"a", Variant(1), u"zz", false); }), "Return field zz not found.");
  EXPECT_TRUE(rs->Lookup(u"a", Variant(1), u"zz", true).IsNull());
}

TEST(RowSetSearch, LookupReturnsTheOtherFieldOfTheFirstMatch) {
  auto rs = MakeSet({u"k", u"v"}, {{u"a", 1}, {u"b", 2}, {u"B", 3}});
  EXPECT_EQ(rs->Lookup(u"k", Variant(u"B"), u"v", false).AsInt64(), 2);
  EXPECT_TRUE(rs->Lookup(u"k", Variant(u"q"), u"v", false).IsNull());
}

TEST(RowSetSearch, BinarySearchOnSortedSets) {
  TSet empty(New<TSERowSet>());
  empty->AddField()->Name = u"v";
  EXPECT_EQ(empty->FindValue_Presorted(u"v", Variant(1)), -1);
  auto one = MakeSet({u"v"}, {{5}});
  EXPECT_EQ(one->FindValue_Presorted(u"v", Variant(5)), 0);
  EXPECT_EQ(one->FindValue_Presorted(u"v", Variant(4)), -1);
  EXPECT_EQ(one->FindValue_Presorted(u"v", Variant(6)), -1);
  auto four = MakeSet({u"v"}, {{1}, {3}, {5}, {7}});
  const std::pair<int, Int64> probes[] = {{1, 0}, {3, 1}, {5, 2}, {7, 3}, {4, -1}, {0, -1}, {8, -1}};
  for (auto [v, at] : probes) EXPECT_EQ(four->FindValue_Presorted(u"v", Variant(v)), at) << v;
  // Every key of a larger sorted set is found, and a missing one is not.
  TSet big(New<TSERowSet>());
  big->AddField()->Name = u"a";
  big->AddField()->Name = u"b";
  for (int i = 0; i < 300; ++i) {
    big->AddRow(false);
    big->MarshalValues(0, i, Variant(i / 10));
    big->MarshalValues(1, i, Variant(i % 10 * 2));
  }
  for (int i = 0; i < 300; ++i)
    ASSERT_EQ(big->FindValues_Presorted({u"a", u"b"}, {Variant(i / 10), Variant(i % 10 * 2)}), i);
  EXPECT_EQ(big->FindValues_Presorted({u"a", u"b"}, {Variant(3), Variant(5)}), -1);
}

// A sorted set with runs of equal keys answers each key with the same row whatever was searched before:
// a search in descending order always runs the full descent (the last row found lies after the key), in
// ascending order (a merge) it starts near the last row found.
TEST(RowSetSearch, PresortedAnswersDoNotDependOnTheSearchesBefore) {
  TSet rs(New<TSERowSet>());
  rs->AddField()->Name = u"k";
  std::vector<int> keys;
  for (int run = 0, key = 0; keys.size() < 700; ++run, key += 2)
    for (int i = 0; i < 1 + (run * 7) % 41; ++i) keys.push_back(key);
  for (size_t y = 0; y < keys.size(); ++y) {
    rs->AddRow(false);
    rs->MarshalValues(0, static_cast<Int64>(y), Variant(keys[y]));
  }
  const int top = keys.back() + 2;
  std::map<int, Int64> descending;
  for (int v = top; v >= -1; --v) descending[v] = rs->FindValue_Presorted(u"k", Variant(v));
  for (const auto& [v, at] : descending) {
    if (v % 2 != 0 || v < 0 || v > keys.back()) {
      EXPECT_EQ(at, -1) << v;
    } else {
      ASSERT_GE(at, 0) << v;
      EXPECT_EQ(keys[static_cast<size_t>(at)], v);
    }
  }
  std::vector<int> order;
  for (int v = -1; v <= top; ++v) order.push_back(v);
  std::vector<int> shuffled = order;
  std::mt19937 rng(5);
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (const std::vector<int>* o : {&order, &shuffled, &order})
    for (int v : *o) ASSERT_EQ(rs->FindValue_Presorted(u"k", Variant(v)), descending[v]) << v;
}

// A set searched often enough is searched over a copy of its key column; every change to the rows drops
// that copy. Each answer is checked against a twin set given the same changes and searches for the same
// values as reals, which always go through the rows (as integers they compare alike). The keys run in pairs
// and threes of equal values; some changes leave the set unsorted, or give the column a cell that is not an
// integer.
TEST(RowSetSearch, PresortedAnswersFollowEveryChangeOfTheRows) {
  constexpr int kRows = 200;
  const auto makeBase = [] {
    TSet rs(New<TSERowSet>());
    rs->AddField()->Name = u"t.k";
    rs->AddField()->Name = u"tag";
    for (int y = 0; y < kRows; ++y) {
      rs->AddRow(false);
      rs->MarshalValues(0, y, Variant(Int64(y * 2 / 5 * 2)));
      rs->MarshalValues(1, y, Variant(Integer(y)));
    }
    return rs;
  };
  // Every key value and the ones between and around them, in ascending order.
  const auto searchAll = [](TSERowSet* rs) {
    for (int v = -2; v < kRows + 4; ++v) rs->FindValue_Presorted(u"k", Variant(Int64(v)));
  };
  const auto other = [] { return MakeSet({u"k", u"tag"}, {{Int64(1)}, {Int64(150)}, {Int64(9999)}}); };
  using TChange = std::function<void(TSERowSet*)>;
  const auto descending = [](const TSERow& a, const TSERow& b) {
    return static_cast<NativeInt>(VarOrder(b.Values[0], a.Values[0]));
  };
  const std::pair<const char*, TChange> changes[] = {
      {"SetValues", [](TSERowSet* rs) { rs->SetValues(0, 12, Variant(Int64(9))); }},
      {"SetValues unsorting", [](TSERowSet* rs) { rs->SetValues(0, 50, Variant(Int64(1000))); }},
      {"MarshalValues", [](TSERowSet* rs) { rs->MarshalValues(0, 7, Variant(Int64(5))); }},
      {"a write through GetRowStruct",
       [](TSERowSet* rs) { rs->GetRowStruct(17)->Values[0] = Variant(Int64(13)); }},
      {"a text cell", [](TSERowSet* rs) { rs->SetValues(0, 30, Variant(u"21")); }},
      {"a real cell", [](TSERowSet* rs) { rs->SetValues(0, 30, Variant(20.0)); }},
      {"AddRow", [](TSERowSet* rs) { rs->SetValues(0, rs->AddRow(false), Variant(Int64(kRows * 2))); }},
      {"AddRowFirst", [](TSERowSet* rs) { rs->AddRowFirst(); }},
      {"CancelRow", [](TSERowSet* rs) { rs->CancelRow(); }},
      {"DeleteRow", [](TSERowSet* rs) { rs->DeleteRow(3); }},
      {"Reset dropping a flagged row",
       [](TSERowSet* rs) {
         rs->FlagForDelete(60);
         rs->Reset(false);
       }},
      {"MoveRecord", [](TSERowSet* rs) { rs->MoveRecord(0, 150); }},
      {"LimitRows", [](TSERowSet* rs) { rs->LimitRows(100); }},
      {"SetRowCount shorter", [](TSERowSet* rs) { rs->SetRowCount(77); }},
      {"SetRowCount longer (empty cells)", [](TSERowSet* rs) { rs->SetRowCount(kRows + 5); }},
      {"SortAnon", [&](TSERowSet* rs) { rs->SortAnon(descending); }},
      {"SortAnon_Bubble", [&](TSERowSet* rs) { rs->SortAnon_Bubble(descending); }},
      {"SortVariant",
       [&](TSERowSet* rs) {
         rs->SortAnon(descending);
         searchAll(rs);  // the descending keys are read before the sort
         rs->SortVariant(u"k");
       }},
      {"ApplyRowActions",
       [](TSERowSet* rs) {
         std::vector<TPendingRowAction> actions(kRows);
         actions[0].Action = raDelete;
         actions[9].Action = raChange;
         actions[9].Changes.push_back({u"k", Variant(Int64(333))});
         rs->ApplyRowActions(actions);
       }},
      {"Append", [&](TSERowSet* rs) { rs->Append(other().get()); }},
      {"AppendRowFrom", [&](TSERowSet* rs) { rs->AppendRowFrom(other().get(), 2); }},
      {"Prepend", [&](TSERowSet* rs) { rs->Prepend(other().get()); }},
      {"AppendReceivedRow",
       [](TSERowSet* rs) {
         rs->BeginProgressiveFill();
         rs->AppendReceivedRow({Variant(Int64(kRows * 3))});
         rs->EndProgressiveFill(u"");
       }},
      {"AddField", [](TSERowSet* rs) { rs->AddField()->Name = u"more"; }},
      {"SetFieldCount cutting the key",
       [](TSERowSet* rs) {
         rs->SetFieldCount(0);
         rs->AddField()->Name = u"k";
       }},
      {"Clear and new rows",
       [](TSERowSet* rs) {
         rs->Clear();
         rs->AddField()->Name = u"k";
         rs->SetRowCount(3);
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    TSet rs = makeBase(), twin = makeBase();
    const auto check = [&](Int64 v) {
      const Int64 expected = twin->FindValue_Presorted(u"k", Variant(double(v)));
      ASSERT_EQ(rs->FindValue_Presorted(u"k", Variant(v)), expected) << v;
    };
    for (int v = -2; v < kRows + 4; ++v) check(v);
    ASSERT_EQ(rs->GetKeyColumnReads(), 1);
    change(rs.get());
    change(twin.get());
    // Ascending, then descending: the first searches after the change read the rows, the later ones the
    // new copy.
    for (int round = 0; round < 2; ++round)
      for (int i = -2; i < kRows + 4; ++i) check(round == 0 ? i : kRows + 1 - i);
    for (const Int64 v : {kRows * 2, kRows * 3, 333, 1000, 9999}) check(v);
  }
}

// A set that changes between its searches (a merge adding the rows it does not find) is not copied.
TEST(RowSetSearch, ASetChangedBetweenSearchesKeepsSearchingItsRows) {
  TSet rs(New<TSERowSet>());
  rs->AddField()->Name = u"k";
  for (int i = 0; i < 1000; ++i) {
    const Int64 v = i * 2;
    if (rs->FindValue_Presorted(u"k", Variant(v)) < 0) rs->SetValues(0, rs->AddRow(false), Variant(v));
    ASSERT_EQ(rs->FindValue_Presorted(u"k", Variant(v)), i);
  }
  EXPECT_EQ(rs->GetKeyColumnReads(), 0);
}

TEST(RowSetSort, SortVariantAndTheSortsResults) {
  auto rs = MakeSet({u"v", u"tag"}, {{3, u"c"}, {1, u"a"}, {2, u"b"}});
  rs->SetValues(0, 0, Variant(3));
  rs->Cursor = 2;
  rs->SortVariant(u"v");
  EXPECT_EQ(Col(rs.get(), 1), "a,b,c");
  EXPECT_TRUE(rs->GetRowStruct(2)->Modified);  // marks move with their rows
  EXPECT_EQ(rs->Cursor, 2);
  auto asc = [](const TSERow& a, const TSERow& b) {
    return static_cast<NativeInt>(VarOrder(a.Values[0], b.Values[0]));
  };
  EXPECT_FALSE(rs->SortAnon_Bubble(asc));
  auto desc = [&](const TSERow& a, const TSERow& b) { return -asc(a, b); };
  EXPECT_TRUE(rs->SortAnon_Bubble(desc));
  EXPECT_EQ(Col(rs.get(), 1), "c,b,a");
  TSet empty(New<TSERowSet>());
  EXPECT_TRUE(empty->SortAnon(asc));

  // A larger shuffled column comes out ordered.
  TSet big(New<TSERowSet>());
  big->AddField()->Name = u"v";
  for (int i = 0; i < 1000; ++i) {
    big->AddRow(false);
    big->MarshalValues(0, i, Variant((i * 7919) % 1000));
  }
  big->SortVariant(u"v");
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(big->GetValues(0, i).AsInt64(), i);
}

// SortVariant leaves rows with equal cells in the order the row-by-row quicksort (SortAnon with the order
// comparison) leaves them, for integer, text and mixed columns, and narrow rows read as empty cells (which
// make the column one of variants); the larger tables of integers and texts partition their keys in
// blocks, with few, many or no equal keys, in order and reversed.
TEST(RowSetSort, SortVariantKeepsTheQuicksortOrderOfEqualCells) {
  const struct {
    const char* name;
    Variant (*cell)(int i);
    int rows = 2000;
    bool narrowRows = true;
  } columns[] = {
      {"integers", [](int i) { return Variant(Int64((i * 7919) % 13)); }},
      {"small integers",
       [](int i) { return i % 5 == 0 ? Variant(Byte(i % 3)) : Variant(Integer((i * 31) % 4)); }},
      {"texts", [](int i) { return Variant(UnicodeString(1, static_cast<char16_t>(u'a' + (i * 13) % 7))); }},
      {"spread integers", [](int i) { return Variant(Int64((Int64(i) * 2654435761) % 1000003 - 500000)); },
       30000, false},
      {"integers with a few values", [](int i) { return Variant(Int64((i * 7919) % 5)); }, 30000, false},
      {"integers further apart than 2^32",
       [](int i) { return Variant(Int64((i * 7919) % 13 - 6) * 1000000000000); }, 30000, false},
      {"one value", [](int) { return Variant(Int64(5)); }, 30000, false},
      {"ascending", [](int i) { return Variant(Int64(i / 3)); }, 30000, false},
      {"descending", [](int i) { return Variant(Int64(-i / 2)); }, 30000, false},
      {"many texts", [](int i) { return Variant(IntToStr(Int64((i * 7919) % 1009))); }, 30000, false},
      {"mixed",
       [](int i) {
         switch (i % 4) {
           case 0:
             return Variant::Null();
           case 1:
             return Variant(Int64(i % 6));
           case 2:
             return Variant(static_cast<Double>(i % 5) + 0.5);
           default:
             return Variant(UInt64(i % 3));
         }
       }},
  };
  auto fill = [](TSERowSet* rs, Variant (*cell)(int), int rows, bool narrowRows) {
    rs->AddField()->Name = u"tag";
    rs->AddField()->Name = u"v";
    for (int i = 0; i < rows; ++i) {
      rs->AddRow(false);
      rs->MarshalValues(0, i, Variant(Int64(i)));
      if (!narrowRows || i % 97 != 0)
        rs->MarshalValues(1, i, cell(i));
      else
        rs->GetRowStruct(i)->Values.resize(1);  // a narrow row: its cell reads as empty
    }
  };
  for (const auto& c : columns) {
    SCOPED_TRACE(c.name);
    TSet fast(New<TSERowSet>()), slow(New<TSERowSet>());
    fill(fast.get(), c.cell, c.rows, c.narrowRows);
    fill(slow.get(), c.cell, c.rows, c.narrowRows);
    fast->SortVariant(u"V");
    slow->SortAnon([](const TSERow& a, const TSERow& b) {
      static const Variant empty;
      const Variant& x = a.Values.size() < 2 ? empty : a.Values[1];
      const Variant& y = b.Values.size() < 2 ? empty : b.Values[1];
      return static_cast<NativeInt>(VarOrder(x, y));
    });
    for (Int64 y = 0; y < c.rows; ++y) {
      const TSERow* f = fast->GetRowStruct(y);
      const TSERow* s = slow->GetRowStruct(y);
      ASSERT_EQ(f->Values[0].AsInt64(), s->Values[0].AsInt64()) << y;
    }
  }
}

TEST(RowSetSort, SumDuplicatesAndDelete) {
  auto rs = MakeSet({u"k", u"s"}, {{u"A", 1}, {u"B", 2}, {u"A", 3}, {u"C", 0}});
  rs->SumDuplicatesAndDelete(u"k", u"s");
  EXPECT_EQ(Col(rs.get(), 0), "A,B");
  EXPECT_EQ(Col(rs.get(), 1), "4,2");
  EXPECT_EQ(MessageText([&] { rs->SumDuplicatesAndDelete(u"k", u"zz"); }), "field zz not found in rowset");
}

TEST(RowSetMerge, MergeByKeyAddsFieldsUpdatesAndEndsSorted) {
  auto dst = MakeSet({u"id", u"y"}, {{1, u"y1"}, {3, u"y3"}});
  auto src = MakeSet({u"id", u"x"}, {{3, u"x3"}, {2, u"x2"}});
  dst->MergeRowsetByKeyHetero(src.get(), u"id");
  EXPECT_EQ(Col(dst.get(), 0), "1,2,3");
  EXPECT_EQ(Col(dst.get(), 1), "y1,,y3");
  EXPECT_EQ(Col(dst.get(), 2), ",x2,x3");
  EXPECT_EQ(dst->GetFieldDef(2)->FieldType, ftWideString);
  EXPECT_EQ(src->Cursor, 1);
  auto keyless = MakeSet({u"other"}, {{1}});
  EXPECT_EQ(MessageText([&] { dst->MergeRowsetByKeyHetero(keyless.get(), u"id"); }),
            "Field id not found in rowset.");
}

TEST(RowSetSearch, ParallelSearchFindsAMatchOnALargeSet) {
  const Int64 n = 100000;
  TSet rs(New<TSERowSet>());
  rs->AddField()->Name = u"k";
  rs->AddField()->Name = u"v";
  rs->SetRowCount(static_cast<Integer>(n));
  for (Int64 y = 0; y < n; ++y) {
    rs->MarshalValues(0, y, Variant(y % 1000));
    rs->MarshalValues(1, y, Variant(y));
  }
  EXPECT_EQ(rs->FindValueMT(u"v", Variant(Int64(99999))), 99999);
  EXPECT_EQ(rs->FindValueMT(u"v", Variant(Int64(-1))), -1);
  const Int64 hit = rs->FindValuesMT({u"k", u"v"}, {Variant(Int64(7)), Variant(Int64(50007))});
  EXPECT_EQ(hit, 50007);
  const Int64 any = rs->FindValueMT(u"k", Variant(Int64(123)));
  ASSERT_GE(any, 0);
  EXPECT_EQ(any % 1000, 123);  // a match, not necessarily the first
}

}  // namespace
}  // namespace zp::test
