#include "audio/stems/soundtouch_library.h"

namespace zp {

bool TSoundTouchApi::Complete() const {
  return createInstance && destroyInstance && setSampleRate && setChannels && setPitchSemiTones && putSamples &&
         receiveSamples && clear;
}

bool LoadSoundTouch() {
  return false;
}

bool LoadSoundTouchFrom(const std::string&) {
  return false;
}

bool SoundTouchLoaded() {
  return false;
}

TSoundTouchApi SoundTouchApi() {
  return {};
}

}  // namespace zp
