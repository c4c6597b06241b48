// The setlist positions across cueing, removals and swaps.
#include <gtest/gtest.h>

#include "audio/decks/playback_queue_state.h"

namespace zp {
namespace {

// Checks how the playing and next rows move when a song is cued and when rows are removed or
// swapped. A PlayingIndex of -1 means nothing is playing, while a new state already has row 0 as
// next.
TEST(PlaybackQueueState, CueAndStateOf) {
  TPlaybackQueueState q;
  EXPECT_EQ(q.StateOf(0), qisNext);
  q.Cue(true);
  EXPECT_EQ(q.PlayingIndex, 0);
  EXPECT_EQ(q.NextIndex, 1);
  EXPECT_EQ(q.StateOf(0), qisPlaying);
  EXPECT_EQ(q.StateOf(1), qisNext);
  EXPECT_EQ(q.StateOf(-1), qisWaiting);
  // Cueing without playing clears the playing row and leaves next where it was.
  q.Cue(false);
  EXPECT_EQ(q.PlayingIndex, -1);
  EXPECT_EQ(q.NextIndex, 1);
  q.PlayingIndex = 1;  // playing and next at once reports playing
  EXPECT_EQ(q.StateOf(1), qisPlaying);
}

TEST(PlaybackQueueState, RemoveAndSwapTable) {
  // Each case starts with playing 3 and next 4. Removing row 0 shifts them to 2 and 3, removing
  // row 3 gives -1 and 3, and swapping 3 with 9 takes playing along to 9.
  struct {
    char op;
    Int64 a, b;
    Int64 playing;
    Integer next;
  } const cases[] = {
      {'r', 3, 0, -1, 3}, {'r', 0, 0, 2, 3}, {'r', 7, 0, 3, 4}, {'r', 4, 0, 3, 4},  {'r', -1, 0, 3, 4},
      {'s', 3, 4, 4, 3},  {'s', 4, 3, 4, 3}, {'s', 3, 9, 9, 4}, {'s', -1, 3, 3, 4}, {'s', 0, 1, 3, 4},
  };
  for (const auto& c : cases) {
    TPlaybackQueueState q;
    q.PlayingIndex = 3;
    q.NextIndex = 4;
    if (c.op == 'r')
      q.Remove(c.a);
    else
      q.Swap(c.a, c.b);
    EXPECT_EQ(q.PlayingIndex, c.playing) << c.op << c.a << "," << c.b;
    EXPECT_EQ(q.NextIndex, c.next) << c.op << c.a << "," << c.b;
  }
}

}  // namespace
}  // namespace zp
