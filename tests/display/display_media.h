// Media the display tests make with ffmpeg's lavfi sources, once per test program, in the test root.
#pragma once

#include <string>

#include "foundation/base/types.h"

namespace zp::test {

// A 960×540 H.264 video at 30000/1001 fps, 10 s long, whose frame number is written in binary across the
// picture: bit i is the 60-pixel column i, light (235) for 1 and dark (16) for 0. Empty when ffmpeg fails.
std::string FrameCodeVideo();
// The same at 60 fps.
std::string FrameCodeVideo60();
// The frame number read back from a 960×540 BGRA picture (rows of `stride` pixels).
LongInt ReadFrameCode(const LongWord* pixels, LongInt stride, LongInt width);
// The frame number read back from the frame-code video shown at any size: the picture occupies
// [left, left + width) × [top, top + height) of a 0xAARRGGBB image with rows of `stride` pixels, and each of
// the 16 code columns is sampled at its middle on the picture's middle row.
LongInt ReadScaledFrameCode(const LongWord* pixels, LongInt stride, LongInt left, LongInt top, LongInt width,
                            LongInt height);
// Runs ffmpeg with the given arguments (no shell); true on success.
bool RunFFmpeg(const std::string& args);

}  // namespace zp::test
