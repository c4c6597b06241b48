// Decoding through ffmpeg: the child's standard output carries the PCM frames and its standard error the
// reason of a failure, on two separate pipes drained in turn so that neither can stall the child.
#include "audio/sources/pcm_decode.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/base/utf.h"
#include "foundation/platform/process.h"
#include "foundation/process/tool_finder.h"

namespace zp {

namespace {

constexpr size_t kSamplePipe = 0;
constexpr size_t kErrorPipe = 1;

// Ends the child's whole process group when decoding stops while it still runs.
struct TStopChild {
  TProcess& Child;
  ~TStopChild() {
    if (Child.IsRunning()) Child.Terminate();
  }
};

}  // namespace

TMemoryStream* DecodeAudioPCM16(const UnicodeString& fileName) {
  TProcess child;
  child.Executable = StringToUTF8(FindTool(u"ffmpeg", false));
  child.Arguments = {"-nostdin", "-v",    "error",   "-i",        StringToUTF8(fileName),
                     "-vn",      "-ac",   "2",       "-ar",       "44100",
                     "-f",       "s16le", "-acodec", "pcm_s16le", "pipe:1"};
  child.Pipes = {{{1}}, {{2}}};
  auto result = std::make_unique<TMemoryStream>();
  std::string errors;
  child.Start();
  TStopChild stop{child};
  std::vector<char> buf(65536);
  for (;;) {
    bool got = false;
    while (child.PipeBytesAvailable(kSamplePipe) > 0) {
      const Int64 n = child.ReadPipe(kSamplePipe, buf.data(), static_cast<Int64>(buf.size()));
      if (n < 1) break;
      result->WriteBuffer(buf.data(), n);
      got = true;
    }
    while (child.PipeBytesAvailable(kErrorPipe) > 0) {
      const Int64 n = child.ReadPipe(kErrorPipe, buf.data(), static_cast<Int64>(buf.size()));
      if (n < 1) break;
      if (errors.size() < 8192) errors.append(buf.data(), static_cast<size_t>(n));
      got = true;
    }
    const bool running = child.IsRunning();
    if (!got && running) child.WaitForActivity(1);
    if (!running && child.PipeBytesAvailable(kSamplePipe) == 0 && child.PipeBytesAvailable(kErrorPipe) == 0)
      break;
  }
  const Int64 size = result->GetSize();
  if (child.GetExitStatus() != 0 || size == 0 || size % 4 != 0)
    throw EStreamError(u"Audio decode failed: " + UTF8ToString(errors));
  result->SetPosition(0);
  return result.release();
}

}  // namespace zp
