/*
 * Makes test videos whose picture spells out its own frame number, and reads that number back from
 * rendered pixels, so a test can tell which frame was shown. The first call for a rate runs ffmpeg
 * and keeps the path for later calls. Writer and readers share one layout, lowest bit at the left,
 * so they must change together.
 */
#include "display_media.h"

#include <filesystem>
#include <mutex>

#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "support/test_env.h"

namespace zp::test {

bool RunFFmpeg(const std::string& args) {
  TProcess p;
  p.Executable = "ffmpeg";
  for (const UnicodeString& w : SplitCommandLine(UTF8ToString(args))) p.Arguments.push_back(StringToUTF8(w));
  try {
    p.Start();
  } catch (const std::exception&) {
    return false;
  }
  return p.WaitForExit() == 0;
}

namespace {

std::string MakeFrameCodeVideo(const std::string& rate, const std::string& name) {
  const std::string out = (MakeTempDir("media") / name).string();
  // N is the frame number and X the pixel column: frame 90 is 64 + 16 + 8 + 2, so columns 1, 3, 4
  // and 6 are light.
  const std::string src = "color=c=black:s=960x540:r=" + rate +
                          ":d=10,format=gray,"
                          "geq=lum='if(mod(floor(N/pow(2\\,floor(X/60)))\\,2)\\,235\\,16)'";
  return RunFFmpeg("-v error -y -f lavfi -i \"" + src +
                   "\" -c:v libx264 -preset ultrafast -g 60 -bf 2 -pix_fmt yuv420p " + out)
             ? out
             : std::string();
}

}  // namespace

std::string FrameCodeVideo() {
  static std::once_flag once;
  static std::string path;
  // A failed run is kept too: later calls return the empty path without trying again.
  std::call_once(once, [] { path = MakeFrameCodeVideo("30000/1001", "framecode.mp4"); });
  return path;
}

std::string FrameCodeVideo60() {
  static std::once_flag once;
  static std::string path;
  std::call_once(once, [] { path = MakeFrameCodeVideo("60", "framecode60.mp4"); });
  return path;
}

LongInt ReadFrameCode(const LongWord* pixels, LongInt stride, LongInt width) {
  LongInt n = 0;
  for (LongInt bit = 0; bit * 60 + 30 < width; ++bit) {
    // Sampling mid-column, on the middle row, stays clear of edges blurred by compression.
    const LongWord px = pixels[270 * size_t(stride) + size_t(bit * 60 + 30)];
    if (((px >> 8) & 0xFF) > 128) n |= 1 << bit;
  }
  return n;
}

LongInt ReadScaledFrameCode(const LongWord* pixels, LongInt stride, LongInt left, LongInt top, LongInt width,
                            LongInt height) {
  LongInt n = 0;
  const size_t y = size_t(top + height / 2);
  for (LongInt bit = 0; bit < 16; ++bit) {
    // Multiplying before dividing keeps the precision: at width 1280, bit 0 is read at 40 and bit
    // 15 at 1240.
    const LongWord px = pixels[y * size_t(stride) + size_t(left + (2 * bit + 1) * width / 32)];
    if (((px >> 8) & 0xFF) > 128) n |= 1 << bit;
  }
  return n;
}

}  // namespace zp::test
