#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "foundation/system/ring_buffer.h"

namespace zp {
namespace {

using TCharRing = TRingBuffer<WideChar>;

TOwned<TCharRing> NewRing() {
  return TOwned<TCharRing>(New<TCharRing>());
}

TEST(RingBuffer, NewRingIsEmpty) {
  auto r = NewRing();
  EXPECT_FALSE(r->IsDataAvailable());
  EXPECT_EQ(r->GetAvailableDataSize(), 0);
  EXPECT_EQ(r->GetBufferSpaceAvailable(), 65535);
  EXPECT_EQ(r->GetSize(), 32768);
  EXPECT_TRUE(r->EmptySignalled());
  EXPECT_EQ(r->DebugContents(), u"^head(write)\r\n^tail(read)\r\n65535 space avail.\r\n0 data avail.\r\n");
}

TEST(RingBuffer, FullRingDropsAndCountsOnlyWhatItStored) {
  auto r = NewRing();
  std::vector<WideChar> data(65535);
  std::iota(data.begin(), data.end(), 0);
  EXPECT_EQ(r->BufferData(data.data(), 0, 65535), 65534);
  EXPECT_EQ(r->GetAvailableDataSize(), 65534);
  EXPECT_EQ(r->BufferData(data.data(), 0, 1), 0);
  std::vector<WideChar> out(70000);
  ASSERT_EQ(r->GetAvailableChunk(out.data(), 0, 70000), 65534);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 65534, data.begin()));
  // The start argument selects where in the source the elements come from.
  EXPECT_EQ(r->BufferData(data.data(), 10, 2), 2);
  WideChar v = 0;
  r->GetElem(v, true);
  EXPECT_EQ(v, 10);
}

TEST(RingBuffer, WrappedChunkComesOutInWriteOrder) {
  auto r = NewRing();
  r->SetSize(16);
  std::vector<WideChar> in(12), out(32, 0);
  std::iota(in.begin(), in.end(), u'a');
  r->BufferData(in.data(), 0, 12);
  EXPECT_EQ(r->GetAvailableChunk(out.data(), 0, 10), 10);  // tail at 10, two left
  std::iota(in.begin(), in.end(), u'A');
  EXPECT_EQ(r->BufferData(in.data(), 0, 12), 12);  // head wraps past the end
  EXPECT_EQ(r->GetAvailableDataSize(), 14);
  EXPECT_EQ(r->GetAvailableChunk(out.data(), 1, 100), 14);
  EXPECT_EQ(UnicodeString(out.begin() + 1, out.begin() + 15), u"klABCDEFGHIJKL");
  EXPECT_FALSE(r->IsDataAvailable());
  EXPECT_TRUE(r->EmptySignalled());
}

TEST(RingBuffer, EmptyChunkLeavesSignals) {
  auto r = NewRing();
  WideChar out[4];
  EXPECT_EQ(r->GetAvailableChunk(out, 0, 4), 0);
  EXPECT_FALSE(r->HasDataSignalled());
  EXPECT_TRUE(r->EmptySignalled());
}

TEST(RingBuffer, ShovelMovesEverythingThatFits) {
  auto a = NewRing();
  auto b = NewRing();
  b->SetSize(10);
  std::vector<WideChar> in(20, u'x');
  a->BufferData(in.data(), 0, 20);
  EXPECT_EQ(TCharRing::ShovelDataFromRingToRing(*a, *b), 9);
  EXPECT_EQ(b->GetAvailableDataSize(), 8);  // one element dropped: a single one needs two free slots
  EXPECT_EQ(a->GetAvailableDataSize(), 11);
}

TEST(RingBuffer, PollingWaitGivesUp) {
  auto r = NewRing();
  int polls = 0, waits = 0;
  r->SetPollEvent([&](TObject*) { ++polls; });
  Int64 t = 0;
  SetTickerHook(nullptr);
  static Int64* clock = nullptr;
  clock = &t;
  SetTickerHook([] { return (*clock)++; });  // every ticker read advances one millisecond
  EXPECT_FALSE(r->WaitForData(50, [&](TObject*) { ++waits; }));
  SetTickerHook(nullptr);
  EXPECT_GT(polls, 50);
  EXPECT_EQ(waits, 0);  // onWait only after 100 ms
  t = 0;
  SetTickerHook([] { return (*clock)++; });
  EXPECT_FALSE(r->WaitForData(300, [&](TObject*) { ++waits; }));
  SetTickerHook(nullptr);
  EXPECT_GT(waits, 0);

  auto m = NewRing();
  EXPECT_FALSE(m->WaitForSomethingToDo(1));
  WideChar c = u'z';
  m->BufferData(&c, 0, 1);
  EXPECT_TRUE(m->WaitForSomethingToDo(0));
}

}  // namespace
}  // namespace zp
