// Iterations over the rows: on the calling thread (following a fill), with deletion, in batches of text
// lines, and in parallel on worker or queue threads.
#include <memory>

#include "data/rowset/row_set.h"
#include "foundation/commands/command.h"
#include "foundation/commands/multi_queue.h"

namespace zp {

// Visits rows through a callback, which gets the row number or finds it in Cursor. The plain
// Iterate loops take rows as they become available during a fill, while the loops that start from
// the row count wait for the fill to finish first. IterateAC gathers lines on top of Iterate and
// hands them on in batches. The parallel forms run inside MTLoop, which keeps InMTIterator raised
// until they end or fail.
void TSERowSet::Iterate(const TRowProc& proc) {
  for (Int64 n = 0;; ++n) {
    // A true result ends the wait but does not mean that row n exists; the test after it decides
    // that and ends the loop.
    while (!SR_WaitForRowToBeAvailable(n)) {
    }
    if (!SR_IsRowAvailable(n)) break;
    SetCommandProgress(n, GetRowsAvailable() - 1);
    Cursor = n;
    proc();
  }
}

void TSERowSet::Iterate(const TRowNumberProc& proc) {
  for (Int64 n = 0;; ++n) {
    while (!SR_WaitForRowToBeAvailable(n)) {
    }
    if (!SR_IsRowAvailable(n)) break;
    SetCommandProgress(n, GetRowsAvailable() - 1);
    proc(n);
  }
}

void TSERowSet::IterateReverse(const TRowProc& proc) {
  WaitForProgressiveFinish();
  for (Int64 i = GetRowCount() - 1; i >= 0; --i) {
    Cursor = i;
    proc();
  }
}

void TSERowSet::IterateDelete(const TRowTest& test) {
  WaitForProgressiveFinish();
  // Going from the end, a deletion shifts only rows already tested, so i needs no correction.
  for (Int64 i = GetRowCount() - 1; i >= 0; --i) {
    Cursor = i;
    if (test()) DeleteRow(i);
  }
}

void TSERowSet::IterateDeleteFwd(const TRowTest& test) {
  WaitForProgressiveFinish();
  Int64 i = 0;
  // After a deletion i stays, because the next row has moved into its place: from A, B, C,
  // deleting B at 1 leaves C to be tested at 1. The count is read again on each turn for the same
  // reason.
  while (i < GetRowCount()) {
    Cursor = i;
    if (test())
      DeleteRow(i);
    else
      ++i;
  }
}

void TSERowSet::IterateAC(const TLineProc& rowProc, const TLineProc& batchProc, Int64 batchSize) {
  TOwned<TStringList> lines(New<TStringList>());
  bool batchFailed = false;
  try {
    Iterate(TRowProc([&]() {
      rowProc(lines.get());
      // Tested once per row, so a batch can exceed batchSize when rowProc adds several lines. With
      // one line per row and a size of 250, 600 rows give batches of 250, 250 and 100.
      if (lines->GetCount() >= batchSize) {
        // A batch that raised is not handed on again: it may have been applied before it failed.
        batchFailed = true;
        batchProc(lines.get());
        batchFailed = false;
        lines->Clear();
      }
    }));
  } catch (...) {
    // An error from rowProc still hands on the lines gathered so far before it goes to the caller.
    if (!batchFailed && lines->GetCount() > 0) batchProc(lines.get());
    throw;
  }
  if (lines->GetCount() > 0) batchProc(lines.get());
}

void TSERowSet::MTLoop(const std::function<void()>& loop) {
  InMTIterator.store(true);
  try {
    loop();
  } catch (...) {
    // The flag must drop on failure too, or it would stay raised after the loop has ended.
    InMTIterator.store(false);
    throw;
  }
  InMTIterator.store(false);
}

void TSERowSet::IterateMT(Int64 minBatch, const TRowNumberProc& proc, TForXOptions options) {
  IterateMT(minBatch, 64, proc, options);
}

void TSERowSet::IterateMT(Int64 minBatch, Int64 maxBatch, const TRowNumberProc& proc, TForXOptions options) {
  WaitForProgressiveFinish();
  MTLoop([&]() { ForX(0, GetRowCount(), minBatch, maxBatch, proc, options); });
}

void TSERowSet::IterateMTAC(Int64 minBatch, Int64 maxBatch, const TBatchLineProc& rowProc,
                            const TCommitProc& commit, TForXOptions options) {
  WaitForProgressiveFinish();
  MTLoop([&]() {
    ForXBS([](void*& data) { data = New<TSharedStringList>(); },
           [&](void*& data) {
             // The list is owned here from now on, so it is released even when commit raises.
             TOwned<TSharedStringList> list(static_cast<TSharedStringList*>(data));
             data = nullptr;
             if (list->GetCount() > 0) commit(list.get());
           },
           0, GetRowCount(), minBatch, maxBatch,
           [&](Int64 n, void*& data) {
             auto* list = static_cast<TSharedStringList*>(data);
             rowProc(n, list);
             list->Lock();
             try {
               if (list->GetCount() > 10000) {
                 commit(list);
                 list->Clear();
               }
             } catch (...) {
               list->Unlock();
               throw;
             }
             list->Unlock();
           },
           options);
  });
}

void TSERowSet::IterateMTQI(Int64 minBatch, Int64 maxBatch, const TRowNumberProc& proc, TForXOptions options,
                            std::atomic<bool>* stop) {
  WaitForProgressiveFinish();
  MTLoop([&]() { ForX_QI(0, GetRowCount(), minBatch, maxBatch, proc, options, stop); });
}

void TSERowSet::IterateMTQI(Int64 minBatch, const TRowNumberProc& proc, std::atomic<bool>* stop) {
  IterateMTQI(minBatch, 0, proc, {}, stop);
}

void TSERowSet::IterateMTFake(Int64 /*minBatch*/, const TRowNumberProc& proc, TForXOptions /*options*/) {
  Iterate(proc);
}

void TSERowSet::IterateMTFake(Int64 /*minBatch*/, Int64 /*maxBatch*/, const TRowNumberProc& proc,
                              TForXOptions /*options*/) {
  Iterate(proc);
}

void TSERowSet::IterateMTQIFake(Int64 minBatch, const TRowNumberProc& proc, TForXOptions options) {
  IterateMTQIFake(minBatch, minBatch, proc, options);
}

void TSERowSet::IterateMTQIFake(Int64 minBatch, Int64 maxBatch, const TRowNumberProc& proc,
                                TForXOptions options) {
  // Unlike IterateMTQI this does not go through MTLoop, so InMTIterator is left as it is.
  WaitForProgressiveFinish();
  ForXFake(0, GetRowCount(), minBatch, maxBatch, proc, options);
}

}  // namespace zp
