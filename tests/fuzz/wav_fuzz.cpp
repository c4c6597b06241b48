// Reads arbitrary bytes as a WAV file through the sound stream: it either opens, or raises our
// exception. An opened stream is read to its end (at most a bounded number of frames), and every
// sample that reaches the output must be a finite number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "audio/sources/sound_stream.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/platform/stream.h"
#include "fuzz_temp_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  static const fuzz::TTempFile temp("wav_fuzz.wav");
  const std::string& path = temp.Path;
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::unique_ptr<TSoundStream> s;
  try {
    s = std::make_unique<TSoundStream>(UTF8ToString(path), fmOpenRead);
    s->GetSampleCount();
    TStereoSoundSample v;
    for (int i = 0; i < 100000 && s->GetNextSample(v); ++i)
      if (!std::isfinite(v.Left) || !std::isfinite(v.Right)) std::abort();
  } catch (const Exception&) {
  }
  return 0;
}
