#include "audio/io/net_audio_host.h"

#include "audio/graph/audio_clock.h"
#include "audio/io/sound_device.h"
#include "foundation/base/sysutils.h"

namespace zp {

Int64 TDeviceNetAudioHost::NetPosition() {
  return Device->GetPlayPosition();
}

Int64 TDeviceNetAudioHost::NetHeardPosition(Int64 startTime) {
  const double heard = Device->HeardAt;
  if (heard <= 0) return startTime;
  return Device->RenderPosition +
         Round((SoundNowSeconds() - heard) * static_cast<double>(Device->SampleRate.load()));
}

LongWord TDeviceNetAudioHost::NetBufferSize() {
  return static_cast<LongWord>(Device->GetBufferSize());
}
Int64 TDeviceNetAudioHost::NetRenderLeadSamples() {
  return Device->RenderLeadSamples();
}
// The render callback already holds the device lock when a packet is handed over: it is taken again
// directly, without the hold-time watch (which would take a stack trace on the audio thread). Other
// threads go through the watched lock. The count of such re-entries is touched only by the holder.
void TDeviceNetAudioHost::NetLock() {
  if (Device->ObjectLock.LockObject->IsHeldByCurrentThread()) {
    _ECS_(Device->ObjectLock);
    ++FReentries;
    return;
  }
  Device->Lock();
}
void TDeviceNetAudioHost::NetUnlock() {
  if (FReentries > 0) {
    --FReentries;
    LeaveCriticalSection(Device->ObjectLock);
    return;
  }
  Device->Unlock();
}

}  // namespace zp
