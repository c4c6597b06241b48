#include "net/byte_ring.h"

#include <gtest/gtest.h>

#include <thread>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "net/ring_buffer_self_test.h"

namespace zp::net {
namespace {

using Ring = TOwned<TRingBuffer>;

Ring SmallRing(Int64 size) {
  Ring r = NewOwned<TRingBuffer>();
  r->SetSize(size);
  r->WipeBuffer();
  return r;
}

TBytes Storage(const TRingBuffer& r) {
  return TBytes(r.Storage(), r.Storage() + r.GetSize());
}

TBytes Seq(Byte from, Byte count) {
  TBytes b;
  for (Byte i = 0; i < count; ++i) b.push_back(static_cast<Byte>(from + i));
  return b;
}

TBytes Read(TRingBuffer& r, Int64 n) {
  TBytes b(static_cast<size_t>(n));
  b.resize(static_cast<size_t>(r.GetData(b.data(), n)));
  return b;
}

// The small-ring variations: each step writes (w > 0) or reads (w < 0) and checks the storage bytes,
// the positions and the bytes read.
struct Step {
  int Count;  // > 0 write bytes 0..Count-1, < 0 read -Count bytes
  TBytes WantRead;
  TBytes WantStorage;
  Int64 WantHead, WantTail;
};

TEST(ByteRing, SmallRingVariationsKeepGoldenStorage) {
  Ring r = SmallRing(7);
  EXPECT_EQ(r->GetBufferSpaceAvailable(), 6);
  EXPECT_EQ(r->GetAvailableDataSize(), 0);
  EXPECT_EQ(r->GetHead(), 0);
  EXPECT_EQ(r->GetTail(), 0);
  const Step steps[] = {
      {5, {}, {0, 1, 2, 3, 4, 0, 0}, 5, 0},
      {-4, {0, 1, 2, 3}, {0, 1, 2, 3, 4, 0, 0}, 5, 4},
      {5, {}, {2, 3, 4, 3, 4, 0, 1}, 3, 4},
      {-4, {4, 0, 1, 2}, {2, 3, 4, 3, 4, 0, 1}, 3, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Count);
    if (s.Count > 0) {
      const TBytes in = Seq(0, static_cast<Byte>(s.Count));
      EXPECT_EQ(r->BufferData(in.data(), s.Count), s.Count);
    } else {
      EXPECT_EQ(Read(*r, -s.Count), s.WantRead);
    }
    EXPECT_EQ(Storage(*r), s.WantStorage);
    EXPECT_EQ(r->GetHead(), s.WantHead);
    EXPECT_EQ(r->GetTail(), s.WantTail);
  }
}

TEST(ByteRing, RoundRobinKeepsEveryByte) {
  struct Case {
    Int64 Size;
    int Rounds;
    int Batch;  // writes of 5 before reading them back
  };
  for (const Case c : {Case{7, 77777, 1}, Case{6, 77777, 1}, Case{466662, 9, 77777}}) {
    SCOPED_TRACE(c.Size);
    Ring r = SmallRing(c.Size);
    Byte next = 0, expect = 0;
    for (int round = 0; round < c.Rounds; ++round) {
      for (int b = 0; b < c.Batch; ++b) {
        Byte in[5];
        for (auto& x : in) x = next++;
        ASSERT_EQ(r->BufferData(in, 5), 5) << round;
      }
      for (int b = 0; b < c.Batch; ++b) {
        Byte out[5];
        ASSERT_EQ(r->GetAvailableChunk(out, 5), 5) << "GetAvailableChunk returned < 5";
        for (Byte x : out) ASSERT_EQ(x, expect++) << "fail at " << round;
      }
    }
    EXPECT_FALSE(r->IsDataAvailable());
  }
}

TEST(ByteRing, CapacityIsSizeMinusOneAndBufferCharDropStillSignals) {
  Ring r = SmallRing(8);
  const TBytes in = Seq(1, 8);
  EXPECT_EQ(r->BufferData(in.data(), 8), 7);
  EXPECT_EQ(r->GetBufferSpaceAvailable(), 0);
  EXPECT_EQ(r->BufferData(in.data(), 1), 0);

  Ring c = SmallRing(4);
  c->BufferChar(1);
  c->BufferChar(2);  // leaves exactly one free byte
  EXPECT_EQ(c->GetBufferSpaceAvailable(), 1);
  EXPECT_EQ(Read(*c, 9), (TBytes{1, 2}));
  c->BufferChar(3);
  c->BufferChar(4);
  EXPECT_EQ(c->GetBufferSpaceAvailable(), 1);
  c->DataSignal()->Signal(false);
  c->BufferChar(5);  // dropped, yet the data signal is set
  EXPECT_TRUE(c->DataSignal()->IsSignaled());
  EXPECT_EQ(Read(*c, 9), (TBytes{3, 4}));
  EXPECT_FALSE(c->DataSignal()->IsSignaled());
  EXPECT_TRUE(c->EmptySignal()->IsSignaled());
}

TEST(ByteRing, PeekThenConsumeEqualsGetData) {
  Ring a = SmallRing(7), b = SmallRing(7);
  for (Ring* r : {&a, &b}) {
    const TBytes in = Seq(0, 5);
    (*r)->BufferData(in.data(), 5);
    Read(**r, 3);
    const TBytes more = Seq(10, 4);
    (*r)->BufferData(more.data(), 4);  // wraps
  }
  TBytes peeked(5);
  EXPECT_EQ(a->PeekData(peeked.data(), 5), 5);
  EXPECT_EQ(a->GetAvailableDataSize(), 6);
  a->ConsumeData(5);
  EXPECT_EQ(Read(*b, 5), peeked);
  EXPECT_EQ(a->GetTail(), b->GetTail());
  EXPECT_EQ(a->GetAvailableDataSize(), b->GetAvailableDataSize());
  EXPECT_EQ(a->DataSignal()->IsSignaled(), b->DataSignal()->IsSignaled());
  // Consuming more than is held stops at the head.
  a->ConsumeData(100);
  EXPECT_EQ(a->GetTail(), a->GetHead());
  EXPECT_TRUE(a->EmptySignal()->IsSignaled());
  Byte x = 0;
  EXPECT_FALSE(a->GetByte(x, true));
}

TEST(ByteRing, PollingModeWaits) {
  Ring r = SmallRing(16);
  int polls = 0;
  r->OnPoll = [&](TRingBuffer*) { ++polls; };
  EXPECT_FALSE(r->MultiThreaded());
  EXPECT_FALSE(r->WaitForData(20));
  EXPECT_GT(polls, 0);
  polls = 0;
  r->BufferChar(1);
  EXPECT_TRUE(r->WaitForData(100000));
  EXPECT_EQ(polls, 0);
  // A producer that delivers on being polled.
  Read(*r, 1);
  r->OnPoll = [](TRingBuffer* s) { s->BufferChar(9); };
  EXPECT_TRUE(r->WaitForData(100000));
}

TEST(ByteRing, GuaranteeGetDataTimesOutAndWaitForSpaceFails) {
  Ring r = SmallRing(16);
  r->BufferChar(1);
  Byte buf[4];
  EXPECT_THROW(r->GuaranteeGetData(buf, 4, 30), ECritical);
  Ring s = SmallRing(4);
  const TBytes in = Seq(0, 3);
  s->BufferData(in.data(), 3);
  EXPECT_FALSE(s->WaitForSpace(2, 30));
  EXPECT_FALSE(s->WaitForSpace(9, 100000));  // never fits
  Read(*s, 3);
  EXPECT_TRUE(s->WaitForSpace(3, 0));
}

// One writer and one reader on two threads: the reader sees every byte in order.
TEST(ByteRing, DoubleRingKeepsOrderAcrossTwoThreads) {
  auto d = NewOwned<TDoubleRingBuffer>();
  d->SetSize(256);  // small rings force many shovels and wraps
  constexpr Int64 total = 200000;
  std::thread writer([&] {
    Byte next = 0;
    Int64 sent = 0;
    while (sent < total) {
      Byte chunk[37];
      const Int64 n = std::min<Int64>(sizeof chunk, total - sent);
      for (Int64 i = 0; i < n; ++i) chunk[i] = static_cast<Byte>(next + i);
      const Int64 w = d->BufferData(chunk, n);
      next = static_cast<Byte>(next + w);
      sent += w;
      if (w == 0) d->WaitForEmptySignal(50);
    }
  });
  Byte expect = 0;
  Int64 got = 0;
  bool inOrder = true;
  while (got < total) {
    Byte buf[64];
    const Int64 n = d->GuaranteeGetData(buf, std::min<Int64>(sizeof buf, total - got), 30000);
    for (Int64 i = 0; i < n; ++i) inOrder = inOrder && buf[i] == expect++;
    got += n;
  }
  writer.join();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(got, total);
  EXPECT_FALSE(d->IsDataAvailable());
}

// The performance nodes show each ring's fill (its size minus its space) against its size: bytes
// written wait in the incoming ring until a read shovels them into the outgoing one.
TEST(ByteRing, DoubleRingShowsBothRingsOnPerformanceNodes) {
  auto d = NewOwned<TDoubleRingBuffer>();
  d->SetSize(200);
  TPerfNode in, out;
  in.Init();
  out.Init();
  const auto nodes = [&] {
    d->SyncPerformanceNodes(in, out);
    return std::vector<Int64>{in.R, in.W, out.R, out.W};
  };
  // A ring keeps one byte free, so an empty ring of 100 shows a fill of 1.
  EXPECT_EQ(nodes(), (std::vector<Int64>{1, 100, 1, 100}));
  const TBytes bytes = Seq(0, 30);
  d->BufferData(bytes.data(), 30);
  EXPECT_EQ(nodes(), (std::vector<Int64>{31, 100, 1, 100}));
  Byte b = 0;
  ASSERT_TRUE(d->GetByte(b, true));  // shovels all 30, takes one
  EXPECT_EQ(nodes(), (std::vector<Int64>{1, 100, 30, 100}));
}

TEST(ByteRing, ShovelMovesWhatFits) {
  Ring a = SmallRing(100), b = SmallRing(10);
  const TBytes in = Seq(0, 50);
  a->BufferData(in.data(), 50);
  EXPECT_EQ(ShovelDataFromRingToRing(*a, *b), 9);
  EXPECT_EQ(Read(*b, 100), Seq(0, 9));
  EXPECT_EQ(a->GetAvailableDataSize(), 41);
}

TEST(ByteRing, SelfTestVariations) {
  TOwned<TUT_RingBuffer> t(New<TUT_RingBuffer>());
  auto run = [&](Int64 v) {
    t->Variation = v;
    t->ResultText.clear();
    t->DoExecute();
    return t->ResultText;
  };
  EXPECT_NE(run(10).find(u"6 space avail.\n0 data avail."), UnicodeString::npos);
  EXPECT_NE(run(10).find(u"^head(write)\n^tail(read)"), UnicodeString::npos);
  EXPECT_EQ(t->VariationName, u"create small ringbuffer, check initial state");
  EXPECT_NE(run(11).find(u"00( ) 01( ) 02( ) 03( ) 04( ) 00( ) 00( ) \n"), UnicodeString::npos);
  const UnicodeString v20 = run(20);
  EXPECT_EQ(v20.rfind(u"read 00 01 02 03\n", 0), 0u) << U8(v20);
  EXPECT_NE(v20.find(u"02( ) 03( ) 04( ) 03( ) 04( ) 00( ) 01( ) \n"), UnicodeString::npos);
  EXPECT_NE(v20.find(u"\n         ^head(write)\n            ^tail(read)"), UnicodeString::npos);
  EXPECT_EQ(run(30).rfind(u"read 04 00 01 02\n", 0), 0u);
  for (Int64 v : {40, 50, 60}) EXPECT_EQ(run(v), u"pass") << v;
}

}  // namespace
}  // namespace zp::net
