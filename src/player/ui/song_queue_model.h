// The DJ song queue's list model: the setlist the music decks play through. Each entry is a row whose
// caption is the title shown and whose sub-items are, in order, "Time", "Tot Time", "Seconds",
// "Tot Sec" ("loading" until the track's information is read), "Set", "Played" ("0" when added),
// "Tags", and an eighth sub-item without a column: the playlist entry, the file reference as the
// playlist stores it. Entry k of the model and position k of the deck controller's queue state are the
// same entry; moves keep the state's playing and next positions on their entries.
#pragma once

#include <span>
#include <vector>

#include "audio/decks/playback_queue_state.h"
#include "player/ui/virtual_list_models.h"

namespace zp {

// Sub-item positions of a queue entry.
inline constexpr NativeInt QUEUE_SUB_TIME = 0, QUEUE_SUB_TOTTIME = 1, QUEUE_SUB_SECONDS = 2,
                           QUEUE_SUB_TOTSEC = 3, QUEUE_SUB_SET = 4, QUEUE_SUB_PLAYED = 5, QUEUE_SUB_TAGS = 6,
                           QUEUE_SUB_ENTRY = 7;

class TDJSongQueueModel : public TVirtualListView {
  ZP_CLASS(TDJSongQueueModel, TVirtualListView)
 public:
  // Appends an entry laid out as above.
  TVirtualListItem* AddTrack(const UnicodeString& playlistEntry, const UnicodeString& caption);
  // The same, taking the two texts over.
  TVirtualListItem* AddTrack(UnicodeString&& playlistEntry, UnicodeString&& caption);
  // Appends an entry per playlist entry, in order, each captioned with the entry's file name (the
  // text after its last "/"); the entries are moved out of playlistEntries. A run of many entries
  // makes room in the list once.
  void AddTracks(std::span<UnicodeString> playlistEntries);
  // Sub-item 7 when the item has it and it is not empty, else the caption.
  static UnicodeString PlaylistEntry(const TVirtualListItem* item);
  // The entry as a file name: relative entries joined to basePath, absolute ones unchanged.
  static UnicodeString SourceFileName(const TVirtualListItem* item, const UnicodeString& basePath);
  // The first entry for fileName whose "Time" still reads "loading"; nullptr when none.
  TVirtualListItem* FindLoadingTrack(const UnicodeString& fileName, const UnicodeString& basePath) const;
  // The indexes of entries whose playlist entry (ASCII case ignored) repeats an earlier one, skip left
  // out; the first of each group is never listed.
  void LaterDuplicates(std::vector<NativeInt>& indexes, NativeInt skip) const;
  // Moves item before beforeItem (nullptr: to the end), one place at a time so that the queue state's
  // positions follow their entries; the moved entry becomes the only selected one. True when it moved.
  bool MoveBefore(TVirtualListItem* item, TVirtualListItem* beforeItem);
  // True when the queue state's playing or next position or the entry count changed since the last
  // call (every entry is then marked changed, so the list draws its marks again).
  bool RefreshPlaybackState();
  TPlaybackQueueItemState StateOf(const TVirtualListItem* item) const;
  // The same, trying position hint first (a list row's index is its item's position while no item is
  // hidden), so that binding the rows on screen does not search the whole setlist for each.
  TPlaybackQueueItemState StateOf(const TVirtualListItem* item, NativeInt hint) const;

  // The deck controller's queue state (not owned; nullptr: no link).
  TPlaybackQueueState* QueueState = nullptr;
  NativeInt LastPlayingIndex = 0, LastNextIndex = 0, LastItemCount = 0;
};

}  // namespace zp
