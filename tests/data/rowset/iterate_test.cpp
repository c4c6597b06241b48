// Iterations: calling-thread walks, deletion while iterating, batches of lines and the parallel forms.
#include <mutex>
#include <set>

#include "rowset_fixture.h"

namespace zp::test {
namespace {

// Each cell holds its own row number, so a value read back tells which row was visited.
TSet Numbers(Int64 n) {
  TSet rs(New<TSERowSet>());
  rs->AddField()->Name = u"n";
  rs->SetRowCount(static_cast<Integer>(n));
  for (Int64 y = 0; y < n; ++y) rs->MarshalValues(0, y, Variant(y));
  return rs;
}

TEST(RowSetIterate, CallingThreadWalks) {
  TSet empty(New<TSERowSet>());
  int calls = 0;
  empty->Iterate(TRowProc([&] { ++calls; }));
  EXPECT_EQ(calls, 0);

  auto rs = Numbers(3);
  std::string seen;
  rs->Iterate(TRowProc([&] { seen += U8(VarToStr(rs->GetCurRecordFields(u"n"))); }));
  rs->IterateReverse([&] { seen += U8(VarToStr(rs->GetCurRecordFields(u"n"))); });
  rs->Iterate(TRowNumberProc([&](Int64 y) { seen += std::to_string(y); }));
  // Three walks write to one string: 012 forward by cursor, 210 in reverse, 012 by row number.
  EXPECT_EQ(seen, "012210012");

  // Rows added by the closure raise the available count and are visited too.
  auto grow = Numbers(1);
  int visits = 0;
  grow->Iterate(TRowNumberProc([&](Int64) {
    // Only the first two visits add a row, which ends the walk at three rows. An addition on every
    // visit would keep it going.
    if (++visits < 3) grow->AddRow(false);
  }));
  EXPECT_EQ(visits, 3);
}

TEST(RowSetIterate, IterateACHandsLinesOnInBatches) {
  auto rs = Numbers(5);
  std::vector<NativeInt> sizes;
  rs->IterateAC([&](TStringList* l) { l->Add(VarToStr(rs->GetCurRecordFields(u"n"))); },
                [&](TStringList* l) { sizes.push_back(l->GetCount()); }, 2);
  // Five lines in batches of two leave one over, which is still handed on as a short last batch.
  EXPECT_EQ(sizes, (std::vector<NativeInt>{2, 2, 1}));
}

TEST(RowSetIterate, IterateACFlushesAfterARowFailureButNeverResendsAFailedBatch) {
  auto rs = Numbers(5);
  std::vector<std::string> batches;
  auto record = [&](TStringList* l) {
    std::string s;
    for (NativeInt i = 0; i < l->GetCount(); ++i) s += U8(l->GetStrings(i));
    batches.push_back(s);
  };
  EXPECT_THROW(rs->IterateAC(
                   [&](TStringList* l) {
                     // The throw comes before Add, so row 3 leaves no line. Rows 0 and 1 have gone
                     // out as a full batch and row 2 is pending; it is flushed as "2" before the
                     // exception reaches the caller.
                     if (rs->Cursor == 3) throw ECritical(u"row failed");
                     l->Add(VarToStr(rs->GetCurRecordFields(u"n")));
                   },
                   record, 2),
               ECritical);
  EXPECT_EQ(batches, (std::vector<std::string>{"01", "2"}));

  batches.clear();
  EXPECT_THROW(rs->IterateAC([&](TStringList* l) { l->Add(VarToStr(rs->GetCurRecordFields(u"n"))); },
                             [&](TStringList* l) {
                               record(l);
                               // The batch is recorded before the throw, so handing the same lines
                               // on again during cleanup would show up as a second "01".
                               throw ECritical(u"batch failed");
                             },
                             2),
               ECritical);
  EXPECT_EQ(batches, (std::vector<std::string>{"01"}));
}

TEST(RowSetIterate, DeleteWhileIterating) {
  auto rs = MakeSet({u"a"}, {{u"A"}, {u"B"}, {u"C"}, {u"D"}});
  std::string tested;
  // Returning true deletes the current row. B and C are neighbours on purpose: once B is gone, C
  // takes its position, and a walk that still moved forward would never test it.
  rs->IterateDeleteFwd([&] {
    const std::string v = U8(VarToStr(rs->GetCurRecordFields(u"a")));
    tested += v;
    return v == "B" || v == "C";
  });
  EXPECT_EQ(tested, "ABCD");
  EXPECT_EQ(Col(rs.get(), 0), "A,D");

  auto back = MakeSet({u"a"}, {{u"A"}, {u"B"}, {u"C"}, {u"D"}});
  tested.clear();
  // This form runs from the last row to the first, so a deletion moves only rows that were already
  // tested.
  back->IterateDelete([&] {
    const std::string v = U8(VarToStr(back->GetCurRecordFields(u"a")));
    tested += v;
    return v != "C";
  });
  EXPECT_EQ(tested, "DCBA");
  EXPECT_EQ(Col(back.get(), 0), "C");
}

TEST(RowSetIterate, CursorRefusedInsideParallelLoopsOnly) {
  auto rs = Numbers(200);
  std::atomic<int> refused{0};
  // The cursor is a single state of the set, which parallel rows cannot share. Each of the 200
  // rows must be refused with exactly this message; another ECritical would not be counted and the
  // total would fall short.
  rs->IterateMT(8, [&](Int64 y) {
    try {
      rs->GetCurRecordFields(u"n");
    } catch (const ECritical& e) {
      if (U8(e.Message()) == "you cannot call a cursor operation because you're in a multi-threaded iterator")
        ++refused;
    }
    rs->GetValues(0, y);  // by row number works
  });
  EXPECT_EQ(refused.load(), 200);
  rs->Cursor = 0;
  EXPECT_EQ(rs->GetCurRecordFields(u"n").AsInt64(), 0);

  EXPECT_ANY_THROW(rs->IterateMT(
      8, 64,
      [&](Int64 y) {
        if (y == 100) throw ECritical(u"boom");
      },
      TForXOptions{fxRaiseExceptions}));
  // The flag has to be cleared on the failure path too, or cursor reads would stay refused after
  // the loop.
  EXPECT_FALSE(rs->InMTIterator.load());
  EXPECT_EQ(rs->GetCurRecordFields(u"n").AsInt64(), 0);

  std::vector<Int64> order;
  // The fake form visits rows in ascending order without setting the flag, so a plain vector is
  // enough to record them.
  rs->IterateMTFake(8, [&](Int64 y) {
    EXPECT_FALSE(rs->InMTIterator.load());
    order.push_back(y);
  });
  ASSERT_EQ(order.size(), 200u);
  for (Int64 i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(RowSetIterate, ParallelLoopsVisitEveryRowOnce) {
  auto rs = Numbers(5000);
  std::vector<std::atomic<int>> hits(5000);
  rs->IterateMT(16, [&](Int64 y) { hits[static_cast<size_t>(y)] += 1; });
  // This pass takes its slot from the cell value, which equals the row number, so it also checks
  // reads by row number inside the loop. Three passes make three hits per row.
  rs->IterateMTQI(
      100, [&](Int64 y) { hits[static_cast<size_t>(rs->GetValues(0, y).AsInt64())] += 1; }, nullptr);
  rs->IterateMTQIFake(100, [&](Int64 y) { hits[static_cast<size_t>(y)] += 1; });
  for (auto& h : hits) ASSERT_EQ(h.load(), 3);
}

TEST(RowSetIterate, StopFlagEndsTheParallelLoop) {
  auto rs = Numbers(20000);
  std::atomic<bool> stop{false};
  std::atomic<Int64> visited{0};
  // A batch size equal to the row count puts every row in one batch, which makes the count exact.
  // Row 5 is counted before it sets the flag, so rows 0 to 5 give 6.
  rs->IterateMTQI(
      20000, 20000,
      [&](Int64 y) {
        ++visited;
        if (y == 5) stop.store(true);
      },
      {}, &stop);
  EXPECT_EQ(visited.load(), 6);  // one batch: rows 0 to 5
  EXPECT_FALSE(rs->InMTIterator.load());
}

TEST(RowSetIterate, IterateMTACCommitsEvery10001Lines) {
  auto rs = Numbers(25000);
  std::mutex m;
  std::vector<NativeInt> commits;
  rs->IterateMTAC(
      25000, 25000, [](Int64 y, TSharedStringList* l) { l->Add(IntToStr(y)); },
      [&](TSharedStringList* l) {
        const NativeInt count = l->GetCount();  // the list's lock is never taken under m
        std::lock_guard<std::mutex> g(m);
        commits.push_back(count);
      });
  // One batch of 25000 lines is split as 10001 + 10001 + 4998.
  EXPECT_EQ(commits, (std::vector<NativeInt>{10001, 10001, 4998}));

  // Several batches: every line is committed exactly once.
  std::set<UnicodeString> lines;
  NativeInt total = 0;
  rs->IterateMTAC(
      1000, 2000, [](Int64 y, TSharedStringList* l) { l->Add(IntToStr(y)); },
      [&](TSharedStringList* l) {
        // The lines are copied out before m is taken, so the two locks are never nested here
        // either.
        std::vector<UnicodeString> batch;
        for (NativeInt i = 0; i < l->GetCount(); ++i) batch.push_back(l->GetItem(i));
        std::lock_guard<std::mutex> g(m);
        lines.insert(batch.begin(), batch.end());
        total += static_cast<NativeInt>(batch.size());
      });
  // The total and the set work together: a line committed twice raises the total, and a lost one
  // shrinks the set.
  EXPECT_EQ(total, 25000);
  EXPECT_EQ(lines.size(), 25000u);
}

}  // namespace
}  // namespace zp::test
