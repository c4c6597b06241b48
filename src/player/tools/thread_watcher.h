// The background thread watcher's state and timer work: every managed thread with its state and load as
// rows of text, the text the debug log collected, the live objects per class, one row per monitored
// reliable-UDP link, the resource health of the selected command processor and the GUI stalls; for the
// selected command processor it keeps a command bitmap thread drawing. The watcher window shows these
// rows and texts and calls the timer methods from its timers on the GUI thread. Every lock it takes
// elsewhere is a try: a busy owner is skipped for one tick.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "foundation/objects/better_object.h"
#include "foundation/threads/managed_thread.h"
#include "graphics/command_bitmap.h"

namespace zp {

class TCommandProcessor;

// One row of a list: its caption, sub-items and image.
struct TWatcherRow {
  UnicodeString Caption;
  std::vector<UnicodeString> SubItems;
  NativeInt ImageIndex = -1;
};

// The choices of the "Update Speed" group, in their order.
enum TWatcherSpeed : Byte { wsAuto, wsSlow, wsMedium, wsFast, wsHyper };

// Images of the thread list: 0..7 the spinner, 8..40 the step gauge, 41 a pooled thread.
constexpr NativeInt WATCHER_IMAGE_GAUGE = 8;
constexpr NativeInt WATCHER_IMAGE_POOLED = 41;
constexpr size_t WATCHER_THREAD_SUBITEMS = 18;
constexpr size_t WATCHER_MAX_STALL_LINES = 500;

class TBGThreadWatcher : public TBetterObject {
  ZP_CLASS(TBGThreadWatcher, TBetterObject)
 public:
  TBGThreadWatcher();
  // Stops the command bitmap thread (when one was taken) and gives it back to the master pool.
  ~TBGThreadWatcher() override;

  // ---- timers ----
  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  void rgUpdateSpeedClick(TWatcherSpeed speed);
  // Takes the thread snapshot when the manager's lock is free at once (true), else an empty one; the
  // thread rows follow the snapshot in both cases.
  bool RefreshHits();
  void UpdateInfos(const std::vector<TThreadInfo>& infos);
  void RefreshClasses();
  void DrawDiskUsage(TCommandProcessor* processor);
  void LogGUIStall(const UnicodeString& text, Int64 milliseconds);
  // Always no thread: the thread list's pop-up menu stays empty.
  TManagedThread* GetSelectedThread() { return nullptr; }

  // ---- helpers ----
  // Ten characters: marks "|" then "." up to ten.
  static UnicodeString Bar(Int64 marks);
  // The image of a thread's row given the row's current image.
  static NativeInt ImageIndexFor(const TThreadInfo& info, NativeInt currentImage);

  // ---- what the window shows ----
  std::vector<TWatcherRow> ThreadRows;
  std::vector<bool> RowPooled;
  UnicodeString ThreadsHeader = u"Thread";
  // The selected row of the thread list, -1 for none.
  NativeInt ItemIndex = -1;
  // False while the thread list's page is not showing: nothing is refreshed then.
  bool ThreadListShowing = true;
  UnicodeString LogText;
  std::vector<TWatcherRow> ClassRows;
  std::vector<TWatcherRow> RUDPRows;
  std::vector<UnicodeString> DiskUsageLines{u"memDisk"};
  std::deque<UnicodeString> GUIStallLines;
  UnicodeString Caption;
  TWatcherSpeed Speed = wsSlow;
  NativeInt Timer1Interval = 2000;
  NativeInt Timer2Interval = 3000;
  NativeInt Timer3Interval = 1000;

  TCommandBitmapThread* GetBitmapThread() const { return FBitmapThread; }
  // The thread manager watched (BackgroundThreadMan when unset) and the local time of stall lines
  // (LogNow when unset).
  TThreadManager* Manager = nullptr;
  std::function<TDateTime()> Clock;

 private:
  TThreadManager* GetManager();
  void NeedThread();
  // Under the manager's and the selected main thread's locks (each tried once): fires the bitmap thread
  // for the selected processor. True when a processor is selected but no bitmap thread was taken yet.
  bool SelectedProcessorStep();
  TCommandBitmapThread* FBitmapThread = nullptr;
  Int64 FLastHR = 0;
  LongWord FStepStart = 0, FStepEnd = 0;
};

}  // namespace zp
