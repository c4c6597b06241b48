/*
 * Passes start-up registration on to the PortAudio device unit.
 */
#include "audio/io/io_units.h"

#include "audio/io/sound_device_portaudio.h"

namespace zp {

void RegisterUnits_AudioIO() {
  RegisterUnit_SoundDevice_PortAudio();
}

}  // namespace zp
