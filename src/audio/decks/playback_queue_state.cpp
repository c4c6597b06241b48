/*
 * Keeps the playing and next row numbers of a queue in step as rows are started, removed or
 * swapped.
 */
#include "audio/decks/playback_queue_state.h"

namespace zp {

// With NextIndex 3, play gives playing 3 and next 4; otherwise NextIndex stays.
void TPlaybackQueueState::Cue(bool play) {
  if (play) {
    PlayingIndex = NextIndex;
    ++NextIndex;
  } else {
    PlayingIndex = -1;
  }
}

void TPlaybackQueueState::Remove(Int64 index) {
  // Also keeps a negative index from matching the -1 that means nothing is playing.
  if (index < 0) return;
  if (index == PlayingIndex)
    PlayingIndex = -1;
  else if (index < PlayingIndex)
    --PlayingIndex;
  // Removing the next row itself leaves NextIndex on the row that moves up into its place.
  if (index < NextIndex) --NextIndex;
}

void TPlaybackQueueState::Swap(Int64 a, Int64 b) {
  if (a < 0 || b < 0) return;
  if (PlayingIndex == a)
    PlayingIndex = b;
  else if (PlayingIndex == b)
    PlayingIndex = a;
  if (NextIndex == a)
    NextIndex = static_cast<Integer>(b);
  else if (NextIndex == b)
    NextIndex = static_cast<Integer>(a);
}

TPlaybackQueueItemState TPlaybackQueueState::StateOf(Int64 index) const {
  if (index < 0) return qisWaiting;
  // Playing wins when both indexes name the same row.
  if (index == PlayingIndex) return qisPlaying;
  if (index == NextIndex) return qisNext;
  return qisWaiting;
}

}  // namespace zp
