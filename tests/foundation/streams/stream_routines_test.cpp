#include "foundation/streams/stream_routines.h"

#include <gtest/gtest.h>

#include "foundation/streams/file_streams.h"
#include "foundation/base/utf.h"
#include "support/test_env.h"

namespace zp {
namespace {

TBytes Bytes(std::initializer_list<int> v) {
  TBytes b;
  for (int x : v) b.push_back(static_cast<Byte>(x));
  return b;
}

TEST(StreamGuarantee, ShortReadReportsOrReturnsZero) {
  TBytesStream s(Bytes({1, 2, 3, 4}));
  Byte buf[10];
  EXPECT_EQ(Stream_GuaranteeRead(&s, buf, 10, false), 0);
  EXPECT_EQ(s.GetPosition(), 4);  // the bytes were consumed
  s.SetPosition(0);
  try {
    Stream_GuaranteeRead(&s, buf, 10, true);
    FAIL();
  } catch (const EStreamGuarantee& e) {
    EXPECT_EQ(
        e.Message(),
        u"Unable to guarantee read of TBytesStream at position 4 after 4 bytes.  (justread=0) where size=4");
  }
  s.SetPosition(0);
  EXPECT_EQ(Stream_GuaranteeRead(&s, nullptr, 3, true), 3);  // a null buffer skips
  EXPECT_EQ(s.GetPosition(), 3);
}

TEST(StreamGuarantee, WriteCountsAndProgress) {
  TMemoryStream s;
  TProgress p{7, 7};
  EXPECT_EQ(Stream_GuaranteeWrite(&s, "x", 0, &p), 0);
  EXPECT_EQ(p.Step, 7);  // untouched
  EXPECT_EQ(Stream_GuaranteeWrite(&s, "abcdef", 6, &p), 6);
  EXPECT_EQ(p.Step, 6);
  EXPECT_EQ(p.StepCount, 6);
  // A stream opened for reading refuses the single byte.
  const auto dir = test::MakeTempDir();
  const UnicodeString name = UTF8ToString((dir / "ro.bin").string());
  { TBetterFileStream c(name, fmCreate); }
  TBetterFileStream ro(name, fmOpenRead);
  try {
    Stream_GuaranteeWrite(&ro, "x", 1);
    FAIL();
  } catch (const EStreamGuarantee& e) {
    EXPECT_EQ(e.Message(),
              u"Unable to guarantee WRITE of SINGLE BYTE in TBetterFileStream at position 0.  where size=0");
  }
}

TEST(StreamGuarantee, CopyToEndAndExact) {
  TBytesStream src(TBytes(200000, 7));
  TMemoryStream dst;
  TProgress p;
  EXPECT_EQ(Stream_GuaranteeCopy(&src, &dst, &p, -1), -1);
  EXPECT_EQ(dst.GetSize(), 200000);
  EXPECT_EQ(p.Step, 1);
  EXPECT_EQ(p.StepCount, 1);
  src.SetPosition(0);
  TMemoryStream d2;
  EXPECT_EQ(Stream_GuaranteeCopy(&src, &d2, 70000), 70000);
  EXPECT_EQ(d2.GetSize(), 70000);
  EXPECT_THROW(Stream_GuaranteeCopy(&src, &d2, 200000), EStreamGuarantee);
}

TEST(StreamReadString, BacktrackAndByteModes) {
  const TBytes data = Bytes({'a', 'b', 13, 10, 'c', 'd'});
  TBytesStream s(data);
  EXPECT_EQ(Stream_ReadString(&s, 10, false), std::string("ab\r"));
  EXPECT_EQ(s.GetPosition(), 4);
  s.SetPosition(0);
  EXPECT_EQ(Stream_ReadString(&s, 10, true), std::string("ab"));
  EXPECT_EQ(s.GetPosition(), 4);
  s.SetPosition(6);
  EXPECT_EQ(Stream_ReadString(&s), std::string());
}

TEST(StreamChecksum, WordSumWrapsInsteadOfRaising) {
  TBytesStream five(Bytes({5, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Stream_CalculateChecksum(&five), 5);
  TBytesStream empty;
  EXPECT_EQ(Stream_CalculateChecksum(&empty), 0);
  // Two words of 0x7FFF... overflow a signed sum; the result wraps.
  TBytesStream big(Bytes(
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
  EXPECT_EQ(Stream_CalculateChecksum(&big), -2);
  // A partial last word is zero-padded: bytes 1, 2, 3 make 0x030201.
  TBytesStream part(Bytes({1, 2, 3}));
  EXPECT_EQ(Stream_CalculateChecksum(&part), 0x030201);
  TBytes fifty(50);
  for (int i = 0; i < 50; ++i) fifty[i] = static_cast<Byte>(i);
  TBytesStream f(fifty);
  EXPECT_EQ(Stream_CalculateChecksum(&f, 10, 100), (10 + 49) * 40 / 2);
  EXPECT_EQ(Stream_CalculateChecksum(&f, 50, 100), 0);
}

TEST(StreamCompare, OrderAndMismatch) {
  struct Case {
    TBytes a, b;
    int result;
    Int64 offset;
  } cases[] = {{Bytes({1, 2, 3}), Bytes({1, 2, 4}), -1, 2},
               {Bytes({1, 2, 3}), Bytes({1, 2}), 1, -7},
               {Bytes({1, 2, 3}), Bytes({1, 2, 3}), 0, -7},
               {Bytes({9}), Bytes({1}), 1, 0}};
  for (const Case& c : cases) {
    TBytesStream a(c.a), b(c.b);
    Int64 off = -7;
    EXPECT_EQ(Stream_Compare(&a, &b, off), c.result);
    EXPECT_EQ(off, c.offset);
  }
}

TEST(StreamBase64, RoundTripIgnoresLineBreaks) {
  TBytesStream empty;
  EXPECT_EQ(EncodeBase64Stream(&empty), u"");
  for (size_t n : {1u, 2u, 3u, 4u, 100u, 20000u}) {
    TBytes data(n);
    for (size_t i = 0; i < n; ++i) data[i] = static_cast<Byte>(i * 7 + 3);
    TBytesStream s(data);
    UnicodeString text = EncodeBase64Stream(&s);
    EXPECT_EQ(text.find(u'\n'), UnicodeString::npos);
    for (size_t k = 10; k < text.size(); k += 12) text.insert(k, u"\r\n");
    auto h = DecodeBase64Stream(text);
    EXPECT_EQ(h->o()->GetPosition(), 0);
    EXPECT_EQ(h->o()->ReadAllBytes(), data) << n;
  }
  const std::string hello = "aGVsbG8=";
  EXPECT_EQ(DecodeBase64Bytes(TBytes(hello.begin(), hello.end())), TBytes({'h', 'e', 'l', 'l', 'o'}));
}

TEST(StreamFiles, GrowSaveLoadAndGuaranteeOpen) {
  const auto dir = test::MakeTempDir();
  const UnicodeString name = UTF8ToString((dir / "sub" / "deeper" / "f.bin").string());
  std::unique_ptr<TFileStream> fs(FileStream_GuaranteeOpen(name, fmOpenReadWrite, true));
  EXPECT_EQ(fs->GetSize(), 0);
  Stream_Grow(fs.get(), 10);
  EXPECT_EQ(fs->GetSize(), 10);
  Stream_Grow(fs.get(), 4);  // never shortens
  EXPECT_EQ(fs->GetSize(), 10);
  EXPECT_EQ(fs->GetPosition(), 10);
  fs.reset();
  EXPECT_EQ(LoadFileAsByteArray(name), TBytes(10, 0));
  TBytesStream src(Bytes({1, 2, 3}));
  SaveStreamToFile(name, &src);
  EXPECT_EQ(LoadFileAsByteArray(name), Bytes({1, 2, 3}));
  ScrambleFile(name);
  EXPECT_TRUE(LoadFileAsByteArray(name).empty());
}

}  // namespace
}  // namespace zp
