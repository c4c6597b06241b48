#include "player/tool_forms/thread_watcher_frame.h"

#include "gui/controls/list_items.h"

namespace zp::lcl {

namespace {

TZDTabPage* AddPage(TZDTabControl* pages, const UnicodeString& caption) {
  TZDTabPage* p = NewControl<TZDTabPage>(pages);
  p->SetCaption(caption);
  return p;
}

TZDListView* AddList(TZDControl* parent, std::initializer_list<std::pair<const char16_t*, Single>> columns) {
  TZDListView* lv = NewControl<TZDListView>(parent);
  lv->SetAlign(zalClient);
  for (const auto& [caption, width] : columns) {
    TZDListColumn* c = lv->Columns->Add();
    c->SetCaption(caption);
    c->SetWidth(width);
  }
  return lv;
}

TZDMemo* AddMemo(TZDControl* parent, const UnicodeString& text) {
  TZDMemo* m = NewControl<TZDMemo>(parent);
  m->SetAlign(zalClient);
  m->SetWordWrap(false);
  m->SetText(text);
  return m;
}

UnicodeString Joined(const std::vector<UnicodeString>& lines) {
  UnicodeString s;
  for (const UnicodeString& l : lines) s += l + u"\n";
  return s;
}

}  // namespace

TTimer* NewToolTimer(TComponent* owner, LongInt interval, bool enabled, TNotifyEvent onTimer) {
  TTimer* t = NewComponent<TTimer>(owner);
  t->SetInterval(interval);
  t->OnTimer = std::move(onTimer);
  t->SetEnabled(enabled);
  return t;
}

void SyncWatcherRows(TZDListView* list, const std::vector<TWatcherRow>& rows) {
  TZDListItems* items = list->Items;
  items->BeginUpdate();
  while (items->GetCount() < LongInt(rows.size())) items->Add()->SetCaption(u"....");
  while (items->GetCount() > LongInt(rows.size())) items->Delete(items->GetCount() - 1);
  for (size_t i = 0; i < rows.size(); ++i) {
    TZDListItem* it = items->GetItem(LongInt(i));
    if (it->GetCaption() != rows[i].Caption) it->SetCaption(rows[i].Caption);
    it->SetImageIndex(LongInt(rows[i].ImageIndex));
    TZDStrings* sub = it->SubItems();
    while (sub->GetCount() < LongInt(rows[i].SubItems.size())) sub->Add(u"");
    while (sub->GetCount() > LongInt(rows[i].SubItems.size())) sub->Delete(sub->GetCount() - 1);
    for (size_t k = 0; k < rows[i].SubItems.size(); ++k)
      if (sub->GetItem(LongInt(k)) != rows[i].SubItems[k]) sub->SetItem(LongInt(k), rows[i].SubItems[k]);
  }
  items->EndUpdate();
}

void TfrmBGThreadWatcher::Init() {
  inherited::Init();
  FWatcher.reset(New<TBGThreadWatcher>());
  Pages = NewControl<TZDTabControl>(this);
  Pages->SetAlign(zalClient);
  tsThreads = AddPage(Pages, u"Threads and Commands");
  TZDPanel* top = NewControl<TZDPanel>(tsThreads);
  top->SetAlign(zalTop);
  top->SetHeight(132);
  lblLegend = NewControl<TZDLabel>(top);
  lblLegend->SetAlign(zalTop);
  lblLegend->SetCaption(
      u"[hwsrxfpl] = H=Run Hot, W=Has Work, S=Start, R=Started, X=Stop, F=Finished, P=Poolable, L=Loop");
  rgUpdateSpeed = NewControl<TZDRadioGroup>(top);
  rgUpdateSpeed->SetAlign(zalClient);
  rgUpdateSpeed->SetColumns(5);
  rgUpdateSpeed->GetItems()->AddStrings({u"Auto", u"Slow", u"Medium", u"Fast", u"Hyper"});
  rgUpdateSpeed->SetItemIndex(1);
  rgUpdateSpeed->OnChange = [this](TZDControl*) { rgUpdateSpeedClick(); };
  pnlBitmap = NewControl<TZDPanel>(tsThreads);
  pnlBitmap->SetAlign(zalBottom);
  pnlBitmap->SetHeight(186);
  lvBackground = AddList(tsThreads, {{u"ID", 75},
                                     {u"CPU", 75},
                                     {u"Active%", 75},
                                     {u"Thread", 200},
                                     {u"Status", 200},
                                     {u"Load", 35},
                                     {u"Work", 35},
                                     {u"Cycles", 60},
                                     {u"ColdIntv", 45},
                                     {u"Avg Time (200 avg)", 64},
                                     {u"Last Tick", 64},
                                     {u"Age", 64},
                                     {u"User%", 64},
                                     {u"Kernel%", 64},
                                     {u"UserTick", 64},
                                     {u"KernelTick", 64},
                                     {u"ActiveTick", 64},
                                     {u"NanoTick", 64}});
  memLog = AddMemo(AddPage(Pages, u"Log"), u"");
  lvRUDP = AddList(AddPage(Pages, u"RUDP"), {});
  for (const char16_t* c :
       {u"To",       u"From",        u"TXRate",  u"RXRate",     u"TXTotal",      u"RXTotal",
        u"FlexMTU",  u"WriteAhead",  u"AckTime", u"FlexRetTm",  u"Ping",         u"ReTX",
        u"OutOfOrd", u"TXClearRate", u"TX",      u"Interval",   u"txLog",        u"rxLog",
        u"rxQueue",  u"rxData",      u"Tick",    u"RXOverhead", u"RXTotOverHead"}) {
    TZDListColumn* col = lvRUDP->Columns->Add();
    col->SetCaption(c);
    col->SetWidth(64);
  }
  memRingStats = AddMemo(AddPage(Pages, u"Ring Stats"), u"memRingStats");
  lvClasses =
      AddList(AddPage(Pages, u"Better Objects"), {{u"Class", 200}, {u"Count", 64}, {u"Outer Object", 200}});
  memDisk = AddMemo(AddPage(Pages, u"Disk Usage"), u"memDisk");
  lvMemory = AddList(AddPage(Pages, u"Memory"), {{u"ID", 64},
                                                 {u"Used", 64},
                                                 {u"Free", 64},
                                                 {u"Alloc", 64},
                                                 {u"Waste", 64},
                                                 {u"Blocks", 64},
                                                 {u"Avg Block Size", 64},
                                                 {u"Name i f Known", 64},
                                                 {u"Status if Known", 64}});
  AddPage(Pages, u"Memory Chart (If enabled)");
  memGUIStalls = AddMemo(AddPage(Pages, u"GUI Stalls"), u"");
  Pages->SetActivePage(tsThreads);
  Timer1 = NewToolTimer(this, 2000, true, [this](TObject*) { Timer1Timer(); });
  Timer2 = NewToolTimer(this, 3000, true, [this](TObject*) { Timer2Timer(); });
  Timer3 = NewToolTimer(this, 1000, true, [this](TObject*) { Timer3Timer(); });
}

void TfrmBGThreadWatcher::BeginDetach() {
  if (Timer1) Timer1->SetEnabled(false);
  if (Timer2) Timer2->SetEnabled(false);
  if (Timer3) Timer3->SetEnabled(false);
  inherited::BeginDetach();
  FWatcher.reset();
}

void TfrmBGThreadWatcher::Timer1Timer() {
  FWatcher->ThreadListShowing = lvBackground->IsShowing() || !Surface;
  FWatcher->ItemIndex = lvBackground->GetItemIndex();
  FWatcher->Timer1Timer();
  Timer1->SetInterval(LongInt(FWatcher->Timer1Interval));
  Caption = FWatcher->Caption;
  ShowRows();
}

void TfrmBGThreadWatcher::Timer2Timer() {
  FWatcher->Timer2Timer();
  SyncWatcherRows(lvClasses, FWatcher->ClassRows);
}

void TfrmBGThreadWatcher::Timer3Timer() {
  FWatcher->Timer3Timer();
  SyncWatcherRows(lvRUDP, FWatcher->RUDPRows);
}

void TfrmBGThreadWatcher::rgUpdateSpeedClick() {
  const LongInt i = rgUpdateSpeed->GetItemIndex();
  if (i < 0 || i > wsHyper) return;
  FWatcher->rgUpdateSpeedClick(TWatcherSpeed(i));
  Timer1->SetInterval(LongInt(FWatcher->Timer1Interval));
}

void TfrmBGThreadWatcher::LogGUIStall(const UnicodeString& text, Int64 milliseconds) {
  FWatcher->LogGUIStall(text, milliseconds);
  memGUIStalls->SetText(Joined({FWatcher->GUIStallLines.begin(), FWatcher->GUIStallLines.end()}));
}

void TfrmBGThreadWatcher::ShowRows() {
  SyncWatcherRows(lvBackground, FWatcher->ThreadRows);
  if (lvBackground->Columns->GetCount() > 3)
    lvBackground->Columns->GetItem(3)->SetCaption(FWatcher->ThreadsHeader);
  if (memLog->GetText() != FWatcher->LogText) memLog->SetText(FWatcher->LogText);
  memDisk->SetText(Joined(FWatcher->DiskUsageLines));
}

}  // namespace zp::lcl
