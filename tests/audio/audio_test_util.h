// Small fixtures for the audio tests: raw-PCM and WAV files built byte by byte.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/graph/sound_format.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp::test {

// Assembles small audio files in memory and writes them to temporary directories. The makers build
// a byte vector, with AppendLE laying out integers lowest byte first, hand it to WriteFile and
// return the path as a UnicodeString. Header fields can be set apart from the payload, so a test
// can describe a file whose declared size disagrees with its contents. Static counters number the
// files, which keeps their names distinct within a run.
inline void AppendLE(std::vector<Byte>& b, QWord v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<Byte>(v >> (8 * i)));
}

// Returns an empty path when the file cannot be opened. An empty vector still creates a file, of
// zero length.
inline std::string WriteFile(const std::filesystem::path& p, const std::vector<Byte>& bytes) {
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) return {};
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return p.string();
}

// An "OKU3" file with the given 16-bit samples (interleaved when stereo).
inline UnicodeString MakeOku3(const std::string& name, const std::vector<std::int16_t>& samples,
                              int channels = 2, LongWord rate = 44100, Int64 dataLength = -1) {
  TBWaveHeader h;
  h.Init();
  h.Channels = static_cast<SmallInt>(channels);
  h.SampleRate = rate;
  // A negative length means the true size, so 4 samples give 8 bytes. Zero or more is written as
  // given, even if the samples do not match it.
  h.DataLength = dataLength >= 0 ? dataLength : static_cast<Int64>(samples.size() * 2);
  auto hb = h.ToBytes();
  std::vector<Byte> b(hb.begin(), hb.end());
  for (auto s : samples) AppendLE(b, static_cast<Word>(s), 2);
  static int counter = 0;
  const auto dir = MakeTempDir("oku3");
  return UTF8ToString(WriteFile(dir / (name + std::to_string(++counter) + ".oku"), b));
}

// A WAV file: "RIFF" header, a "fmt " chunk, optional extra chunk, and a "data" chunk.
struct TWavSpec {
  Word Tag = 1;
  SmallInt Channels = 2;
  LongWord Rate = 44100;
  Word Bits = 16;
  std::vector<Byte> Data;
  // Puts an 18-byte chunk before "data", moving the first sample from offset 44 to 62, so a reader
  // has to walk the chunks.
  bool ListChunk = false;
  Int64 DeclaredData = -1;    // -1: the data's size
  std::vector<Byte> Trailer;  // bytes after the data chunk (for example a LIST chunk)
};

inline TWavSpec Wav(Word tag, SmallInt channels, LongWord rate, Word bits, std::vector<Byte> data) {
  TWavSpec w;
  w.Tag = tag;
  w.Channels = channels;
  w.Rate = rate;
  w.Bits = bits;
  w.Data = std::move(data);
  return w;
}

inline std::vector<Byte> WavBytes(const TWavSpec& w) {
  std::vector<Byte> b;
  const char* riff = "RIFF";
  b.insert(b.end(), riff, riff + 4);
  // Placeholder for the RIFF size, patched at the end once the total length is known.
  AppendLE(b, 0, 4);
  const char* wave = "WAVEfmt ";
  b.insert(b.end(), wave, wave + 8);
  AppendLE(b, 16, 4);
  AppendLE(b, w.Tag, 2);
  AppendLE(b, static_cast<Word>(w.Channels), 2);
  AppendLE(b, w.Rate, 4);
  // Bytes per second: 44100 * 2 channels * 2 bytes = 176400. The block size after it is 4 for the
  // same format.
  AppendLE(b, w.Rate * static_cast<LongWord>(w.Channels) * (w.Bits / 8), 4);
  AppendLE(b, static_cast<Word>(w.Channels * (w.Bits / 8)), 2);
  AppendLE(b, w.Bits, 2);
  if (w.ListChunk) {
    const char* list = "LIST";
    b.insert(b.end(), list, list + 4);
    AppendLE(b, 10, 4);
    for (int i = 0; i < 10; ++i) b.push_back('x');
  }
  const char* data = "data";
  b.insert(b.end(), data, data + 4);
  AppendLE(b, static_cast<QWord>(w.DeclaredData >= 0 ? w.DeclaredData : static_cast<Int64>(w.Data.size())),
           4);
  b.insert(b.end(), w.Data.begin(), w.Data.end());
  b.insert(b.end(), w.Trailer.begin(), w.Trailer.end());
  // The RIFF size leaves out its own first 8 bytes: a plain file with 4 data bytes is 48 long and
  // stores 40. Trailer bytes are included.
  WriteLE(&b[4], b.size() - 8, 4);
  return b;
}

// The extension changes only the name; the contents are WAV whatever it says.
inline UnicodeString MakeWav(const TWavSpec& w, const std::string& ext = ".wav") {
  static int counter = 0;
  const auto dir = MakeTempDir("wav");
  return UTF8ToString(WriteFile(dir / ("w" + std::to_string(++counter) + ext), WavBytes(w)));
}

}  // namespace zp::test
