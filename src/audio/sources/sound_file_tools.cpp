/*
 * Loads, writes and trims raw sample files that begin with a 20-byte header, and measures the
 * levels of sound files. The trimming works on a copy of the file in memory and puts the result in
 * place through a temporary file and a rename. The measuring functions each open their own
 * TSoundStream and walk it forward, so no state is shared between calls. Two of them leave out an
 * equal share of bytes at both ends of the file and start on a whole frame.
 */
#include "audio/sources/sound_file_tools.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/sources/sound_stream.h"
#include "foundation/platform/stream.h"
#include "foundation/streams/stream_routines.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"

namespace zp {

namespace {
// Shifting out the bytes gives the same file on any machine: 300 is stored as 2C 01 00 00.
void PutLE32(Byte* p, LongWord v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<Byte>(v >> (8 * i));
}
void WriteLE32(TStream* s, LongWord v) {
  Byte b[4];
  PutLE32(b, v);
  Stream_GuaranteeWrite(s, b, 4);
}
// Replaces a file through name + ".tmp" and a rename.
// Positions the stream at byte offset skip of the file, moved onto the sample data and onto a frame
// boundary, so that the frames read from there are whole frames.
void SeekToFrameAt(TSoundStream& s, Int64 skip) {
  // Rewinding first makes GetPosition answer the byte where the samples begin.
  s.Rewind();
  const Int64 dataStart = s.GetPosition();
  // At least 1, because the next line divides by it.
  const Int64 frame = std::max<Int64>(s.SamplesToBytes(1), 1);
  // With data at 44 and 4-byte frames, a skip of 1003 gives 959 / 4 = 239 whole frames and lands
  // on 1000. A skip inside the header leaves the stream at the first frame.
  if (skip > dataStart) s.Seek(dataStart + (skip - dataStart) / frame * frame, soBeginning);
}
// The target keeps its old contents until the new ones are written under the temporary name. Empty
// data are passed as a pointer to a real byte, so the pointer is not null.
void ReplaceFile(const UnicodeString& name, const void* data, Int64 size) {
  static const Byte none = 0;
  const UnicodeString tmp = name + u".tmp";
  SaveMemoryAsFile(size > 0 ? data : &none, size, tmp);
  if (!RenameFile_Verify(tmp, name, 1)) throw EWriteError(u"Cannot replace " + name);
}
}  // namespace

// A failed load frees the half-built stream and becomes nullptr, so callers test the result
// instead of catching.
TMemoryStream* LoadSoundIntoMemory(const UnicodeString& fileName) {
  auto* m = new TMemoryStream();
  try {
    m->LoadFromFile(fileName);
    m->SetPosition(0);
    return m;
  } catch (const std::exception&) {
    delete m;
    return nullptr;
  }
}

void FreeSoundFromMemory(TMemoryStream* stream) {
  delete stream;
}

void SaveSoundData(const UnicodeString& fileName, const void* data, Int64 length, LongWord value1,
                   LongWord value2, LongWord value3, LongWord value4) {
  TFileStream f(fileName, fmCreate);
  WriteLE32(&f, static_cast<LongWord>(length & 0xFFFFFFFF));
  for (LongWord v : {value1, value2, value3, value4}) WriteLE32(&f, v);
  const Byte* p = static_cast<const Byte*>(data);
  // Written in pieces of at most 4000 bytes: 10000 bytes go out as 4000, 4000 and 2000. A length
  // of 0 leaves the header alone in the file.
  for (Int64 done = 0; done < length;) {
    const Int64 n = std::min<Int64>(4000, length - done);
    Stream_GuaranteeWrite(&f, p + done, n);
    done += n;
  }
}

// Reserves the 20 header bytes; WriteDataLengthToStream fills in the first value once the length
// is known.
void WriteBlankBWaveHeader(TStream* stream) {
  for (int i = 0; i < 5; ++i) WriteLE32(stream, 0);
}

// Overwrites the first four bytes and returns to the old position, so it can be called between
// writes of samples.
void WriteDataLengthToStream(TStream* stream, LongWord length) {
  const Int64 pos = stream->GetPosition();
  stream->SetPosition(0);
  WriteLE32(stream, length);
  stream->SetPosition(pos);
}

// Counts everything behind the 20-byte header: a stream of 1020 bytes records 1000. The header
// must already be there, or the subtraction wraps around.
void WriteDataLengthToStream(TStream* stream) {
  WriteDataLengthToStream(stream,
                          static_cast<LongWord>((static_cast<UInt64>(stream->GetSize()) & 0xFFFFFFFF) - 20));
}

void TruncateAtSilenceInBWaveFile(const UnicodeString& /*fileName*/) {}

void TruncateAtSilenceInBWaveFileOld(const UnicodeString& fileName) {
  std::unique_ptr<TMemoryStream> src(LoadSoundIntoMemory(fileName));
  // A file that cannot be read or is shorter than its header stays untouched.
  if (!src || src->GetSize() < 20) return;
  const Byte* in = src->GetMemory();
  const Int64 size = src->GetSize();
  std::vector<Byte> out(in, in + 20);
  out.reserve(static_cast<size_t>(size));
  Int64 quiet = 0, kept = 0;
  bool cut = false;
  for (Int64 pos = 20; pos + 2 <= size; pos += 2) {
    const SmallInt v = static_cast<SmallInt>(in[pos] | (in[pos + 1] << 8));
    if (v < 1000)
      ++quiet;
    else
      quiet = 0;
    // The 10999 quiet values before the cut stay in the file. Five loud values followed by 11000
    // quiet ones stop at the last one, with 11004 kept.
    if (quiet > 10999) {
      cut = true;
      break;
    }
    out.push_back(in[pos]);
    out.push_back(in[pos + 1]);
    ++kept;
  }
  // An odd trailing byte is not a sample: it is kept as it was when nothing is cut.
  if (!cut && size % 2 != 0) out.push_back(in[size - 1]);
  // Without a cut the header goes back exactly as it was read.
  if (cut) PutLE32(out.data() + 8, static_cast<LongWord>(kept));
  ReplaceFile(fileName, out.data(), static_cast<Int64>(out.size()));
}

void BuildRunningAverageFile(const UnicodeString& sourceFile, const UnicodeString& targetFile) {
  TSoundStream s(sourceFile, static_cast<Word>(64));
  TFileStream out(targetFile, fmCreate);
  const Int64 count = s.GetSampleCount();
  // Record times are turned into frames at 44100 per second. 44100 frames give 44099 / 44100 * 60,
  // rounded to 60, hence 61 records from 0 to 60; record 1 is centred on frame 735.
  const Int64 last = Round(static_cast<double>(count - 1) / 44100.0 * 60.0);
  std::vector<Single> rec(9);
  for (Int64 i = 0; i <= last; ++i) {
    const Int64 c = Round(static_cast<double>(i) / 60.0 * 44100.0);
    int k = 0;
    // The order of the spans fixes the record's layout: three values for the narrowest window,
    // then three for each wider one.
    for (Int64 span : {441, 4410, 44100}) {
      rec[static_cast<size_t>(k++)] = s.GetSampleMin(c - span, c + span, 3);
      rec[static_cast<size_t>(k++)] = s.GetSamplePeak(c - span, c + span, 3);
      rec[static_cast<size_t>(k++)] = s.GetSampleAvg(c - span, c + span, 3);
    }
    // Nine singles of 4 bytes, so record i starts at byte 36 * i of the target.
    Stream_GuaranteeWrite(&out, rec.data(), 36);
  }
}

// Finds the gain that lifts the loudest sample to full scale, looking only at the middle of the
// file: a fifth of its bytes is left out at each end. A peak of 0.5 gives 2; silence gives 1 and
// avoids dividing by zero.
Single GetNormalizeLevel(const UnicodeString& fileName) {
  TSoundStream s(fileName, static_cast<Word>(64));
  const Int64 size = s.GetSize();
  const Int64 skip = Round(static_cast<double>(size) * 0.2);
  SeekToFrameAt(s, skip);
  Single peak = 0;
  TStereoSoundSample f;
  while (s.GetPosition() < size - skip && s.GetNextSample(f))
    peak = std::max({peak, std::fabs(f.Left), std::fabs(f.Right)});
  return peak == 0 ? 1.0f : 1.0f / peak;
}

// Silence here means that the signal stands still, not that it is near zero: each frame is
// compared with the one before, so a constant offset counts as silent too.
bool HasAwkwardSilence(const UnicodeString& fileName, Single seconds, Single edgeFraction) {
  TSoundStream s(fileName, static_cast<Word>(64));
  const Int64 size = s.GetSize();
  const Int64 skip = Round(static_cast<double>(size) * edgeFraction);
  SeekToFrameAt(s, skip);
  // The limit is a number of frames: 2 seconds give 88200, and the answer is true at the 88201st
  // still frame in a row.
  const double limit = static_cast<double>(seconds) * 44100.0;
  const double still = 255.0 / 65536.0;
  TStereoSoundSample prev, f;
  Int64 run = 0;
  while (s.GetPosition() < size - skip && s.GetNextSample(f)) {
    // Both channels must stand still; movement in either one starts the count again.
    if (std::fabs(double(f.Left) - prev.Left) < still && std::fabs(double(f.Right) - prev.Right) < still)
      ++run;
    else
      run = 0;
    if (static_cast<double>(run) > limit) return true;
    prev = f;
  }
  return false;
}

}  // namespace zp
