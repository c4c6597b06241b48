/*
 * Turns the state of background threads, registered classes, the reliable-UDP monitor, resource
 * health and GUI stalls into rows of text. The first timer drains the debug log, snapshots the
 * threads, refreshes their rows and then steps the bitmap thread for the selected command
 * processor. Thread rows are storage as well as display: some sub-items hold the previous sample
 * as text and are parsed again on the next refresh. The manager, main thread and processor locks
 * are tried and nest in that order, while the class registry, health and monitor locks are taken
 * outright. Exception paths unlock before rethrowing.
 */
#include "player/tools/thread_watcher.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/commands/command_processor.h"
#include "foundation/commands/command_threads.h"
#include "foundation/objects/object_registry.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/date_calc.h"
#include "foundation/system/debug_log.h"
#include "foundation/threads/thread_manager.h"
#include "foundation/threads/thread_pool.h"
#include "net/server/socket_threader.h"

namespace zp {

namespace {

// Fills with zeros on the left, so 7 at width 3 gives 007; a longer number is not cut.
UnicodeString Pad(Int64 v, int width) {
  UnicodeString s = IntToStr(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), u'0');
  return s;
}

void ForceSubItems(TWatcherRow& row, size_t count) {
  row.SubItems.resize(count);
}

}  // namespace

TBGThreadWatcher::TBGThreadWatcher() {
  Log(u"creating debug frame");
}

TBGThreadWatcher::~TBGThreadWatcher() {
  if (FBitmapThread) {
    FBitmapThread->Stop(false);
    FBitmapThread->WaitFor(0);
    TPM()->NoNeedThread(FBitmapThread);
    FBitmapThread = nullptr;
  }
}

TThreadManager* TBGThreadWatcher::GetManager() {
  return Manager ? Manager : BackgroundThreadMan();
}

UnicodeString TBGThreadWatcher::Bar(Int64 marks) {
  // The clamp keeps both counts from going negative, which the casts to size_t would turn into
  // huge lengths. Bar(3) gives three bars and seven dots, Bar(12) ten bars.
  marks = std::clamp<Int64>(marks, 0, 10);
  return UnicodeString(static_cast<size_t>(marks), u'|') +
         UnicodeString(static_cast<size_t>(10 - marks), u'.');
}

NativeInt TBGThreadWatcher::ImageIndexFor(const TThreadInfo& info, NativeInt currentImage) {
  if (info.Pooled) return WATCHER_IMAGE_POOLED;
  if (info.Spin) {
    // The automatic spinner advances from the row's own image, one step per refresh: no image (-1)
    // leads to 1, and 7 wraps to 0.
    if (info.AutoSpin) return ((currentImage < 0 ? 0 : currentImage) + 1) % 8;
    // The second modulus keeps negative steps in range: step -3 gives -3 + 8 = 5.
    return static_cast<NativeInt>(((info.Progress.Step % 8) + 8) % 8);
  }
  // The gauge has 33 positions: step 5 of 10 rounds to 16 and gives image 24. A step count below 1
  // stays at 0, which also avoids dividing by it.
  Int64 g = 0;
  if (info.Progress.StepCount >= 1)
    g = std::clamp<Int64>(Round(32.0 * double(info.Progress.Step) / double(info.Progress.StepCount)), 0, 32);
  return WATCHER_IMAGE_GAUGE + g;
}

void TBGThreadWatcher::UpdateInfos(const std::vector<TThreadInfo>& infos) {
  const Int64 now = GetHighResTicker();
  const Int64 elapsed = now - FLastHR;
  // Rows are resized, not rebuilt: the sampling state of each thread lives in its row.
  while (ThreadRows.size() < infos.size()) ThreadRows.push_back(TWatcherRow{u"....", {}, -1});
  while (ThreadRows.size() > infos.size()) ThreadRows.pop_back();
  RowPooled.resize(infos.size());
  ThreadsHeader = u"Threads (" + IntToStr(static_cast<Int64>(infos.size())) + u")";
  for (size_t k = 0; k < infos.size(); ++k) {
    const TThreadInfo& info = infos[k];
    TWatcherRow& row = ThreadRows[k];
    // Makes the fixed indexes used below valid. Resizing keeps the text already there, so the
    // stored samples survive.
    ForceSubItems(row, WATCHER_THREAD_SUBITEMS);
    RowPooled[k] = info.Pooled;
    row.ImageIndex = ImageIndexFor(info, row.ImageIndex);
    const UnicodeString id = IntToStr(info.ThreadID);
    if (row.Caption != id) row.Caption = id;
    row.SubItems[2] = info.SignalDebug + info.Name;
    Int64 lastActive = 0, lastSample = 0;
    // Sub-items 15 and 16 carry the activity sample from one refresh to the next; they are read
    // here and written back after the call. Text that does not parse counts as 0.
    if (!TryStrToInt64(row.SubItems[15], lastActive)) lastActive = 0;
    if (!TryStrToInt64(row.SubItems[16], lastSample)) lastSample = 0;
    const Single share = info.GetPercentActiveTime(lastActive, lastSample);
    row.SubItems[16] = IntToStr(lastSample);
    row.SubItems[15] = IntToStr(lastActive);
    // A share of 0.34 becomes 3.4, rounded to 3 marks.
    row.SubItems[1] = Bar(std::min<Int64>(10, Round(double(share) * 10)));
    // The ticker is cut to 32 bits and read as signed, so the text can turn negative.
    row.SubItems[9] = IntToStr(static_cast<Int64>(static_cast<LongInt>(static_cast<LongWord>(GetTicker()))));
    row.SubItems[3] = info.Status;
    row.SubItems[4] = IntToStr(info.Progress.StepCount);
    row.SubItems[5] = IntToStr(info.Progress.Step);
    row.SubItems[6] = IntToStr(info.Iterations);
    row.SubItems[7] = IntToStr(static_cast<Int64>(info.HotInterval));
    row.SubItems[10] = IntToStr(info.GetAge());
    row.SubItems[8] = u"deprecated";
    // The user and kernel times are taken as zero (a default record of thread times).
    Int64 deltas[2] = {0, 0};
    for (int t = 0; t < 2; ++t) {
      Int64 previous = 0;
      if (!TryStrToInt64(row.SubItems[13 + t], previous)) previous = 0;
      const Int64 value = 0;
      deltas[t] = value - previous;
      row.SubItems[13 + t] = IntToStr(value);
      // When no ticks have passed since the last refresh, the old percentages stay and nothing is
      // divided by zero.
      if (elapsed > 0)
        row.SubItems[11 + t] =
            FloatPrecision(std::min(1.0, double(deltas[t]) / double(elapsed)) * 100, 2) + u"%";
    }
    if (elapsed > 0)
      row.SubItems[0] = Bar(Round(std::min(1.0, double(deltas[0] + deltas[1]) / double(elapsed)) * 10));
  }
  FLastHR = now;
}

bool TBGThreadWatcher::RefreshHits() {
  std::vector<TThreadInfo> infos;
  bool got = false;
  TThreadManager* m = GetManager();
  if (m->TryLock()) {
    try {
      infos = m->GetInfoList();
      got = true;
    } catch (...) {
      m->Unlock();
      throw;
    }
    m->Unlock();
  }
  // Runs after the unlock, so formatting the rows does not hold up users of the manager.
  UpdateInfos(infos);
  return got;
}

void TBGThreadWatcher::NeedThread() {
  FBitmapThread = TPM()->NeedThread<TCommandBitmapThread>(nullptr);
  // The work flag is lowered before the thread starts; work comes later, when
  // SelectedProcessorStep sets a debug state and fires it.
  FBitmapThread->SetHasWork(false);
  FBitmapThread->Start();
}

bool TBGThreadWatcher::SelectedProcessorStep() {
  TThreadManager* m = GetManager();
  if (!m->TryLock()) return false;
  bool needThread = false;
  try {
    // The index is checked against the count under the manager's lock, since the list may have
    // shrunk after the row was selected. No selection (-1) fails here too.
    if (ItemIndex >= 0 && ItemIndex < m->GetCount()) {
      // The cast gives null for a thread of another type, and the step then does nothing.
      auto* mt = dynamic_cast<TCommandProcessorMAinThread*>(m->GetThreads(static_cast<LongInt>(ItemIndex)));
      if (mt && mt->TryLock()) {
        try {
          TCommandProcessor* cp = mt->GetCP();
          if (!FBitmapThread) {
            needThread = true;
          } else if (FBitmapThread->Started() && FBitmapThread->IsIdle() && cp) {
            // Replaced while the thread is idle and before Fire, so a running draw does not have
            // its input changed.
            FBitmapThread->DebugState = cp->GetDebugState();
            FBitmapThread->Fire();
            DrawDiskUsage(cp);
          }
        } catch (...) {
          mt->Unlock();
          throw;
        }
        mt->Unlock();
      }
    }
  } catch (...) {
    m->Unlock();
    throw;
  }
  m->Unlock();
  return needThread;
}

void TBGThreadWatcher::Timer1Timer() {
  try {
    // Drained before the page check, so the log text keeps growing while the thread list is
    // hidden.
    const UnicodeString collected = DebugLog().DrainLog();
    if (!collected.empty()) LogText += collected;
    if (!ThreadListShowing) return;
    if (!RefreshHits()) return;
    FStepStart = static_cast<LongWord>(GetTicker());
    // The pool registers a new thread with the manager under its own lock, so the bitmap thread is
    // taken with no lock held, then the step runs again to fire it.
    if (SelectedProcessorStep()) {
      NeedThread();
      SelectedProcessorStep();
    }
    FStepEnd = static_cast<LongWord>(GetTicker());
    if (Speed == wsAuto) {
      // The cost covers the processor step and not the snapshot before it. A cost of 5 gives 40,
      // raised to 75; 100 gives 800; 600 gives 4800, cut to 4000.
      const Int64 cost = GetTimeSince(FStepEnd, FStepStart);
      Timer1Interval = static_cast<NativeInt>(std::min<Int64>(std::max<Int64>(8 * cost, 75), 4000));
    }
  } catch (const Exception& e) {
    Caption = u"Timer1 Exception: " + e.Message();
  } catch (const std::exception& e) {
    Caption = u"Timer1 Exception: " + UTF8ToString(e.what());
  }
}

void TBGThreadWatcher::rgUpdateSpeedClick(TWatcherSpeed speed) {
  // Indexed by TWatcherSpeed, so the order must follow that enum. The automatic choice starts at
  // 10 and is recalculated by the next completed tick.
  static const NativeInt intervals[] = {10, 2000, 1000, 100, 10};
  Speed = speed;
  Timer1Interval = intervals[speed];
}

void TBGThreadWatcher::RefreshClasses() {
  // Collected aside and moved into ClassRows after the unlock, so an exception leaves the shown
  // rows as they were.
  std::vector<TWatcherRow> rows;
  BOR->Lock();
  try {
    for (NativeInt i = 0; i < BOR->Count(); ++i) {
      TBOREntry* e = BOR->GetObject(i);
      rows.push_back(TWatcherRow{e->ObjClass ? e->ObjClass->ClassName() : UnicodeString(),
                                 {IntToStr(e->LiveCount), e->Context},
                                 -1});
    }
  } catch (...) {
    BOR->Unlock();
    throw;
  }
  BOR->Unlock();
  ClassRows = std::move(rows);
}

void TBGThreadWatcher::Timer2Timer() {
  RefreshClasses();
}

void TBGThreadWatcher::Timer3Timer() {
  TRUDPMonitor* mon = RUDPMon();
  if (!mon) {
    RUDPRows.clear();
    return;
  }
  auto sync = [this](Int64 count) {
    // A negative count becomes 0 before the cast to size_t.
    RUDPRows.resize(static_cast<size_t>(std::max<Int64>(count, 0)));
    for (TWatcherRow& r : RUDPRows) {
      r.SubItems.resize(24);
      for (UnicodeString& s : r.SubItems) s = u"---";
    }
  };
  sync(mon->GetCount());
  mon->Lock();
  try {
    sync(mon->GetCount());
  } catch (...) {
    mon->Unlock();
    throw;
  }
  mon->Unlock();
}

void TBGThreadWatcher::DrawDiskUsage(TCommandProcessor* processor) {
  // A busy processor leaves the previous lines on show. SelectedProcessorStep calls this with the
  // manager's and the main thread's locks held, so waiting here would block their users too.
  if (!processor->TryLock()) return;
  TResourceHealthStats* health = processor->GetResourceHealth();
  try {
    if (health) {
      health->Lock();
      try {
        // Cleared once the health object is known and locked; without one the earlier lines
        // remain.
        DiskUsageLines.clear();
        for (NativeInt i = 0; i < health->GetStatCount(); ++i) {
          TResourceHealthData* d = health->GetStatByIndex(i);
          DiskUsageLines.push_back(d->Name + u":\t" + FloatToStr(d->BestLargeRate) + u"\t" +
                                   FloatToStr(d->BestSmallRate));
        }
      } catch (...) {
        health->Unlock();
        throw;
      }
      health->Unlock();
    }
  } catch (...) {
    processor->Unlock();
    throw;
  }
  processor->Unlock();
}

void TBGThreadWatcher::LogGUIStall(const UnicodeString& text, Int64 milliseconds) {
  const datecalc::TDateParts p = datecalc::DecodeDateTime(Clock ? Clock() : LogNow());
  // Gives lines such as 09:05:03.007, then the text, then 120ms.
  GUIStallLines.push_back(Pad(p.hour, 2) + u":" + Pad(p.minute, 2) + u":" + Pad(p.second, 2) + u"." +
                          Pad(p.msec, 3) + u"  " + text + u"  " + IntToStr(milliseconds) + u"ms");
  // One line is added per call, so dropping one from the front is enough to hold the limit.
  if (GUIStallLines.size() > WATCHER_MAX_STALL_LINES) GUIStallLines.pop_front();
}

}  // namespace zp
