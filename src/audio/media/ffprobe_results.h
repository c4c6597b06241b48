// What the media tools learn from a probe of a media file: frame size, first video and audio streams,
// channel count, duration and frame rate, parsed from the stream listing that ffprobe prints.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "foundation/base/types.h"

namespace zp {

struct TFFDim {
  Single Width = 0;
  Single Height = 0;
  // Snapped to the first of 3840, 1920, 1280, 720, 640 that the frame is wider than and maxWidth
  // allows (height scaled and made even), then both sides rounded down to multiples of 16. Never
  // enlarges.
  TFFDim StandardizeDown(Integer maxWidth) const;
};

// The probe text of a file; the synchronous flag asks for a run on the calling thread.
using TProbeFunction = std::function<UnicodeString(const UnicodeString& fileName, bool synchronous)>;

struct TFFProbe {
  TFFDim Dim;
  bool HasVideo = false;
  UnicodeString Video;
  UnicodeString VideoEx;
  UnicodeString Audio;
  UnicodeString AudioEx;
  Integer AudioChannels = 0;
  Integer AudioStream = 0;
  Integer VideoStream = 0;
  std::shared_ptr<std::vector<UnicodeString>> AudioDescriptors =
      std::make_shared<std::vector<UnicodeString>>();
  std::shared_ptr<std::vector<UnicodeString>> VideoDescriptors =
      std::make_shared<std::vector<UnicodeString>>();
  UnicodeString ProbeText;
  Double Duration = 0;
  Double FPS = 0;

  void Init();
  // Raises EConvertError when the text after "Duration:" is not hours:minutes:seconds.
  void Parse(const UnicodeString& text);
  bool Valid() const;
  bool Is5_1() const;
  bool Is7_1() const;
};

// Probes until the result is usable (up to 20 attempts); MP3 files are not probed. Diagnostics of an
// unusable attempt go to the log folder; failing to write them never fails the probe. Raises ECritical
// after 20 unusable attempts.
TFFProbe FFmpegProbe(const UnicodeString& fileName, const TProbeFunction& probe);

}  // namespace zp
