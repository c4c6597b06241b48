/*
 * Tests the socket threader and the guaranteed read and write routines against an in-memory
 * handler instead of a real socket. Fed bytes become readable, written bytes are collected, and
 * piece sizes are recorded so that the splitting can be checked. The first test goes through a
 * pooled thread, so handler state is shared under one mutex; the second calls the routines on the
 * handler directly. The last covers the registry of the UDP monitor.
 */
#include "net/server/socket_threader.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <numeric>

#include "foundation/base/exceptions.h"
#include "foundation/threads/thread_pool.h"
#include "support/pooled_threads.h"
#include "support/test_env.h"

namespace zp {
namespace {

// An in-memory handler: bytes fed by the test are readable; writes are recorded piece by piece.
class TFakeHandler : public TIOHandler {
 public:
  void Feed(const TBytes& b) {
    std::lock_guard g(M);
    In.insert(In.end(), b.begin(), b.end());
  }
  bool Readable(LongInt) override {
    std::lock_guard g(M);
    // Thrown even while fed bytes remain, because the flag is tested before the queue.
    if (Fail) throw ENetworkError(u"connection closed");
    return !In.empty();
  }
  Byte ReadByte() override {
    std::lock_guard g(M);
    const Byte b = In.front();
    In.pop_front();
    return b;
  }
  // Needs at least count bytes in the queue: front() on an empty deque is undefined, and nothing
  // here waits for more.
  void ReadBytes(TBytes& bytes, LongInt count, bool append) override {
    std::lock_guard g(M);
    if (!append) bytes.clear();
    Pieces.push_back(count);
    for (LongInt i = 0; i < count; ++i) {
      bytes.push_back(In.front());
      In.pop_front();
    }
  }
  void Write(const TBytes& bytes, LongInt length, LongInt offset) override {
    std::lock_guard g(M);
    // A negative length means everything from offset on: 10 bytes with offset 4 and length -1 give
    // n = 6.
    const LongInt n = length < 0 ? static_cast<LongInt>(bytes.size()) - offset : length;
    Out.insert(Out.end(), bytes.begin() + offset, bytes.begin() + offset + n);
    Pieces.push_back(n);
  }
  void WriteBufferFlush() override {
    std::lock_guard g(M);
    ++Flushes;
  }
  Int64 OutSize() {
    std::lock_guard g(M);
    return static_cast<Int64>(Out.size());
  }

  std::mutex M;
  std::deque<Byte> In;
  TBytes Out;
  // Reads and writes both append here, so a test clears it between the two directions.
  std::vector<LongInt> Pieces;
  int Flushes = 0;
  bool Fail = false;
};

TEST(SocketThreader, MovesBytesBothWaysAndGivesUpAfterAFailure) {
  TFakeHandler h;
  auto* t = TPM()->NeedThread<TIndySocketThreader>(nullptr);
  t->Handler = &h;
  t->Loop = true;
  t->SetHasWork(true);
  t->Start();
  // The read waits until the threader has taken enough bytes from its handler.
  h.Feed({1, 2});
  h.Feed({3});
  Byte got[3] = {};
  ASSERT_TRUE(IOHandler_GuaranteeRead(t, got, 3));
  EXPECT_EQ(TBytes(got, got + 3), (TBytes{1, 2, 3}));
  ASSERT_TRUE(IOHandler_GuaranteeWrite(t, "xyz", 3));
  ASSERT_TRUE(test::WaitUntil([&] { return h.OutSize() == 3; }));
  {
    std::lock_guard g(h.M);
    EXPECT_EQ(h.Out, (TBytes{'x', 'y', 'z'}));
    // Set under the lock that Readable takes; the block ends before the wait below, or the
    // threader could never get in to throw.
    h.Fail = true;
  }
  ASSERT_TRUE(test::WaitUntil([&] { return t->GetFailed(); }));
  Byte b;
  EXPECT_FALSE(IOHandler_GuaranteeRead(t, &b, 1));  // never waits for ever on a failed threader
  t->Stop(false);
  // The handler lives on this stack, so the thread must have ended before it is detached and the
  // thread goes back to the pool.
  t->SafeWaitFor(-1);
  t->Handler = nullptr;
  TPM()->NoNeedThread(t);

  // Handed out again, the failed threader serves its next user as a new one would.
  TFakeHandler next;
  auto* again = test::NeedThreadAgain(t);
  ASSERT_EQ(again, t);
  EXPECT_FALSE(again->GetFailed());
  again->Handler = &next;
  again->Loop = true;
  again->SetHasWork(true);
  again->Start();
  next.Feed({7});
  ASSERT_TRUE(IOHandler_GuaranteeRead(again, &b, 1));
  EXPECT_EQ(b, 7);
  again->Stop(false);
  again->SafeWaitFor(-1);
  again->Handler = nullptr;
  TPM()->NoNeedThread(again);
}

TEST(SocketThreader, HandlerRoutinesCutIntoPieces) {
  TFakeHandler h;
  h.RecvBufferSize = 4;
  TBytes data(10);
  std::iota(data.begin(), data.end(), Byte(0));
  h.Feed(data);
  TBytes got(10);
  ASSERT_TRUE(IOHandler_GuaranteeRead(&h, got.data(), 10));
  EXPECT_EQ(got, data);
  // Ten bytes with a receive buffer of 4 are taken as 4 + 4 + 2.
  EXPECT_EQ(h.Pieces, (std::vector<LongInt>{4, 4, 2}));
  h.Pieces.clear();
  const TBytes big(4194304 + 5, 9);
  ASSERT_TRUE(IOHandler_GuaranteeWrite(&h, big.data(), static_cast<Int64>(big.size())));
  EXPECT_EQ(h.Pieces, (std::vector<LongInt>{4194304, 5}));
  EXPECT_EQ(h.Out, big);
  // One flush covers both pieces of the write.
  EXPECT_EQ(h.Flushes, 1);
}

TEST(SocketThreader, MonitorStaysEmptyAndSaysSo) {
  // The unit's start-up made the process-wide monitor; nothing registers with it.
  ASSERT_NE(RUDPMon(), nullptr);
  EXPECT_EQ(RUDPMon()->GetCount(), 0);
  TOwned<TRUDPMonitor> m(New<TRUDPMonitor>());
  EXPECT_EQ(m->GetCount(), 0);
  EXPECT_EQ(m->GetDebugInfoString(), u"");
  TOwned<TReliableUDPEndpoint> e(New<TReliableUDPEndpoint>());
  m->RegisterEndpoint(e.get());
  EXPECT_EQ(m->GetItems(0), e.get());
  EXPECT_EQ(m->GetDebugInfoString(), u"The reliable-UDP debug view is not implemented on this platform.");
  // The monitor still holds the raw pointer, and e, declared after m, is destroyed first.
  m->UnregisterEndpoint(e.get());
  EXPECT_EQ(m->GetCount(), 0);
}

}  // namespace
}  // namespace zp
