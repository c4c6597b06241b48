// A stand-in audio device for unit tests: a scripted device list, scripted failures per call, and a
// Pump that calls the stream callback synchronously as the sound card's thread would.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "audio/io/audio_backend.h"

namespace zp::test {

class TStandInAudioBackend : public IAudioBackend {
 public:
  struct TDev {
    std::string Host, Name;
    int Outputs = 2;
    double HighLatency = 0.01;
  };

  void SetDevices(std::vector<TDev> devs, int defaultIndex) {
    FDevs = std::move(devs);
    Default = defaultIndex;
    FHostNames.clear();
    for (auto& d : FDevs)
      if (std::find(FHostNames.begin(), FHostNames.end(), d.Host) == FHostNames.end())
        FHostNames.push_back(d.Host);
    FHosts.assign(FHostNames.size(), PaHostApiInfo{});
    for (size_t i = 0; i < FHostNames.size(); ++i) FHosts[i].name = FHostNames[i].c_str();
    FInfos.assign(FDevs.size(), PaDeviceInfo{});
    for (size_t i = 0; i < FDevs.size(); ++i) {
      FInfos[i].name = FDevs[i].Name.c_str();
      FInfos[i].hostApi = static_cast<PaHostApiIndex>(
          std::find(FHostNames.begin(), FHostNames.end(), FDevs[i].Host) - FHostNames.begin());
      FInfos[i].maxOutputChannels = FDevs[i].Outputs;
      FInfos[i].defaultHighOutputLatency = FDevs[i].HighLatency;
    }
  }

  PaError Initialize() override { return InitError; }
  PaError Terminate() override { return paNoError; }
  PaDeviceIndex GetDeviceCount() override { return static_cast<PaDeviceIndex>(FInfos.size()); }
  const PaDeviceInfo* GetDeviceInfo(PaDeviceIndex i) override {
    return i >= 0 && i < GetDeviceCount() ? &FInfos[static_cast<size_t>(i)] : nullptr;
  }
  PaHostApiIndex GetHostApiCount() override { return static_cast<PaHostApiIndex>(FHosts.size()); }
  const PaHostApiInfo* GetHostApiInfo(PaHostApiIndex i) override {
    return i >= 0 && i < GetHostApiCount() ? &FHosts[static_cast<size_t>(i)] : nullptr;
  }
  PaDeviceIndex GetDefaultOutputDevice() override { return Default; }
  PaError OpenStream(PaStream** stream, const PaStreamParameters*, const PaStreamParameters* output,
                     double rate, unsigned long frames, PaStreamFlags, PaStreamCallback* callback,
                     void* user) override {
    ++Opens;
    if (OnOpen) OnOpen();
    const PaDeviceIndex d = output->device;
    const std::string name =
        FDevs.at(static_cast<size_t>(d)).Host + "/" + FDevs.at(static_cast<size_t>(d)).Name;
    if (OpenFails.Has(name)) return paInvalidDevice;
    OpenedDevice = d;
    OpenedName = name;
    Latency = output->suggestedLatency;
    Rate = rate;
    Frames = frames;
    Callback = callback;
    User = user;
    Open = true;
    *stream = reinterpret_cast<PaStream*>(this);
    return paNoError;
  }
  PaError StartStream(PaStream*) override {
    if (StartError) return StartError;
    Started = true;
    return paNoError;
  }
  const PaStreamInfo* GetStreamInfo(PaStream*) override {
    FInfo.outputLatency = OutputLatency;
    return &FInfo;
  }
  PaError IsStreamActive(PaStream*) override { return ActiveResult; }
  PaError StopStream(PaStream*) override {
    Started = false;
    return paNoError;
  }
  PaError CloseStream(PaStream*) override {
    Open = false;
    ++Closes;
    return paNoError;
  }

  // Calls the callback once, as the sound card's thread would; out holds frames x 2 floats.
  int Pump(unsigned long frames, std::vector<float>& out, PaStreamCallbackFlags flags = 0,
           double currentTime = 0, double dacTime = 0) {
    out.assign(frames * 2, 0.75f);  // garbage that the callback must overwrite
    PaStreamCallbackTimeInfo ti{};
    ti.currentTime = currentTime;
    ti.outputBufferDacTime = dacTime;
    return Callback(nullptr, out.data(), frames, &ti, flags, User);
  }

  PaError InitError = paNoError;
  PaDeviceIndex Default = -1;
  // The devices whose open fails; a test changes it while the device thread opens streams.
  class TNames {
   public:
    TNames& operator=(std::set<std::string> names) {
      std::lock_guard<std::mutex> g(FLock);
      FNames = std::move(names);
      return *this;
    }
    void insert(const std::string& name) {
      std::lock_guard<std::mutex> g(FLock);
      FNames.insert(name);
    }
    void clear() { *this = std::set<std::string>{}; }
    bool Has(const std::string& name) {
      std::lock_guard<std::mutex> g(FLock);
      return FNames.count(name) != 0;
    }

   private:
    std::mutex FLock;
    std::set<std::string> FNames;
  } OpenFails;
  // Called at the start of every open, on the thread that opens (a test's request in mid-open).
  std::function<void()> OnOpen;
  PaError StartError = paNoError;
  PaError ActiveResult = 1;
  double OutputLatency = 0.05;
  // Read by tests while the device thread opens and closes the stream.
  std::atomic<int> Opens{0}, Closes{0};
  std::atomic<bool> Open{false}, Started{false};
  PaDeviceIndex OpenedDevice = -1;
  std::string OpenedName;
  double Latency = 0, Rate = 0;
  unsigned long Frames = 0;
  PaStreamCallback* Callback = nullptr;
  void* User = nullptr;

 private:
  std::vector<TDev> FDevs;
  std::vector<std::string> FHostNames;
  std::vector<PaHostApiInfo> FHosts;
  std::vector<PaDeviceInfo> FInfos;
  PaStreamInfo FInfo{};
};

}  // namespace zp::test
