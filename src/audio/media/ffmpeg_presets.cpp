// The conversion presets of the ffmpeg command: a still frame, a channel split into WAV files, four
// streaming renditions, a side-by-side rendition, a surround channel-order repair and the two passes of
// video stabilisation.
#include <cmath>

#include "audio/media/ffmpeg_command.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {

UnicodeString Two(Int64 v) {
  UnicodeString s = IntToStr(v);
  while (s.size() < 2) s = u"0" + s;
  return s;
}

// "hh:mm:ss.zzz" of the time of day of a date-time.
UnicodeString TimeText(TDateTime t) {
  // A date-time counts days, so the fraction is the time of day: 0.0625 gives 5400000 ms, which is
  // 1 h with 1800000 ms left, or 30 min, and the text "01:30:00.000".
  const double frac = t - std::floor(t);
  // A fraction just below 1 can round up to the full 86400000 ms; the remainder turns that into 0
  // instead of hour 24.
  Int64 ms = Round(frac * 86400000.0) % 86400000;
  const Int64 h = ms / 3600000;
  ms %= 3600000;
  const Int64 m = ms / 60000;
  ms %= 60000;
  UnicodeString z = IntToStr(ms % 1000);
  while (z.size() < 3) z = u"0" + z;
  return Two(h) + u":" + Two(m) + u":" + Two(ms / 1000) + u"." + z;
}

// The search goes on behind the inserted text, so doubling a backslash does not find its own
// result again and loop. The searched text must not be empty, because an empty one is found at
// each position.
UnicodeString ReplaceAll(UnicodeString s, const UnicodeString& what, const UnicodeString& with) {
  for (size_t p = s.find(what); p != UnicodeString::npos; p = s.find(what, p + with.size()))
    s.replace(p, what.size(), with);
  return s;
}

void MakeOutputFolder(const UnicodeString& outputFile) {
  if (!outputFile.empty()) ForceDirectories(ExtractFilePath(outputFile));
}

}  // namespace

// Fills Args for the actions that BuildCommandLine does not handle itself. The program is chosen
// afterwards from FFmpegVariant, which some cases set. A case that ends without adding anything
// leaves Args empty.
void Tcmd_FFMPEG::BuildPreset(const TFFProbe& probe, const TArgs& threads, const TArgs& sizeIn) {
  TArgs size = sizeIn;
  TArgs start, end;
  // Zero means no limit. The start is placed before -i, where ffmpeg seeks in the input instead of
  // decoding everything up to that point.
  if (StartTime > 0) start = {u"-ss", TimeText(StartTime)};
  if (EndTime > 0) end = {u"-to", TimeText(EndTime)};
  TArgs extra = ExtraOptions;
  // A width of exactly 1920 does not count as wide.
  const bool wide = probe.Dim.Width > 1920;
  TArgs vf;
  auto addAll = [this](const TArgs& items) { Args.insert(Args.end(), items.begin(), items.end()); };
  auto add = [this](std::initializer_list<UnicodeString> items) { Args.insert(Args.end(), items); };
  // A size given by the caller wins. Otherwise a wide picture is reduced to 1920 with its
  // proportions kept: 3840 by 1600 gives 1600 / 3840 * 1920 = 800, so "1920x800".
  auto size1920 = [&] {
    if (size.empty() && wide)
      size = {u"-s", u"1920x" + IntToStr(Round(static_cast<double>(probe.Dim.Height) /
                                               static_cast<double>(probe.Dim.Width) * 1920.0))};
  };
  auto replaceHeight = [&] {
    if (!VideoFilter.empty())
      vf = {
          ReplaceAll(VideoFilter, u"%outputheight%", IntToStr(Round(static_cast<double>(probe.Dim.Height))))};
  };
  if (!VideoFilter.empty()) vf = {VideoFilter};
  const UnicodeString in = FileOperand(InputFile);
  const UnicodeString out = FileOperand(OutputFile);

  switch (Action) {
    case ffExtractFrame:
      add({u"-y"});
      addAll(threads);
      // Placed after -i, this -ss makes ffmpeg decode and drop the first five minutes, so a
      // shorter input yields no picture.
      add({u"-i", in, u"-ss", u"00:05:00.000", u"-y", u"-r", u"30", u"-f", u"image2", u"-q:a", u"0", u"-q:v",
           u"0", u"-b", u"100000"});
      addAll(size);
      add({u"-vframes", u"1", out});
      break;
    case ffExtractAudioChannels:
      FFmpegVariant = 2;
      SetCPUExpense(static_cast<Single>(probe.AudioChannels));
      SetMemoryExpenseGB(0.5f);
      addAll(start);
      add({u"-y", u"-async", u"1", u"-i", in});
      // Each channel becomes an output of its own. With audio stream 1, two channels and the
      // output "a", the arguments are "-map_channel 0.1.0 a_ch0.wav -map_channel 0.1.1 a_ch1.wav".
      for (Integer c = 0; c < probe.AudioChannels; ++c)
        add({u"-map_channel", u"0." + IntToStr(probe.AudioStream) + u"." + IntToStr(c),
             FileOperand(OutputFile + u"_ch" + IntToStr(c) + u".wav")});
      break;
    case ffToChromecastLQ:
      MakeOutputFolder(OutputFile);
      size1920();
      replaceHeight();
      addAll(start);
      add({u"-y"});
      addAll(threads);
      add({u"-i", in});
      addAll(vf);
      addAll(extra);
      // -crf sets the quality, while -maxrate and -bufsize cap the bit rate, so busy scenes fall
      // below that quality.
      add({u"-c:v", u"libx264", u"-crf", u"20", u"-maxrate", u"300k", u"-acodec", u"aac", u"-bufsize",
           u"1834k"});
      addAll(size);
      add({out});
      break;
    case ffToChromecastHQ:
      MakeOutputFolder(OutputFile);
      // For these two codecs in 5.1 or 7.1 the channel map takes the place of ExtraOptions. The
      // list names the input channel for each output place, so "0|2|1" exchanges channels 1 and 2
      // and "0|1|2" keeps them.
      if (probe.Audio == u"eac3" || probe.Audio == u"ac3") {
        if (probe.Is5_1())
          extra = {u"-af", SwapChannels ? u"channelmap=0|2|1|3|4|5:5.1" : u"channelmap=0|1|2|3|4|5:5.1"};
        else if (probe.Is7_1())
          extra = {u"-af",
                   SwapChannels ? u"channelmap=0|2|1|3|4|5|6|7:7.1" : u"channelmap=0|1|2|3|4|5|6|7:7.1"};
      }
      size1920();
      replaceHeight();
      addAll(start);
      add({u"-y"});
      addAll(threads);
      add({u"-i", in});
      addAll(vf);
      addAll(extra);
      add({u"-q:a", u"0", u"-q:v", u"3", u"-vcodec", u"h264", u"-pix_fmt", u"yuv420p", u"-acodec", u"aac"});
      addAll(extra);
      addAll(size);
      addAll(end);
      add({out});
      break;
    case ffToChromecastOQ: {
      if (!wide) break;
      MakeOutputFolder(OutputFile);
      size.clear();
      addAll(start);
      add({u"-y"});
      addAll(threads);
      add({u"-i", in});
      addAll(vf);
      addAll(extra);
      add({u"-q:a",      u"0",         u"-q:v",      u"0",        u"-c:v",      u"libx265",  u"-crf",
           u"21",        u"-preset",   u"ultrafast", u"-level:v", u"5.1",       u"-pix_fmt", u"yuv420p",
           u"-movflags", u"faststart", u"-acodec",   u"mp3",      u"-movflags", u"faststart"});
      addAll(end);
      add({out});
      // This second command line goes only into the record file, under the first; the run uses
      // Args. The mark ##gpu## stays in the text as it is.
      TArgs gpu = {u"-hwaccel_device", u"##gpu##", u"-hwaccel", u"cuda"};
      gpu.insert(gpu.end(), start.begin(), start.end());
      gpu.push_back(u"-y");
      gpu.insert(gpu.end(), threads.begin(), threads.end());
      gpu.insert(gpu.end(), {u"-i", in});
      gpu.insert(gpu.end(), vf.begin(), vf.end());
      gpu.insert(gpu.end(), {u"-q:a",     u"0",      u"-q:v",      u"0",        u"-c:v",       u"hevc_nvenc",
                             u"-crf",     u"20",     u"-b:v",      u"15M",      u"-maxrate:v", u"20M",
                             u"-rc:v",    u"vbr_hq", u"-cq:v",     u"10",       u"-gpu",       u"##gpu##",
                             u"-level:v", u"5.1",    u"-pix_fmt",  u"yuv420p",  u"-movflags",  u"faststart",
                             u"-acodec",  u"mp3",    u"-movflags", u"faststart"});
      gpu.insert(gpu.end(), end.begin(), end.end());
      gpu.push_back(out);
      WriteRecordFile(OutputFile + u".txt", ArgsToText(Args) + u"\n" + ArgsToText(gpu));
      break;
    }
    case ffToChromeCastUQ:
      if (!wide) break;
      MakeOutputFolder(OutputFile);
      size.clear();
      replaceHeight();
      addAll(start);
      add({u"-y"});
      addAll(threads);
      add({u"-i", in});
      addAll(vf);
      add({u"-c:v", u"libx264", u"-profile:v", u"high", u"-level:v", u"5.2", u"-pix_fmt", u"yuv420p",
           u"-preset", u"ultrafast", u"-acodec", u"mp3"});
      addAll(end);
      add({out});
      break;
    case ffToOculus:
      addAll(start);
      add({u"-y"});
      addAll(threads);
      // The fixed size comes before the caller's size, and ffmpeg takes the last of a repeated
      // option, so a given size replaces 3840x1080.
      add({u"-i", in, u"-q:a", u"0", u"-q:v", u"0", u"-s", u"3840x1080", u"-acodec", u"aac"});
      addAll(extra);
      addAll(size);
      add({out});
      break;
    case ffSwapCR: {
      MakeOutputFolder(OutputFile);
      // Each entry of a map reads input-output: FC-SL sends the input's centre to side left. The
      // dts map exchanges centre with side left and LFE with side right; the other two 5.1 maps
      // keep the places and differ in whether the surround pair is named side or back.
      UnicodeString filter;
      TArgs copy = {u"-vcodec", u"copy"};
      if (probe.Is5_1()) {
        if (probe.Audio == u"eac3")
          filter = u"channelmap=map=FL-FL|FC-FC|FR-FR|LFE-LFE|SL-SL|SR-SR:channel_layout=5.1";
        else if (probe.Audio == u"dts")
          filter = u"channelmap=map=FL-FL|FC-SL|FR-FR|LFE-SR|SL-FC|SR-LFE:channel_layout=5.1";
        else
          filter = u"channelmap=map=FL-FL|FC-FC|FR-FR|LFE-LFE|BL-BL|BR-BR:channel_layout=5.1";
      } else if (probe.Is7_1()) {
        // Front right and centre are exchanged; the other six channels keep their places.
        filter = u"channelmap=map=FL-FL|FR-FC|FC-FR|LFE-LFE|SL-SL|SR-SR|BL-BL|BR-BR:channel_layout=7.1";
        copy = {u"-acodec", u"copy", u"-vcodec", u"copy"};
      } else {
        break;
      }
      add({u"-y"});
      addAll(threads);
      add({u"-i", in, u"-filter_complex", filter});
      addAll(copy);
      add({out});
      // The same text is recorded beside the output and beside the input, in both cases before the
      // program runs.
      if (!OutputFile.empty()) WriteRecordFile(OutputFile + u".txt", ArgsToText(Args));
      WriteRecordFile(InputFile + u"." + FFActionToStr(ffSwapCR) + u".txt", ArgsToText(Args));
      break;
    }
    case ffVidStab1:
      // The first pass only measures: the null output discards the picture, and the result is the
      // transforms file named by OutputFile. The second pass reads InputFile + ".trf", so
      // OutputFile has to be that name here.
      FFmpegVariant = 4;
      SetCPUExpense(1.0f);
      // The transforms file sits inside the filter's own syntax, so characters that the filter syntax
      // reads specially are escaped rather than letting a file name change the filter.
      add({u"-i", in, u"-vf",
           u"vidstabdetect=stepsize=32:shakiness=10:accuracy=10:result=" +
               ReplaceAll(ReplaceAll(ReplaceAll(OutputFile, u"\\", u"\\\\"), u":", u"\\:"), u"'", u"\\'"),
           u"-f", u"null", u"-"});
      break;
    case ffVidStab2:
      FFmpegVariant = 4;
      // Backslashes are doubled before colons are escaped; in the other order the backslash added
      // for a colon would be doubled too. "C:\a" becomes "C\:\\a". In the scale, -2 lets ffmpeg
      // choose an even height that fits the width.
      add({u"-i", in, u"-y", u"-vf",
           u"vidstabtransform=input=" +
               ReplaceAll(ReplaceAll(InputFile + u".trf", u"\\", u"\\\\"), u":", u"\\:") +
               u":zoom=0:smoothing=10,unsharp=5:5:0.8:3:3:0.4,scale=" +
               IntToStr(Round(static_cast<double>(probe.Dim.Width))) + u":-2",
           u"-an", out});
      break;
    default:
      break;
  }
}

}  // namespace zp
