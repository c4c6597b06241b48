/*
 * Drives TCP and UDP client sockets against real loopback peers and checks their state, events,
 * byte counters and error texts. TPeer plays the server for the TCP tests, and ConnectedClient
 * joins a client to it on a single thread. Idle time is faked through the client's Ticker, while
 * OnSend shows each length before it goes out and may shorten it. Where both ends must move at
 * once, a second thread takes one side and is joined before its results are compared.
 */
#include "net/socket_classes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "net/raw_socket.h"
#include "support/refusing_port.h"
#include "support/test_env.h"

namespace zp {
namespace {

// A blocking listener on 127.0.0.1:0 that accepts on demand.
struct TPeer {
  TRawSocket L = TRawSocket::CreateSocket(IPv4, TCP, 0);
  Word Port = 0;
  TRawSocket Conn;
  TPeer() {
    EXPECT_TRUE(L.Bind(u"127.0.0.1", 0));
    // The backlog keeps a finished handshake until AcceptOne takes it, so Connect can succeed
    // before anyone accepts.
    EXPECT_TRUE(L.Listen(8));
    UnicodeString h;
    // Bind asked for port 0, so the real number is known only now; h is just the place for the
    // address that comes with it.
    L.GetLocal(h, Port);
  }
  ~TPeer() {
    // Several tests close Conn themselves, so closing it again here must do no harm.
    Conn.Close();
    L.Close();
  }
  std::string PortText() const { return std::to_string(Port); }
  // Call it after the client has connected: on a blocking listener Accept would otherwise hold up
  // the very thread that is to connect. A failed ASSERT leaves only this helper, not the test that
  // called it.
  void AcceptOne() { ASSERT_TRUE(L.Accept(Conn)); }
  void Send(const std::string& s) {
    ASSERT_EQ(Conn.SendBuf(s.data(), static_cast<NativeInt>(s.size())), static_cast<NativeInt>(s.size()));
  }
};

using Client = TOwned<TBetterTCPClient>;

Client ConnectedClient(TPeer& peer) {
  Client c(New<TBetterTCPClient>());
  c->SetRemoteHost("127.0.0.1");
  c->SetRemotePort(peer.PortText());
  EXPECT_TRUE(c->Connect());
  peer.AcceptOne();
  return c;
}

TEST(SocketClasses, RefusedConnectLeavesTheClientClosedWithOneError) {
  test::TRefusingPort refusing;
  const Word port = refusing.Port();
  ASSERT_NE(port, 0);
  std::vector<LongInt> errors;
  int connects = 0, destroys = 0;
  Client c(New<TBetterTCPClient>());
  c->OnError = [&](TBetterBaseSocket*, LongInt e) { errors.push_back(e); };
  c->OnConnect = [&](TBetterBaseSocket*) { ++connects; };
  c->OnDestroyHandle = [&](TBetterBaseSocket*) { ++destroys; };
  c->SetRemoteHost("127.0.0.1");
  c->SetRemotePort(std::to_string(port));
  EXPECT_FALSE(c->Connect());
  EXPECT_FALSE(c->GetActive());
  EXPECT_FALSE(c->GetConnected());
  EXPECT_EQ(c->GetHandle(), -1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0], 0);
  EXPECT_EQ(connects, 0);
  // One destroyed handle with no connect event: a socket existed for the attempt and was released
  // when the attempt failed.
  EXPECT_EQ(destroys, 1);
}

TEST(SocketClasses, ChangingTheRemotePortClosesTheConnection) {
  TPeer peer;
  int disconnects = 0;  // declared first: the client's handler still counts when the client is freed
  Client c = ConnectedClient(peer);
  c->OnDisconnect = [&](TBetterBaseSocket*) { ++disconnects; };
  c->SetRemotePort(peer.PortText());  // the same value: nothing happens
  EXPECT_TRUE(c->GetConnected());
  EXPECT_EQ(disconnects, 0);
  c->SetRemotePort("1");
  EXPECT_FALSE(c->GetConnected());
  EXPECT_FALSE(c->GetActive());
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(c->GetHandle(), -1);
  // The object is reusable: a new open connects again with fresh counters.
  c->SetRemotePort(peer.PortText());
  EXPECT_TRUE(c->Connect());
  // Conn still holds the first connection, so it is closed before it receives the second one.
  peer.Conn.Close();
  peer.AcceptOne();
  EXPECT_EQ(c->GetBytesSent(), 0u);
}

TEST(SocketClasses, PeerClosedWaitRaisesConnectionDrop) {
  TPeer peer;
  Client c = ConnectedClient(peer);
  peer.Conn.Close();
  // The long timeout is only an upper bound. The drop has to arrive as an exception, not as a
  // false result after the full wait.
  EXPECT_EQ(test::MessageOf([&] { c->WaitForData(60000); }), u"ESocketError: Connection drop detected.");
  Byte b[4];
  EXPECT_EQ(test::MessageOf([&] { Socket_Read(c.get(), b, 4, 60000); }),
            u"ESocketError: Connection drop detected.");
}

// Bytes the peer sent before it closed are waited for and read; only then is the drop reported.
TEST(SocketClasses, BytesSentBeforeThePeerClosedAreReadBeforeTheDrop) {
  TPeer peer;
  Client c = ConnectedClient(peer);
  peer.Send("last");
  peer.Conn.Close();
  ASSERT_TRUE(c->WaitForData(60000));
  Byte b[8] = {};
  // ReceiveBuf returns what has arrived, here 4 of the 8 bytes asked for, and does not wait to
  // fill the buffer.
  ASSERT_EQ(c->ReceiveBuf(b, 8), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 4), "last");
  EXPECT_EQ(test::MessageOf([&] { c->WaitForData(60000); }), u"ESocketError: Connection drop detected.");
}

TEST(SocketClasses, IdleProbeAfterTwentySecondsOnTheVirtualClock) {
  TPeer peer;
  Client c(New<TBetterTCPClient>());
  Int64 now = 1000;
  // The fake clock goes in before Connect, so the readings from there on come from now and no real
  // time enters the idle sum.
  c->Ticker = [&] { return now; };
  c->SetRemoteHost("127.0.0.1");
  c->SetRemotePort(peer.PortText());
  ASSERT_TRUE(c->Connect());
  peer.AcceptOne();
  std::vector<NativeInt> sends;
  c->OnSend = [&](TBetterBaseSocket*, void*, NativeInt& len) { sends.push_back(len); };
  // Activity was noted at construction (clock 0 by GetTicker): move the clock to a known base first.
  peer.Send("x");
  ASSERT_TRUE(c->WaitForData(60000));
  Byte b;
  c->ReceiveBuf(&b, 1);
  EXPECT_EQ(c->GetLastActivity(), 1000);
  now = 21000;  // exactly 20 s: no probe yet
  EXPECT_FALSE(c->WaitForData(0));
  EXPECT_TRUE(sends.empty());
  now = 21001;
  EXPECT_FALSE(c->WaitForData(0));
  // 21001 - 1000 = 20001 ms is past the limit, so a send of length 0 goes out. It counts as
  // activity itself, which restarts the idle time: at 41000 only 19999 ms have passed.
  EXPECT_EQ(sends, std::vector<NativeInt>{0});
  EXPECT_EQ(c->GetLastActivity(), 21001);
  now = 41000;  // within 20 s of the probe
  EXPECT_FALSE(c->WaitForData(0));
  EXPECT_EQ(sends.size(), 1u);
}

TEST(SocketClasses, ReceiveLnLeavesTheBytesAfterTheMarker) {
  TPeer peer;
  Client c = ConnectedClient(peer);
  peer.Send("hello world\r\nrest-of-the-30b");  // 28 bytes with the marker in the middle
  ASSERT_TRUE(c->WaitForData(60000));
  // The text is 11 + 2 + 15 = 28 bytes. Waiting until all are queued makes the 15 left after
  // ReceiveLn exact, however the stream was split on its way.
  ASSERT_TRUE(test::WaitUntil([&] { return SockBytesAvailable(c->GetHandle()) == 28; }));
  EXPECT_EQ(c->ReceiveLn(), u"hello world");
  EXPECT_EQ(SockBytesAvailable(c->GetHandle()), 15);
  char rest[32] = {};
  EXPECT_EQ(c->ReceiveBuf(rest, sizeof rest), 15);
  EXPECT_EQ(std::string(rest), "rest-of-the-30b");
  // A marker split over two pieces of the connection is still found.
  peer.Send(std::string(510, 'a') + "\r");
  ASSERT_TRUE(test::WaitUntil([&] { return SockBytesAvailable(c->GetHandle()) == 511; }));
  std::atomic<bool> done{false};
  UnicodeString line;
  // ReceiveLn has to block between the two marker bytes, so it runs on its own thread while this
  // one sends the second.
  std::thread reader([&] {
    line = c->ReceiveLn();
    done = true;
  });
  // An empty queue shows that the reader has already taken the "\r", so the "\n" sent next really
  // comes as a separate piece.
  ASSERT_TRUE(test::WaitUntil([&] { return SockBytesAvailable(c->GetHandle()) == 0; }));
  peer.Send("\nZ");
  reader.join();
  EXPECT_EQ(line, UnicodeString(510, u'a'));
  EXPECT_EQ(SockBytesAvailable(c->GetHandle()), 1);
  // 13 is the first line with its marker, 15 the rest read by ReceiveBuf, and 512 the 510 letters
  // plus the split marker. The "Z" is still in the socket and is not counted.
  EXPECT_EQ(c->GetBytesReceived(), 13u + 15u + 512u);
}

TEST(SocketClasses, GuaranteeWriteTurnsNoDelayOnForTheLastPieceUnder9000) {
  TPeer peer;
  Client c = ConnectedClient(peer);
  std::vector<std::pair<NativeInt, int>> pieces;  // remaining bytes, TCP_NODELAY at the send
  c->OnSend = [&](TBetterBaseSocket* s, void*, NativeInt& len) {
    int nd = -1;
    SockGetOption(s->GetHandle(), soTcpNoDelay, nd);
    pieces.emplace_back(len, nd != 0);
    len = std::min<NativeInt>(len, 6000);  // the hook may shorten a send
  };
  std::vector<Byte> data(20000);
  // The pattern runs through all 256 byte values before it repeats, so a lost or repeated
  // 6000-byte piece shifts it and the comparison fails.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<Byte>(i * 7);
  std::vector<Byte> got(20000);
  // The peer must be drained during the write, because a blocking write of this size could stall
  // once the socket buffers are full.
  std::thread reader([&] {
    NativeInt total = 0;
    while (total < 20000) {
      const NativeInt r = peer.Conn.ReceiveBuf(got.data() + total, 20000 - total);
      if (r <= 0) break;
      total += r;
    }
  });
  EXPECT_EQ(Socket_GuaranteeWrite(c.get(), data.data(), 20000), 20000);
  reader.join();
  EXPECT_EQ(got, data);
  // Capping each send at 6000 leaves 20000, 14000, 8000 and 2000 bytes to go. 8000 is the first
  // remainder under 9000, so the option is on from the third send.
  const std::vector<std::pair<NativeInt, int>> want = {{20000, 0}, {14000, 0}, {8000, 1}, {2000, 1}};
  EXPECT_EQ(pieces, want);
  EXPECT_EQ(c->GetBytesSent(), 20000u);
}

TEST(SocketClasses, GuaranteeReadCollectsEveryByteAndEndsWhenKilled) {
  TPeer peer;
  Client c = ConnectedClient(peer);
  std::thread writer([&] {
    for (int i = 0; i < 4; ++i) peer.Send(std::string(2500, static_cast<char>('a' + i)));
  });
  std::string buf(10000, '\0');
  EXPECT_EQ(Socket_GuaranteeRead(c.get(), buf.data(), 10000), 10000);
  writer.join();
  EXPECT_EQ(buf.substr(7500), std::string(2500, 'd'));

  // A blocked read ends with "socket killed" once another thread kills the socket. The kill comes only
  // once the read waits in its loop: a clock that jumps 30 s at every reading makes each idle wait send
  // the empty probe, which the send hook reports.
  std::atomic<Int64> fake{c->GetLastActivity()};
  // += on the atomic returns the new value, so any two readings are at least 30 s apart, more than
  // the 20 s idle limit. It is atomic because the reading thread may call it while the test thread
  // runs.
  c->Ticker = [&] { return fake += 30000; };
  std::atomic<bool> inLoop{false};
  c->OnSend = [&](TBetterBaseSocket*, void*, NativeInt& len) {
    if (len == 0) inLoop = true;
  };
  UnicodeString msg;
  std::thread blocked([&] { msg = test::MessageOf([&] { Socket_GuaranteeRead(c.get(), buf.data(), 10); }); });
  ASSERT_TRUE(test::WaitUntil([&] { return inLoop.load(); }));
  c->Kill();
  blocked.join();
  EXPECT_EQ(msg, u"ESocketCritical: socket killed");
  // The call that was blocked ends with ESocketCritical, while a call begun after the kill gets
  // EAbort.
  EXPECT_EQ(test::MessageOf([&] { c->ReceiveBuf(buf.data(), 1); }), u"EAbort: Socket aborted");
  // A peer that closes mid-read drops the connection.
  TPeer p2;
  Client c2 = ConnectedClient(p2);
  p2.Send("ab");
  p2.Conn.Close();
  // Two of the ten bytes arrive before the close. The read must throw instead of returning a short
  // count, and either text is accepted.
  const UnicodeString m2 = test::MessageOf([&] { Socket_GuaranteeRead(c2.get(), buf.data(), 10); });
  EXPECT_TRUE(m2 == u"ESocketError: Connection drop detected." || m2 == u"ENetworkError: connection dropped")
      << U8(m2);
}

TEST(SocketClasses, LookupTables) {
  struct HostCase {
    const char* In;
    const char* Want;
  };
  for (const HostCase h :
       {HostCase{"", "0.0.0.0"}, HostCase{"10.1.2.3", "10.1.2.3"}, HostCase{"999.1.1.1", ""},
        HostCase{"localhost", "127.0.0.1"}, HostCase{"no-such-host.invalid", ""}}) {
    EXPECT_EQ(TBetterIPSocket::LookupHostAddr(h.In), h.Want) << h.In;
  }
  struct PortCase {
    const char* In;
    Word Want;
  };
  for (const PortCase p : {PortCase{"", 0}, PortCase{"8080", 8080}, PortCase{"http", 80}}) {
    EXPECT_EQ(TBetterIPSocket::LookupPort(p.In), p.Want) << p.In;
  }
  EXPECT_THROW(TBetterIPSocket::LookupPort("no-such-service-x"), EConvertError);
  EXPECT_EQ(TBetterIPSocket::LookupProtocol("tcp"), 6);
  EXPECT_EQ(TBetterIPSocket::LookupProtocol("no-such-proto"), 0);
  EXPECT_EQ(TBetterIPSocket::LookupHostName("not an address"), "");
}

TEST(SocketClasses, UdpSocketTalksToAPeerAndCountsBytes) {
  TRawSocket peer = TRawSocket::CreateSocket(IPv4, UDP, 0);
  ASSERT_TRUE(peer.Bind(u"127.0.0.1", 0));
  TSocketAddress4 peerAddr;
  ASSERT_EQ(SockGetLocal4(peer.Handle(), peerAddr), 0);
  TOwned<TBetterUDPSocket> u(New<TBetterUDPSocket>());
  EXPECT_EQ(u->GetSockType(), stDgram);
  EXPECT_EQ(u->GetProtocol(), 17);
  u->SetRemoteHost("127.0.0.1");
  u->SetRemotePort(std::to_string(peerAddr.Port));
  u->SetActive(true);
  ASSERT_TRUE(u->GetConnected());
  EXPECT_EQ(u->SendTo("ping", 4, peerAddr), 4);
  char buf[16];
  TSocketAddress4 from;
  // from receives the client's own address, which is where the reply below is sent.
  ASSERT_EQ(SockRecvFrom4(peer.Handle(), buf, sizeof buf, from, 0), 4);
  EXPECT_EQ(SockSendTo4(peer.Handle(), "pong!", 5, from, 0), 5);
  EXPECT_EQ(u->ReceiveFrom(buf, sizeof buf, from), 5);
  EXPECT_EQ(from.Port, peerAddr.Port);
  EXPECT_EQ(u->GetBytesSent(), 4u);
  EXPECT_EQ(u->GetBytesReceived(), 5u);
  peer.Close();
  // The ring reports the state of the socket it was given: false with none, true while u is
  // active, false again afterwards. It is declared after u, so it is freed first and does not
  // outlive that socket.
  TOwned<TSocketRingBuffer> ring(New<TSocketRingBuffer>());
  EXPECT_FALSE(ring->IsConnected());
  ring->EfSocket(u.get());
  EXPECT_TRUE(ring->IsConnected());
  u->SetActive(false);
  EXPECT_FALSE(ring->IsConnected());
}

}  // namespace
}  // namespace zp
