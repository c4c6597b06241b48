/*
 * Turns the stream listing that ffprobe prints into a TFFProbe and repeats the probe until the
 * result is usable. FFmpegProbe drives each attempt: Init resets the fields that decide usability,
 * Parse fills in what it finds in the text, and Valid judges the outcome. Apart from ProbeText and
 * the descriptor lists, Parse overwrites a field only when the listing holds it, so Init has to
 * come first. StandardizeDown stands apart from this path and works on a frame size alone.
 */
#include "audio/media/ffprobe_results.h"

#include <cmath>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

// Empty pieces are kept, so even empty text gives one element. Parse relies on this: once a
// descriptor list has been filled it is no longer empty, which marks the stream as taken.
std::vector<UnicodeString> SplitAt(const UnicodeString& s, char16_t sep) {
  std::vector<UnicodeString> out;
  size_t start = 0;
  for (;;) {
    const size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == UnicodeString::npos ? UnicodeString::npos : p - start));
    if (p == UnicodeString::npos) break;
    start = p + 1;
  }
  return out;
}

// The rest of the line starting at pos (CR LF, CR or LF end it).
UnicodeString RestOfLine(const UnicodeString& s, size_t pos) {
  const size_t e = s.find_first_of(u"\r\n", pos);
  return s.substr(pos, e == UnicodeString::npos ? UnicodeString::npos : e - pos);
}

UnicodeString UpToComma(const UnicodeString& s) {
  const size_t c = s.find(u',');
  return c == UnicodeString::npos ? s : s.substr(0, c);
}

bool IsWholeNumber(const UnicodeString& s, Int64& v) {
  return TryStrToInt64(s, v);
}

// Later tests override earlier ones, and later descriptors override earlier descriptors. Text that
// matches nothing, such as "mono", counts as one channel; " 48000 Hz" followed by " 5.1(side)"
// gives 6.
Integer ChannelsOf(const std::vector<UnicodeString>& descriptors) {
  Integer ch = 1;
  for (const UnicodeString& d : descriptors) {
    const UnicodeString l = LowerCase(d);
    if (l.find(u"2ch") != UnicodeString::npos) ch = 2;
    if (l.find(u"2.1") != UnicodeString::npos) ch = 3;
    if (l.find(u"3.1") != UnicodeString::npos) ch = 4;
    if (l.find(u"stereo") != UnicodeString::npos) ch = 2;
    if (l.find(u"5.1") != UnicodeString::npos) ch = 6;
    if (l.find(u"7.1") != UnicodeString::npos) ch = 8;
  }
  return ch;
}

double RoundHalfEven(double v) {
  return static_cast<double>(Round(v));
}

}  // namespace

// With maxWidth 1280, a 1920x1080 frame skips 3840 and 1920 (it is not wider than either) and
// stops at 1280: the height becomes 1080 * 1280 / 1920 = 720. The width test is strict, so the
// same frame also lands on 1280 when maxWidth is 1920.
TFFDim TFFDim::StandardizeDown(Integer maxWidth) const {
  TFFDim r = *this;
  for (const Integer t : {3840, 1920, 1280, 720, 640}) {
    if (r.Width > static_cast<Single>(t) && maxWidth >= t) {
      const double h = RoundHalfEven(static_cast<double>(r.Height) * (t / static_cast<double>(r.Width)));
      r.Height = static_cast<Single>(std::floor(h / 2) * 2);
      r.Width = static_cast<Single>(t);
      break;
    }
  }
  // Frames that matched no step are rounded here too: 500x300 becomes 496x288, and a side of 15
  // becomes 0.
  r.Width = static_cast<Single>(std::floor(RoundHalfEven(r.Width) / 16) * 16);
  r.Height = static_cast<Single>(std::floor(RoundHalfEven(r.Height) / 16) * 16);
  return r;
}

// Duration, FPS, the texts and the descriptor lists are left alone. A channel count of -1 means
// that no audio stream has been seen; the member's default of 0 would pass the test in Valid.
void TFFProbe::Init() {
  Dim = TFFDim{};
  AudioChannels = -1;
  HasVideo = true;
}

void TFFProbe::Parse(const UnicodeString& text) {
  ProbeText = text;
  // New lists rather than cleared ones: copies of this struct share the old lists through the
  // pointers and must not see them change. The stream loop below also needs both to start empty.
  AudioDescriptors = std::make_shared<std::vector<UnicodeString>>();
  VideoDescriptors = std::make_shared<std::vector<UnicodeString>>();

  if (const size_t d = text.find(u"Duration:"); d != UnicodeString::npos) {
    const size_t from = d + 9;
    const size_t comma = text.find(u',', from);
    const UnicodeString value = Trim(UnicodeStringView(text).substr(
        from, comma == UnicodeString::npos ? UnicodeString::npos : comma - from));
    // "00:03:25.50" gives 0 * 3600 + 3 * 60 + 25.5 = 205.5 seconds. A value without two colons,
    // such as "N/A", raises before any stream has been read.
    const std::vector<UnicodeString> parts = SplitAt(value, u':');
    if (parts.size() != 3) throw EConvertError(u"'" + value + u"' is not a valid duration");
    Duration = static_cast<double>(StrToInt64(parts[0])) * 3600 +
               static_cast<double>(StrToInt64(parts[1])) * 60 + StrToFloat(parts[2]);
  }

  // The number is taken from between the last ", " and "fps,": "1280x720, 25 fps, 25 tbr" gives
  // 25. Text that is not a number leaves FPS unchanged.
  if (const size_t f = text.find(u"fps,"); f != UnicodeString::npos) {
    const UnicodeString before = text.substr(0, f);
    const size_t lastSep = before.rfind(u", ");
    const UnicodeString tail = Trim(lastSep == UnicodeString::npos ? before : before.substr(lastSep + 2));
    double fps = 0;
    if (TryStrToFloat(tail, fps)) FPS = fps;
  }

  if (const size_t s = text.find(u"Stream #0:"); s != UnicodeString::npos) {
    if (const size_t v = text.find(u"Video:", s); v != UnicodeString::npos) {
      for (const UnicodeString& raw : SplitAt(RestOfLine(text, v + 6), u',')) {
        const UnicodeString item = Trim(raw);
        // "1920x1080 [SAR 1:1 DAR 16:9]" is cut at the x and then at the blank, giving 1920 and
        // 1080. Items with a hexadecimal tag also hold an x, so both sides must be whole numbers.
        // The loop runs on after a match, so the last matching item on the line wins.
        const size_t x = item.find(u'x');
        if (x == UnicodeString::npos) continue;
        UnicodeString h = item.substr(x + 1);
        if (const size_t sp = h.find(u' '); sp != UnicodeString::npos) h = h.substr(0, sp);
        Int64 wv = 0, hv = 0;
        if (IsWholeNumber(item.substr(0, x), wv) && IsWholeNumber(h, hv)) {
          Dim.Width = static_cast<Single>(wv);
          Dim.Height = static_cast<Single>(hv);
        }
      }
    }
  }

  // Streams are visited by file and stream number, not in the order of the text, so the lowest
  // numbered video and audio streams are the ones kept.
  for (int f = 0; f <= 32; ++f) {
    for (int st = 0; st <= 32; ++st) {
      const UnicodeString head = u"Stream #" + IntToStr(f) + u":" + IntToStr(st);
      size_t at = UnicodeString::npos;
      // Requiring a delimiter after the number keeps "Stream #0:1" from matching "Stream #0:10".
      for (const char16_t* next : {u"(", u":", u"["}) {
        at = text.find(head + next);
        if (at != UnicodeString::npos) break;
      }
      if (at == UnicodeString::npos) continue;
      const UnicodeString line = Trim(RestOfLine(text, at + head.size()));
      const size_t vpos = line.find(u"Video: ");
      if (vpos != UnicodeString::npos && VideoDescriptors->empty()) {
        VideoStream = st;
        VideoEx = line.substr(vpos + 7);
        *VideoDescriptors = SplitAt(VideoEx, u',');
        Video = UpToComma(VideoEx);
      }
      // Only the text before "Video: " is searched, so an "Audio: " inside a video description is
      // not taken for an audio stream.
      const UnicodeString audioPart = vpos == UnicodeString::npos ? line : line.substr(0, vpos);
      const size_t apos = audioPart.find(u"Audio: ");
      if (apos != UnicodeString::npos && AudioDescriptors->empty()) {
        AudioEx = line.substr(apos + 7);
        AudioStream = st;
        *AudioDescriptors = SplitAt(AudioEx, u',');
        AudioChannels = ChannelsOf(*AudioDescriptors);
        Audio = UpToComma(AudioEx);
      }
    }
  }
}

// Both an audio stream and a frame size are required, so a silent video or a sound file without a
// picture is not valid.
bool TFFProbe::Valid() const {
  return AudioChannels >= 0 && Dim.Width > 0 && Dim.Height > 0;
}

bool TFFProbe::Is5_1() const {
  return AudioEx.find(u"5.1") != UnicodeString::npos;
}

bool TFFProbe::Is7_1() const {
  return AudioEx.find(u"7.1") != UnicodeString::npos;
}

TFFProbe FFmpegProbe(const UnicodeString& fileName, const TProbeFunction& probe) {
  TFFProbe result;
  const UnicodeString name = ExtractFileName(fileName);
  const size_t dot = name.rfind(u'.');
  // The answer is fixed without calling probe: two channels whatever the file holds, with size and
  // duration left at 0. Valid is therefore false for this result although it is returned as good.
  if (dot != UnicodeString::npos && SameText(name.substr(dot), u".mp3")) {
    result.Init();
    result.Audio = u"mp3";
    result.AudioEx = u"mp3";
    result.AudioChannels = 2;
    result.HasVideo = false;
    return result;
  }
  UnicodeString text;
  for (int attempt = 0; attempt < 20; ++attempt) {
    // Without this reset, a size from one attempt and a channel count from another could together
    // pass Valid.
    result.Init();
    text = probe(fileName, true);
    // An EConvertError from Parse is not caught here; it ends the probe at once instead of leading
    // to another attempt.
    result.Parse(text);
    if (result.Valid()) return result;
    Log(u"invalid probe for " + fileName + u"\n" + text);
    // The diagnostics go to the log folder, never into the (possibly read-only) media folder, and a
    // failure to write them does not end the probe.
    try {
      WriteFileAtomic(AppDataPath() + u"logs/invalid_probe.txt", StringToUTF8(fileName + u"\r\n" + text));
    } catch (const Exception&) {
    }
  }
  throw ECritical(u"could not probe " + fileName + u"after 20 tries, got odd result: " + text);
}

}  // namespace zp
