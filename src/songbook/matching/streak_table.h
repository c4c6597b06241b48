// The master names the streak table is built from, and the memo of the streaks one build has examined.
#pragma once

#include <array>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

// One verified song and its master names (artist - song, one per credited artist, scrubbed).
struct TlocalSong {
  Int64 ID = 0;
  std::vector<UnicodeString> Names;
};

// The streaks examined in one build, kept apart by their first character: one set for each code below
// 256 and one more for every other first character. Each set has its own lock; a test and a later add
// are two steps, so two workers may examine one streak at once (the table ignores the second insert).
struct TSeenStreaks {
  struct TList {
    std::mutex Lock;
    std::unordered_set<UnicodeString> Streaks;
  };
  std::array<TList, 256> Narrow;
  TList Wide;

  TList& ListOf(const UnicodeString& streak) { return streak[0] < 256 ? Narrow[streak[0]] : Wide; }
  bool Holds(const UnicodeString& streak) {
    TList& l = ListOf(streak);
    std::lock_guard<std::mutex> g(l.Lock);
    return l.Streaks.count(streak) != 0;
  }
  void Add(const UnicodeString& streak) {
    TList& l = ListOf(streak);
    std::lock_guard<std::mutex> g(l.Lock);
    l.Streaks.insert(streak);
  }
};

// The rows a build adds for the master names: every streak that occurs, other than only as the start of
// a name, in the names of at least two songs, with the number of such songs. Each song counts once per
// streak however many of its names hold it.
std::vector<std::pair<UnicodeString, Int64>> CountSharedStreaks(const std::vector<TlocalSong>& masters);

}  // namespace zp
