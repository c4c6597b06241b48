// The fourteen frame readers: one frame at the stream's position, little-endian, scaled to -1..1; and
// their block forms, which convert many frames read at once.
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/streams/stream_routines.h"
#include "audio/sources/sound_stream.h"

namespace zp {

namespace {

// Gives the sample's signed value at its own integer scale; Value divides it down to -1..1. Widths
// of 2, 4 and 8 bytes share the last branch, while 3 bytes need their own, there being no 24-bit
// integer type.
template <int Bytes>
double IntValue(const Byte* p) {
  if constexpr (Bytes == 1) {
    return static_cast<std::int8_t>(p[0]);
  } else if constexpr (Bytes == 3) {
    // Bit 23 is the sign of a 24-bit sample, so values with it set are moved down by 2^24. FF FF
    // FF reads as 16777215 and becomes -1; 00 00 80 reads as 8388608 and becomes -8388608.
    std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    if (v & 0x800000) v -= 0x1000000;
    return v;
  } else {
    using S = std::conditional_t<Bytes == 2, std::int16_t,
                                 std::conditional_t<Bytes == 4, std::int32_t, std::int64_t>>;
    // The cast to the signed type of the same width restores the sign: FF FF reads as 65535 and
    // becomes -1.
    S v = static_cast<S>(ReadLE(p, Bytes));
    return static_cast<double>(v);
  }
}

// Widths of 4 and 8 bytes exist both as integers and as floats, so the byte count alone cannot
// choose the conversion.
enum TKind { kInt, kFloat };

// A float sample as the output may take it: NaN is silence, infinities and values no single can hold
// are full scale, so that one damaged sample cannot poison every mixer and effect after it.
double SaneFloat(double v) {
  // NaN is tested by itself because every ordering comparison with it is false: the range check
  // below would let it through.
  if (std::isnan(v)) return 0.0;
  // Only values beyond the range of a single are replaced; 1.5 passes unchanged and is left to the
  // later clipping. The test comes before the callers narrow to Single, where such a double would
  // no longer fit.
  if (std::fabs(v) > std::numeric_limits<float>::max()) return v < 0 ? -1.0 : 1.0;
  return v;
}

// Turns the bytes of one channel into a double near -1..1. Both the frame readers and the block
// decoders call it, which keeps their results equal.
template <int Bytes, TKind Kind>
double Value(const Byte* p) {
  if constexpr (Kind == kFloat) {
    if constexpr (Bytes == 4) {
      float f;
      // The bits are assembled as an integer and copied into the float, so p needs no alignment
      // and the byte order of the machine does not matter.
      std::uint32_t u = static_cast<std::uint32_t>(ReadLE(p, 4));
      std::memcpy(&f, &u, 4);
      return SaneFloat(f);
    } else {
      double d;
      std::uint64_t u = static_cast<std::uint64_t>(ReadLE(p, 8));
      std::memcpy(&d, &u, 8);
      return SaneFloat(d);
    }
  } else {
    // Each divisor is the largest positive value of its width, so full scale gives exactly 1. The
    // most negative value lands slightly below -1: -32768 / 32767 is about -1.00003, which the
    // stream's clipping takes care of.
    const double v = IntValue<Bytes>(p);
    if constexpr (Bytes == 1) return v / 127.0;
    if constexpr (Bytes == 2) return v / 32767.0;
    if constexpr (Bytes == 3) return v / 8388607.0;
    if constexpr (Bytes == 4) return v / 2147483647.0;
    // Scales by 2^63 through the exponent. The largest 64-bit value already rounds up to 2^63 as a
    // double, so it too gives exactly 1.
    if constexpr (Bytes == 8) return std::ldexp(v, -63);
  }
}

// Reads through DataStream, which first moves the underlying stream to the frame position; the
// read then leaves it at the next frame.
template <int Bytes, TKind Kind, int Channels>
TStereoSoundSample ReadFrame(TSoundStream* s) {
  Byte buf[Bytes * Channels];
  Stream_GuaranteeRead(s->DataStream(), buf, Bytes * Channels);
  TStereoSoundSample r;
  r.Left = static_cast<Single>(Value<Bytes, Kind>(buf));
  // A mono buffer holds one sample only, so the second channel's bytes may be touched for stereo
  // alone.
  r.Right = Channels == 1 ? r.Left : static_cast<Single>(Value<Bytes, Kind>(buf + Bytes));
  return r;
}

// The block form of ReadFrame: converts `frames` consecutive frames from memory, value for value the
// same as the frame reader.
template <int Bytes, TKind Kind, int Channels>
void DecodeFrames(const Byte* src, Int64 frames, TStereoSoundSample* dst) {
  // src must hold frames * Bytes * Channels bytes and dst that many frames; zero frames write
  // nothing. For 24-bit stereo each step is 6 bytes.
  for (Int64 i = 0; i < frames; ++i, src += Bytes * Channels) {
    dst[i].Left = static_cast<Single>(Value<Bytes, Kind>(src));
    dst[i].Right = Channels == 1 ? dst[i].Left : static_cast<Single>(Value<Bytes, Kind>(src + Bytes));
  }
}

// Pairs a decoder with the size of its frame, so a caller can check it against the stream's layout
// before use. Decoding<3, kInt, 2>() carries 6 bytes.
template <int Bytes, TKind Kind, int Channels>
constexpr TFrameDecoding Decoding() {
  return {DecodeFrames<Bytes, Kind, Channels>, Bytes * Channels};
}

}  // namespace

// These named functions are more than shorthand: their addresses are the values stored as a
// stream's SampleReader, and FrameDecodingFor finds the block form by comparing them. A new reader
// needs an entry in both tables below.
TStereoSoundSample ss_GetSoundSample_8I_1CH(TSoundStream* s) {
  return ReadFrame<1, kInt, 1>(s);
}
TStereoSoundSample ss_GetSoundSample_8I_2CH(TSoundStream* s) {
  return ReadFrame<1, kInt, 2>(s);
}
TStereoSoundSample ss_GetSoundSample_16I_1CH(TSoundStream* s) {
  return ReadFrame<2, kInt, 1>(s);
}
TStereoSoundSample ss_GetSoundSample_16I_2CH(TSoundStream* s) {
  return ReadFrame<2, kInt, 2>(s);
}
TStereoSoundSample ss_GetSoundSample_24I_1CH(TSoundStream* s) {
  return ReadFrame<3, kInt, 1>(s);
}
TStereoSoundSample ss_GetSoundSample_24I_2CH(TSoundStream* s) {
  return ReadFrame<3, kInt, 2>(s);
}
TStereoSoundSample ss_GetSoundSample_32I_1CH(TSoundStream* s) {
  return ReadFrame<4, kInt, 1>(s);
}
TStereoSoundSample ss_GetSoundSample_32I_2CH(TSoundStream* s) {
  return ReadFrame<4, kInt, 2>(s);
}
TStereoSoundSample ss_GetSoundSample_64I_1CH(TSoundStream* s) {
  return ReadFrame<8, kInt, 1>(s);
}
TStereoSoundSample ss_GetSoundSample_64I_2CH(TSoundStream* s) {
  return ReadFrame<8, kInt, 2>(s);
}
TStereoSoundSample ss_GetSoundSample_32F_1CH(TSoundStream* s) {
  return ReadFrame<4, kFloat, 1>(s);
}
TStereoSoundSample ss_GetSoundSample_32F_2CH(TSoundStream* s) {
  return ReadFrame<4, kFloat, 2>(s);
}
TStereoSoundSample ss_GetSoundSample_64F_1CH(TSoundStream* s) {
  return ReadFrame<8, kFloat, 1>(s);
}
TStereoSoundSample ss_GetSoundSample_64F_2CH(TSoundStream* s) {
  return ReadFrame<8, kFloat, 2>(s);
}

TStereoSoundSample TSoundStream::GetSoundSample_8I_1CH() {
  return ss_GetSoundSample_8I_1CH(this);
}
TStereoSoundSample TSoundStream::GetSoundSample_8I_2CH() {
  return ss_GetSoundSample_8I_2CH(this);
}
TStereoSoundSample TSoundStream::GetSoundSample_16I_1CH() {
  return ss_GetSoundSample_16I_1CH(this);
}
TStereoSoundSample TSoundStream::GetSoundSample_16I_2CH() {
  return ss_GetSoundSample_16I_2CH(this);
}
TStereoSoundSample TSoundStream::GetSoundSample_24I_1CH() {
  return ss_GetSoundSample_24I_1CH(this);
}
TStereoSoundSample TSoundStream::GetSoundSample_24I_2CH() {
  return ss_GetSoundSample_24I_2CH(this);
}
TStereoSoundSample TSoundStream::GetSoundSample_32I_1CH() {
  return ss_GetSoundSample_32I_1CH(this);
}
TStereoSoundSample TSoundStream::GetSoundSample_32I_2CH() {
  return ss_GetSoundSample_32I_2CH(this);
}
TStereoSoundSample TSoundStream::GetSoundSample_64I_1CH() {
  return ss_GetSoundSample_64I_1CH(this);
}
TStereoSoundSample TSoundStream::GetSoundSample_64I_2CH() {
  return ss_GetSoundSample_64I_2CH(this);
}
TStereoSoundSample TSoundStream::GetSoundSample_32F_1CH() {
  return ss_GetSoundSample_32F_1CH(this);
}
TStereoSoundSample TSoundStream::GetSoundSample_32F_2CH() {
  return ss_GetSoundSample_32F_2CH(this);
}
TStereoSoundSample TSoundStream::GetSoundSample_64F_1CH() {
  return ss_GetSoundSample_64F_1CH(this);
}
TStereoSoundSample TSoundStream::GetSoundSample_64F_2CH() {
  return ss_GetSoundSample_64F_2CH(this);
}

// The format is used directly as the row number, so the rows must stay in the order of the
// TXSoundFormat values. Row 1 with 2 channels gives ss_GetSoundSample_16I_2CH.
TSampleReader SampleReaderFor(TXSoundFormat f, int channels) {
  static const TSampleReader table[SOUND_FORMAT_COUNT][2] = {
      {ss_GetSoundSample_8I_1CH, ss_GetSoundSample_8I_2CH},
      {ss_GetSoundSample_16I_1CH, ss_GetSoundSample_16I_2CH},
      {ss_GetSoundSample_24I_1CH, ss_GetSoundSample_24I_2CH},
      {ss_GetSoundSample_32I_1CH, ss_GetSoundSample_32I_2CH},
      {ss_GetSoundSample_64I_1CH, ss_GetSoundSample_64I_2CH},
      {ss_GetSoundSample_32F_1CH, ss_GetSoundSample_32F_2CH},
      {ss_GetSoundSample_64F_1CH, ss_GetSoundSample_64F_2CH}};
  // Checked before indexing, since 0 channels would index column -1. The caller gets nullptr for a
  // combination without a reader.
  if (f >= SOUND_FORMAT_COUNT || channels < 1 || channels > 2) return nullptr;
  return table[f][channels - 1];
}

// Finds the block form by the reader's address. The linear search is cheap enough because
// TSoundStream keeps the answer and asks again only when its reader changes.
TFrameDecoding FrameDecodingFor(TSampleReader reader) {
  static const struct {
    TSampleReader Reader;
    TFrameDecoding Decoding;
  } table[] = {{ss_GetSoundSample_8I_1CH, Decoding<1, kInt, 1>()},
               {ss_GetSoundSample_8I_2CH, Decoding<1, kInt, 2>()},
               {ss_GetSoundSample_16I_1CH, Decoding<2, kInt, 1>()},
               {ss_GetSoundSample_16I_2CH, Decoding<2, kInt, 2>()},
               {ss_GetSoundSample_24I_1CH, Decoding<3, kInt, 1>()},
               {ss_GetSoundSample_24I_2CH, Decoding<3, kInt, 2>()},
               {ss_GetSoundSample_32I_1CH, Decoding<4, kInt, 1>()},
               {ss_GetSoundSample_32I_2CH, Decoding<4, kInt, 2>()},
               {ss_GetSoundSample_64I_1CH, Decoding<8, kInt, 1>()},
               {ss_GetSoundSample_64I_2CH, Decoding<8, kInt, 2>()},
               {ss_GetSoundSample_32F_1CH, Decoding<4, kFloat, 1>()},
               {ss_GetSoundSample_32F_2CH, Decoding<4, kFloat, 2>()},
               {ss_GetSoundSample_64F_1CH, Decoding<8, kFloat, 1>()},
               {ss_GetSoundSample_64F_2CH, Decoding<8, kFloat, 2>()}};
  for (const auto& e : table)
    if (e.Reader == reader) return e.Decoding;
  // A reader that is not in the table gets an empty decoding. Callers test its Decode member and
  // then read frame by frame or refuse the read-ahead.
  return {};
}

}  // namespace zp
