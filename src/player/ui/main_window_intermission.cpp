// Announcements and intermission music on the karaoke side: the "Upcoming intermission music" strip (a
// search box and a drop-down of the setlist's entries from which the host picks the next track between
// singers), the announcement text the deck controller hands to the display programs, "Speak Singers",
// and the "Set" value of a library file.
//
// The box's lines keep their setlist entries by playlist entry (the entry text and its place among the
// entries of the same text), not by item: a refresh of the setlist frees and makes items, and a freed
// item's address may come back for another entry. A choice finds its entry in the setlist again.
#include <cstdint>
#include <functional>
#include <vector>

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

UnicodeStringView SubView(const TVirtualListItem* item, NativeInt i) {
  const TStringList* s = item->GetSubItems();
  return s->GetCount() > i ? UnicodeStringView(s->Item(i)) : UnicodeStringView();
}

// The item's playlist entry (TDJSongQueueModel::PlaylistEntry) without a copy.
UnicodeStringView EntryOf(const TVirtualListItem* item) {
  const TStringList* s = item->GetSubItems();
  if (s->GetCount() > QUEUE_SUB_ENTRY && !s->Item(QUEUE_SUB_ENTRY).empty()) return s->Item(QUEUE_SUB_ENTRY);
  return item->GetCaption();
}

// Tells, for each entry in turn, how many earlier entries read the same: one table of the distinct
// texts seen so far (open addressing, sized for every entry once), holding views of the setlist's
// own strings, which live through the refresh.
class TEntryCounter {
 public:
  explicit TEntryCounter(size_t entries) {
    size_t n = 16;
    while (n < 2 * entries) n *= 2;
    Slots.resize(n);
    Mask = n - 1;
  }
  LongInt Next(UnicodeStringView entry) {
    const size_t hash = HashOf(entry);
    for (size_t i = hash & Mask;; i = (i + 1) & Mask) {
      TSlot& s = Slots[i];
      if (s.Count == 0) {
        s = {entry, hash, 1};
        return 0;
      }
      if (s.Hash == hash && s.Entry == entry) return s.Count++;
    }
  }

 private:
  // FNV-1a over the length and the last units: entries of one folder differ in their file names, and
  // equal hashes are told apart by the text itself.
  static size_t HashOf(UnicodeStringView entry) {
    constexpr size_t kTail = 32;
    std::uint64_t h = 0xcbf29ce484222325ull ^ entry.size();
    for (size_t i = entry.size() > kTail ? entry.size() - kTail : 0; i < entry.size(); ++i)
      h = (h ^ entry[i]) * 0x100000001b3ull;
    return size_t(h ^ (h >> 29));
  }
  struct TSlot {
    UnicodeStringView Entry;
    size_t Hash = 0;
    LongInt Count = 0;
  };
  std::vector<TSlot> Slots;
  size_t Mask = 0;
};

}  // namespace

void TfrmZUZIzidaVuvid::BuildIntermissionDesign() {
  if (panKaraokeTransport && !panIntermission) {
    panIntermission = NewControl<TZDPanel>(panKaraokeTransport);
    panIntermission->SetName(u"panIntermission");
    panIntermission->SetAlign(zalClient);
    panIntermission->BorderVisible = false;
    panIntermission->SetPadding({0, 0, 0, 0});
    // Two aligned lines, so the panel's controls share whatever width the transport row leaves it
    // between its buttons: the caption with the playing track's remaster at its right end, then the
    // search, the setlist's songs and the default-playlist button.
    auto line = [this](TZDAlign align, Single height) {
      auto* p = NewControl<TZDPanel>(panIntermission);
      p->BorderVisible = false;
      p->SetPadding({0, 0, 0, 0});
      if (align == zalTop) p->SetHeight(height);
      p->SetAlign(align);
      return p;
    };
    TZDPanel* top = line(zalTop, 24);
    TZDPanel* row = line(zalClient, 0);
    lblIntermission = NewControl<TZDLabel>(top);
    lblIntermission->SetName(u"lblIntermission");
    lblIntermission->SetAlign(zalClient);
    lblIntermission->SetMargins({4, 0, 4, 0});
    lblIntermission->SetCaption(kIntermissionCaption);
    if (cbTrackRemaster) {
      cbTrackRemaster->SetParent(top);
      cbTrackRemaster->SetWidth(170);
      cbTrackRemaster->SetAlign(zalRight);
    }
    edIntermissionSearch = NewControl<TZDEdit>(row);
    edIntermissionSearch->SetName(u"edIntermissionSearch");
    edIntermissionSearch->SetWidth(150);
    edIntermissionSearch->SetAlign(zalLeft);
    edIntermissionSearch->SetMargins({4, 0, 0, 2});
    edIntermissionSearch->Placeholder = u"Search setlist by title or tags";
    edIntermissionSearch->OnChange = [this](TZDControl*) { IntermissionSearchChange(this); };
    if (btnLoadDefaultPlaylist) {
      btnLoadDefaultPlaylist->SetParent(row);
      btnLoadDefaultPlaylist->SetWidth(130);
      btnLoadDefaultPlaylist->SetAlign(zalRight);
      btnLoadDefaultPlaylist->SetMargins({6, 0, 0, 2});
    }
    cbIntermission = NewControl<TZDComboBox>(row);
    cbIntermission->SetName(u"cbIntermission");
    cbIntermission->SetAlign(zalClient);
    cbIntermission->SetMargins({6, 0, 0, 2});
    cbIntermission->Placeholder = kEmptySetlist;
    cbIntermission->DropDownCount = 10;
    cbIntermission->OnChange = [this](TZDControl*) { IntermissionChoiceChange(this); };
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
    const UnicodeString filter =
        LowerCase(Trim(edIntermissionSearch ? edIntermissionSearch->GetText() : u""));
    LongInt chosen = -1;
    TzpDecks* d = Decks.load();
    const NativeInt next = d ? d->GetQueuePointer() : -1;
    const NativeInt count = vlvQueue->GetItemCount();
    UnicodeString caption = kIntermissionCaption;
    if (next >= 0 && next < count) caption += u"  |  " + vlvQueue->GetItem(next)->GetCaption();
    if (lblIntermission) lblIntermission->SetCaption(caption);
    // The box's lines and their entries are rewritten in place, each built in one reused buffer: a
    // line that reads as before is left alone, so a refresh after a small change copies little and
    // one after a playlist load makes each line once.
    TEntryCounter seen{static_cast<size_t>(count)};
    LongInt shown = 0;
    UnicodeString line;
    for (NativeInt i = 0; i < count; ++i) {
      const TVirtualListItem* item = vlvQueue->GetItem(i);
      const UnicodeStringView entry = EntryOf(item);
      const LongInt occurrence = seen.Next(entry);
      const TStringList* sub = item->GetSubItems();
      if (!filter.empty()) {
        UnicodeString text = item->GetCaption();
        if (sub->GetCount() > QUEUE_SUB_TAGS) text += u" " + sub->Item(QUEUE_SUB_TAGS);
        if (LowerCase(text).find(filter) == UnicodeString::npos) continue;
      }
      line.assign(IntToStr(Int64(i + 1)));
      line.append(u". ").append(item->GetCaption());
      if (sub->GetCount() > 0) line.append(u"  [").append(SubView(item, QUEUE_SUB_TIME)).append(u"]");
      if (shown < lines->GetCount()) {
        if (lines->GetItem(shown) != line) lines->SetItem(shown, line);
      } else {
        lines->Add(line);
      }
      if (size_t(shown) < IntermissionItems.size()) {
        TIntermissionItem& it = IntermissionItems[size_t(shown)];
        if (it.Entry != entry) it.Entry.assign(entry);
        it.Occurrence = occurrence;
      } else {
        IntermissionItems.push_back({UnicodeString(entry), occurrence});
      }
      if (i == next) chosen = shown;
      ++shown;
    }
    while (lines->GetCount() > shown) lines->Delete(lines->GetCount() - 1);
    IntermissionItems.resize(size_t(shown));
    lines->EndUpdate();
    cbIntermission->SetItemIndex(chosen);
    if (btnLoadDefaultPlaylist && btnLoadDefaultPlaylist->Visible != (count == 0))
      btnLoadDefaultPlaylist->SetVisible(count == 0);
    cbIntermission->Placeholder = count == 0                   ? UnicodeString(kEmptySetlist)
                                  : !IntermissionItems.empty() ? u"Choose the next intermission track"
                                                               : u"No matching tracks in the setlist";
    cbIntermission->Invalidate();
    IntermissionAfterDetails = false;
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
