// The buffered file streams against an in-memory model, and their documented edge cases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "foundation/streams/multi_buffer_stream.h"
#include "foundation/streams/stream_routines.h"
#include "foundation/files/triple_buffer_stream.h"
#include "foundation/base/utf.h"
#include "foundation/platform/paths.h"
#include "foundation/base/tick_count.h"
#include "support/test_env.h"

namespace zp {
namespace {

UnicodeString TempFile(const char* name) {
  return UTF8ToString((test::MakeTempDir() / name).string());
}

TBytes FileBytes(const UnicodeString& name) {
  return LoadFileAsByteArray(name);
}

void WriteFile(const UnicodeString& name, const TBytes& b) {
  TFileStream fs(name, fmCreate);
  if (!b.empty()) fs.WriteBuffer(b.data(), static_cast<Int64>(b.size()));
}

using TStreamMaker = std::function<TStream*(const UnicodeString&, Word)>;

// Drives a stream with random writes, reads, seeks and size changes, checking every result against a
// plain byte vector; the stream is closed and opened again now and then, and the file must then hold
// exactly the model's bytes.
void RunModel(const TStreamMaker& make, unsigned seed, bool withSetSize, Int64 scale = 1, int steps = 1500) {
  const UnicodeString name = TempFile("model.bin");
  std::mt19937 rng(seed);
  TBytes model;
  for (int i = 0; i < 3000; ++i) model.push_back(static_cast<Byte>(rng()));
  WriteFile(name, model);
  std::unique_ptr<TStream> s(make(name, fmOpenReadWrite));
  Int64 pos = 0;
  auto pick = [&](Int64 lo, Int64 hi) { return std::uniform_int_distribution<Int64>(lo, hi)(rng); };
  for (int step = 0; step < steps; ++step) {
    const int op = static_cast<int>(pick(0, 99));
    const Int64 size = static_cast<Int64>(model.size());
    if (op < 35) {
      const Int64 count = pick(1, 2500 * scale);
      TBytes data(static_cast<size_t>(count));
      for (auto& b : data) b = static_cast<Byte>(rng());
      const Int64 n = s->Write(data.data(), count);
      ASSERT_GE(n, 1) << "step " << step;
      ASSERT_LE(n, count);
      if (pos + n > size) model.resize(static_cast<size_t>(pos + n), 0);
      std::copy(data.begin(), data.begin() + n, model.begin() + pos);
      pos += n;
    } else if (op < 70) {
      if (pos > size) continue;  // reading past the end is not part of the contract
      const Int64 count = pick(1, 2500 * scale);
      TBytes buf(static_cast<size_t>(count));
      const Int64 n = s->Read(buf.data(), count);
      if (pos == size) {
        ASSERT_EQ(n, 0) << "step " << step;
        continue;
      }
      ASSERT_GE(n, 1) << "step " << step;
      ASSERT_LE(n, std::min(count, size - pos));
      ASSERT_TRUE(std::equal(buf.begin(), buf.begin() + n, model.begin() + pos))
          << "step " << step << " pos " << pos;
      pos += n;
    } else if (op < 90) {
      const int origin = static_cast<int>(pick(0, 2));
      if (origin == 0)
        pos = s->Seek(pick(0, size + 3000), soBeginning);
      else if (origin == 1)
        pos = s->Seek(pick(-pos, 3000), soCurrent);
      else
        pos = s->Seek(pick(-size, 200), soEnd);
      ASSERT_GE(pos, 0);
    } else if (op < 94 && withSetSize) {
      const Int64 ns = pick(0, size + 5000 * scale);
      s->SetSize(ns);
      model.resize(static_cast<size_t>(ns), 0);
    } else if (op < 97) {
      s.reset();
      ASSERT_EQ(FileBytes(name), model) << "step " << step;
      s.reset(make(name, fmOpenReadWrite));
      s->Seek(pos, soBeginning);
    }
    ASSERT_EQ(s->GetSize(), static_cast<Int64>(model.size())) << "step " << step;
  }
  s.reset();
  EXPECT_EQ(FileBytes(name), model);
}

TEST(BufferedStreamModel, MultiBufferSmallSegments) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    RunModel(
        [](const UnicodeString& n, Word m) -> TStream* {
          auto* s = New<TMultiBufferMemoryFileStream>(n, m);
          s->SetBufferSegments(4);
          s->SetBufferSize(4096);
          return s;
        },
        seed, true);
    if (HasFatalFailure()) return;
  }
}

TEST(BufferedStreamModel, MultiBufferDefaultSegments) {
  RunModel([](const UnicodeString& n, Word m) -> TStream* { return New<TMultiBufferMemoryFileStream>(n, m); },
           11, true);
}

// Segments above the prefetch threshold: write-back and prefetch run on the stream's queue thread.
TEST(BufferedStreamModel, MultiBufferBackgroundWriteBack) {
  for (unsigned seed = 21; seed <= 23; ++seed) {
    RunModel(
        [](const UnicodeString& n, Word m) -> TStream* {
          auto* s = New<TMultiBufferMemoryFileStream>(n, m);
          s->SetBufferSegments(3);
          s->SetBufferSize(3 * 262144);
          return s;
        },
        seed, true, 60, 300);
    if (HasFatalFailure()) return;
  }
}

// Every fetch that leaves the primary starts the background write-back and prefetch of the third
// buffer; with larger segments that work overlaps more of the client's calls.
TEST(BufferedStreamModel, TripleBufferWithBackgroundPrefetch) {
  const struct {
    LongInt BufferSize;
    Int64 Scale;
    int Steps;
    unsigned FirstSeed, LastSeed;
  } cases[] = {{1500, 1, 1500, 1, 6}, {65536, 40, 300, 31, 33}};
  for (const auto& c : cases) {
    for (unsigned seed = c.FirstSeed; seed <= c.LastSeed; ++seed) {
      SCOPED_TRACE(testing::Message() << "segment " << c.BufferSize << " seed " << seed);
      RunModel(
          [&](const UnicodeString& n, Word m) -> TStream* {
            auto* s = New<TTripleBufferMemoryFileStream>(n, m);
            s->SetBufferSize(c.BufferSize);
            return s;
          },
          seed, true, c.Scale, c.Steps);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(MultiBufferStream, WriteOnlyModeRefusedBeforeOpening) {
  const UnicodeString name = TempFile("wo.bin");
  const int before = ::open("/dev/null", O_RDONLY);
  ::close(before);
  try {
    New<TMultiBufferMemoryFileStream>(name, fmOpenWrite);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(),
              u"TMultiBufferMemoryFileStream does not support opening for write only mode.  Open read-write "
              u"instead.");
  }
  EXPECT_NE(::access(StringToUTF8(name).c_str(), F_OK), 0);  // the file was never touched
  const int after = ::open("/dev/null", O_RDONLY);
  EXPECT_EQ(after, before);  // no descriptor was leaked or closed
  ::close(after);
}

TEST(MultiBufferStream, ReadsStopAtSegmentEnd) {
  const UnicodeString name = TempFile("big.bin");
  WriteFile(name, TBytes(1200000, 3));
  TOwned<TMultiBufferMemoryFileStream> s(New<TMultiBufferMemoryFileStream>(name, fmOpenRead));
  std::vector<Byte> buf(1000000);
  EXPECT_EQ(s->Read(buf.data(), 1000000), 262144);
  EXPECT_EQ(s->Seek(0, soEnd), 1200000);
  EXPECT_EQ(s->Read(buf.data(), 10), 0);
  EXPECT_EQ(s->Seek(-4, soEnd), 1200000 - 4);
  EXPECT_TRUE(s->IsAfterEOF(1200000));
  EXPECT_EQ(s->Write(buf.data(), 4), 0);  // opened for reading
  // Past the data inside a loaded segment is an error, not a silent short read.
  s->Seek(1200000 - 10, soBeginning);
  EXPECT_EQ(s->Read(buf.data(), 100), 10);
  s->Seek(1200000 + 50, soBeginning);
  try {
    s->Read(buf.data(), 1);
    FAIL();
  } catch (const ECritical& e) {
    EXPECT_EQ(e.Message().rfind(u"Read past EOF at ", 0), 0u);
  }
}

TEST(MultiBufferStream, SparseWriteAndMergedSegment) {
  const UnicodeString name = TempFile("sparse.bin");
  {
    TOwned<TMultiBufferMemoryFileStream> s(New<TMultiBufferMemoryFileStream>(name, fmCreate));
    s->Seek(1000000, soBeginning);
    Stream_GuaranteeWrite(s.get(), "0123456789", 10);
  }
  TBytes b = FileBytes(name);
  ASSERT_EQ(b.size(), 1000010u);
  EXPECT_TRUE(std::all_of(b.begin(), b.begin() + 1000000, [](Byte x) { return x == 0; }));

  // Four bytes written into an unread segment, then the segment read: the file's bytes around them.
  TBytes orig(100);
  for (int i = 0; i < 100; ++i) orig[i] = static_cast<Byte>(i);
  WriteFile(name, orig);
  TOwned<TMultiBufferMemoryFileStream> s(New<TMultiBufferMemoryFileStream>(name, fmOpenReadWrite));
  s->Seek(50, soBeginning);
  Stream_GuaranteeWrite(s.get(), "WXYZ", 4);
  s->Seek(100, soBeginning);
  Stream_GuaranteeWrite(s.get(), "abcd", 4);  // append
  s->Seek(0, soBeginning);
  TBytes all(104);
  Stream_GuaranteeRead(s.get(), all.data(), 104, true);
  TBytes expect = orig;
  std::copy_n("WXYZ", 4, expect.begin() + 50);
  expect.insert(expect.end(), {'a', 'b', 'c', 'd'});
  EXPECT_EQ(all, expect);
  s->Close();
  EXPECT_EQ(FileBytes(name), expect);
}

// Calls that take the rest of a segment no record holds bypass the segments; what they leave must be
// what a segment's write-back would have left.
TEST(MultiBufferStream, WholeSegmentTransfersKeepGapsQuotaAndHeldBytes) {
  const UnicodeString name = TempFile("whole.bin");
  TBytes data(300000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<Byte>(i * 7 + 1);
  {
    // A gap before a large write past the end is zeros, not filler.
    TOwned<TMultiBufferMemoryFileStream> s(New<TMultiBufferMemoryFileStream>(name, fmCreate));
    s->Seek(1000000, soBeginning);
    Stream_GuaranteeWrite(s.get(), data.data(), static_cast<Int64>(data.size()));
    s->Close();
  }
  TBytes b = FileBytes(name);
  ASSERT_EQ(b.size(), 1300000u);
  EXPECT_TRUE(std::all_of(b.begin(), b.begin() + 1000000, [](Byte x) { return x == 0; }));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), b.begin() + 1000000));
  {
    // Segments of 1,024 bytes: bytes held in a record and a gap inside the logical size that the file
    // does not hold yet, read with counts larger than a segment.
    TOwned<TMultiBufferMemoryFileStream> s(New<TMultiBufferMemoryFileStream>(name, fmCreate));
    s->SetBufferSegments(4);
    s->SetBufferSize(4096);
    s->Seek(1030, soBeginning);
    Stream_GuaranteeWrite(s.get(), "held", 4);
    s->Seek(5000, soBeginning);
    Stream_GuaranteeWrite(s.get(), "z", 1);
    TBytes buf(4096, 0xEE);
    s->Seek(1024, soBeginning);
    ASSERT_EQ(s->Read(buf.data(), 4096), 1024);
    EXPECT_EQ(std::string(buf.begin() + 6, buf.begin() + 10), "held");
    std::fill(buf.begin(), buf.end(), 0xEE);
    s->Seek(2048, soBeginning);
    ASSERT_EQ(s->Read(buf.data(), 4096), 1024);
    EXPECT_TRUE(std::all_of(buf.begin(), buf.begin() + 1024, [](Byte x) { return x == 0; }));
    // A whole segment written past the end, then read back in small pieces.
    s->Seek(6144, soBeginning);
    ASSERT_EQ(s->Write(data.data(), 4096), 1024);
    EXPECT_EQ(s->GetSize(), 7168);
    s->Seek(6144, soBeginning);
    TBytes back(1024);
    for (Int64 done = 0; done < 1024; done += 100)
      Stream_GuaranteeRead(s.get(), back.data() + done, std::min<Int64>(100, 1024 - done), true);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
  }
  {
    // Past the quota a large write is kept in its segment and reported at write-back, as a small one.
    TOwned<TMultiBufferMemoryFileStream> s(New<TMultiBufferMemoryFileStream>(name, fmCreate));
    s->SizeLimit = 10;
    s->SetBufferSegments(2);
    s->SetBufferSize(64);
    s->Seek(40, soBeginning);
    EXPECT_EQ(s->Write(data.data(), 100), 24);
    EXPECT_THROW(s->Close(), ECritical);
  }
}

TEST(MultiBufferStream, MaskedFlushKeepsRecordDirtyAndSettings) {
  const UnicodeString name = TempFile("mask.bin");
  TOwned<TMultiBufferMemoryFileStream> s(New<TMultiBufferMemoryFileStream>(name, fmCreate));
  Stream_GuaranteeWrite(s.get(), "abc", 3);
  s->Flush();
  EXPECT_EQ(s->DirtyBufferCount(), 1);
  EXPECT_EQ(FileBytes(name), TBytes({'a', 'b', 'c'}));
  s->SetBufferSegments(2000);
  EXPECT_EQ(s->GetBufferSegments(), 1024);
  s->SetBufferSize(0);
  EXPECT_EQ(s->GetBufferSize(), 8388608);
  EXPECT_THROW(s->FinishFlush(), Exception);
  s->Seek(-1, soBeginning);
  Byte b;
  EXPECT_THROW(s->Read(&b, 1), ECritical);
}

TEST(MultiBufferStream, SizingSelfCheck) {
  UT_CheckSizingAbility();
  EXPECT_EQ(FileBytes(GetTempPath() + u"mfs.mfs"), TBytes({0x44, 0x33, 0x22}));
}

TEST(MultiBufferStream, CloseReportsWriteFailureDestructorOnlyLogs) {
  const UnicodeString name = TempFile("fail.bin");
  {
    TOwned<TMultiBufferMemoryFileStream> s(New<TMultiBufferMemoryFileStream>(name, fmCreate));
    s->SizeLimit = 10;
    s->SetBufferSegments(2);
    s->SetBufferSize(64);  // segments of 32 bytes
    s->Seek(40, soBeginning);
    Stream_GuaranteeWrite(s.get(), "x", 1);
    EXPECT_THROW(s->Close(), ECritical);  // the segment at 32 lies past the quota
  }
  test::TLogCapture cap;
  {
    TOwned<TMultiBufferMemoryFileStream> s(New<TMultiBufferMemoryFileStream>(name, fmCreate));
    s->SizeLimit = 10;
    s->SetBufferSegments(2);
    s->SetBufferSize(64);
    s->Seek(40, soBeginning);
    Stream_GuaranteeWrite(s.get(), "x", 1);
  }
  EXPECT_TRUE(cap.Contains(u"File size exceeds quota set in SizeLimit."));
}

TEST(MultiBufferStream, BackgroundWriteBackFailureReportedAtNextCall) {
  const UnicodeString name = TempFile("bg.bin");
  TOwned<TMultiBufferMemoryFileStream> s(New<TMultiBufferMemoryFileStream>(name, fmCreate));
  s->SetBufferSegments(2);  // segments of 4 MiB: above the prefetch threshold
  s->SizeLimit = 10;
  s->Seek(9000000, soBeginning);
  Stream_GuaranteeWrite(s.get(), "x", 1);  // a dirty segment past the quota
  s->Seek(0, soBeginning);
  Stream_GuaranteeWrite(s.get(), "y", 1);  // its write-back now runs in the background and fails
  EXPECT_TRUE(test::WaitUntil([&] {
    try {
      s->GetSize();
      return false;
    } catch (const ECritical& e) {
      EXPECT_EQ(e.Message(), u"File size exceeds quota set in SizeLimit.");
      return true;
    }
  }));
  // The bytes are still held: closing tries again and reports again.
  EXPECT_THROW(s->Close(), ECritical);
}

TEST(FakeMBFS, GrowsWithZerosWritesThroughAndNeverShrinks) {
  struct Case {
    std::string initial;
    Int64 growTo, size;
  } cases[] = {{"abc", 10, 10}, {"abcdef", 4, 6}, {"", 0, 0}, {"", 3, 3}};
  for (const Case& c : cases) {
    const UnicodeString name = TempFile("fake.bin");
    WriteFile(name, TBytes(c.initial.begin(), c.initial.end()));
    TFakeMBFS s(name, fmOpenReadWrite);
    s.GrowFile(c.growTo);
    EXPECT_EQ(s.GetSize(), c.size) << c.initial << " to " << c.growTo;
    EXPECT_EQ(s.GetPosition(), c.size) << c.initial << " to " << c.growTo;  // left at the end
    EXPECT_TRUE(s.IsAfterEOF(c.size));
    if (c.size > 0) {
      EXPECT_FALSE(s.IsAfterEOF(c.size - 1));
    }
    TBytes expected(c.initial.begin(), c.initial.end());
    expected.resize(static_cast<size_t>(c.size), 0);
    EXPECT_EQ(FileBytes(name), expected) << c.initial << " to " << c.growTo;  // on disk while still open
    if (c.size > 0) {
      s.Seek(0, soBeginning);
      s.WriteBuffer("Z", 1);
      s.Flush();
      expected[0] = 'Z';
      EXPECT_EQ(FileBytes(name), expected);  // nothing is held back in a buffer
    }
  }
}

TEST(TripleBufferStream, AppendGrowsSizeBeforeDisk) {
  const UnicodeString name = TempFile("tb.bin");
  WriteFile(name, TBytes(100, 1));
  TOwned<TTripleBufferMemoryFileStream> s(New<TTripleBufferMemoryFileStream>(name, fmOpenReadWrite));
  EXPECT_EQ(s->GetBufferSize(), 2048000);
  Byte buf[200];
  s->Seek(0, soBeginning);
  EXPECT_EQ(s->Read(buf, 200), 100);
  EXPECT_EQ(s->Read(buf, 200), 0);
  Stream_GuaranteeWrite(s.get(), "0123456789", 10);
  EXPECT_EQ(s->GetSize(), 110);
  EXPECT_EQ(FileBytes(name).size(), 100u);  // nothing on disk yet
  EXPECT_EQ(s->Seek(-4, soEnd), 106);
  s.reset();
  EXPECT_EQ(FileBytes(name).size(), 110u);
}

TEST(TripleBufferStream, PrefetchRunsInTheBackground) {
  const UnicodeString name = TempFile("pre.bin");
  WriteFile(name, TBytes(3000, 7));
  test::TLogCapture cap;
  TOwned<TTripleBufferMemoryFileStream> s(New<TTripleBufferMemoryFileStream>(name, fmOpenRead));
  s->SetBufferSize(1000);
  Byte b = 0;
  ASSERT_EQ(s->Read(&b, 1), 1);
  // The segment after the primary is loaded without the client asking for it.
  EXPECT_TRUE(test::WaitUntil([&] { return cap.Contains(u"Prefetch @1000 into @block:"); }));
  s->Seek(1500, soBeginning);
  ASSERT_EQ(s->Read(&b, 1), 1);
  EXPECT_EQ(b, 7);
}

// A write-back that fails in the background is raised at the client's next wait; the bytes stay in the
// buffer and reach the file once writing works again.
TEST(TripleBufferStream, BackgroundFlushFailureRaisedAtNextWait) {
  const UnicodeString name = TempFile("bgfail.bin");
  const std::string path = StringToUTF8(name);
  WriteFile(name, TBytes(4000, 'a'));
  TOwned<TTripleBufferMemoryFileStream> s(New<TTripleBufferMemoryFileStream>(name, fmOpenReadWrite));
  s->SetBufferSize(1000);
  auto swapHandle = [&](int flags) {
    const int fd = ::open(path.c_str(), flags);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::dup2(fd, s->GetHandle()), s->GetHandle());
    ::close(fd);
  };
  Byte b = 0;
  Stream_GuaranteeWrite(s.get(), "X", 1);  // segment 0 dirty
  s->Seek(1000, soBeginning);
  ASSERT_EQ(s->Read(&b, 1), 1);
  swapHandle(O_RDONLY);  // from here on the file cannot be written
  s->Seek(2000, soBeginning);
  ASSERT_EQ(s->Read(&b, 1), 1);  // segment 0 is now the third buffer: its write-back runs in the background
  s->Seek(3000, soBeginning);
  try {
    s->Read(&b, 1);
    ADD_FAILURE() << "the failed write-back was not reported";
  } catch (const ECommandException& e) {
    EXPECT_NE(e.Message().find(u"Unable to write"), UnicodeString::npos) << StringToUTF8(e.Message());
  }
  EXPECT_EQ(FileBytes(name)[0], 'a');
  swapHandle(O_RDWR);
  ASSERT_EQ(s->Read(&b, 1), 1);
  EXPECT_EQ(b, 'a');
  s.reset();
  const TBytes after = FileBytes(name);
  ASSERT_EQ(after.size(), 4000u);
  EXPECT_EQ(after[0], 'X');
  EXPECT_EQ(std::count(after.begin(), after.end(), 'a'), 3999);
}

}  // namespace
}  // namespace zp
