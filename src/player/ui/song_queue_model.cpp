#include "player/ui/song_queue_model.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/files/file_compare.h"

namespace zp {

TVirtualListItem* TDJSongQueueModel::AddTrack(const UnicodeString& playlistEntry,
                                              const UnicodeString& caption) {
  return AddTrack(UnicodeString(playlistEntry), UnicodeString(caption));
}

TVirtualListItem* TDJSongQueueModel::AddTrack(UnicodeString&& playlistEntry, UnicodeString&& caption) {
  // Built in place: the sub-items go in as one run (one reserve, one change mark), and no value is
  // copied twice (a playlist load appends an entry per line).
  TVirtualListItem* item = Items->Add();
  item->Caption = std::move(caption);
  UnicodeString sub[QUEUE_SUB_ENTRY + 1] = {u"loading", u"loading", u"loading", u"loading",
                                            u"",        u"0",       u"",        std::move(playlistEntry)};
  item->GetSubItems()->AddMoved(sub);
  return item;
}

void TDJSongQueueModel::AddTracks(std::span<UnicodeString> playlistEntries) {
  // Room for the run at once, growing by doubling at least, so that runs one after another (a load
  // adds in runs) do not move the list each time.
  const NativeInt need = GetItemCount() + NativeInt(playlistEntries.size());
  if (Items->GetCapacity() < need) Items->SetCapacity(std::max(need, 2 * Items->GetCapacity()));
  for (UnicodeString& entry : playlistEntries) {
    const size_t slash = entry.rfind(u'/');
    UnicodeString caption = slash == UnicodeString::npos ? entry : entry.substr(slash + 1);
    AddTrack(std::move(entry), std::move(caption));
  }
}

UnicodeString TDJSongQueueModel::PlaylistEntry(const TVirtualListItem* item) {
  if (!item) return {};
  const TStringList* s = item->GetSubItems();
  if (s->GetCount() > QUEUE_SUB_ENTRY && !s->Item(QUEUE_SUB_ENTRY).empty()) return s->Item(QUEUE_SUB_ENTRY);
  return item->Caption;
}

UnicodeString TDJSongQueueModel::SourceFileName(const TVirtualListItem* item, const UnicodeString& basePath) {
  return GetAbsoluteFileName(basePath, PlaylistEntry(item));
}

TVirtualListItem* TDJSongQueueModel::FindLoadingTrack(const UnicodeString& fileName,
                                                      const UnicodeString& basePath) const {
  const UnicodeString wanted = GetAbsoluteFileName(basePath, fileName);
  for (TVirtualListItem* item : *Items) {
    const TStringList* s = item->GetSubItems();
    if (s->GetCount() > QUEUE_SUB_TIME && s->Item(QUEUE_SUB_TIME) == u"loading" &&
        SourceFileName(item, basePath) == wanted)
      return item;
  }
  return nullptr;
}

void TDJSongQueueModel::LaterDuplicates(std::vector<NativeInt>& indexes, NativeInt skip) const {
  indexes.clear();
  std::unordered_set<UnicodeString> seen;
  for (NativeInt i = 0; i < GetItemCount(); ++i) {
    if (seen.insert(UpperCase(PlaylistEntry(GetItem(i)))).second) continue;
    if (i != skip) indexes.push_back(i);
  }
}

bool TDJSongQueueModel::MoveBefore(TVirtualListItem* item, TVirtualListItem* beforeItem) {
  NativeInt from = item ? Items->IndexOf(item) : -1;
  const NativeInt before = beforeItem ? Items->IndexOf(beforeItem) : -1;
  Log(u"REORDER MoveBefore Item=" + IntToStr(from) + u" BeforeItem=" +
      (beforeItem ? IntToStr(before) : u"nil"));
  if (from < 0 || (beforeItem && before < 0)) return false;
  NativeInt to = beforeItem ? before : GetItemCount();
  if (from < to) --to;
  if (from == to) return false;
  const NativeInt step = to > from ? 1 : -1;
  while (from != to) {
    Items->Exchange(from, from + step);
    if (QueueState) QueueState->Swap(from, from + step);
    from += step;
  }
  SetItemIndex(to);
  UnicodeString order;
  for (NativeInt i = 0; i < GetItemCount(); ++i) {
    TVirtualListItem* e = GetItem(i);
    e->Changed = true;
    if (i > 0) order += u",";
    order += e->Caption;
  }
  Log(u"REORDER MoveBefore OK result=True order=[" + order + u"]");
  return true;
}

bool TDJSongQueueModel::RefreshPlaybackState() {
  if (!QueueState) return false;
  const NativeInt playing = NativeInt(QueueState->PlayingIndex), next = NativeInt(QueueState->NextIndex),
                  count = GetItemCount();
  if (playing == LastPlayingIndex && next == LastNextIndex && count == LastItemCount) return false;
  LastPlayingIndex = playing;
  LastNextIndex = next;
  LastItemCount = count;
  for (TVirtualListItem* e : *Items) e->Changed = true;
  return true;
}

TPlaybackQueueItemState TDJSongQueueModel::StateOf(const TVirtualListItem* item) const {
  if (!item || !QueueState) return qisWaiting;
  return QueueState->StateOf(Items->IndexOf(const_cast<TVirtualListItem*>(item)));
}

TPlaybackQueueItemState TDJSongQueueModel::StateOf(const TVirtualListItem* item, NativeInt hint) const {
  if (!item || !QueueState) return qisWaiting;
  if (hint >= 0 && hint < GetItemCount() && GetItem(hint) == item) return QueueState->StateOf(hint);
  return StateOf(item);
}

}  // namespace zp
