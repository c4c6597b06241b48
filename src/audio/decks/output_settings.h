// The settings that shift the decks in time and tune the output: the audio, video and light offsets,
// the assumed network-audio latency, the output buffer length and the network-audio sender's tuning,
// with their loading and saving in the application settings; the two latency compensations derived
// from them; and spoken announcements that play over the decks while ducking the active one.
//
// The deck controller owns one TOutputSettings and points it at its output device. The offsets are
// read by the display link's threads, so they are atomics; the compensations read single values of the
// device.
#pragma once

#include <atomic>
#include <functional>

#include "foundation/base/types.h"

namespace zp {

class TAbstractSoundDevice;

// The audio file of the spoken text (from the text-to-speech cache), or empty when none can be had.
using TSpeechAudioSource = std::function<UnicodeString(const UnicodeString& text)>;
// Ducks the active deck (true) or restores it (false).
using TDuckProc = std::function<void(bool on)>;

class TOutputSettings {
 public:
  static constexpr LongInt LatencySampleRate = 44100;
  static constexpr LongInt MinOutputLatencyMs = 93;
  static constexpr LongInt MaxOutputLatencyMs = 1500;
  // How long an announcement may run past its own length before it is given up.
  static constexpr Int64 SpeechGraceMs = 5000;

  // Seconds added to every deck's playback time, for video and for lights; "NetAudioLatencyMs" in ms.
  std::atomic<Single> AudioSync{0};
  std::atomic<Single> VideoSync{0};
  std::atomic<Single> ZADSync{0};
  std::atomic<Single> NetAudioLatencyMs{0};
  std::atomic<Single> SpeechVolume{1};
  std::atomic<TAbstractSoundDevice*> Device{nullptr};

  // Hooks set by their owners at start-up.
  TSpeechAudioSource SpeechAudio;
  TDuckProc Duck;

  // Writes "AudioSync", "VideoSync", "ZADSync" and "NetAudioLatencyMs".
  void SaveSyncData();
  // Writes "remote_audio", "local_audio_output", "audio_output_device", "SST_BufferSize" (the device's
  // buffer size) and "NetAudioLatencyMs".
  void SaveNetworkAudioSettings();
  // Writes the eight "UDP..." tuning keys from the device's sender and "SST_BufferSize".
  void SaveUDPSettings();
  // Reads the tuning keys and "SST_BufferSize" into the device; values that are not numbers give the
  // defaults.
  void LoadUDPSettings();

  // round(buffer size x 1000 / 44100); 0 without a device.
  LongInt GetOutputLatencyMs() const;
  // Sets the buffer size for ms, clamped to 93 ... 1500 ms.
  void SetOutputLatencyMs(LongInt ms);

  // Seconds (not positive) by which the listeners of network audio hear late: their reported latency,
  // else NetAudioLatencyMs; 0 without network audio.
  double NetAudioCompensation() const;
  // Seconds (not positive) between the sample the decks are at and the sample the local output plays;
  // 0 with network audio or without a running device.
  double OutputBufferCompensation() const;

  // Plays the spoken text over the decks, ducking the active deck meanwhile; blocks until the speech
  // has played, or its length plus SpeechGraceMs has passed (a stopped device never ends it). The deck
  // is always restored and the speech taken off the device. Returns at once when no audio can be had.
  void SpeakForMe(const UnicodeString& text);
};

}  // namespace zp
