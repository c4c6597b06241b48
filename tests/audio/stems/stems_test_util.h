// Fixtures of the stems suite: 16-bit stereo WAV files made from a function of the frame index, and a
// deck stream oscillator playing one of them from frame 0.
#pragma once

#include <cmath>
#include <functional>
#include <string>

#include "audio/audio_test_util.h"
#include "audio/sources/stream_oscillator.h"

namespace zp::test {

// A 16-bit stereo WAV of n frames at the rate; frame i holds f(i) (clipped to -32767..32767).
inline UnicodeString MakeStereoWav(Int64 n, const std::function<std::pair<int, int>(Int64)>& f,
                                   LongWord rate = 44100, const std::string& ext = ".wav") {
  TWavSpec w = Wav(1, 2, rate, 16, {});
  w.Data.reserve(static_cast<size_t>(n) * 4);
  for (Int64 i = 0; i < n; ++i) {
    auto [l, r] = f(i);
    AppendLE(w.Data, static_cast<Word>(static_cast<std::int16_t>(std::clamp(l, -32767, 32767))), 2);
    AppendLE(w.Data, static_cast<Word>(static_cast<std::int16_t>(std::clamp(r, -32767, 32767))), 2);
  }
  return MakeWav(w, ext);
}

// Frame i as (i, -i): a stem whose samples tell which frame was read.
inline std::pair<int, int> IndexFrame(Int64 i) {
  return {static_cast<int>(i), static_cast<int>(-i)};
}

inline Single IndexValue(double frame) {
  return static_cast<Single>(frame / 32767.0);
}

// A deck playing file from frame 0, started at sample time 0 (no device: time maps 1:1 to frames).
inline TOwned<TSoundStreamOscillator> PlayingDeck(const UnicodeString& file) {
  TOwned<TSoundStreamOscillator> deck(New<TSoundStreamOscillator>());
  deck->SetFileName(file);
  deck->Start();
  TStereoSoundSample s;
  deck->oo(mtGetSample, s, 0, true);
  return deck;
}

}  // namespace zp::test

#include <filesystem>
#include <fstream>

#include "audio/media/media_process.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"

namespace zp::test {

// Runs ffmpeg with the arguments (after "-hide_banner -loglevel error -y").
inline void FFmpeg(const std::vector<std::string>& args) {
  TMediaRun run;
  run.App = u"/usr/bin/ffmpeg";
  run.Args = {u"-hide_banner", u"-loglevel", u"error", u"-y"};
  for (const std::string& a : args) run.Args.push_back(UTF8ToString(a));
  RunMediaProgram(run);
}

// A sine track of the given length made with ffmpeg (the extension picks the format).
inline std::filesystem::path MakeTone(const std::filesystem::path& file, double seconds, int hz = 440) {
  FFmpeg({"-f", "lavfi", "-i",
          "sine=frequency=" + std::to_string(hz) + ":sample_rate=44100:duration=" + std::to_string(seconds),
          "-ac", "2", file.string()});
  return file;
}

inline void WriteText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

}  // namespace zp::test
