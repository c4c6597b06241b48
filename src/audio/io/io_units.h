// Every unit of the sound-device layer, registered with the start-up orderer: the PortAudio device's
// unit (sound_device_portaudio.h).
#pragma once

namespace zp {

void RegisterUnits_AudioIO();

}  // namespace zp
