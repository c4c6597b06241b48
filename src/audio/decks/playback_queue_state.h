// The two positions of the setlist that must survive its edits: the item to play next and the item
// playing now. Removing or swapping rows moves them so that the playing item is kept and the next one is
// not skipped.
#pragma once

#include "foundation/base/types.h"

namespace zp {

enum TPlaybackQueueItemState : Byte { qisWaiting = 0, qisNext = 1, qisPlaying = 2 };

class TPlaybackQueueState {
 public:
  Integer NextIndex = 0;
  Int64 PlayingIndex = -1;

  // With play, the next item becomes the playing one and the next moves on; without, nothing plays.
  void Cue(bool play);
  void Remove(Int64 index);
  void Swap(Int64 a, Int64 b);
  TPlaybackQueueItemState StateOf(Int64 index) const;
};

}  // namespace zp
