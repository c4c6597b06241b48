// The life cycle of a deck: its states (numbered as the log lines and the main window show them), the
// fade speeds of the cue slots, and small thread-safe value types the deck shares between the GUI,
// command and audio threads.
#pragma once

#include <array>
#include <mutex>

#include "foundation/base/types.h"

namespace zp {

enum TTrackState : Byte {
  tsVirgin = 0,
  tsReadyToLoad = 1,
  tsLoading = 2,
  tsWaitForAnimationStatus = 3,
  tsWaitToFade = 4,
  tsPlaying = 5,
  tsPaused = 6,
  tsScrubPause = 7,
  tsScrubPlay = 8,
  tsFadingOut = 9,
  tsConcluded = 10,
  tsUnloading = 11,
  tsFailedToLoad = 12
};

// "tsPlaying" for tsPlaying; "ts?" for a value outside the enumeration.
UnicodeString TrackStateName(TTrackState state);

// Seconds, by cue slot 0 to 3: the fade-in length (also the crossfade lead) and the fade-out length.
inline constexpr std::array<double, 4> CUE_IN_SPEEDS{0.25, 2, 4, 0.25};
inline constexpr std::array<double, 4> CUE_OUT_SPEEDS{0.25, 4, 8, 0.25};

// The speed table entry of a slot; slots outside 0..3 use slot 0's speed.
inline double CueSpeed(const std::array<double, 4>& table, Int64 slot) {
  return table[slot >= 0 && slot < 4 ? static_cast<size_t>(slot) : 0];
}

// A text field that several threads read and write: every access copies under its own small lock.
class TLockedText {
 public:
  TLockedText() = default;
  TLockedText(const UnicodeString& s) : FText(s) {}  // NOLINT: reads like the plain text it replaces
  TLockedText(const TLockedText& o) : FText(o.Get()) {}
  TLockedText& operator=(const TLockedText& o) {
    Set(o.Get());
    return *this;
  }
  TLockedText& operator=(const UnicodeString& s) {
    Set(s);
    return *this;
  }
  TLockedText& operator=(const char16_t* s) {
    Set(UnicodeString(s));
    return *this;
  }
  UnicodeString Get() const {
    std::lock_guard<std::mutex> g(FLock);
    return FText;
  }
  void Set(const UnicodeString& s) {
    std::lock_guard<std::mutex> g(FLock);
    FText = s;
  }
  void clear() { Set(UnicodeString()); }
  bool empty() const {
    std::lock_guard<std::mutex> g(FLock);
    return FText.empty();
  }
  operator UnicodeString() const { return Get(); }  // NOLINT
  friend bool operator==(const TLockedText& a, const UnicodeString& b) { return a.Get() == b; }
  friend bool operator==(const TLockedText& a, const char16_t* b) { return a.Get() == b; }

 private:
  mutable std::mutex FLock;
  UnicodeString FText;
};

}  // namespace zp
