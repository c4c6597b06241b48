/*
 * Opens a UDP server on a loopback port picked by the system, sends it datagrams from a plain
 * socket and compares what its two read events deliver. The events store their results under a
 * mutex, and the test polls under the same lock until the third datagram is in. A second test asks
 * for a port that is already held.
 */
#include "net/server/udp_server.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "foundation/platform/sockets.h"
#include "support/test_env.h"

namespace zp {
namespace {

// Datagrams of 0, 3 and 1400 bytes reach both events in order, with the binding's handle.
TEST(WyxUDPServer, EveryDatagramReachesTheHookEmptyOnesToo) {
  TOwned<TWyxUDPServer> server(New<TWyxUDPServer>());
  std::mutex m;
  std::vector<TBytes> got;
  std::vector<LongInt> bindings;
  int plainEvents = 0;
  server->OnUDPRead = [&](TManagedThread*, const Byte*, NativeInt) {
    std::lock_guard g(m);
    ++plainEvents;
  };
  server->OnUDPRead_Multiversion = [&](TManagedThread* t, const TBytes& bytes, LongInt binding) {
    EXPECT_NE(t, nullptr);
    std::lock_guard g(m);
    // push_back copies the bytes, so the later comparison does not depend on how long the server
    // keeps its buffer.
    got.push_back(bytes);
    bindings.push_back(binding);
  };
  ASSERT_TRUE(server->Open(u"127.0.0.1", 0));
  ASSERT_NE(server->GetBoundPort(), 0);

  const int s = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  TSocketAddress4 to{};
  to.Port = server->GetBoundPort();
  ASSERT_TRUE(SockParseIPv4Strict("127.0.0.1", to.AddrNet));
  const TBytes big(1400, 7);
  ASSERT_EQ(SockSendTo4(s, "", 0, to, 0), 0);
  ASSERT_EQ(SockSendTo4(s, "abc", 3, to, 0), 3);
  ASSERT_EQ(SockSendTo4(s, big.data(), 1400, to, 0), 1400);
  SockClose(s);
  // Only this event's results are waited for, so the check of plainEvents below relies on the
  // plain event being raised first for a datagram.
  ASSERT_TRUE(test::WaitUntil([&] {
    std::lock_guard g(m);
    return got.size() == 3;
  }));
  std::lock_guard g(m);
  EXPECT_EQ(got[0], TBytes{});
  EXPECT_EQ(got[1], (TBytes{'a', 'b', 'c'}));
  EXPECT_EQ(got[2], big);
  EXPECT_EQ(plainEvents, 3);
  for (LongInt b : bindings) EXPECT_EQ(b, server->GetBindingHandle());
}

// A port that is taken is reported (false) and the program goes on; Close twice is harmless.
TEST(WyxUDPServer, BindFailureIsReportedNotFatal) {
  TOwned<TWyxUDPServer> a(New<TWyxUDPServer>());
  ASSERT_TRUE(a->Open(u"127.0.0.1", 0));
  TOwned<TWyxUDPServer> b(New<TWyxUDPServer>());
  EXPECT_FALSE(b->Open(u"127.0.0.1", a->GetBoundPort()));
  EXPECT_EQ(b->GetBindingHandle(), -1);
  a->Close();
  a->Close();
}

}  // namespace
}  // namespace zp
