#include "net/server/tcp_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/objects/step_thread.h"
#include "foundation/platform/open_file_limit.h"
#include "foundation/system/systemx.h"
#include "net/receive_spin.h"
#include "support/refusing_port.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::TStepThread;
using test::WaitUntil;

constexpr Int64 LongWait = 60000;

TRawSocket ConnectTo(Word port) {
  TRawSocket c = TRawSocket::CreateSocket(IPv4, TCP, 0);
  EXPECT_TRUE(c.Connect(u"127.0.0.1", port));
  return c;
}

// A connection on loopback without a server: the peer's socket and the one the listener accepted.
struct TLoopbackPair {
  TRawSocket Listener, Peer, Accepted;
};

void OpenLoopbackPair(TLoopbackPair& pair) {
  pair.Listener = TRawSocket::CreateSocket(IPv4, TCP, 0);
  ASSERT_TRUE(pair.Listener.Bind(u"127.0.0.1", 0));
  ASSERT_TRUE(pair.Listener.Listen(1));
  UnicodeString host;
  Word port = 0;
  ASSERT_TRUE(pair.Listener.GetLocal(host, port));
  pair.Peer = ConnectTo(port);
  ASSERT_TRUE(pair.Listener.Accept(pair.Accepted));
}

// Reads exactly n bytes (blocking socket); false on end of stream or error.
bool ReadAll(TRawSocket& s, void* buffer, NativeInt n) {
  auto* p = static_cast<Byte*>(buffer);
  while (n > 0) {
    const NativeInt r = s.ReceiveBuf(p, n);
    if (r <= 0) return false;
    p += r;
    n -= r;
  }
  return true;
}

bool SendAll(TRawSocket& s, const void* buffer, NativeInt n) {
  const auto* p = static_cast<const Byte*>(buffer);
  while (n > 0) {
    const NativeInt r = s.SendBuf(p, n);
    if (r <= 0) return false;
    p += r;
    n -= r;
  }
  return true;
}

// A server on 127.0.0.1, port 0, stopped and freed at the end of the test.
struct ServerFixture {
  TOwned<TTcpServer> Server{New<TTcpServer>()};
  Word Port = 0;
  explicit ServerFixture(TTcpAcceptProc handler) {
    Server->SetAcceptProc(std::move(handler));
    Server->Start(0, 128, u"127.0.0.1");
    Port = Server->GetListenPort();
  }
  ~ServerFixture() { Server->Stop(); }
};

// Echoes until the peer closes.
void Echo(TClientConnection* c) {
  Byte buf[4096];
  for (;;) {
    const LongInt n = c->ReceiveBuf(buf, sizeof buf);
    if (n <= 0) return;
    c->SendBuf(buf, n);
  }
}

Int64 gProcessors = 1;
Int64 InjectedProcessors() {
  return gProcessors;
}

TEST(TcpServer, DriverCountFollowsTheProcessors) {
  const struct {
    Int64 cpus;
    LongInt drivers;
  } cases[] = {{1, 1}, {2, 1}, {3, 1}, {16, 8}, {64, 8}, {6, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpus);
    EXPECT_EQ(TTcpServer::DriverCountFor(c.cpus), c.drivers);
  }
  for (Int64 cpus : {2, 16}) {
    gProcessors = cpus;
    SetProcessorCountHook(&InjectedProcessors);
    TOwned<TTcpServer> s(New<TTcpServer>());
    s->Start(0, 16, u"127.0.0.1");
    SetProcessorCountHook(nullptr);
    EXPECT_EQ(s->GetDriverCount(), TTcpServer::DriverCountFor(cpus));
    EXPECT_NE(s->GetListenPort(), 0);
    s->Stop();
    s->Stop();  // a second call does nothing
    EXPECT_EQ(s->GetListenPort(), 0);
  }
}

// A 16 KiB answer leaves in one send on a socket with TCP_NODELAY: nothing of it waits for the peer's
// delayed acknowledgement (split into sub-segment sends under Nagle, each round trip took about 40 ms).
TEST(TcpServer, AnswerLeavesInOneSendWithoutNagle) {
  constexpr LongInt kSize = 16384;
  std::atomic<bool> echoed{false}, checked{false};
  std::atomic<Int64> sends{-1};
  std::atomic<int> noDelay{-1};
  ServerFixture f([&](TClientConnection* c) {
    std::vector<Byte> request(kSize);
    for (LongInt got = 0; got < kSize;) {
      const LongInt n = c->ReceiveBuf(request.data() + got, kSize - got);
      if (n <= 0) return;
      got += n;
    }
    int v = -1;
    if (SockGetOption(c->GetHandle(), soTcpNoDelay, v) == 0) noDelay = v;
    const Int64 before = c->GetSendCalls();
    c->SendBuf(request.data(), kSize);
    WaitUntil([&] { return echoed.load(); }, LongWait);
    sends = c->GetSendCalls() - before;
    checked = true;
  });
  TRawSocket c = ConnectTo(f.Port);
  std::vector<Byte> out(kSize), back(kSize);
  for (LongInt i = 0; i < kSize; ++i) out[static_cast<size_t>(i)] = static_cast<Byte>(i * 7);
  ASSERT_TRUE(SendAll(c, out.data(), kSize));
  ASSERT_TRUE(ReadAll(c, back.data(), kSize));
  EXPECT_EQ(back, out);
  echoed = true;
  ASSERT_TRUE(WaitUntil([&] { return checked.load(); }, LongWait));
  EXPECT_EQ(noDelay.load(), 1);
  EXPECT_EQ(sends.load(), 1);
  c.Close();
}

TEST(TcpServer, PortInUseRaisesTheBindTextAndStopCleansUp) {
  ServerFixture first([](TClientConnection*) {});
  TOwned<TTcpServer> second(New<TTcpServer>());
  EXPECT_EQ(
      test::MessageOf([&] { second->Start(first.Port, 16, u"127.0.0.1"); }),
      u"ENetworkError: TTcpServer.Start: Bind to port " + IntToStr(first.Port) + u" failed (sockerr=98)");
  second->Stop();
  EXPECT_EQ(second->GetListenPort(), 0);
}

TEST(TcpServer, SendBufOfNothingRaisesAndQueuesNothing) {
  std::atomic<bool> checked{false};
  UnicodeString message;
  Int64 queued = -1;
  ServerFixture f([&](TClientConnection* c) {
    Byte b = 0;
    message = test::MessageOf([&] { c->SendBuf(&b, 0); });
    queued = c->OutgoingQueuedBytes();
    checked = true;
  });
  TRawSocket c = ConnectTo(f.Port);
  ASSERT_TRUE(WaitUntil([&] { return checked.load(); }, LongWait));
  EXPECT_EQ(message, u"ECritical: bufsize=0 is illegal in TClientConnection.SendBuf");
  EXPECT_EQ(queued, 0);
  c.Close();
}

// The handler looks only after the driver has seen the close: the ten bytes still come out, then 0.
TEST(TcpServer, BytesOfAClosingPeerAreNotLost) {
  std::atomic<bool> done{false};
  std::vector<LongInt> reads;
  TBytes got;
  ServerFixture f([&](TClientConnection* c) {
    WaitUntil([&] { return !c->GetConnected(); }, LongWait);
    Byte buf[64];
    for (;;) {
      const LongInt n = c->ReceiveBuf(buf, sizeof buf);
      reads.push_back(n);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    done = true;
  });
  TRawSocket c = ConnectTo(f.Port);
  ASSERT_TRUE(SendAll(c, "0123456789", 10));
  c.Close();
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }, LongWait));
  EXPECT_EQ(got, (TBytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
  EXPECT_EQ(reads.back(), 0);
}

// A waiting handler reads the socket itself (into the queue for a small read, into its own buffer for a
// large one); a handler that is busy leaves the reading to the driver. Switching between these every few
// reads (with odd read sizes on both sides of the direct-read size) must keep every byte in its order
// and count each once.
TEST(TcpServer, BytesKeepTheirOrderWhoeverReadsTheSocket) {
  constexpr LongInt Words = 1 << 20;  // 4 MiB of counting 32-bit words
  constexpr LongInt Total = Words * 4;
  static_assert(TClientConnection::DirectReadMin < 7001);
  std::atomic<bool> done{false};
  std::atomic<Int64> driverTurns{0};
  Int64 counted = 0;
  LongInt firstWrong = -1;
  ServerFixture f([&](TClientConnection* c) {
    std::vector<Byte> stream;
    stream.reserve(static_cast<size_t>(Total));
    Byte buf[7001];
    for (int round = 0; static_cast<LongInt>(stream.size()) < Total; ++round) {
      // Every third read waits outside ReceiveBuf until the driver has queued bytes.
      if (round % 3 == 2 && static_cast<LongInt>(stream.size()) + 65536 < Total &&
          WaitUntil([&] { return c->IncomingQueuedBytes() > 0; }, LongWait))
        ++driverTurns;
      const LongInt n = c->ReceiveBuf(buf, 1 + (round * 997) % 7001);
      if (n <= 0) break;
      stream.insert(stream.end(), buf, buf + n);
    }
    for (LongInt i = 0; i + 4 <= static_cast<LongInt>(stream.size()) && firstWrong < 0; i += 4) {
      LongInt v;
      std::memcpy(&v, stream.data() + i, 4);
      if (v != i / 4) firstWrong = i / 4;
    }
    if (static_cast<LongInt>(stream.size()) != Total && firstWrong < 0) firstWrong = Words;
    counted = c->GetBytesReceived();
    done = true;
  });
  TRawSocket c = ConnectTo(f.Port);
  std::vector<LongInt> words(Words);
  for (LongInt i = 0; i < Words; ++i) words[static_cast<size_t>(i)] = i;
  // Many small sends, so that bytes keep arriving while either side reads.
  const auto* p = reinterpret_cast<const Byte*>(words.data());
  for (LongInt off = 0; off < Total; off += 1500)
    ASSERT_TRUE(SendAll(c, p + off, std::min<LongInt>(1500, Total - off)));
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }, LongWait));
  EXPECT_EQ(firstWrong, -1);
  EXPECT_EQ(counted, Total);
  EXPECT_GT(driverTurns.load(), 0);
  c.Close();
}

// A wait for input only waits until the socket is readable: the bytes stay in the socket, and the large
// read after it takes them straight into the reader's buffer (before, the wait received a whole
// transfer into the queue, and the read copied it out again). The connection here has no driver, so
// nothing else reads its socket.
TEST(TcpServer, AWaitForDataLeavesTheBytesForTheReadAfterIt) {
  TLoopbackPair pair;
  ASSERT_NO_FATAL_FAILURE(OpenLoopbackPair(pair));
  TRawSocket& peer = pair.Peer;
  TRawSocket& accepted = pair.Accepted;
  TOwned<TClientConnection> c(New<TClientConnection>());
  c->Create(accepted);
  constexpr LongInt kSize = 100000;
  std::vector<Byte> sent(kSize);
  for (LongInt i = 0; i < kSize; ++i) sent[static_cast<size_t>(i)] = static_cast<Byte>(i * 7);
  ASSERT_TRUE(SendAll(peer, sent.data(), kSize));
  std::vector<Byte> got(kSize);
  LongInt have = 0;
  for (int waits = 0; have < kSize; ++waits) {
    ASSERT_LT(waits, 10000);
    ASSERT_TRUE(c->WaitForData(LongWait));
    EXPECT_EQ(c->IncomingQueuedBytes(), 0) << "after " << have << " bytes";
    ASSERT_TRUE(c->WaitForData(LongWait)) << "a second wait answers from the readiness seen";
    const Int64 polls = c->GetHandlerPolls();
    const LongInt n = c->ReceiveBuf(got.data() + have, kSize - have);
    ASSERT_GT(n, 0);
    EXPECT_EQ(c->GetHandlerPolls(), polls) << "the read takes the bytes the wait saw without a poll";
    have += n;
  }
  EXPECT_TRUE(got == sent);
  EXPECT_EQ(c->GetBytesReceived(), kSize);
  const Int64 spins = ReceiveSpins();
  EXPECT_FALSE(c->WaitForData(0)) << "nothing left after the reads";
  EXPECT_EQ(ReceiveSpins(), spins) << "a wait of 0 is one look, never a spin";
  peer.Close();
  EXPECT_TRUE(c->WaitForData(LongWait)) << "the end of the stream is readable";
  Byte b = 0;
  EXPECT_EQ(c->ReceiveBuf(&b, 1), 0);
  c->Disconnect();
  pair.Listener.Close();
}

// Reads of every size after one another on a connection with no driver (only the reads take the
// bytes): a large read that receives straight into its buffer, small ones through the queue, and the
// switch between receiving at once and polling first (after a small receive) hand out every byte once,
// in order.
TEST(TcpServer, ReadsOfAnySizeOneAfterAnotherKeepEveryByte) {
  TLoopbackPair pair;
  ASSERT_NO_FATAL_FAILURE(OpenLoopbackPair(pair));
  TRawSocket& peer = pair.Peer;
  TRawSocket& accepted = pair.Accepted;
  TOwned<TClientConnection> c(New<TClientConnection>());
  c->Create(accepted);
  const LongInt sizes[] = {131072, 5000, 70000, 4096, 100, 65536, 9000, 1, 200000, 3000};
  LongInt total = 0;
  for (LongInt n : sizes) total += n;
  std::vector<Byte> sent(static_cast<size_t>(total));
  for (LongInt i = 0; i < total; ++i) sent[static_cast<size_t>(i)] = static_cast<Byte>((i * 131) ^ (i >> 8));
  TStepThread writer;
  // The end of the stream after the bytes: a read that lost bytes meets it instead of waiting.
  auto allSent = writer.Post([&] {
    ASSERT_TRUE(SendAll(peer, sent.data(), total));
    peer.ShutdownSend();
  });
  std::vector<Byte> got;
  got.reserve(static_cast<size_t>(total));
  std::vector<Byte> buf(200000);
  for (size_t round = 0;; ++round) {
    const LongInt n = c->ReceiveBuf(buf.data(), sizes[round % std::size(sizes)]);
    if (n <= 0) break;
    got.insert(got.end(), buf.data(), buf.data() + n);
  }
  allSent.get();
  EXPECT_TRUE(got == sent);
  EXPECT_EQ(c->GetBytesReceived(), total);
  c->Disconnect();
  peer.Close();
  pair.Listener.Close();
}

// A handler that answers requests one after the other reads each one itself: the driver leaves the
// socket of a handler that read a moment ago alone (the clock stands still here, so every read is a
// moment ago), and no request takes a hop through the driver thread and the queue.
std::atomic<Int64> gFrozenTicker{0};
Int64 FrozenTicker() {
  return gFrozenTicker.load();
}

TEST(TcpServer, TheDriverLeavesARequestToTheHandlerThatJustRead) {
  std::atomic<TClientConnection*> served{nullptr};
  ServerFixture f([&](TClientConnection* c) {
    served = c;
    Echo(c);
  });
  TRawSocket c = ConnectTo(f.Port);
  Byte buf[64] = {1};
  ASSERT_TRUE(SendAll(c, buf, sizeof buf));
  ASSERT_TRUE(ReadAll(c, buf, sizeof buf));
  gFrozenTicker = GetTicker();
  SetTickerHook(&FrozenTicker);
  // Two more exchanges stamp the handler's reads with the standing clock.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(SendAll(c, buf, sizeof buf));
    ASSERT_TRUE(ReadAll(c, buf, sizeof buf));
  }
  const Int64 before = served.load()->GetDriverReceives();
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(SendAll(c, buf, sizeof buf));
    ASSERT_TRUE(ReadAll(c, buf, sizeof buf));
  }
  const Int64 driverReads = served.load()->GetDriverReceives() - before;
  SetTickerHook(nullptr);
  EXPECT_EQ(driverReads, 0);
  c.Close();
}

// After an answer, the handler's wait for the next request keeps trying its receive for a moment before
// it blocks in a poll, but only where the process may run on two processors or more: on one, the spin
// would hold back the very peer it waits for. The clock stands still, so every wait after the first
// follows the one before at once; each request leaves only once the handler waits (its spin counted,
// or its poll begun), so what is counted does not depend on timing; the bytes come through either way.
TEST(TcpServer, AWaitingHandlerSpinsOnlyWithTwoProcessorsOrMore) {
  gFrozenTicker = GetTicker();
  SetTickerHook(&FrozenTicker);
  for (Int64 cpus : {1, 4}) {
    SCOPED_TRACE(cpus);
    gProcessors = cpus;
    SetProcessorCountHook(&InjectedProcessors);
    std::atomic<TClientConnection*> served{nullptr};
    {
      ServerFixture f([&](TClientConnection* c) {
        served = c;
        Echo(c);
      });
      const Int64 spinsBefore = ReceiveSpins();
      TRawSocket c = ConnectTo(f.Port);
      ASSERT_TRUE(WaitUntil([&] { return served.load() != nullptr; }, LongWait));
      for (int i = 1; i <= 4; ++i) {
        const Int64 spins = ReceiveSpins();
        const Int64 polls = served.load()->GetHandlerPolls();
        ASSERT_TRUE(WaitUntil(
            [&] { return ReceiveSpins() > spins || served.load()->GetHandlerPolls() > polls; }, LongWait));
        Byte out[40], back[40];
        std::memset(out, i, sizeof out);
        ASSERT_TRUE(SendAll(c, out, sizeof out));
        ASSERT_TRUE(ReadAll(c, back, sizeof back));
        EXPECT_EQ(std::memcmp(out, back, sizeof out), 0);
      }
      // Each wait after the first follows one at once: with two processors each of them spins.
      const Int64 spun = ReceiveSpins() - spinsBefore;
      if (cpus > 1) {
        EXPECT_GE(spun, 3);
      } else {
        EXPECT_EQ(spun, 0);
      }
      c.Close();
    }
    SetProcessorCountHook(nullptr);
  }
  SetTickerHook(nullptr);
}

// The spin's own rules on a socket that stays quiet (the clock held still, then moved on): a first wait,
// and a wait that starts more than SpinBusyMs after the one before, try once; a wait that follows the
// one before spins, only with two processors or more; nothing comes (would-block). Bytes already there
// or the end of the stream end a wait at its first try.
TEST(ReceiveSpin, OnlyAWaitRightAfterAnotherSpinsAndBytesEndTheWait) {
  TLoopbackPair pair;
  ASSERT_NO_FATAL_FAILURE(OpenLoopbackPair(pair));
  TRawSocket& peer = pair.Peer;
  TRawSocket& accepted = pair.Accepted;
  Byte buf[16];
  gFrozenTicker = GetTicker();
  SetTickerHook(&FrozenTicker);
  for (Int64 cpus : {1, 4}) {
    SCOPED_TRACE(cpus);
    gProcessors = cpus;
    SetProcessorCountHook(&InjectedProcessors);
    TSpinHistory history;
    const struct {
      Int64 advanceMs;  // the clock moves on this much before the wait
      bool readiness;   // SpinUntilReadable instead of SpinReceive
      bool spins;       // with two processors or more
    } waits[] = {{0, false, false},
                 {0, false, true},
                 {0, true, true},
                 {SpinBusyMs, false, true},
                 {SpinBusyMs + 1, false, false},
                 {0, true, true},
                 {100, true, false},
                 {0, false, true}};
    for (const auto& w : waits) {
      SCOPED_TRACE(static_cast<int>(&w - waits));
      gFrozenTicker += w.advanceMs;
      const Int64 before = ReceiveSpins();
      if (w.readiness) {
        EXPECT_FALSE(SpinUntilReadable(accepted.Handle(), history));
      } else {
        EXPECT_EQ(SpinReceive(accepted.Handle(), buf, sizeof buf, history), -1);
        EXPECT_TRUE(SockErrorIsWouldBlock(SockLastError()));
      }
      EXPECT_EQ(ReceiveSpins() > before, w.spins && cpus > 1);
    }
    SetProcessorCountHook(nullptr);
  }
  SetTickerHook(nullptr);
  TSpinHistory history;
  ASSERT_TRUE(SendAll(peer, "abc", 3));
  ASSERT_TRUE(WaitUntil([&] { return SpinUntilReadable(accepted.Handle(), history); }, LongWait));
  const Int64 before = ReceiveSpins();
  EXPECT_EQ(SpinReceive(accepted.Handle(), buf, sizeof buf, history), 3);
  EXPECT_EQ(std::memcmp(buf, "abc", 3), 0);
  peer.ShutdownSend();
  ASSERT_TRUE(WaitUntil([&] { return SpinUntilReadable(accepted.Handle(), history); }, LongWait));
  EXPECT_EQ(SpinReceive(accepted.Handle(), buf, sizeof buf, history), 0);
  EXPECT_EQ(ReceiveSpins(), before);
  peer.Close();
  accepted.Close();
  pair.Listener.Close();
}

TEST(TcpServer, SendToAllReachesEveryPeer) {
  ServerFixture f(Echo);
  std::vector<TRawSocket> peers;
  for (int i = 0; i < 5; ++i) peers.push_back(ConnectTo(f.Port));
  ASSERT_TRUE(WaitUntil([&] { return f.Server->GetStreamingCensus().size() == 5; }, LongWait));
  f.Server->SendToAll(65);
  for (auto& p : peers) {
    char b = 0;
    ASSERT_TRUE(ReadAll(p, &b, 1));
    EXPECT_EQ(b, 'A');
    p.Close();
  }
}

std::atomic<Int64> gClockOffset{0};
Int64 VirtualTicker() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + gClockOffset.load();
}

// A finished connection lingers while the clock stands still and is freed (its socket closed) once more
// than 8000 ms have passed since its last transfer.
TEST(TcpServer, FinishedConnectionIsFreedAfterTheLinger) {
  gClockOffset = 0;
  SetTickerHook(&VirtualTicker);
  std::atomic<bool> finished{false};
  {
    ServerFixture f([&](TClientConnection*) { finished = true; });
    TRawSocket c = ConnectTo(f.Port);
    ASSERT_TRUE(WaitUntil([&] { return finished.load(); }, LongWait));
    ASSERT_TRUE(WaitUntil(
        [&] {
          auto census = f.Server->GetStreamingCensus();
          return census.size() == 1 && census[0].StateName == u"peerclosed";
        },
        LongWait));
    EXPECT_FALSE(c.WaitReadable(0));  // still open on our side
    gClockOffset = 8001;
    ASSERT_TRUE(WaitUntil([&] { return f.Server->GetConnectionCount() == 0; }, LongWait));
    Byte b;
    EXPECT_EQ(c.ReceiveBuf(&b, 1), 0);  // the server closed it
    c.Close();
  }
  SetTickerHook(nullptr);
}

// A handler that does not read stops the driver at 8 MiB queued; once it reads, everything arrives.
TEST(TcpServer, IncomingQueueThrottlesAtEightMebibytesAndResumes) {
  constexpr NativeInt Total = 32 * 1024 * 1024;
  std::atomic<bool> release{false};
  std::atomic<Int64> received{0};
  std::atomic<bool> done{false};
  ServerFixture f([&](TClientConnection* c) {
    WaitUntil([&] { return release.load(); }, LongWait * 10);
    std::vector<Byte> buf(65536);
    for (;;) {
      const LongInt n = c->ReceiveBuf(buf.data(), static_cast<LongInt>(buf.size()));
      if (n <= 0) break;
      received += n;
    }
    done = true;
  });
  TRawSocket c = ConnectTo(f.Port);
  TStepThread sender;
  auto sent = sender.Post([&] {
    std::vector<Byte> chunk(1 << 20, 0x5A);
    for (NativeInt left = Total; left > 0; left -= static_cast<NativeInt>(chunk.size()))
      ASSERT_TRUE(SendAll(c, chunk.data(), static_cast<NativeInt>(chunk.size())));
    c.ShutdownSend();
  });
  ASSERT_TRUE(WaitUntil(
      [&] {
        auto census = f.Server->GetStreamingCensus();
        return census.size() == 1 && census[0].IncomingQueued >= TClientConnection::IncomingLimit;
      },
      LongWait));
  auto census = f.Server->GetStreamingCensus();
  EXPECT_LE(census[0].IncomingQueued, TClientConnection::IncomingLimit + 8192);
  release = true;
  sent.get();
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }, LongWait));
  EXPECT_EQ(received.load(), Total);
  c.Close();
}

// With a fixed port the start probe connects once; that connection is served like any other and ends.
TEST(TcpServer, StartProbeIsServedAndClosed) {
  // The port stays bound (without listening) while the server starts on it, so no other program can take
  // the number in between.
  test::TRefusingPort holder;
  const Word port = holder.Port();
  ASSERT_NE(port, 0);
  std::atomic<int> served{0};
  std::atomic<LongInt> firstRead{-1};
  TOwned<TTcpServer> s(New<TTcpServer>());
  s->SetAcceptProc([&](TClientConnection* c) {
    Byte b;
    firstRead = c->ReceiveBuf(&b, 1);
    ++served;
  });
  s->Start(port, 16, u"127.0.0.1");
  ASSERT_TRUE(WaitUntil([&] { return served.load() == 1; }, LongWait));
  EXPECT_EQ(firstRead.load(), 0);
  s->Stop();
}

// Stop with handlers blocked in ReceiveBuf: each wakes with 0, and everything is freed (ASan, TSan).
TEST(TcpServer, StopWithLiveHandlersReturns) {
  std::atomic<int> blocked{0}, woke{0};
  TOwned<TTcpServer> s(New<TTcpServer>());
  s->SetAcceptProc([&](TClientConnection* c) {
    Byte b;
    ++blocked;
    if (c->ReceiveBuf(&b, 1) == 0) ++woke;
  });
  s->Start(0, 16, u"127.0.0.1");
  std::vector<TRawSocket> peers;
  for (int i = 0; i < 3; ++i) peers.push_back(ConnectTo(s->GetListenPort()));
  ASSERT_TRUE(WaitUntil([&] { return blocked.load() == 3; }, LongWait));
  s->Stop();
  EXPECT_EQ(woke.load(), 3);
  EXPECT_EQ(s->GetConnectionCount(), 0);
  for (auto& p : peers) p.Close();
}

TEST(TcpServer, ReapClosesSilentConnectionsOnly) {
  ServerFixture f(Echo);
  TRawSocket silent = ConnectTo(f.Port);
  TRawSocket talker = ConnectTo(f.Port);
  ASSERT_TRUE(SendAll(talker, "x", 1));
  char b = 0;
  ASSERT_TRUE(ReadAll(talker, &b, 1));
  ASSERT_TRUE(WaitUntil([&] { return f.Server->GetStreamingCensus().size() == 2; }, LongWait));
  gClockOffset = 0;
  SetTickerHook(&VirtualTicker);
  gClockOffset = 100000;
  EXPECT_EQ(f.Server->ReapAbandonedConns(5000), 0);
  SetTickerHook(nullptr);
  Byte x;
  EXPECT_EQ(silent.ReceiveBuf(&x, 1), 0);  // reaped: closed by its driver
  ASSERT_TRUE(SendAll(talker, "y", 1));
  ASSERT_TRUE(ReadAll(talker, &b, 1));
  EXPECT_EQ(b, 'y');
  silent.Close();
  talker.Close();
}

TEST(TcpServer, ThousandConcurrentEchoConnections) {
  constexpr int N = 1000;
  // Both ends of every connection are in this process: two descriptors each, and some to spare. The
  // server raises the soft limit to the hard one when it starts; the test does so first to know.
  const TOpenFileLimit limit = RaiseOpenFileLimit();
  if (limit.Soft >= 0 && limit.Soft < 2 * N + 256)
    GTEST_SKIP() << "needs " << 2 * N + 256 << " open files, but the hard limit is " << limit.Hard
                 << " (raise it with ulimit -Hn as root, or LimitNOFILE= for a service)";
  ServerFixture f(Echo);
  std::vector<TRawSocket> peers;
  peers.reserve(N);
  for (int i = 0; i < N; ++i) {
    peers.push_back(ConnectTo(f.Port));
    const LongInt v = i;
    ASSERT_TRUE(SendAll(peers.back(), &v, 4));
  }
  for (int i = 0; i < N; ++i) {
    LongInt v = -1;
    ASSERT_TRUE(ReadAll(peers[static_cast<size_t>(i)], &v, 4));
    EXPECT_EQ(v, i);
  }
  for (auto& p : peers) p.Close();
}

}  // namespace
}  // namespace zp
