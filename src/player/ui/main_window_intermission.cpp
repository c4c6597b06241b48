// Announcements and intermission music on the karaoke side: the "Upcoming intermission music" strip (a
// search box and a drop-down of the setlist's entries from which the host picks the next track between
// singers), the announcement text the deck controller hands to the display programs, "Speak Singers",
// and the "Set" value of a library file.
//
// The box's lines keep their setlist entries by playlist entry (the entry text and its place among the
// entries of the same text), not by item: a refresh of the setlist frees and makes items, and a freed
// item's address may come back for another entry. A choice finds its entry in the setlist again.
#include "gui/controls/combo_box.h"
#include "player/ui/main_window.h"
#include "player/ui/row_painters.h"
#include "player/ui/virtual_list_models.h"
#include "show/rotation/rotation.h"

namespace zp {

namespace {

const char16_t* const kIntermissionCaption = u"Upcoming intermission music";
const char16_t* const kEmptySetlist = u"Add music on the Intermission music tab";

UnicodeString SubItem(const TVirtualListItem* item, NativeInt i) {
  const TStringList* s = item->GetSubItems();
  return s->GetCount() > i ? s->Item(i) : UnicodeString();
}

}  // namespace

void TfrmZUZIzidaVuvid::BuildIntermissionDesign() {
  if (panKaraokeTransport && !panIntermission) {
    panIntermission = NewControl<TZDPanel>(panKaraokeTransport);
    panIntermission->SetName(u"panIntermission");
    panIntermission->SetAlign(zalClient);
    panIntermission->BorderVisible = false;
    lblIntermission = NewControl<TZDLabel>(panIntermission);
    lblIntermission->SetName(u"lblIntermission");
    lblIntermission->SetBounds(4, 2, 420, 20);
    lblIntermission->SetCaption(kIntermissionCaption);
    edIntermissionSearch = NewControl<TZDEdit>(panIntermission);
    edIntermissionSearch->SetName(u"edIntermissionSearch");
    edIntermissionSearch->SetBounds(4, 26, 180, 30);
    edIntermissionSearch->Placeholder = u"Search setlist by title or tags";
    edIntermissionSearch->OnChange = [this](TZDControl*) { IntermissionSearchChange(this); };
    cbIntermission = NewControl<TZDComboBox>(panIntermission);
    cbIntermission->SetName(u"cbIntermission");
    cbIntermission->SetBounds(190, 26, 300, 30);
    cbIntermission->Placeholder = kEmptySetlist;
    cbIntermission->DropDownCount = 10;
    cbIntermission->OnChange = [this](TZDControl*) { IntermissionChoiceChange(this); };
    if (btnLoadDefaultPlaylist) {
      btnLoadDefaultPlaylist->SetParent(panIntermission);
      btnLoadDefaultPlaylist->SetBounds(496, 26, 130, 30);
    }
  }
  if (cbAnnounce) cbAnnounce->OnChange = [this](TZDControl*) { cbAnnounceClick(this); };
  if (Panel13 && !memAnnounce) {
    memAnnounce = NewControl<TZDMemo>(Panel13);
    memAnnounce->SetName(u"memAnnounce");
    memAnnounce->SetVisible(false);
    memAnnounce->OnChange = [this](TZDControl*) { memAnnounceChange(this); };
  }
  if (tabAnnouncements && !Button7) {
    Button7 = NewControl<TZDButton>(tabAnnouncements);
    Button7->SetName(u"Button7");
    Button7->SetBounds(16, 16, 160, 36);
    Button7->SetCaption(u"Speak Singers");
    Button7->OnClick = [this](TZDControl*) { Button7Click(this); };
  }
}

void TfrmZUZIzidaVuvid::RefreshIntermissionDisplay() {
  RefreshIntermission();
}

void TfrmZUZIzidaVuvid::RefreshIntermission() {
  if (IntermissionRefreshing || !vlvQueue || !cbIntermission || cbIntermission->Dropped()) return;
  IntermissionRefreshing = true;
  try {
    TZDStrings* lines = cbIntermission->GetItems();
    lines->BeginUpdate();
    lines->Clear();
    IntermissionItems.clear();
    const UnicodeString filter =
        LowerCase(Trim(edIntermissionSearch ? edIntermissionSearch->GetText() : u""));
    LongInt chosen = -1;
    TzpDecks* d = Decks.load();
    const NativeInt next = d ? d->GetQueuePointer() : -1;
    const NativeInt count = vlvQueue->GetItemCount();
    UnicodeString caption = kIntermissionCaption;
    if (next >= 0 && next < count) caption += u"  |  " + vlvQueue->GetItem(next)->GetCaption();
    if (lblIntermission) lblIntermission->SetCaption(caption);
    // The place of each entry among the earlier entries of the same text.
    std::unordered_map<UnicodeString, LongInt> seen;
    for (NativeInt i = 0; i < count; ++i) {
      const TVirtualListItem* item = vlvQueue->GetItem(i);
      const UnicodeString entry = TDJSongQueueModel::PlaylistEntry(item);
      const LongInt occurrence = seen[entry]++;
      UnicodeString text = item->GetCaption();
      if (item->GetSubItems()->GetCount() > QUEUE_SUB_TAGS) text += u" " + SubItem(item, QUEUE_SUB_TAGS);
      if (!filter.empty() && LowerCase(text).find(filter) == UnicodeString::npos) continue;
      IntermissionItems.push_back({entry, occurrence});
      UnicodeString line = IntToStr(Int64(i + 1)) + u". " + item->GetCaption();
      if (item->GetSubItems()->GetCount() > 0) line += u"  [" + SubItem(item, QUEUE_SUB_TIME) + u"]";
      lines->Add(line);
      if (i == next) chosen = lines->GetCount() - 1;
    }
    lines->EndUpdate();
    cbIntermission->SetItemIndex(chosen);
    if (btnLoadDefaultPlaylist && btnLoadDefaultPlaylist->Visible != (count == 0))
      btnLoadDefaultPlaylist->SetVisible(count == 0);
    cbIntermission->Placeholder = count == 0                   ? UnicodeString(kEmptySetlist)
                                  : !IntermissionItems.empty() ? u"Choose the next intermission track"
                                                               : u"No matching tracks in the setlist";
    cbIntermission->Invalidate();
  } catch (...) {
    IntermissionRefreshing = false;
    throw;
  }
  IntermissionRefreshing = false;
}

void TfrmZUZIzidaVuvid::IntermissionSearchChange(TObject*) {
  RefreshIntermission();
}

void TfrmZUZIzidaVuvid::IntermissionChoiceChange(TObject*) {
  if (IntermissionRefreshing || !vlvQueue || !cbIntermission) return;
  const LongInt k = cbIntermission->GetItemIndex();
  if (k < 0 || size_t(k) >= IntermissionItems.size()) return;
  const TIntermissionItem want = IntermissionItems[size_t(k)];
  // The entry's position in the setlist now: the same entry text, the same place among its copies.
  NativeInt pos = -1;
  LongInt occurrence = 0;
  for (NativeInt i = 0; i < vlvQueue->GetItemCount() && pos < 0; ++i)
    if (TDJSongQueueModel::PlaylistEntry(vlvQueue->GetItem(i)) == want.Entry &&
        occurrence++ == want.Occurrence)
      pos = i;
  if (pos < 0) {
    RefreshIntermission();
    return;
  }
  BanJukebox(1000);
  if (TzpDecks* d = Decks.load()) d->SetQueuePointer(Integer(pos));
  if (lblIntermission)
    lblIntermission->SetCaption(UnicodeString(kIntermissionCaption) + u"  |  " +
                                vlvQueue->GetItem(pos)->GetCaption());
  Log(u"[INTERMISSION] next playlist index=" + IntToStr(Int64(pos)) + u" source=" +
      TDJSongQueueModel::PlaylistEntry(vlvQueue->GetItem(pos)));
  RefreshQueuePointerState();
  VLVSyncPlaylist();
}

// ---- announcements -------------------------------------------------------------------------------

void TfrmZUZIzidaVuvid::cbAnnounceClick(TObject*) {
  TzpDecks* d = Decks.load();
  if (!d) return;
  d->AnnounceText.Set(cbAnnounce && cbAnnounce->GetChecked() && memAnnounce ? memAnnounce->GetText()
                                                                            : UnicodeString());
}

void TfrmZUZIzidaVuvid::memAnnounceChange(TObject*) {
  if (TzpDecks* d = Decks.load(); d && memAnnounce) d->AnnounceText.Set(memAnnounce->GetText());
}

void TfrmZUZIzidaVuvid::Button7Click(TObject*) {
  TzpRotation* r = Rotation();
  if (!r) return;
  UnicodeString text;
  {
    auto lock = r->LockI();
    const size_t n = r->FPerformers.size();
    if (n == 0) return;
    if (n >= 2) text = u"Okay folks! Listen up! Up next we have " + r->FPerformers[0].BestSpokenName();
    if (n >= 3) text += u" followed by " + r->FPerformers[1].BestSpokenName();
    if (n >= 4) text += u" and then " + r->FPerformers[2].BestSpokenName();
  }
  // Also with one performer: the speech step gets the empty text.
  SpeakText(text);
}

// ---- the "Set" of a library file -----------------------------------------------------------------

UnicodeString TfrmZUZIzidaVuvid::GUIGetSetOfFile(const UnicodeString& fileName) {
  if (!vlvFiles) return {};
  for (NativeInt i = 0; i < vlvFiles->GetItemCount(); ++i) {
    const TVirtualListItem* item = vlvFiles->GetItem(i);
    const bool meta =
        item->GetSubItems()->GetCount() > LIB_METADATA && SubItem(item, LIB_METADATA) == fileName;
    if (SameText(item->GetCaption(), fileName) || meta) return SubItem(item, LIB_SET);
  }
  return {};
}

}  // namespace zp
