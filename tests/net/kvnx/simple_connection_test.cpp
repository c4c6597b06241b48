#include "net/kvnx/simple_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/base/sysutils.h"
#include "foundation/threads/gui_queue.h"
#include "foundation/threads/managed_thread.h"
#include "kvnx_test_util.h"
#include "memory_connection.h"
#include "net/raw_socket.h"

namespace zp::test {
namespace {

using TMem = TOwned<TMemoryConnection>;

TEST(KvnxConnection, HostTextsNameOneOrSeveralEndpoints) {
  TMem c(New<TMemoryConnection>());
  c->SetHostName(u"@conn-a,conn-b,conn-c");
  ASSERT_EQ(c->GetEndpoints().size(), 3u);
  EXPECT_EQ(c->GetEndpoints()[0].Token, u"conn-a");
  EXPECT_EQ(c->GetEndpoints()[1].Token, u"conn-b");
  EXPECT_EQ(c->GetEndpoints()[2].Token, u"conn-c");
  EXPECT_EQ(c->GetHost(), u"conn-a");
  c->SetHostName(u"conn-a,conn-b");
  ASSERT_EQ(c->GetEndpoints().size(), 1u);
  EXPECT_EQ(c->GetHost(), u"conn-a,conn-b");
}

TEST(KvnxConnection, RefusingEndpointsAreTriedEightTimesEachPlusOne) {
  TVirtualClock clock;
  TMem c(New<TMemoryConnection>());
  c->ConnectResult = false;
  c->SetHostName(u"@refuse-1,refuse-2");
  EXPECT_FALSE(c->Connect());
  EXPECT_EQ(c->ConnectCalls.load(), 17);
  for (const UnicodeString host : {u"refuse-1", u"refuse-2"}) {
    TBalanceRecommendation rec;
    ASSERT_TRUE(G_Balancer()->GetMatchingToken(host, false, rec));
    EXPECT_GT(rec.LastFailure, 1000.0) << "a failure time, not a never-failed rank";
  }
  // Slow attempts stop once more than 8 s per endpoint have passed.
  TMem slow(New<TMemoryConnection>());
  slow->ConnectResult = false;
  slow->OnConnect = [] { TVirtualClock::Advance(5000); };
  slow->SetHostName(u"@slow-1,slow-2");
  EXPECT_FALSE(slow->Connect());
  EXPECT_EQ(slow->ConnectCalls.load(), 4);
  // A host that answers connects on the first attempt.
  TMem good(New<TMemoryConnection>());
  good->SetHostName(u"@good-1,good-2");
  EXPECT_TRUE(good->Connect());
  EXPECT_EQ(good->ConnectCalls.load(), 1);
}

TEST(KvnxConnection, ReadAheadServesSmallReadsWithoutTheTransport) {
  TMem c(New<TMemoryConnection>());
  std::string sent;
  for (int i = 0; i < 100; ++i) sent.push_back(static_cast<char>(i));
  c->Feed(sent);
  std::string got;
  for (int i = 0; i < 10; ++i) {
    Byte buf[10];
    ASSERT_EQ(c->ReadData(buf, 10), 10);
    got.append(reinterpret_cast<char*>(buf), 10);
    EXPECT_EQ(c->ReadCalls.load(), 1);
  }
  EXPECT_EQ(got, sent);
  EXPECT_FALSE(c->HasLeftovers());
}

TEST(KvnxConnection, LargeReadsDrainTheRingThenGoStraightToTheTransport) {
  TMem c(New<TMemoryConnection>());
  std::string sent;
  for (int i = 0; i < 50000; ++i) sent.push_back(static_cast<char>(i * 7 + i / 256));
  c->Feed(sent);
  std::string got(sent.size(), '\0');
  Byte* p = reinterpret_cast<Byte*>(got.data());
  // A small read fills the ring with one scratch read; a large read takes the ring's bytes first and the
  // rest in one transport read into the caller's memory, leaving nothing behind in the ring.
  ASSERT_EQ(c->ReadData(p, 10), 10);
  EXPECT_TRUE(c->HasLeftovers());
  ASSERT_EQ(c->GuaranteeReadData(p + 10, 40000, 1000, true), 40000);
  EXPECT_EQ(c->ReadCalls.load(), 2);
  EXPECT_FALSE(c->HasLeftovers());
  ASSERT_EQ(c->ReadData(p + 40010, 10), 10);
  ASSERT_EQ(c->GuaranteeReadData(p + 40020, 9980, 1000, true), 9980);
  EXPECT_EQ(got, sent);
}

TEST(KvnxConnection, GuaranteedReadTimeOuts) {
  TVirtualClock clock;
  const Int64 start = TVirtualClock::Now();
  Byte buf[18];
  {
    // A silent peer: without raise nothing after the wait, with raise the time-out (and the link closed).
    TMem c(New<TMemoryConnection>());
    EXPECT_EQ(c->GuaranteeReadData(buf, 18, 5000, false), 0);
    EXPECT_GE(TVirtualClock::Now() - start, 5000);
    EXPECT_EQ(Outcome([&] { c->GuaranteeReadData(buf, 18, 5000, true); }),
              "conn.ETransportError: TMemoryConnection timeout during guaranteed read seeking 18 bytes and  "
              "after 0 "
              "bytes and 5000ms.");
    EXPECT_FALSE(c->GetConnected());
  }
  {
    // Part of a header and then silence returns what came instead of waiting for ever.
    TMem c(New<TMemoryConnection>());
    c->Feed("12345");
    EXPECT_EQ(c->GuaranteeReadData(buf, 18, 5000, false), 5);
  }
  {
    // The total limit counts from the first byte when asked to: a silent peer only meets the pass wait.
    TMem c(New<TMemoryConnection>());
    EXPECT_EQ(c->GuaranteeReadData(buf, 18, 5000, false, 1000, true), 0);
    c->Feed("12345");
    EXPECT_EQ(Outcome([&] { c->GuaranteeReadData(buf, 18, 5000, false, 1000, true); }),
              "conn.ETransportError: TMemoryConnection total read time-out: 1001 ms elapsed, 1000 ms "
              "allowed, 5 of 18 "
              "bytes read.");
  }
  {
    // A peer that closes part-way.
    TMem c(New<TMemoryConnection>());
    c->Feed("12345");
    c->ClosePeer();
    EXPECT_EQ(Outcome([&] { c->GuaranteeReadData(buf, 18, 5000, true); }),
              "conn.ETransportError: socket disconnected, got 5 of 18 bytes requested of guarantee");
  }
}

TEST(KvnxConnection, LinesOut) {
  TMem c(New<TMemoryConnection>());
  c->SendLn(u"abc");
  EXPECT_EQ(ToHex(c->TakeSent()), "61 62 63 0D 0A");
  c->SendCR = false;
  c->SendLn(u"\u00e9");
  EXPECT_EQ(ToHex(c->TakeSent()), "C3 A9 0A");
}

TEST(KvnxConnection, WritesToADeadLink) {
  TMem c(New<TMemoryConnection>());
  const Byte data[4] = {1, 2, 3, 4};
  c->GuaranteeeSenData(data, 4, 16000);
  EXPECT_EQ(c->TakeSent(), std::string("\x01\x02\x03\x04"));
  c->Connected = false;
  EXPECT_EQ(Outcome([&] { c->SendData(data, 4, true); }),
            "conn.ETransportError: Connection dropped during send.");
  EXPECT_EQ(Outcome([&] { c->GuaranteeeSenData(data, 4, 16000); }),
            "conn.ETransportError: TMemoryConnection sent zero bytes!**");
  EXPECT_TRUE(c->GetDisconnectRequested());
}

TEST(KvnxConnection, LinesIn) {
  TVirtualClock clock;
  TMem c(New<TMemoryConnection>());
  c->Feed("one\r\ntwo\r\nthr");
  UnicodeString line;
  ASSERT_TRUE(c->ReadLn(line, 1000));
  EXPECT_EQ(line, u"one");
  ASSERT_TRUE(c->ReadLn(line, 1000));
  EXPECT_EQ(line, u"two");
  // A partial line waits for the rest.
  EXPECT_FALSE(c->ReadLn(line, 1000));
  EXPECT_TRUE(c->HasBufferedData());
  c->Feed("ee\r");
  ASSERT_TRUE(c->ReadLn(line, 1000));
  EXPECT_EQ(line, u"three");
  // Bytes that are not UTF-8 are kept one character per byte.
  c->Feed("caf\xe9\r");
  ASSERT_TRUE(c->ReadLn(line, 1000));
  EXPECT_EQ(line, u"caf\u00e9");
  EXPECT_EQ(Outcome([&] { c->ReadLn(line, 1000); }),
            "conn.ETransportError: connection broken during readln()");
}

// Off the GUI thread a long wait is cut into slices of at most 250 ms, and the shutdown flag ends it
// after the slice in which it was raised.
TEST(KvnxConnection, ShutdownEndsASlicedWait) {
  const NativeUInt gui = GetGUIThreadID();
  SetGUIThreadID(NoThread);
  TMem c(New<TMemoryConnection>());
  c->VirtualTime = false;
  std::vector<Int64> slices;
  c->OnWait = [&](Int64 ms) {
    slices.push_back(ms);
    ApplicationShutdown = true;
  };
  EXPECT_FALSE(c->WaitSliced(600000));
  EXPECT_EQ(slices, std::vector<Int64>{250});
  Byte buf[4];
  slices.clear();
  EXPECT_EQ(Outcome([&] { c->GuaranteeReadData(buf, 4, 60000, true); }),
            "conn.ETransportError: TMemoryConnection: read abandoned, the application is shutting down");
  EXPECT_FALSE(c->GetConnected());
  ApplicationShutdown = false;
  SetGUIThreadID(gui);
  // On the GUI thread the wait is one piece.
  TMem d(New<TMemoryConnection>());
  std::vector<Int64> guiSlices;
  d->OnWait = [&](Int64 ms) { guiSlices.push_back(ms); };
  TVirtualClock clock;
  EXPECT_FALSE(d->WaitSliced(600000));
  EXPECT_EQ(guiSlices, std::vector<Int64>{600000});
}

// A TCP connection to a listener on loopback, with the listener's side of it.
struct TLoopbackPair {
  TRawSocket listener = TRawSocket::CreateSocket(IPv4, TCP, 0);
  TRawSocket server;
  TOwned<TSimpleTCPConnection> c{New<TSimpleTCPConnection>()};
  bool Open() {
    listener.Bind(u"127.0.0.1", 0);
    listener.Listen(1);
    UnicodeString h;
    Word port = 0;
    listener.GetLocal(h, port);
    c->SetHostName(u"127.0.0.1");
    c->SetEndPoint(IntToStr(port));
    if (!c->Connect()) return false;
    listener.Accept(server);
    return true;
  }
};

// The TCP connection on loopback: a line each way through a real socket.
TEST(KvnxConnection, TcpConnectionOnLoopback) {
  TLoopbackPair pair;
  ASSERT_TRUE(pair.Open());
  TRawSocket& listener = pair.listener;
  TRawSocket& server = pair.server;
  TOwned<TSimpleTCPConnection>& c = pair.c;
  c->SendLn(u"abc");
  char buf[5];
  NativeInt got = 0;
  while (got < 5) {
    const NativeInt r = server.ReceiveBuf(buf + got, 5 - got);
    ASSERT_GT(r, 0);
    got += r;
  }
  EXPECT_EQ(std::string(buf, 5), "abc\r\n");
  server.SendBuf("one\r\n", 5);
  UnicodeString line;
  ASSERT_TRUE(c->ReadLn(line, 10000));
  EXPECT_EQ(line, u"one");
  EXPECT_EQ(Outcome([&] { c->DoCheckForData(); }),
            "ECritical: TSimpleTCPConnection is not intended for data polling.");
  server.Close();
  listener.Close();
}

// A guaranteed read of the TCP connection waits in the receive itself, off the GUI thread and on it: no
// readiness wait (poll) before it, small reads through the read-ahead, large ones straight into the
// caller's memory, the peer's close still raising the socket layer's drop.
TEST(KvnxConnection, TcpGuaranteedReadsWaitInTheReceive) {
  const NativeUInt gui = GetGUIThreadID();
  SetGUIThreadID(NoThread);
  ASSERT_FALSE(IsGUIThread());
  TLoopbackPair pair;
  ASSERT_TRUE(pair.Open());
  TRawSocket& listener = pair.listener;
  TRawSocket& server = pair.server;
  TOwned<TSimpleTCPConnection>& c = pair.c;
  // The peer answers each one-byte request only once it has it, so every read waits for its bytes:
  // request k gets an answer of answers[k] bytes of the value k.
  const std::vector<size_t> answers = {18, 18, 28, 40000, 18, 1, 18};
  std::thread peer([&] {
    for (size_t k = 0; k < answers.size(); ++k) {
      char q = 0;
      if (server.ReceiveBuf(&q, 1) != 1) return;
      const std::string a(answers[k], static_cast<char>('a' + k));
      for (size_t sent = 0; sent < a.size();) {
        const NativeInt r = server.SendBuf(a.data() + sent, static_cast<NativeInt>(a.size() - sent));
        if (r <= 0) return;
        sent += static_cast<size_t>(r);
      }
    }
    // After the last answer the peer waits for the last request, then closes.
    char q = 0;
    server.ReceiveBuf(&q, 1);
    server.Close();
  });
  std::vector<Byte> buf(40000);
  const auto expectRead = [&](size_t k, Int64 n) {
    EXPECT_EQ(c->GuaranteeReadData(buf.data(), n, 60000, true), n) << k;
    EXPECT_EQ(buf[0], 'a' + k);
    EXPECT_EQ(buf[static_cast<size_t>(n) - 1], 'a' + k);
  };
  const Byte q = 1;
  for (size_t k = 0; k < answers.size(); ++k) {
    // The last three reads on the GUI thread.
    if (k == 4) SetGUIThreadID(GetCurrentThreadID());
    c->SendData(&q, 1, true);
    if (answers[k] == 28) {
      // One arrival serves two reads: the second from the read-ahead.
      expectRead(k, 18);
      expectRead(k, 10);
    } else {
      expectRead(k, static_cast<Int64>(answers[k]));
    }
  }
  ASSERT_TRUE(IsGUIThread());
  EXPECT_EQ(c->GetClient()->GetReadinessWaits(), 0);
  SetGUIThreadID(NoThread);
  // A limited wait on a silent peer ends with nothing read: full slices in the receive, a shorter
  // rest of the wait (if any is left) a poll.
  EXPECT_EQ(c->GuaranteeReadData(buf.data(), 18, 600, false), 0);
  c->SendData(&q, 1, true);
  EXPECT_EQ(Outcome([&] { c->GuaranteeReadData(buf.data(), 18, 60000, true); }),
            "ESocketError: Connection drop detected.");
  peer.join();
  listener.Close();
  SetGUIThreadID(gui);
}

TEST(KvnxConnection, SocksHeader) {
  TSocksHeader hdr;
  hdr.Init();
  hdr.SetPortNumber(0x1234);
  std::string bytes(reinterpret_cast<const char*>(&hdr), sizeof hdr);
  EXPECT_EQ(ToHex(bytes), "04 01 12 34 00 00 00 45");
  EXPECT_EQ(hdr.GetPortNumber(), 0x1234);
}

}  // namespace
}  // namespace zp::test
