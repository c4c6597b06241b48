/*
 * Forwards audio calls to PortAudio and keeps the process-wide choice of backend. GetAudioBackend
 * reads that choice at each call and falls back to PortAudio when none is installed.
 */
#include "audio/io/audio_backend.h"

#include <atomic>

namespace zp {

namespace {

// Keeps no state and passes error codes on unchanged, so PortAudio's own rules apply: a successful
// Initialize comes before the stream calls and is paired with a Terminate.
class TPortAudioBackend final : public IAudioBackend {
 public:
  PaError Initialize() override { return Pa_Initialize(); }
  PaError Terminate() override { return Pa_Terminate(); }
  PaDeviceIndex GetDeviceCount() override { return Pa_GetDeviceCount(); }
  const PaDeviceInfo* GetDeviceInfo(PaDeviceIndex i) override { return Pa_GetDeviceInfo(i); }
  PaHostApiIndex GetHostApiCount() override { return Pa_GetHostApiCount(); }
  const PaHostApiInfo* GetHostApiInfo(PaHostApiIndex i) override { return Pa_GetHostApiInfo(i); }
  PaDeviceIndex GetDefaultOutputDevice() override { return Pa_GetDefaultOutputDevice(); }
  PaError OpenStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                     double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags,
                     PaStreamCallback* callback, void* userData) override {
    return Pa_OpenStream(stream, input, output, sampleRate, framesPerBuffer, flags, callback, userData);
  }
  PaError StartStream(PaStream* s) override { return Pa_StartStream(s); }
  const PaStreamInfo* GetStreamInfo(PaStream* s) override { return Pa_GetStreamInfo(s); }
  PaError IsStreamActive(PaStream* s) override { return Pa_IsStreamActive(s); }
  PaError StopStream(PaStream* s) override { return Pa_StopStream(s); }
  PaError CloseStream(PaStream* s) override { return Pa_CloseStream(s); }
};

// Not owned: whoever installs a backend must keep it alive while it can still be used.
std::atomic<IAudioBackend*> gBackend{nullptr};

}  // namespace

IAudioBackend& PortAudioBackend() {
  static TPortAudioBackend backend;
  return backend;
}

IAudioBackend& GetAudioBackend() {
  // Loaded once, so the test and the dereference see the same pointer even if another thread swaps
  // it.
  IAudioBackend* b = gBackend.load();
  return b ? *b : PortAudioBackend();
}

void SetAudioBackend(IAudioBackend* backend) {
  gBackend = backend;
}

}  // namespace zp
