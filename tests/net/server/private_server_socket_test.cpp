// The server-side connection adapter over a socket pair served by the TCP server, and over loopback.
#include "net/server/private_server_socket.h"

#include <gtest/gtest.h>

#include "foundation/platform/sockets.h"
#include "net/server/kvnx_test_service.h"
#include "net/server/kvnx_wire.h"
#include "support/test_env.h"

namespace zp {
namespace {

using namespace test::wire;

// One end of a socket pair as a blocking peer.
struct TPairPeer {
  int Fd = -1;
  ~TPairPeer() {
    if (Fd >= 0) SockClose(Fd);
  }
  void Send(const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      const NativeInt r = SockSend(Fd, s.data() + done, static_cast<NativeInt>(s.size() - done), 0);
      ASSERT_GT(r, 0);
      done += static_cast<size_t>(r);
    }
  }
  std::string Read(size_t n) {
    std::string out(n, '\0');
    size_t got = 0;
    while (got < n) {
      TSockPollEntry e{Fd, spIn, 0};
      if (SockPoll(&e, 1, 60000) <= 0) break;
      const NativeInt r = SockRecv(Fd, out.data() + got, static_cast<NativeInt>(n - got), 0);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
    return out;
  }
};

TEST(PrivateServerSocketTest, ServesAKVNXProcessorOverASocketPair) {
  TOwned<TTcpServer> server(New<TTcpServer>());
  std::atomic<Int64> uniqueA{0}, uniqueB{0};
  std::atomic<bool> closedSeen{false};
  server->SetAcceptProc([&](TClientConnection* connection) {
    TOwned<test::TTestService> p(New<test::TTestService>());
    auto* adapter = New<TSimpleTCPXPrivateServerSocket>();
    adapter->SetClientConnection(connection);
    EXPECT_TRUE(adapter->GetConnected());
    auto* other = New<TSimpleTCPXPrivateServerSocket>();
    uniqueA = adapter->GetUniqueID();
    uniqueB = other->GetUniqueID();
    other->Free();
    p->SetSocketH(MakeHolder<TSimpleAbstractConnection>(adapter));
    p->ProcessMultiple();
    // The peer closed: the adapter reports it and a wait returns at once instead of running out.
    closedSeen = !adapter->GetConnected() && adapter->DoWaitForData(600000);
  });
  server->Start(0, 16, u"127.0.0.1");
  int a = -1, b = -1;
  ASSERT_EQ(SockPair(a, b), 0);
  TPairPeer peer{b};
  server->Serve(TRawSocket{a});
  // Two requests in one write: the adapter's read-ahead keeps the second while the first is served.
  peer.Send(Request(Long(0x9999), u"", Str(u"pair") + Short(0)) + Request(Short(0x103), u"TestService"));
  const std::string first = peer.Read(18 + 3 + 5 + 2 + 3 + 9 + 5);
  EXPECT_EQ(first, Packet(Short(static_cast<int16_t>(0x9999)) + Long(0) + Bool(true) + Short(0) + Str(u"") +
                          Long(0)));
  const std::string second = peer.Read(18 + 3 + 5 + 2 + 3 + 9 + 9 + 8);
  const TLegacy l = Legacy(Parse(second));
  ASSERT_EQ(l.Results.size(), 1u);
  EXPECT_EQ(l.Results[0].Text, u"pair");
  SockShutdown(b, sdBoth);
  EXPECT_TRUE(test::WaitUntil([&] { return closedSeen.load(); }));
  EXPECT_NE(uniqueA.load(), uniqueB.load());
  server->Stop();
}

}  // namespace
}  // namespace zp
