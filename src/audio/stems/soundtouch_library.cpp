/*
 * Loads the library, binds its functions and hands out copies of the resulting table. LoadLocked
 * does the work for both loaders and expects gLock to be held. The two flags are atomic because
 * SoundTouchLoaded reads them without the lock.
 */
#include "audio/stems/soundtouch_library.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/platform/dynlib.h"
#include "foundation/platform/paths.h"
#include "foundation/process/tool_finder.h"

namespace zp {

namespace {

std::mutex gLock;
TSoundTouchApi gApi;
std::atomic<bool> gLoaded{false};
std::atomic<bool> gAttempted{false};
// Libraries once bound stay loaded: stages may still hold instances made by their functions.
std::vector<std::unique_ptr<TDynamicLibrary>> gLibraries;

template <class F>
void Bind(const TDynamicLibrary& lib, F& fn, const char* name) {
  // The cast checks nothing: the pointer types in TSoundTouchApi must match the library's C
  // interface.
  fn = reinterpret_cast<F>(lib.Symbol(name));
}

bool LoadLocked(const std::string& name) {
  gApi = {};
  gLoaded = false;
  // Set for failures too, so SoundTouchLoaded does not search again at each question; after a
  // failure only an explicit load call tries again.
  gAttempted = true;
  if (name.empty()) return false;
  auto lib = std::make_unique<TDynamicLibrary>();
  if (!lib->Open(name)) {
    Log(u"[AUDIO] SoundTouch not loaded: " + UTF8ToString(lib->GetError()));
    return false;
  }
  // Bound into a local table first, so gApi stays empty when a function is missing.
  TSoundTouchApi api;
  Bind(*lib, api.createInstance, "soundtouch_createInstance");
  Bind(*lib, api.destroyInstance, "soundtouch_destroyInstance");
  Bind(*lib, api.setSampleRate, "soundtouch_setSampleRate");
  Bind(*lib, api.setChannels, "soundtouch_setChannels");
  Bind(*lib, api.setPitchSemiTones, "soundtouch_setPitchSemiTones");
  Bind(*lib, api.putSamples, "soundtouch_putSamples");
  Bind(*lib, api.receiveSamples, "soundtouch_receiveSamples");
  Bind(*lib, api.clear, "soundtouch_clear");
  if (!api.Complete()) {
    Log(u"[AUDIO] SoundTouch not loaded: " + UTF8ToString(name) + u" lacks functions of its C interface");
    return false;
  }
  gApi = api;
  gLibraries.push_back(std::move(lib));
  gLoaded = true;
  return true;
}

}  // namespace

bool TSoundTouchApi::Complete() const {
  return createInstance && destroyInstance && setSampleRate && setChannels && setPitchSemiTones &&
         putSamples && receiveSamples && clear;
}

bool LoadSoundTouch() {
  std::lock_guard<std::mutex> g(gLock);
  const UnicodeString own = ProgramFolder() + UTF8ToString(SOUNDTOUCH_LIBRARY);
  if (FileExistsEx(own) && LoadLocked(StringToUTF8(own))) return true;
  // Also reached when the program folder's file exists but does not load or lacks a function.
  return LoadLocked(SOUNDTOUCH_SYSTEM_LIBRARY);
}

bool LoadSoundTouchFrom(const std::string& name) {
  std::lock_guard<std::mutex> g(gLock);
  return LoadLocked(name);
}

bool SoundTouchLoaded() {
  // The first question loads the library when nothing has tried yet.
  if (!gAttempted.load()) LoadSoundTouch();
  return gLoaded.load();
}

TSoundTouchApi SoundTouchApi() {
  // Asked before gLock is taken, because it may call LoadSoundTouch, which locks the same
  // non-recursive mutex.
  if (!SoundTouchLoaded()) return {};
  std::lock_guard<std::mutex> g(gLock);
  return gApi;
}

}  // namespace zp
