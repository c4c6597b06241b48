// The network-audio sender's view of an output device: the adapter that the device owns.
#pragma once

#include "audio/netaudio/net_audio_sender.h"

namespace zp {

class TAbstractSoundDevice;

// The host over an output device: its play position (rendered frames, not the buffer counter),
// its audible time, buffer size and lock.
class TDeviceNetAudioHost : public INetAudioHost {
 public:
  explicit TDeviceNetAudioHost(TAbstractSoundDevice* device) : Device(device) {}
  Int64 NetPosition() override;
  Int64 NetHeardPosition(Int64 startTime) override;
  LongWord NetBufferSize() override;
  Int64 NetRenderLeadSamples() override;
  void NetLock() override;
  void NetUnlock() override;
  TAbstractSoundDevice* Device;

 private:
  int FReentries = 0;
};

}  // namespace zp
