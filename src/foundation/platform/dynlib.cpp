#include "foundation/platform/dynlib.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdint>

namespace zp {

bool TDynamicLibrary::Open(const std::string& name, bool keepLoaded) {
  Close();
  FHandle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | (keepLoaded ? RTLD_NODELETE : 0));
  if (FHandle == nullptr) {
    const char* why = ::dlerror();
    FError = why ? why : "cannot load " + name;
  }
  return FHandle != nullptr;
}

void* TDynamicLibrary::Symbol(const std::string& name) const {
  return FHandle ? ::dlsym(FHandle, name.c_str()) : nullptr;
}

void TDynamicLibrary::Close() {
  if (FHandle != nullptr) ::dlclose(FHandle);
  FHandle = nullptr;
}

UInt64 ModuleOffset(const void* address) {
  Dl_info info{};
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  if (address && ::dladdr(address, &info) && info.dli_fbase)
    return static_cast<UInt64>(at - reinterpret_cast<std::uintptr_t>(info.dli_fbase));
  return static_cast<UInt64>(at);
}

// Not inlined and without heap use (callers hold locks), so that its own frame is always the first one
// captured and can be dropped.
__attribute__((noinline)) int CaptureReturnAddresses(void** frames, int count) {
  void* all[64];
  if (count > 63) count = 63;
  if (count <= 0) return 0;
  const int n = ::backtrace(all, count + 1) - 1;
  for (int i = 0; i < n; ++i) frames[i] = all[i + 1];
  return n < 0 ? 0 : n;
}

}  // namespace zp
