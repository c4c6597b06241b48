// The setlist's controls and moves: the filter box with its magnifier, the marker and add/remove
// buttons, the reorder hint, the load bar and the "Move to ..." menu; the marker (queue pointer) moves,
// the moves to a slot, by keyboard and by message, the filter, and the adds from the song library.
#include <algorithm>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "player/ui/main_window.h"

namespace zp {

namespace {
constexpr Word kKeyUp = 38, kKeyDown = 40;
constexpr WideChar kEnter = 13;
constexpr LongWord kMsgRemote = 1024, kMsgQueueNext = 1025, kMsgMoveDown = 1026, kMsgMoveUp = 1027;

template <class T>
T* Placed(TZDControl* parent, const UnicodeString& name, Single left, Single top, Single width,
          Single height) {
  T* c = NewControl<T>(parent);
  c->SetName(name);
  c->SetBounds(left, top, width, height);
  return c;
}
}  // namespace

void TfrmZUZIzidaVuvid::BuildSetlistDesign() {
  // The window's numbered messages of the setlist and the light-show service.
  SetMessageHandler(kMsgRemote, [this](lcl::TLMessage& m) { Remote_MSG(m); });
  SetMessageHandler(kMsgQueueNext, [this](lcl::TLMessage& m) { QueueNext_MSG(m); });
  SetMessageHandler(kMsgMoveDown, [this](lcl::TLMessage& m) { MoveQueueDown_MSG(m); });
  SetMessageHandler(kMsgMoveUp, [this](lcl::TLMessage& m) { MoveQueueUp_MSG(m); });
  // Enter in the song library adds its selected rows to the setlist.
  if (flvFiles && !flvFiles->OnKeyPress)
    flvFiles->OnKeyPress = [this](TZDControl*, WideChar& key) { lvvFilesKeyPress(this, key); };
  if (!TabSheet1 || !flvQueue) return;
  flvQueue->OnKeyDown = [this](TZDControl*, Word& key, TZDShiftState shift) {
    IntermissionQueueKeyDown(this, key, shift);
  };
  const Single left = flvQueue->Left, below = flvQueue->Top + flvQueue->Height + 8;
  Image3 = Placed<TZDImage>(TabSheet1, u"Image3", left, below, 26, 26);
  Image3->OnClick = [this](TZDControl*) { Image3Click(this); };
  edFilterQueue = Placed<TZDEdit>(TabSheet1, u"edFilterQueue", left + 30, below, 300, 26);
  edFilterQueue->Placeholder = u"Filter intermission setlist";
  edFilterQueue->OnKeyUp = [this](TZDControl*, Word& key, TZDShiftState shift) {
    edFilterQueueKeyUp(this, key, shift);
  };
  edFilterQueue->OnKeyPress = [this](TZDControl*, WideChar& key) { edFilterQueueKeyPress(this, key); };
  struct TButton {
    TZDButton** Field;
    const char16_t* Name;
    const char16_t* Caption;
    const char16_t* Hint;
    void (TfrmZUZIzidaVuvid::*Click)(TObject*);
  };
  Single x = left + 340;
  for (const TButton& b : {TButton{&SpeedButton9, u"SpeedButton9", u"\u25B2", u"Move setlist marker up",
                                   &TfrmZUZIzidaVuvid::SpeedButton9Click},
                           TButton{&SpeedButton8, u"SpeedButton8", u"\u25BC", u"Move setlist marker down",
                                   &TfrmZUZIzidaVuvid::SpeedButton8Click},
                           TButton{&SpeedButton1, u"SpeedButton1", u"-", u"Remove from setlist",
                                   &TfrmZUZIzidaVuvid::SpeedButton1Click},
                           TButton{&SpeedButton2, u"SpeedButton2", u"+", u"Add to setlist",
                                   &TfrmZUZIzidaVuvid::SpeedButton2Click}}) {
    *b.Field = Placed<TZDButton>(TabSheet1, b.Name, x, below, 30, 26);
    (*b.Field)->SetCaption(b.Caption);
    (*b.Field)->Hint = b.Hint;
    auto click = b.Click;
    (*b.Field)->OnClick = [this, click](TZDControl*) { (this->*click)(this); };
    x += 34;
  }
  lblQueueHint = Placed<TZDLabel>(TabSheet1, u"lblQueueHint", left, below + 32, 640, 20);
  lblQueueHint->SetCaption(u"Drag to reorder | Ctrl + Up/Down: 1 place | Ctrl + Shift + Up/Down: 10 places");
  pbLoad = Placed<TZDProgressBar>(TabSheet1, u"pbLoad", left, below + 56, 640, 10);
  pbLoad->SetVisible(false);
  popQueue = NewComponent<TZDPopupMenu>(this);
  popQueue->SetName(u"popQueue");
  popQueue->Add(u"Preview/&Queue", [](TObject*) {});
  const char16_t* slots[] = {u"Move to next", u"Move to 2nd", u"Move to 3rd", u"Move to 4th", u"Move to 5th"};
  for (LongInt i = 0; i < 5; ++i)
    popQueue->Add(slots[i], [this, i](TObject*) { MoveQueueToSlotClick(i + 1); });
  flvQueue->SetPopupMenu(popQueue);
}

// ---- the marker ----------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::SpeedButton8Click(TObject*) {
  BanJukebox(1000);
  TzpDecks* d = Decks.load();
  if (!d || !vlvQueue || vlvQueue->GetItemCount() == 0) return;
  const NativeInt last = vlvQueue->GetItemCount() - 1;
  d->SetQueuePointer(Integer(std::clamp<NativeInt>(NativeInt(d->GetQueuePointer()) + 1, 0, last)));
  QueueItemMakeVisible(vlvQueue->GetItem(d->GetQueuePointer()));
  VLVSyncPlaylist();
  if (bindQueue) bindQueue->SyncFromVirtual();
}

void TfrmZUZIzidaVuvid::SpeedButton9Click(TObject*) {
  BanJukebox(1000);
  TzpDecks* d = Decks.load();
  if (!d || !vlvQueue || vlvQueue->GetItemCount() == 0) return;
  const NativeInt last = vlvQueue->GetItemCount() - 1;
  d->SetQueuePointer(Integer(std::clamp<NativeInt>(NativeInt(d->GetQueuePointer()) - 1, 0, last)));
  RefreshQueuePointerState();
  QueueItemMakeVisible(vlvQueue->GetItem(d->GetQueuePointer()));
  VLVSyncPlaylist();
  if (bindQueue) bindQueue->SyncFromVirtual();
}

// ---- moves ---------------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::MoveQueueToSlotClick(LongInt slot) {
  if (slot < 1 || !vlvQueue) return;
  TVirtualListItem* selected = vlvQueue->SelectedItem();
  if (!selected) return;
  if (edFilterQueue) edFilterQueue->SetText(u"");
  FilterQueue(u"");
  TzpDecks* d = Decks.load();
  const NativeInt count = vlvQueue->GetItemCount();
  const NativeInt index = vlvQueue->Items->IndexOf(selected);
  if (!d || index < 0) return;
  const NativeInt pointer = d->GetQueuePointer();
  if (pointer < 0 || pointer >= count) return;
  std::vector<TVirtualListItem*> upcoming;
  for (NativeInt i = pointer; i < count; ++i)
    if (vlvQueue->GetItem(i) != selected) upcoming.push_back(vlvQueue->GetItem(i));
  TVirtualListItem* target = NativeInt(upcoming.size()) >= slot ? upcoming[size_t(slot - 1)] : nullptr;
  vlvQueue->MoveBefore(selected, target);
  if (slot == 1)
    d->SetQueuePointer(Integer(vlvQueue->Items->IndexOf(selected)));
  else if (!upcoming.empty())
    d->SetQueuePointer(Integer(vlvQueue->Items->IndexOf(upcoming.front())));
  vlvQueue->SelectIndex(vlvQueue->Items->IndexOf(selected));
  SyncQueue();
  QueueItemMakeVisible(selected);
  SavePlaylist();
  VLVSyncPlaylist();
  RefreshQueuePointerState();
  RefreshIntermissionDisplay();
}

void TfrmZUZIzidaVuvid::QueueReordered(TObject*, TVirtualListItem* item, TVirtualListItem* before) {
  if (!vlvQueue) return;
  Log(u"REORDER QueueReordered Item=" + (item ? item->GetCaption() : UnicodeString(u"nil")) +
      u" BeforeItem=" + (before ? before->GetCaption() : UnicodeString(u"nil")));
  if (!vlvQueue->MoveBefore(item, before)) {
    Log(u"REORDER MoveBefore returned False");
    return;
  }
  SyncQueue();
  QueueItemMakeVisible(item);
  SavePlaylistAfterReorder();
}

void TfrmZUZIzidaVuvid::IntermissionQueueKeyDown(TObject*, Word& key, TZDShiftState shift) {
  if (!shift.Contains(zssCtrl) || (key != kKeyUp && key != kKeyDown)) return;
  const bool down = key == kKeyDown;
  key = 0;
  if (!vlvQueue) return;
  TVirtualListItem* item = vlvQueue->SelectedItem();
  const NativeInt count = vlvQueue->GetItemCount();
  const NativeInt i = item ? vlvQueue->Items->IndexOf(item) : -1;
  if (i < 0) return;
  const NativeInt step = shift.Contains(zssShift) ? 10 : 1;
  const NativeInt t = std::clamp<NativeInt>(down ? i + step : i - step, 0, count - 1);
  if (t == i) return;
  const NativeInt beforeIndex = down ? t + 1 : t;
  TVirtualListItem* before = beforeIndex < count ? vlvQueue->GetItem(beforeIndex) : nullptr;
  QueueReordered(this, item, before);
  RefreshIntermissionDisplay();
}

void TfrmZUZIzidaVuvid::MoveQueueUp_MSG(lcl::TLMessage& message) {
  if (!vlvQueue) return;
  const NativeInt i = message.WParam, count = vlvQueue->GetItemCount();
  if (i < 1 || i > count - 1) return;
  TOwned<TVirtualListItem> temp(New<TVirtualListItem>());
  temp->Assign(vlvQueue->GetItem(i - 1));
  vlvQueue->GetItem(i - 1)->Assign(vlvQueue->GetItem(i));
  vlvQueue->GetItem(i)->Assign(temp.get());
  if (vlvQueue->QueueState) vlvQueue->QueueState->Swap(i - 1, i);
  vlvQueue->SelectIndex(i - 1);
  SyncQueue();
}

void TfrmZUZIzidaVuvid::MoveQueueDown_MSG(lcl::TLMessage& message) {
  if (!vlvQueue) return;
  const NativeInt i = message.WParam, count = vlvQueue->GetItemCount();
  if (i < 0 || i >= count - 1) return;
  TOwned<TVirtualListItem> temp(New<TVirtualListItem>());
  temp->Assign(vlvQueue->GetItem(i + 1));
  vlvQueue->GetItem(i + 1)->Assign(vlvQueue->GetItem(i));
  vlvQueue->GetItem(i)->Assign(temp.get());
  if (vlvQueue->QueueState) vlvQueue->QueueState->Swap(i, i + 1);
  try {
    vlvQueue->SelectIndex(i + 1);
  } catch (const std::exception&) {
    // The selection is only a courtesy to the remote; the move itself is done.
  }
  SyncQueue();
}

// ---- removing and adding -------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::SpeedButton1Click(TObject*) {
  if (!vlvQueue) return;
  TVirtualListItem* item = vlvQueue->SelectedItem();
  if (!item) return;
  UnqueueShit(LongInt(vlvQueue->Items->IndexOf(item)));
}

void TfrmZUZIzidaVuvid::SpeedButton2Click(TObject*) {
  if (!vlvQueue || !vlvFiles) return;
  for (NativeInt i = 0; i < vlvFiles->GetItemCount(); ++i) {
    if (!vlvFiles->GetItem(i)->Selected) continue;
    const UnicodeString file = LibraryRowFile(i);
    if (file.empty()) continue;
    QueueShit(file, false);
    vlvQueue->SelectIndex(vlvQueue->GetItemCount() - 1);
  }
  SyncQueue();
  VLVSyncPlaylist();
  tmCombqueue->SetEnabled(true);
}

void TfrmZUZIzidaVuvid::lvvFilesKeyPress(TObject*, WideChar& key) {
  if (key == kEnter) SpeedButton2Click(this);
}

// ---- the filter ----------------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::FilterQueue(const UnicodeString& filter) {
  if (!vlvQueue) return;
  const UnicodeString f = LowerCase(filter);
  for (NativeInt i = 0; i < vlvQueue->GetItemCount(); ++i) {
    TVirtualListItem* item = vlvQueue->GetItem(i);
    const bool visible = f.empty() || LowerCase(item->GetCaption()).find(f) != UnicodeString::npos ||
                         LowerCase(vlvQueue->GetColumnValue(u"Tags", i)).find(f) != UnicodeString::npos;
    item->SetVisible(visible);
  }
  VLVSyncPlaylist();
}

void TfrmZUZIzidaVuvid::edFilterQueueKeyUp(TObject*, Word&, TZDShiftState) {
  if (edFilterQueue) FilterQueue(edFilterQueue->GetText());
}

void TfrmZUZIzidaVuvid::edFilterQueueKeyPress(TObject*, WideChar& key) {
  if (key == kEnter) key = 0;
}

void TfrmZUZIzidaVuvid::Image3Click(TObject*) {
  if (!edFilterQueue) return;
  edFilterQueue->SetFocus();
  edFilterQueue->SelectAll();
}

}  // namespace zp
