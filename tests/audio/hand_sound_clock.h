// The audio time base (SoundNowSeconds) moved by hand, for tests that check play positions and heard
// positions exactly however long their threads are held up.
#pragma once

#include <atomic>
#include <chrono>

#include "audio/graph/audio_clock.h"
#include "foundation/base/tick_count.h"

namespace zp::test {

// Holds SoundNowSeconds at the real clock's reading when made; only Advance moves it. When it ends, the
// real clock is handed back only once it has caught up, so the clock never runs backwards for other
// threads. One at a time.
class THandSoundClock {
 public:
  THandSoundClock() : FRealStart(std::chrono::steady_clock::now()) {
    Now() = SoundNowSeconds();
    FStart = Now().load();
    SetSoundClockHook(&Read);
  }
  ~THandSoundClock() {
    const std::chrono::duration<double> ahead(Now().load() - FStart);
    while (std::chrono::steady_clock::now() - FRealStart < ahead) Sleep(1);
    SetSoundClockHook(nullptr);
  }
  THandSoundClock(const THandSoundClock&) = delete;
  THandSoundClock& operator=(const THandSoundClock&) = delete;

  void Advance(double seconds) { Now() = Now().load() + seconds; }

 private:
  static std::atomic<double>& Now() {
    static std::atomic<double> now{0.0};
    return now;
  }
  static double Read() { return Now().load(); }

  std::chrono::steady_clock::time_point FRealStart;
  double FStart = 0.0;
};

}  // namespace zp::test
