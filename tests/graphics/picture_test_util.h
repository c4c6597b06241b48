// Helpers of the picture tests: running ffmpeg/ffprobe and building small bitmaps.
#pragma once

#include <string>
#include <vector>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/platform/process.h"
#include "graphics/fast_bitmap.h"

namespace zp::test {

// Runs a tool with the arguments; its standard output goes to out. False when it cannot run or fails.
inline bool RunTool(const std::string& exe, const std::vector<std::string>& args,
                    std::string* out = nullptr) {
  TProcess p;
  p.Executable = exe;
  p.Arguments = args;
  p.UsePipes = true;
  try {
    p.Start();
  } catch (const Exception&) {
    return false;
  }
  char buf[4096];
  for (;;) {
    const bool running = p.IsRunning();
    const Int64 n = p.BytesAvailable() > 0 ? p.ReadOutput(buf, sizeof buf) : 0;
    if (n > 0 && out) out->append(buf, static_cast<size_t>(n));
    if (n == 0) {
      if (!running) break;
      Sleep(2);
    }
  }
  return p.WaitForExit() == 0;
}

inline bool Ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-nostdin", "-v", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  return RunTool("ffmpeg", all);
}

// A w x h bitmap whose pixel (x, y) is f(x, y).
template <class F>
TOwned<TFastBitmap> MakeBitmap(LongInt w, LongInt h, F f, bool hasAlpha = false) {
  TOwned<TFastBitmap> b(New<TFastBitmap>());
  b->Allocate(w, h);
  b->HasAlpha = hasAlpha;
  for (LongInt y = 0; y < h; ++y)
    for (LongInt x = 0; x < w; ++x) b->Canvas->SetPixels(x, y, f(x, y));
  return b;
}

}  // namespace zp::test
