// The PortAudio calls the output device makes, behind a seam: the real library in the program, a
// scripted stand-in device in unit tests.
#pragma once

#include <portaudio.h>

namespace zp {

class IAudioBackend {
 public:
  virtual ~IAudioBackend() = default;
  virtual PaError Initialize() = 0;
  virtual PaError Terminate() = 0;
  virtual PaDeviceIndex GetDeviceCount() = 0;
  virtual const PaDeviceInfo* GetDeviceInfo(PaDeviceIndex i) = 0;
  virtual PaHostApiIndex GetHostApiCount() = 0;
  virtual const PaHostApiInfo* GetHostApiInfo(PaHostApiIndex i) = 0;
  virtual PaDeviceIndex GetDefaultOutputDevice() = 0;
  virtual PaError OpenStream(PaStream** stream, const PaStreamParameters* input,
                             const PaStreamParameters* output, double sampleRate,
                             unsigned long framesPerBuffer, PaStreamFlags flags, PaStreamCallback* callback,
                             void* userData) = 0;
  virtual PaError StartStream(PaStream* s) = 0;
  virtual const PaStreamInfo* GetStreamInfo(PaStream* s) = 0;
  virtual PaError IsStreamActive(PaStream* s) = 0;
  virtual PaError StopStream(PaStream* s) = 0;
  virtual PaError CloseStream(PaStream* s) = 0;
};

// The PortAudio library itself.
IAudioBackend& PortAudioBackend();
// The backend new devices use: PortAudio unless a test installed another (nullptr restores it).
IAudioBackend& GetAudioBackend();
void SetAudioBackend(IAudioBackend* backend);

}  // namespace zp
