// The SoundTouch pitch-shifting library, bound by name at run time through its C interface. Without it
// the karaoke deck has no pitch stage.
#pragma once

#include <string>

#include "foundation/base/types.h"

namespace zp {

// The functions of the library's C interface the pitch stage calls. A copy stays valid for the life
// of the process: a loaded library is never unloaded.
struct TSoundTouchApi {
  using THandle = void*;
  THandle (*createInstance)() = nullptr;
  void (*destroyInstance)(THandle) = nullptr;
  void (*setSampleRate)(THandle, unsigned int) = nullptr;
  void (*setChannels)(THandle, unsigned int) = nullptr;
  void (*setPitchSemiTones)(THandle, float) = nullptr;
  void (*putSamples)(THandle, const float*, unsigned int) = nullptr;
  unsigned int (*receiveSamples)(THandle, float*, unsigned int) = nullptr;
  void (*clear)(THandle) = nullptr;
  bool Complete() const;
};

// The library file looked for in the program's folder, and the system's file it falls back to.
inline constexpr const char* SOUNDTOUCH_LIBRARY = "libSoundTouchDll.so";
inline constexpr const char* SOUNDTOUCH_SYSTEM_LIBRARY = "libSoundTouchDll.so.1";

// Loads the library from the program's folder, else the system's; true when every function is bound.
bool LoadSoundTouch();
// Loads the library by the given path or name instead (an empty name or a missing file leaves it not
// loaded); what was bound before is forgotten.
bool LoadSoundTouchFrom(const std::string& name);
bool SoundTouchLoaded();
// The bound functions (all null when the library is not loaded).
TSoundTouchApi SoundTouchApi();

}  // namespace zp
