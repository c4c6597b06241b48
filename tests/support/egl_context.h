// An OpenGL context for tests without a window system: EGL on Mesa's surfaceless platform, drawing into
// a framebuffer object of a chosen size. libEGL is loaded at run time, so a machine without it only
// makes Open fail (tests then skip, saying why).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/base/types.h"

namespace zp::test {

class TEglContext {
 public:
  TEglContext();
  ~TEglContext();
  TEglContext(const TEglContext&) = delete;
  TEglContext& operator=(const TEglContext&) = delete;

  // Makes a desktop OpenGL context current with a w × h RGBA8 framebuffer bound; false, with Error()
  // saying why, when EGL cannot give one.
  bool Open(LongInt w, LongInt h);
  const std::string& Error() const { return FError; }
  // The renderer string of the driver ("llvmpipe (...)").
  std::string RendererName() const;
  // The framebuffer's pixels as 0xAARRGGBB words, top row first.
  std::vector<LongWord> ReadPixels() const;
  LongWord PixelAt(LongInt x, LongInt y) const;
  // Waits until the driver has finished every command issued.
  void Finish() const;
  LongInt Width() const { return FW; }
  LongInt Height() const { return FH; }

 private:
  struct TState;
  std::unique_ptr<TState> F;
  std::string FError;
  LongInt FW = 0, FH = 0;
};

}  // namespace zp::test
