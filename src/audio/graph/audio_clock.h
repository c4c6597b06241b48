// The audio time base, the performance clock and the process-wide audio profiling counters.
#pragma once

#include <atomic>

#include "foundation/base/object.h"
#include "foundation/base/types.h"

namespace zp {

inline constexpr double NANOSECONDS = 1000000000.0;

// Seconds of the monotonic clock (CLOCK_MONOTONIC, which does not count suspend).
double SoundNowSeconds();

// Test seam: when set, SoundNowSeconds returns the hook's value instead of the clock's, so that a test
// can move the audio time base by hand (play-position estimates, heard positions).
using TSoundClockHook = double (*)();
void SetSoundClockHook(TSoundClockHook hook);

// Microsecond scale with millisecond resolution.
Int64 AudioPerfNow();
// A difference of AudioPerfNow values in milliseconds.
double AudioPerfMs(Int64 delta);

extern std::atomic<Int64> gAudioPerfFreq;
extern std::atomic<Int64> AudioProfBlocks;
extern std::atomic<Int64> AudioProfBlockCount;
extern std::atomic<Int64> AudioProfBlockMax;
extern std::atomic<const TClass*> AudioProfBlockMaxClass;
extern std::atomic<LongInt> AudioProfBlockMaxLen;
extern std::atomic<Int64> AudioProfStems;
extern std::atomic<Int64> AudioProfRemaster;
extern std::atomic<Int64> AudioProfPrime;
extern std::atomic<Int64> AudioProfPrimes;
// Sound streams open and the bytes of decoded audio they hold.
extern std::atomic<LongInt> LiveSoundStreams;
extern std::atomic<Int64> LiveSoundStreamBytes;
extern std::atomic<LongInt> LiveStreamOscillators;
extern std::atomic<LongInt> LiveStemChannels;
extern std::atomic<Int64> AudioDropouts;

// "live: N sound streams (M MB decoded), K stream oscillators, J stem channels".
UnicodeString LiveAudioObjects();

// Log lines raised on the render thread are queued here (fixed slots, no allocation, no lock) and
// written by the device's supervision thread. A full queue drops the line and counts it.
void DeferLog(const TObject* sender, const char* utf8Text) noexcept;
// Writes the queued lines through Log; returns how many. Called by the supervision step and tests.
int DrainDeferredLog();
Int64 DeferredLogDropped();

}  // namespace zp
