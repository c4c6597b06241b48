// Shared libraries loaded at run time (dlopen, dlsym, dlclose), the module an address belongs to, and
// the return addresses on the calling thread's stack.
#pragma once

#include <string>

#include "foundation/base/types.h"

namespace zp {

class TDynamicLibrary {
 public:
  TDynamicLibrary() = default;
  TDynamicLibrary(const TDynamicLibrary&) = delete;
  TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;
  ~TDynamicLibrary() { Close(); }

  // Loads the library (a path, or a name looked up the way the dynamic loader does) with its symbols
  // resolved at once; false, with GetError() saying why, when it cannot be loaded. keepLoaded leaves
  // the code in memory after Close (drivers that keep threads or state of their own).
  bool Open(const std::string& name, bool keepLoaded = false);
  bool IsOpen() const { return FHandle != nullptr; }
  // The address of a symbol of the library; nullptr when it has none.
  void* Symbol(const std::string& name) const;
  void Close();
  const std::string& GetError() const { return FError; }

 private:
  void* FHandle = nullptr;
  std::string FError;
};

// The offset of address from the start of the module (executable or shared library) that holds it; the
// address itself when no module does.
UInt64 ModuleOffset(const void* address);

// Fills frames with up to count (at most 63) return addresses, frames[0] being the caller's own; returns how
// many.
int CaptureReturnAddresses(void** frames, int count);

}  // namespace zp
