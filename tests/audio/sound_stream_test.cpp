/*
 * Builds small OKU3 and WAV files in temporary directories, opens them through TSoundStream or
 * TSoundWaveSampler, and compares decoded frames, header fields and error messages with values
 * worked out by hand. The helpers turn numbers into raw sample bytes, which go behind a header
 * before the file is opened. Reading a frame advances the stream, so tests seek or rewind before
 * they check a chosen frame. Integer samples are expected as the stored value divided by the
 * largest positive value of their width, which makes 32767 exactly 1.0 in 16 bits.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <limits>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "audio/sources/sound_stream.h"
#include "audio/sources/wave_sampler.h"
#include "foundation/streams/stream_routines.h"
#include "audio_test_util.h"

namespace zp {
namespace {

using test::AppendLE;

// Copies the bit pattern through memcpy, since reading a double through an integer pointer would
// break the aliasing rules, and a numeric cast would store 0 for 0.1.
std::vector<Byte> Bits(double d) {
  std::vector<Byte> b;
  QWord u;
  std::memcpy(&u, &d, 8);
  AppendLE(b, u, 8);
  return b;
}
// Single-precision twin of the overload above; the argument's type picks the width, so 0.25f gives
// the four bytes 00 00 80 3E while 0.25 would give eight.
std::vector<Byte> Bits(float f) {
  std::vector<Byte> b;
  LongWord u;
  std::memcpy(&u, &f, 4);
  AppendLE(b, u, 4);
  return b;
}
// Widening to QWord keeps the two's complement pattern, so cutting it to the low bytes still gives
// the right negative number: -127 in one byte is 81 hex, and -1 in three bytes is FF FF FF.
std::vector<Byte> Ints(std::initializer_list<Int64> values, int bytes) {
  std::vector<Byte> b;
  for (Int64 v : values) AppendLE(b, static_cast<QWord>(v), bytes);
  return b;
}
// Takes the first vector by value and grows that copy, so neither argument of the caller is
// changed.
std::vector<Byte> Cat(std::vector<Byte> a, const std::vector<Byte>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Opens a raw-PCM file whose data are the given bytes.
std::unique_ptr<TSoundStream> OpenRaw(const std::vector<Byte>& data) {
  TBWaveHeader h;
  h.Init();
  // Has to follow Init, which resets the length to 0; the golden header test below shows this.
  h.DataLength = static_cast<Int64>(data.size());
  auto hb = h.ToBytes();
  std::vector<Byte> b(hb.begin(), hb.end());
  b.insert(b.end(), data.begin(), data.end());
  const auto path = test::WriteFile(test::MakeTempDir("raw") / "r.oku", b);
  return std::make_unique<TSoundStream>(UTF8ToString(path), fmOpenRead);
}

// One frame per format and channel count goes through its reader. Mono rows expect the same value
// left and right; stereo rows use two different values, so swapped channels would show.
TEST(SoundStream, FourteenReadersConvertEachFormat) {
  struct {
    TXSoundFormat Format;
    int Channels;
    TSampleReader Reader;
    std::vector<Byte> Data;
    float L, R;
  } cases[] = {
      {sf8, 1, ss_GetSoundSample_8I_1CH, Ints({-127}, 1), -1.0f, -1.0f},
      {sf8, 2, ss_GetSoundSample_8I_2CH, Ints({127, -63}, 1), 1.0f, float(-63 / 127.0)},
      {sf16, 1, ss_GetSoundSample_16I_1CH, Ints({-32767}, 2), -1.0f, -1.0f},
      {sf16, 2, ss_GetSoundSample_16I_2CH, Ints({16384, -16384}, 2), float(16384 / 32767.0),
       float(-16384 / 32767.0)},
      {sf24, 1, ss_GetSoundSample_24I_1CH, Ints({-8388607}, 3), -1.0f, -1.0f},
      {sf24, 2, ss_GetSoundSample_24I_2CH, Ints({4194304, -1}, 3), float(4194304 / 8388607.0),
       float(-1 / 8388607.0)},
      {sf32, 1, ss_GetSoundSample_32I_1CH, Ints({-2147483647}, 4), -1.0f, -1.0f},
      {sf32, 2, ss_GetSoundSample_32I_2CH, Ints({1073741824, 2147483647}, 4),
       float(1073741824 / 2147483647.0), 1.0f},
      {sf64, 1, ss_GetSoundSample_64I_1CH, Ints({INT64_MIN}, 8), -1.0f, -1.0f},
      {sf64, 2, ss_GetSoundSample_64I_2CH, Ints({Int64(1) << 62, -(Int64(1) << 61)}, 8), 0.5f, -0.25f},
      {sf32f, 1, ss_GetSoundSample_32F_1CH, Bits(0.25f), 0.25f, 0.25f},
      {sf32f, 2, ss_GetSoundSample_32F_2CH, Cat(Bits(-0.5f), Bits(2.0f)), -0.5f, 2.0f},
      {sf64f, 1, ss_GetSoundSample_64F_1CH, Bits(0.1), float(0.1), float(0.1)},
      {sf64f, 2, ss_GetSoundSample_64F_2CH, Cat(Bits(-0.75), Bits(3.0)), -0.75f, 3.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.Format) << " channels " << c.Channels);
    auto s = OpenRaw(c.Data);
    // Apart from the data length, OpenRaw writes the same header for each row, so the format and
    // channel count are set on the open stream. Both setters must have run before the reader is
    // checked, as the choice depends on the pair.
    s->SetSampleFormat(c.Format);
    s->SetChannels(static_cast<SmallInt>(c.Channels));
    EXPECT_EQ(s->SampleReader, c.Reader);
    s->Rewind();
    // The reader is called directly, not through GetNextSample, so the float rows with 2.0 and 3.0
    // expect the stored value beyond full scale.
    const TStereoSoundSample v = c.Reader(s.get());
    EXPECT_EQ(v.Left, c.L);
    EXPECT_EQ(v.Right, c.R);
    // The frame was consumed; another read runs off the data and raises.
    EXPECT_THROW(c.Reader(s.get()), EStreamGuarantee);
  }
}

// Channel counts other than 1 and 2, and format values outside the enum, must raise ECritical with
// an exact message instead of leaving a stream without a matching reader.
TEST(SoundStream, FormatAndChannelChecks) {
  auto s = OpenRaw(Ints({1, 2}, 2));
  EXPECT_THROW(s->SetChannels(3), ECritical);
  try {
    s->SetChannels(0);
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"channel count 0 not handled");
  }
  // Writes the field directly to have a valid channel count whatever the refused calls left, so
  // the error below can come only from the format.
  s->Channels = 2;
  try {
    s->SetSampleFormat(static_cast<TXSoundFormat>(9));
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message(), u"sample format not handled");
  }
}

// Pins the header byte for byte, then checks that a written file reads back with matching header
// fields.
TEST(SoundStream, GoldenOku3Header) {
  TBWaveHeader h;
  h.Channels = 1;
  h.DataLength = 7;
  // Init comes last on purpose: it must overwrite the 1 and the 7 set above. The expected bytes
  // hold 2 channels and no 7 anywhere.
  h.Init();
  const auto b = h.ToBytes();
  std::vector<Byte> expected(184, 0);
  // Multi-byte fields are little-endian: 44 AC 00 00 at offset 16 is 44100.
  const Byte head[] = {'O', 'K', 'U', '3', 3, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x44, 0xAC, 0, 0, 0, 0, 0, 0};
  std::memcpy(expected.data(), head, sizeof head);
  for (int i = 24; i < 56; ++i) expected[i] = 0xFF;
  EXPECT_EQ(std::vector<Byte>(b.begin(), b.end()), expected);

  // A stream opened for writing keeps its header current when closed.
  const auto path = test::MakeTempDir("w") / "out.oku";
  {
    TSoundStream w(UTF8ToString(path.string()), TSoundStream::CREATE_MODE);
    for (int i = 0; i < 100; ++i) w.WriteNextSample(0.5f, -0.5f);
    // The count of 100 read back below depends on the final data length, 100 frames x 4 bytes =
    // 400, being in the header by now.
    w.Close();
  }
  TSoundStream r(UTF8ToString(path.string()), fmOpenRead);
  EXPECT_EQ(r.Channels, 2);
  EXPECT_EQ(r.SampleRate, 44100);
  EXPECT_EQ(r.GetSampleCount(), 100);
  TStereoSoundSample s;
  ASSERT_TRUE(r.GetNextSample(s));
  EXPECT_FLOAT_EQ(s.Left, float(16384 / 32767.0));  // round(0.5 x 32767) = 16384 (ties to even)
  EXPECT_FLOAT_EQ(s.Right, float(-16384 / 32767.0));
}

TEST(SoundStream, Oku3FramesMonoAndBounds) {
  std::vector<std::int16_t> stereo(200);
  for (int i = 0; i < 200; ++i) stereo[i] = static_cast<std::int16_t>(i * 100);
  TSoundStream s(test::MakeOku3("s", stereo), fmOpenRead);
  EXPECT_EQ(s.GetSampleCount(), 100);  // 400 bytes of data
  // Frame 99 is the last one. Reading it succeeds and leaves ReadPastEnd clear; only the attempt
  // after it sets the flag, returns false and zeroes the sample.
  s.SeekSample(99);
  TStereoSoundSample v;
  EXPECT_TRUE(s.GetNextSample(v));
  EXPECT_FALSE(s.ReadPastEnd);
  EXPECT_FALSE(s.GetNextSample(v));
  EXPECT_TRUE(s.ReadPastEnd);
  EXPECT_EQ(v, TStereoSoundSample{});
  // A frame before the start is out of bounds too, never header bytes played as sound.
  s.SeekSample(-3);
  EXPECT_FALSE(s.GetNextSample(v));

  TSoundStream mono(test::MakeOku3("m", {1000, -2000, 3000}, 1), fmOpenRead);
  EXPECT_EQ(mono.GetSampleCount(), 3);
  mono.SeekSample(1);
  ASSERT_TRUE(mono.GetNextSample(v));
  // A mono sample is played on both sides; frame 1 is the middle value, -2000.
  EXPECT_EQ(v.Left, v.Right);
  EXPECT_FLOAT_EQ(v.Left, float(-2000 / 32767.0));
}

// Each row spoils one header field and expects the constructor to throw. The message is compared
// in full, so a failure for some other reason does not pass.
TEST(SoundStream, BadHeadersAreRefusedClearly) {
  struct {
    int Channels;
    LongWord Rate;
    const char16_t* Message;
  } cases[] = {{0, 44100, u"channel count 0 not handled"},
               {3, 44100, u"channel count 3 not handled"},
               {2, 0, u"OKU3 header has an impossible sample rate: 0"},
               {2, 4000000000u, u"OKU3 header has an impossible sample rate: 4000000000"}};
  for (const auto& c : cases) {
    const auto name = test::MakeOku3("bad", {1, 2, 3, 4}, c.Channels, c.Rate);
    try {
      TSoundStream s(name, fmOpenRead);
      ADD_FAILURE() << "opened";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.Message);
    }
  }
  // Neither RIFF nor OKU3, whatever the extension.
  const auto ogg = test::WriteFile(test::MakeTempDir("o") / "x.ogg", std::vector<Byte>(300, 'O'));
  // The 300 bytes are more than the 184 of an OKU3 header, so the refusal comes from the
  // four-character code and not from a short read.
  try {
    TSoundStream s(UTF8ToString(ogg), fmOpenRead);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), u"Invalid FOURCC. Only OKU3 supported for boog files");
  }
}

TEST(SoundStream, Oku3DataLengthIsSixtyFourBit) {
  // A sparse file of just over 4 GiB: the frame count must not wrap at 32 bits.
  const auto path = test::MakeTempDir("big") / "big.oku";
  TBWaveHeader h;
  h.Init();
  // Makes 2^30 + 100 frames of 4 bytes. Cut to 32 bits, the length would be 400 and the count only
  // 100.
  const Int64 dataBytes = (Int64(1) << 32) + 400;
  h.DataLength = dataBytes;
  auto hb = h.ToBytes();
  test::WriteFile(path, std::vector<Byte>(hb.begin(), hb.end()));
  // Extends the file to its full length without writing the data; the gap reads as zeros and takes
  // hardly any disk space where the file system supports holes.
  ASSERT_EQ(truncate(path.c_str(), 184 + dataBytes), 0);
  TSoundStream s(UTF8ToString(path.string()), fmOpenRead);
  EXPECT_EQ(s.GetSampleCount(), dataBytes / 4);
  s.SeekSample(s.GetSampleCount() - 1);
  TStereoSoundSample v;
  EXPECT_TRUE(s.GetNextSample(v));
  EXPECT_FALSE(s.GetNextSample(v));

  // A data length beyond the file is limited to what the file holds.
  TSoundStream cut(test::MakeOku3("cut", {1, 2, 3, 4}, 2, 44100, 4000), fmOpenRead);
  // The header claims 4000 bytes, but the four 16-bit samples take 8, which is two stereo frames.
  EXPECT_EQ(cut.GetSampleCount(), 2);
}

// Frame i holds i x 100 on the left and the negative on the right, so an interpolated value shows
// which frames and weights were used.
TEST(SoundStream, ResamplingPositionsAndPan) {
  std::vector<std::int16_t> frames;
  for (int i = 0; i < 64; ++i) {
    frames.push_back(static_cast<std::int16_t>(i * 100));
    frames.push_back(static_cast<std::int16_t>(-i * 100));
  }
  TSoundStream s(test::MakeOku3("r", frames), fmOpenRead);
  TStereoSoundSample v;
  ASSERT_TRUE(s.GetResample(10.0, v));
  EXPECT_FLOAT_EQ(v.Left, float(1000 / 32767.0));
  ASSERT_TRUE(s.GetResample(10.25, v));
  const float f10 = float(1000 / 32767.0), f11 = float(1100 / 32767.0);
  // At 10.25 the weights are 0.75 for frame 10 and 0.25 for frame 11: 1000 x 0.75 + 1100 x 0.25 =
  // 1025, over 32767.
  EXPECT_FLOAT_EQ(v.Left, float(double(f10) * 0.75 + double(f11) * 0.25));
  EXPECT_FLOAT_EQ(v.Right, -v.Left);
  // Positions past 2^31 frames do not wrap to negative frames: they are simply past the end.
  EXPECT_FALSE(s.GetResample(3.0e9, v));
  // On a looping stream the seek wraps.
  s.Loop = true;
  // 74 on a stream of 64 frames wraps to frame 10.
  ASSERT_TRUE(s.GetResample(64.0 + 10.0, v));
  EXPECT_FLOAT_EQ(v.Left, f10);
  s.Loop = false;

  s.Pan = 0.5f;
  s.SeekSample(10);
  s.GetNextSample(v);
  // A pan to the right lowers the left side by the pan amount: 1 - 0.5 leaves half. A full pan to
  // the left silences the right side.
  EXPECT_FLOAT_EQ(v.Left, f10 * 0.5f);
  s.Pan = -1.0f;
  s.SeekSample(10);
  s.GetNextSample(v);
  EXPECT_EQ(v.Right, 0.0f);
  // Centres the pan again so that the silence checked below comes from Mute alone.
  s.Pan = 0;
  s.Mute = true;
  s.SeekSample(10);
  s.GetNextSample(v);
  EXPECT_EQ(v.Left, 0.0f);
}

// The last argument of the scans selects channels: 1 is left, 3 is both, and 0 selects none and
// averages to 0.
TEST(SoundStream, ScansStopEarlyAndRestingPointIsCached) {
  std::vector<std::int16_t> frames;
  for (int i = 0; i < 6000; ++i) {
    // Frame 50 is full scale and frame 70 is zero, the extremes at which a peak or minimum scan
    // can stop, since no later frame can beat them.
    const std::int16_t v = i == 50 ? 32767 : (i == 70 ? 0 : 1000);
    frames.push_back(v);
    frames.push_back(v);
  }
  TSoundStream s(test::MakeOku3("scan", frames), fmOpenRead);
  EXPECT_FLOAT_EQ(s.GetSamplePeak(0, 1000, 3), 1.0f);
  EXPECT_EQ(s.SamplePosition(), 51);  // stopped right after the loud frame
  // Starts from frame 0 again, passes the loud frame 50 and ends after the zero at frame 70.
  EXPECT_EQ(s.GetSampleMin(0, 1000, 3), 0.0f);
  EXPECT_EQ(s.SamplePosition(), 71);
  // Averages: left, right, both (frames 100..199 all hold 1000).
  EXPECT_FLOAT_EQ(s.GetSampleAvg(100, 200, 1), float(1000 / 32767.0));
  EXPECT_FLOAT_EQ(s.GetSampleAvg(100, 200, 3), float(1000 / 32767.0));
  EXPECT_EQ(s.GetSampleAvg(100, 200, 0), 0.0f);
  // A range whose end lies before its start gives 0 rather than an error.
  EXPECT_EQ(s.GetSampleAvg(200, 100, 1), 0.0f);
  const Single rest = s.GetRestingPoint();
  // The tolerance leaves room for the two odd frames: even a plain mean over all 6000 would be off
  // by only about 5 / 32767, or 0.00016.
  EXPECT_NEAR(rest, 1000 / 32767.0, 0.001);
  s.SeekSample(3);
  EXPECT_EQ(s.GetRestingPoint(), rest);
  EXPECT_EQ(s.SamplePosition(), 3);  // the cached value reads nothing
}

// Bits and Bytes are the container's size, not the width in the header: 12-bit data reports 16
// bits in 2 bytes.
TEST(WaveSampler, HeadersTable) {
  struct {
    const char* Name;
    test::TWavSpec Spec;
    TXSoundFormat Format;
    Int64 Bits, Bytes;
  } cases[] = {
      {"16-bit stereo", test::Wav(1, 2, 44100, 16, std::vector<Byte>(400)), sf16, 16, 2},
      {"24-bit mono", test::Wav(1, 1, 48000, 24, std::vector<Byte>(300)), sf24, 24, 3},
      {"32-bit integer", test::Wav(1, 2, 44100, 32, std::vector<Byte>(80)), sf32, 32, 4},
      {"32-bit float", test::Wav(3, 2, 44100, 32, std::vector<Byte>(80)), sf32f, 32, 4},
      {"64-bit float", test::Wav(3, 2, 44100, 64, std::vector<Byte>(160)), sf64f, 64, 8},
      // Widths between whole bytes are read from their containers, not as 8-bit data.
      {"12-bit", test::Wav(1, 1, 44100, 12, std::vector<Byte>(10)), sf16, 16, 2},
      {"20-bit", test::Wav(1, 2, 44100, 20, std::vector<Byte>(60)), sf24, 24, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TSoundWaveSampler> w(New<TSoundWaveSampler>());
    w->SetFileName(test::MakeWav(c.Spec));
    const TSoundInfo info = w->GetFormat();
    EXPECT_EQ(info.Format, c.Format);
    EXPECT_EQ(info.Channels, c.Spec.Channels);
    EXPECT_EQ(info.SampleRate, c.Spec.Rate);
    EXPECT_EQ(info.BitsPerSample, c.Bits);
    EXPECT_EQ(info.BytesPerSample, c.Bytes);
    // 12 bytes of RIFF header, 24 of format chunk and 8 of data chunk header come before the first
    // sample.
    EXPECT_EQ(w->DataStart, 44);
    // Counts frames, not single samples: the 20-bit stereo row has 60 / (2 x 3) = 10.
    EXPECT_EQ(info.SampleCount, static_cast<Int64>(c.Spec.Data.size()) / (c.Spec.Channels * c.Bytes));
  }
}

TEST(WaveSampler, CanonicalFileListChunkAndErrors) {
  test::TWavSpec canon = test::Wav(1, 2, 44100, 16, std::vector<Byte>(1000000));
  TOwned<TSoundWaveSampler> w(New<TSoundWaveSampler>());
  w->SetFileName(test::MakeWav(canon));
  EXPECT_EQ(w->DataStart, 44);
  // Counted from the data chunk (the whole file would give 250,011 and play the header as sound).
  EXPECT_EQ(w->GetFormat().SampleCount, 250000);

  test::TWavSpec list = canon;
  list.ListChunk = true;
  list.Trailer = std::vector<Byte>(64, 'z');  // a tag chunk after the data is not played
  // The same sampler is given another file, so data start and count must be worked out afresh and
  // not kept from the first.
  w->SetFileName(test::MakeWav(list));
  EXPECT_EQ(w->DataStart, 44 + 18);
  // Had the 64 trailing bytes been counted, there would be 16 frames more.
  EXPECT_EQ(w->GetFormat().SampleCount, 250000);

  struct {
    test::TWavSpec Spec;
    const char16_t* Message;
  } bad[] = {
      {test::Wav(1, 2, 44100, 4, std::vector<Byte>(8)), u"WAV cannot have 0 bytes per sample"},
      {test::Wav(1, 0, 44100, 16, std::vector<Byte>(8)), u"WAV cannot have 0 channels"},
      {test::Wav(2, 2, 44100, 4, std::vector<Byte>(8)),
       u"WAV format tag 2 not supported (only PCM and float)"},
      {test::Wav(1, 2, 44100, 40, std::vector<Byte>(20)), u"WAV samples of 40 bits not supported"},
      {test::Wav(3, 2, 44100, 16, std::vector<Byte>(8)), u"WAV float samples of 16 bits not supported"}};
  // The rows also fix which error wins: 4 bits round down to 0 bytes per sample, yet with format
  // tag 2 the tag is reported first. 40 bits are whole bytes but match no format, and 16 bits are
  // refused only as float.
  for (const auto& b : bad) {
    try {
      w->SetFileName(test::MakeWav(b.Spec));
      ADD_FAILURE();
    } catch (const ECritical& e) {
      EXPECT_EQ(e.Message(), b.Message);
    }
  }
}

TEST(WaveSampler, TagScanDropsTheBreakingByte) {
  // "ffmt ": the second f breaks the match and is not examined again, so this occurrence is missed
  // and the scan finds the real chunk further on.
  test::TWavSpec spec = test::Wav(1, 1, 22050, 16, std::vector<Byte>(20));
  auto bytes = test::WavBytes(spec);
  std::vector<Byte> decoy = {'f', 'f', 'm', 't', ' ', 0, 0, 0, 0};
  // Offset 12 is right after RIFF, the size and WAVE, so the scan meets the decoy before the real
  // chunk.
  bytes.insert(bytes.begin() + 12, decoy.begin(), decoy.end());
  TOwned<TSoundWaveSampler> w(New<TSoundWaveSampler>());
  w->SetFileName(UTF8ToString(test::WriteFile(test::MakeTempDir("scan") / "s.wav", bytes)));
  // Fields taken from behind the decoy would start in the text of the real tag and could not give
  // this rate and channel count.
  EXPECT_EQ(w->GetFormat().SampleRate, 22050u);
  EXPECT_EQ(w->GetFormat().Channels, 1);
}

TEST(SoundStream, ReadsWavFilesIncludingShortOnes) {
  // 2 frames of 16-bit stereo: a 52-byte file, far shorter than the raw-PCM header.
  test::TWavSpec spec = test::Wav(1, 2, 44100, 16, Ints({16384, -16384, 0, 32767}, 2));
  // The 52 bytes are 44 of WAV header and 8 of data; a reader that first demanded a full 184-byte
  // OKU3 header would fail here.
  TSoundStream s(test::MakeWav(spec), fmOpenRead);
  EXPECT_EQ(s.GetSampleCount(), 2);
  TStereoSoundSample v;
  ASSERT_TRUE(s.GetNextSample(v));
  EXPECT_FLOAT_EQ(v.Left, float(16384 / 32767.0));
  ASSERT_TRUE(s.GetNextSample(v));
  EXPECT_FLOAT_EQ(v.Right, 1.0f);
  EXPECT_FALSE(s.GetNextSample(v));

  // 8-bit WAV data is unsigned: 128 is silence.
  test::TWavSpec eight = test::Wav(1, 1, 8000, 8, std::vector<Byte>{128, 255, 1});
  TSoundStream e(test::MakeWav(eight), fmOpenRead);
  ASSERT_TRUE(e.GetNextSample(v));
  EXPECT_EQ(v.Left, 0.0f);
  ASSERT_TRUE(e.GetNextSample(v));
  // Bytes are decoded as (value - 128) / 127, so 255 gives 1.0 and 1 gives -1.0.
  EXPECT_FLOAT_EQ(v.Left, 1.0f);
  ASSERT_TRUE(e.GetNextSample(v));
  EXPECT_FLOAT_EQ(v.Left, -1.0f);
}

// Float data that is no sound (NaN, infinities, doubles beyond a single's range) never reaches the
// output as such: NaN is silence, the rest full scale.
TEST(SoundStream, FloatSamplesThatAreNoSoundAreTamed) {
  const auto floats = [](std::initializer_list<float> values) {
    std::vector<Byte> b;
    for (float f : values) {
      std::uint32_t u;
      std::memcpy(&u, &f, 4);
      test::AppendLE(b, u, 4);
    }
    return b;
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // Format tag 3 marks float data. The four values form two stereo frames, so a good sample sits
  // beside the NaN and must come through unchanged.
  TSoundStream s(test::MakeWav(test::Wav(3, 2, 44100, 32, floats({nan, 0.5f, inf, -inf}))), fmOpenRead);
  TStereoSoundSample v;
  ASSERT_TRUE(s.GetNextSample(v));
  // NaN equals nothing, not even itself, so this check would fail if it got through.
  EXPECT_EQ(v.Left, 0.0f);
  EXPECT_EQ(v.Right, 0.5f);
  ASSERT_TRUE(s.GetNextSample(v));
  EXPECT_EQ(v.Left, 1.0f);
  EXPECT_EQ(v.Right, -1.0f);

  std::vector<Byte> doubles;
  // -1e300 is finite as a double but far beyond the single range of about 3.4e38, so it has to be
  // limited before it is narrowed.
  for (double d : {-1e300, std::numeric_limits<double>::quiet_NaN()}) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    test::AppendLE(doubles, u, 8);
  }
  TSoundStream d(test::MakeWav(test::Wav(3, 1, 44100, 64, doubles)), fmOpenRead);
  ASSERT_TRUE(d.GetNextSample(v));
  EXPECT_EQ(v.Left, -1.0f);
  ASSERT_TRUE(d.GetNextSample(v));
  EXPECT_EQ(v.Left, 0.0f);
}

TEST(SoundStream, LiveCountersFollowOpenStreams) {
  // Compares with the count at entry rather than with zero, so streams already open elsewhere in
  // the process do not matter. Leaving the inner block destroys the stream, which must bring the
  // count back.
  const LongInt before = LiveSoundStreams;
  {
    TSoundStream s(test::MakeOku3("c", {1, 2}), fmOpenRead);
    EXPECT_EQ(LiveSoundStreams, before + 1);
  }
  EXPECT_EQ(LiveSoundStreams, before);
}

}  // namespace
}  // namespace zp
