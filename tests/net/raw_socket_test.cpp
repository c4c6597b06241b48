#include "net/raw_socket.h"

#include <gtest/gtest.h>

#include <csignal>

namespace zp {
namespace {

// A non-blocking listener on 127.0.0.1 with a port picked by the system.
struct TListener {
  TRawSocket S = TRawSocket::CreateSocket(IPv4, TCP, 0);
  Word Port = 0;
  TListener() {
    EXPECT_TRUE(S.Bind(u"127.0.0.1", 0));
    EXPECT_TRUE(S.Listen(64));
    EXPECT_TRUE(S.SetNonBlocking(true));
    UnicodeString h;
    EXPECT_TRUE(S.GetLocal(h, Port));
  }
  ~TListener() { S.Close(); }
  TRawSocket ConnectOne() const {
    TRawSocket c = TRawSocket::CreateSocket(IPv4, TCP, 0);
    EXPECT_TRUE(c.Connect(u"127.0.0.1", Port));
    return c;
  }
};

void CloseAll(TRawSocketArray& a) {
  for (auto& s : a) s.Close();
}

// Waits for the listener to have something pending, so AcceptAll sees every completed connection.
void WaitPending(TListener& l) {
  ASSERT_TRUE(l.S.WaitReadable(10000));
}

TEST(RawSocket, AcceptAllTakesEveryPendingConnectionAndCutsTheArray) {
  struct Case {
    int Pending;
    bool Result;
  };
  for (const Case c : {Case{0, false}, Case{3, true}, Case{9, true}}) {
    SCOPED_TRACE(c.Pending);
    TListener l;
    TRawSocketArray clients;
    for (int i = 0; i < c.Pending; ++i) clients.push_back(l.ConnectOne());
    // Connections complete in the kernel before accept; wait until the last one is readable-pending.
    TRawSocketArray got;
    LongInt total = 0;
    if (c.Pending > 0) WaitPending(l);
    // The counted form keeps the grown array (8 → 16 for nine); collect until every client arrived.
    TRawSocketArray raw;
    LongInt count = 0;
    EXPECT_EQ(l.S.AcceptAll(raw, count), c.Result);
    total = count;
    if (c.Pending == 9 && count == 9) {
      EXPECT_EQ(raw.size(), 16u);
    }
    for (LongInt i = 0; i < count; ++i) got.push_back(raw[static_cast<size_t>(i)]);
    while (total < c.Pending) {  // a late connection: wait for it and accept it with the cutting form
      WaitPending(l);
      TRawSocketArray more;
      ASSERT_TRUE(l.S.AcceptAll(more));
      total += static_cast<LongInt>(more.size());
      got.insert(got.end(), more.begin(), more.end());
    }
    EXPECT_EQ(total, c.Pending);
    for (auto& s : got) {
      EXPECT_TRUE(SockIsCloseOnExec(s.Handle()));
      EXPECT_TRUE(SockIsNonBlocking(s.Handle()));
    }
    TRawSocketArray none;
    EXPECT_FALSE(l.S.AcceptAll(none));
    EXPECT_TRUE(none.empty());
    CloseAll(got);
    CloseAll(clients);
  }
}

TEST(RawSocket, CutFormHoldsExactlyTheAcceptedSockets) {
  TListener l;
  TRawSocketArray clients;
  for (int i = 0; i < 9; ++i) clients.push_back(l.ConnectOne());
  TRawSocketArray got;
  while (got.size() < 9) {
    WaitPending(l);
    TRawSocketArray more;
    ASSERT_TRUE(l.S.AcceptAll(more));
    for (auto& s : more) EXPECT_TRUE(s.Valid());
    got.insert(got.end(), more.begin(), more.end());
  }
  EXPECT_EQ(got.size(), 9u);
  CloseAll(got);
  CloseAll(clients);
}

TEST(RawSocket, WaitMultipleOnEmptyOrInvalidSetsReturnsAtOnce) {
  TNewSocketSet set;
  set.Count = 5;
  // 0xFFFFFFFF would wait without limit if the call polled at all.
  EXPECT_FALSE(TRawSocket::WaitMultipleReadable({}, 0xFFFFFFFFu, set));
  EXPECT_EQ(set.Count, 0);
  EXPECT_FALSE(
      TRawSocket::WaitMultipleReadable({TRawSocket::NilSocket(), TRawSocket::NilSocket()}, 0xFFFFFFFFu, set));
  EXPECT_FALSE(TRawSocket::NilSocket().WaitReadable(0xFFFFFFFFu));
}

TEST(RawSocket, ClosedPeerAndDataAreReadableInArrayOrder) {
  TListener l;
  TRawSocket c1 = l.ConnectOne(), c2 = l.ConnectOne(), c3 = l.ConnectOne();
  TRawSocketArray acc;
  while (acc.size() < 3) {
    WaitPending(l);
    TRawSocketArray more;
    l.S.AcceptAll(more);
    acc.insert(acc.end(), more.begin(), more.end());
  }
  // Which accepted socket belongs to which client does not matter: close one peer, write on another.
  c1.Close();
  const Byte b = 7;
  ASSERT_EQ(c3.SendBuf(&b, 1), 1);
  TRawSocketArray watched = {acc[0], TRawSocket::NilSocket(), acc[1], acc[2]};
  TNewSocketSet set;
  int ready = 0;
  // Both events arrive independently; wait until both are seen.
  for (int round = 0; round < 100 && ready < 2; ++round) {
    ASSERT_TRUE(TRawSocket::WaitMultipleReadable(watched, 10000, set));
    ready = set.Count;
  }
  ASSERT_EQ(ready, 2);
  // The set lists handles in array order.
  LongInt prevIndex = -1;
  for (LongInt i = 0; i < set.Count; ++i) {
    LongInt idx = -1;
    for (size_t k = 0; k < watched.size(); ++k)
      if (watched[k].Handle() == set.Handles[i]) idx = static_cast<LongInt>(k);
    EXPECT_GT(idx, prevIndex);
    prevIndex = idx;
  }
  CloseAll(acc);
  c2.Close();
  c3.Close();
}

TEST(RawSocket, BindChecksAFixedPortAndSkipsPortZero) {
  TRawSocket a = TRawSocket::CreateSocket(IPv4, TCP, 0);
  ASSERT_TRUE(a.Bind(u"127.0.0.1", 0));
  UnicodeString host;
  Word port = 0;
  ASSERT_TRUE(a.GetLocal(host, port));
  EXPECT_EQ(host, u"127.0.0.1");
  EXPECT_NE(port, 0);
  a.Close();
  // The port just freed, bound again by number, reads back equal.
  TRawSocket b = TRawSocket::CreateSocket(IPv4, TCP, 0);
  EXPECT_TRUE(b.Bind(u"127.0.0.1", port));
  // A second socket on the same listening port fails.
  ASSERT_TRUE(b.Listen(1));
  TRawSocket c = TRawSocket::CreateSocket(IPv4, TCP, 0);
  EXPECT_FALSE(c.Bind(u"127.0.0.1", port));
  // An empty host binds every interface.
  TRawSocket d = TRawSocket::CreateSocket(IPv4, TCP, 0);
  ASSERT_TRUE(d.Bind(u"", 0));
  EXPECT_TRUE(d.GetLocal(host, port));
  EXPECT_EQ(host, u"0.0.0.0");
  b.Close();
  c.Close();
  d.Close();
}

TEST(RawSocket, KeepAliveAndSendTimeoutReadBack) {
  struct KA {
    bool Enable;
    LongWord Idle, Interval;
    int WantIdle, WantInterval;
  };
  for (const KA k : {KA{true, 1, 1, 1, 1}, KA{true, 7200000, 60000, 7200, 60}, KA{true, 0, 1500, 1, 2}}) {
    TRawSocket s = TRawSocket::CreateSocket(IPv4, TCP, 0);
    ASSERT_TRUE(s.SetKeepAlive(k.Enable, k.Idle, k.Interval));
    int v = 0;
    ASSERT_EQ(SockGetOption(s.Handle(), soKeepAlive, v), 0);
    EXPECT_NE(v, 0);
    SockGetOption(s.Handle(), soTcpKeepIdle, v);
    EXPECT_EQ(v, k.WantIdle);
    SockGetOption(s.Handle(), soTcpKeepIntvl, v);
    EXPECT_EQ(v, k.WantInterval);
    // Switching off only clears SO_KEEPALIVE.
    ASSERT_TRUE(s.SetKeepAlive(false, 5000, 5000));
    SockGetOption(s.Handle(), soKeepAlive, v);
    EXPECT_EQ(v, 0);
    SockGetOption(s.Handle(), soTcpKeepIdle, v);
    EXPECT_EQ(v, k.WantIdle);
    s.Close();
  }
  struct TO {
    LongWord Ms;
    Int64 Sec, Usec;
  };
  for (const TO t : {TO{60000, 60, 0}, TO{1500, 1, 500000}, TO{1, 0, 1000}}) {
    TRawSocket s = TRawSocket::CreateSocket(IPv4, TCP, 0);
    ASSERT_TRUE(s.SetSendTimeout(t.Ms));
    Int64 sec = -1, usec = -1;
    ASSERT_EQ(SockGetSendTimeout(s.Handle(), sec, usec), 0);
    EXPECT_EQ(sec, t.Sec);
    // The kernel keeps the time in jiffies; microseconds read back rounded to its tick.
    EXPECT_NEAR(static_cast<double>(usec), static_cast<double>(t.Usec), 10000.0);
    s.Close();
  }
}

TEST(RawSocket, ZeroLengthTransfersCloseTwiceAndNoSigpipe) {
  TListener l;
  TRawSocket c = l.ConnectOne();
  WaitPending(l);
  TRawSocketArray acc;
  ASSERT_TRUE(l.S.AcceptAll(acc));
  Byte buf[4] = {};
  EXPECT_EQ(c.SendBuf(buf, 0), 0);
  EXPECT_EQ(c.ReceiveBuf(buf, 0), 0);
  EXPECT_EQ(c.Send({}), 0);
  EXPECT_EQ(c.SendBufLegacy(buf, 0, 0), -1);
  EXPECT_EQ(c.ReceiveBufLegacy(buf, 0, 0), -1);

  // With SIGPIPE at its default action, writing to a closed peer must fail with an error, not kill us.
  auto old = std::signal(SIGPIPE, SIG_DFL);
  acc[0].Close();
  NativeInt r = 0;
  for (int i = 0; i < 1000 && r >= 0; ++i) r = c.SendBuf(buf, 4);
  EXPECT_EQ(r, -1);
  std::signal(SIGPIPE, old);

  c.Close();
  EXPECT_FALSE(c.Valid());
  c.Close();  // nothing happens
  EXPECT_FALSE(c.Valid());
  EXPECT_FALSE(c.ShutdownSend());
  EXPECT_FALSE(c.ShutdownReceive());
  UnicodeString h = u"x";
  Word p = 9;
  EXPECT_FALSE(c.GetPeer(h, p));
  EXPECT_EQ(h, u"");
  EXPECT_EQ(p, 0);
  EXPECT_EQ(c.GetRemoteHost(), u"");
}

TEST(RawSocket, ReceiveCutsTheArrayAndSocketsAreCloseOnExec) {
  TListener l;
  TRawSocket c = l.ConnectOne();
  EXPECT_TRUE(SockIsCloseOnExec(c.Handle()));
  EXPECT_TRUE(SockIsCloseOnExec(l.S.Handle()));
  WaitPending(l);
  TRawSocketArray acc;
  ASSERT_TRUE(l.S.AcceptAll(acc));
  ASSERT_EQ(c.Send({1, 2, 3}), 3);
  ASSERT_TRUE(acc[0].WaitReadable(10000));
  EXPECT_EQ(acc[0].BytesAvailable(), 3);
  TBytes got;
  EXPECT_EQ(acc[0].Receive(got, 100), 3);
  EXPECT_EQ(got, (TBytes{1, 2, 3}));
  EXPECT_EQ(acc[0].GetRemoteHost(), u"127.0.0.1");
  TRawSocket bad;
  EXPECT_EQ(bad.Receive(got, 10), -1);
  EXPECT_TRUE(got.empty());
  CloseAll(acc);
  c.Close();
}

TEST(RawSocket, AcceptAllOnANonListeningSocketRaises) {
  TRawSocket s = TRawSocket::CreateSocket(IPv4, TCP, 0);
  TRawSocketArray got;
  try {
    s.AcceptAll(got);
    ADD_FAILURE() << "no exception";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Message().rfind(u"accept() failed (", 0), 0u);
  }
  EXPECT_TRUE(got.empty());
  TRawSocket out;
  EXPECT_FALSE(s.Accept(out));
  EXPECT_FALSE(out.Valid());
  s.Close();
}

TEST(RawSocket, SocketSetRefusesToOverflow) {
  TNewSocketSet set;
  TRawSocket::ZeroSet(set);
  for (LongInt i = 0; i < MAX_SOCKET_SET; ++i) ASSERT_TRUE(set.Add(i));
  EXPECT_FALSE(set.Add(5000));
  EXPECT_EQ(set.Count, MAX_SOCKET_SET);
  EXPECT_TRUE(set.SockIsIn(1023));
  EXPECT_FALSE(set.SockIsIn(5000));
  TFDSet fd;
  FD_ZERO_(fd);
  FD_SET_(33, fd);
  EXPECT_EQ(fd.Bits[1], 2u);
  EXPECT_TRUE(FD_ISSET_(33, fd));
  EXPECT_FALSE(FD_ISSET_(32, fd));
}

}  // namespace
}  // namespace zp
