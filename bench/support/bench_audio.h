// What the render benchmarks share: an output device whose callback the benchmark calls itself (the
// device's own callback code runs, without a sound card) and a 60-second sine track as a raw-PCM file.
#pragma once

#include <time.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/io/sound_device_portaudio.h"
#include "audio/graph/sound_format.h"

namespace zp::bench {

// One scripted output device; the benchmark calls the callback itself.
class TBenchBackend : public IAudioBackend {
 public:
  TBenchBackend() {
    FHost.name = "Bench";
    FDev.name = "out";
    FDev.hostApi = 0;
    FDev.maxOutputChannels = 2;
    FDev.defaultHighOutputLatency = 0.01;
  }
  PaError Initialize() override { return paNoError; }
  PaError Terminate() override { return paNoError; }
  PaDeviceIndex GetDeviceCount() override { return 1; }
  const PaDeviceInfo* GetDeviceInfo(PaDeviceIndex i) override { return i == 0 ? &FDev : nullptr; }
  PaHostApiIndex GetHostApiCount() override { return 1; }
  const PaHostApiInfo* GetHostApiInfo(PaHostApiIndex i) override { return i == 0 ? &FHost : nullptr; }
  PaDeviceIndex GetDefaultOutputDevice() override { return 0; }
  PaError OpenStream(PaStream** s, const PaStreamParameters*, const PaStreamParameters*, double,
                     unsigned long, PaStreamFlags, PaStreamCallback* cb, void* user) override {
    Callback = cb;
    User = user;
    *s = reinterpret_cast<PaStream*>(this);
    return paNoError;
  }
  PaError StartStream(PaStream*) override { return paNoError; }
  const PaStreamInfo* GetStreamInfo(PaStream*) override { return &FInfo; }
  PaError IsStreamActive(PaStream*) override { return 1; }
  PaError StopStream(PaStream*) override { return paNoError; }
  PaError CloseStream(PaStream*) override { return paNoError; }
  PaStreamCallback* Callback = nullptr;
  void* User = nullptr;

 private:
  PaHostApiInfo FHost{};
  PaDeviceInfo FDev{};
  PaStreamInfo FInfo{};
};

// A 60-second stereo sine as a raw-PCM file.
inline std::string MakeTrack() {
  const auto path = std::filesystem::temp_directory_path() / "zelto_render_bench.oku";
  TBWaveHeader h;
  h.Init();
  const int frames = 44100 * 60;
  h.DataLength = static_cast<Int64>(frames) * 4;
  const auto hb = h.ToBytes();
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(hb.data(), 1, hb.size(), f);
  std::vector<std::int16_t> buf(2 * 4410);
  for (int i = 0; i < frames; i += 4410) {
    for (int j = 0; j < 4410; ++j) {
      const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * (i + j) / 44100.0));
      buf[2 * j] = v;
      buf[2 * j + 1] = v;
    }
    std::fwrite(buf.data(), 2, buf.size(), f);
  }
  std::fclose(f);
  return path.string();
}

inline double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

}  // namespace zp::bench
