// The background thread watcher's window: a frame of tab pages that shows what TBGThreadWatcher
// collects (the managed threads with their state and load, the debug log's text, the reliable-UDP
// links, the live objects per class, the disk usage of the selected command processor and the GUI
// stalls), refreshed by its three timers on the GUI thread. The progress window opens it on a double
// click and frees it when it is closed again.
#pragma once

#include "gui/controls/list_view.h"
#include "gui/controls/memo.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/radio_group.h"
#include "gui/controls/tab_control.h"
#include "gui/lcl/application.h"
#include "player/tools/thread_watcher.h"

namespace zp::lcl {

class TfrmBGThreadWatcher : public TZDPanel {
  ZP_CLASS(TfrmBGThreadWatcher, TZDPanel)
 public:
  void Init() override;
  // Stops the timers; the watcher then gives its bitmap thread back to the pool.
  void BeginDetach() override;

  void Timer1Timer();
  void Timer2Timer();
  void Timer3Timer();
  void rgUpdateSpeedClick();
  void LogGUIStall(const UnicodeString& text, Int64 milliseconds);
  // Copies the watcher's rows and texts into the lists and memos.
  void ShowRows();

  TBGThreadWatcher* Watcher() const { return FWatcher.get(); }
  TZDTabControl* Pages = nullptr;
  TZDTabPage* tsThreads = nullptr;
  TZDLabel* lblLegend = nullptr;
  TZDRadioGroup* rgUpdateSpeed = nullptr;
  TZDListView *lvBackground = nullptr, *lvRUDP = nullptr, *lvClasses = nullptr, *lvMemory = nullptr;
  TZDPanel* pnlBitmap = nullptr;
  TZDMemo *memLog = nullptr, *memRingStats = nullptr, *memDisk = nullptr, *memGUIStalls = nullptr;
  TTimer *Timer1 = nullptr, *Timer2 = nullptr, *Timer3 = nullptr;
  // The frame's caption line (the last refresh error shows here).
  UnicodeString Caption;

 private:
  TOwned<TBGThreadWatcher> FWatcher;
};

// A timer owned by owner with its interval, handler and enabled state (the tool windows' timers).
TTimer* NewToolTimer(TComponent* owner, LongInt interval, bool enabled, TNotifyEvent onTimer);

// Makes the list hold exactly the rows (captions, sub-items and images), resizing rather than
// rebuilding.
void SyncWatcherRows(TZDListView* list, const std::vector<TWatcherRow>& rows);

}  // namespace zp::lcl
