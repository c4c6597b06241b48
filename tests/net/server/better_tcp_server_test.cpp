#include "net/server/better_tcp_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/base/sysutils.h"
#include "foundation/threads/thread_pool.h"
#include "net/raw_socket.h"
#include "support/test_env.h"

namespace zp {
namespace {

using test::MessageOf;
using test::WaitUntil;

constexpr Int64 LongWait = 60000;

TRawSocket ConnectTo(Word port) {
  TRawSocket c = TRawSocket::CreateSocket(IPv4, TCP, 0);
  EXPECT_TRUE(c.Connect(u"127.0.0.1", port));
  return c;
}

// True once the peer has closed the connection (a read returns 0).
bool PeerClosed(TRawSocket& s) {
  Byte b;
  return s.ReceiveBuf(&b, 1) == 0;
}

// A thread-blocking server on 127.0.0.1 and a free port, closed and freed at the end of the test.
struct ServerFixture {
  TOwned<TBetterTCPServer> Server{New<TBetterTCPServer>()};
  Word Port = 0;
  explicit ServerFixture(TSocketAcceptEvent handler) {
    Server->SetLocalHost("127.0.0.1");
    Server->SetLocalPort("0");
    Server->SetOnAccept(std::move(handler));
    Server->Open();
    Port = Server->GetBoundPort();
  }
};

// Each connection runs on a client thread of its own, with the peer's address filled in; the server
// thread shows where it listens; a handler's exception stays on its thread and the connection closes.
TEST(BetterTCPServer, ServesEachConnectionOnAClientThread) {
  std::mutex m;
  std::set<TObject*> threads;
  std::vector<std::string> peers;
  ServerFixture f([&](TObject*, TBetterCustomIPClient* c) {
    Byte b = 0;
    Socket_GuaranteeRead(c, &b, 1);
    {
      std::lock_guard g(m);
      threads.insert(ThreadObject());
      peers.push_back(c->GetRemoteHost() + ":" + c->GetRemotePort());
    }
    if (b == 'x') throw ECritical(u"handler failed");
    ++b;
    Socket_GuaranteeWrite(c, &b, 1);
  });
  ASSERT_TRUE(f.Server->GetListening());
  ASSERT_NE(f.Port, 0);
  TBetterServerSocketThread* st = f.Server->GetServerThread();
  ASSERT_NE(st, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return st->GetStatus() == u"Listening on: 127.0.0.1:0"; }, LongWait));

  TRawSocket a = ConnectTo(f.Port), b = ConnectTo(f.Port), x = ConnectTo(f.Port);
  ASSERT_EQ(a.SendBuf("1", 1), 1);
  ASSERT_EQ(b.SendBuf("5", 1), 1);
  ASSERT_EQ(x.SendBuf("x", 1), 1);
  char r = 0;
  ASSERT_EQ(a.ReceiveBuf(&r, 1), 1);
  EXPECT_EQ(r, '2');
  ASSERT_EQ(b.ReceiveBuf(&r, 1), 1);
  EXPECT_EQ(r, '6');
  for (TRawSocket* s : {&a, &b, &x}) EXPECT_TRUE(PeerClosed(*s));  // disconnected after the handler
  ASSERT_TRUE(WaitUntil([&] { return st->GetClientCount() == 0; }, LongWait));
  {
    std::lock_guard g(m);
    EXPECT_EQ(threads.size(), 3u);
    for (TObject* t : threads) EXPECT_TRUE(dynamic_cast<TBetterClientSocketThread*>(t) != nullptr);
    UnicodeString host;
    Word port = 0;
    ASSERT_TRUE(a.GetLocal(host, port));
    EXPECT_EQ(std::count(peers.begin(), peers.end(), "127.0.0.1:" + std::to_string(port)), 1);
  }
  for (TRawSocket* s : {&a, &b, &x}) s->Close();
}

// Close with two handlers blocked in guaranteed reads: both reads end with "socket killed", both client
// threads unregister, the server thread goes back to the pool and the handler is cleared. Opened again
// without a handler, the server accepts and closes connections.
TEST(BetterTCPServer, CloseKillsBlockedReadsAndClearsTheHandler) {
  std::atomic<int> reading{0};
  std::mutex m;
  std::vector<UnicodeString> endings;
  ServerFixture f([&](TObject*, TBetterCustomIPClient* c) {
    Byte buf[4];
    ++reading;
    const UnicodeString e = MessageOf([&] { Socket_GuaranteeRead(c, buf, sizeof buf); });
    std::lock_guard g(m);
    endings.push_back(e);
  });
  TRawSocket a = ConnectTo(f.Port), b = ConnectTo(f.Port);
  ASSERT_TRUE(WaitUntil([&] { return reading.load() == 2; }, LongWait));
  TBetterServerSocketThread* st = f.Server->GetServerThread();
  ASSERT_EQ(st->GetClientCount(), 2);
  f.Server->Close();
  EXPECT_EQ(endings, (std::vector<UnicodeString>{u"ESocketCritical: socket killed",
                                                 u"ESocketCritical: socket killed"}));
  EXPECT_EQ(st->GetClientCount(), 0);
  EXPECT_TRUE(st->GetPooled());
  EXPECT_EQ(f.Server->GetServerThread(), nullptr);
  EXPECT_FALSE(f.Server->GetListening());
  EXPECT_FALSE(f.Server->GetActive());
  EXPECT_FALSE(f.Server->GetOnAccept());
  a.Close();
  b.Close();

  f.Server->Open();
  ASSERT_TRUE(f.Server->GetListening());
  TRawSocket c = ConnectTo(f.Server->GetBoundPort());
  EXPECT_TRUE(PeerClosed(c));
  c.Close();
  EXPECT_EQ(reading.load(), 2);
}

// The client thread's menu: entry 0 only raises the work signal, "Kill" ends the blocked read.
TEST(BetterTCPServer, KillMenuEntryKillsTheConnection) {
  std::atomic<TBetterClientSocketThread*> thread{nullptr};
  std::atomic<int> got{0};
  std::atomic<bool> ended{false};
  UnicodeString ending;
  ServerFixture f([&](TObject*, TBetterCustomIPClient* c) {
    thread = dynamic_cast<TBetterClientSocketThread*>(ThreadObject());
    Byte b;
    ending = MessageOf([&] {
      for (;;) {
        Socket_GuaranteeRead(c, &b, 1);
        ++got;
      }
    });
    ended = true;
  });
  TRawSocket c = ConnectTo(f.Port);
  ASSERT_TRUE(WaitUntil([&] { return thread.load() != nullptr; }, LongWait));
  TBetterClientSocketThread* t = thread.load();
  ASSERT_EQ(t->MenuCount(), 2);
  EXPECT_EQ(t->GetMenu(0), u"Force Work Signal");
  EXPECT_EQ(t->GetMenu(1), u"Kill");
  t->MenuAction(0);
  EXPECT_TRUE(t->GetHasWork());
  ASSERT_EQ(c.SendBuf("a", 1), 1);
  ASSERT_TRUE(WaitUntil([&] { return got.load() == 1; }, LongWait));  // still reading
  t->MenuAction(1);
  ASSERT_TRUE(WaitUntil([&] { return ended.load(); }, LongWait));
  EXPECT_EQ(ending, u"ESocketCritical: socket killed");
  EXPECT_TRUE(PeerClosed(c));
  c.Close();
}

// A port that is taken: the server is active, not listening, and has no thread.
TEST(BetterTCPServer, BindFailureLeavesItActiveNotListening) {
  ServerFixture first([](TObject*, TBetterCustomIPClient*) {});
  TOwned<TBetterTCPServer> second(New<TBetterTCPServer>());
  second->SetLocalHost("127.0.0.1");
  second->SetLocalPort(std::to_string(first.Port));
  second->Open();
  EXPECT_TRUE(second->GetActive());
  EXPECT_FALSE(second->GetListening());
  EXPECT_EQ(second->GetServerThread(), nullptr);
}

// Blocking mode: no thread; the owner waits and accepts, and the handler runs on the owner's thread.
TEST(BetterTCPServer, BlockingModeAcceptsOnTheOwnersThread) {
  TOwned<TBetterTCPServer> s(New<TBetterTCPServer>());
  s->SetServerBlockMode(bmBlocking);
  s->SetLocalHost("127.0.0.1");
  s->SetLocalPort("0");
  NativeUInt ranOn = 0;
  s->SetOnAccept([&](TObject*, TBetterCustomIPClient*) { ranOn = GetCurrentThreadID(); });
  s->Open();
  ASSERT_TRUE(s->GetListening());
  EXPECT_EQ(s->GetServerThread(), nullptr);
  EXPECT_FALSE(s->Accept());  // nothing pending: a failed accept
  EXPECT_EQ(ranOn, 0u);
  TRawSocket c = ConnectTo(s->GetBoundPort());
  ASSERT_TRUE(s->WaitForConnection());
  EXPECT_TRUE(s->Accept());
  EXPECT_EQ(ranOn, GetCurrentThreadID());
  EXPECT_TRUE(PeerClosed(c));
  c.Close();
}

TEST(BetterTCPServer, RefusalTexts) {
  TOwned<TBetterTCPServer> s(New<TBetterTCPServer>());
  TBetterServerSocketThread* st = s->GetBetterServerSocketThread();  // not listening
  auto* client = New<TBetterCustomIPClient>();
  EXPECT_EQ(MessageOf([&] { st->CreateThread(client); }),
            u"Exception: server is shutting down, no new threads allowed.");
  client->Free();
  auto* t = TPM()->NeedThread<TBetterClientSocketThread>(nullptr);
  t->SetServerSocketThraed(st);
  EXPECT_EQ(MessageOf([&] { st->RegisterThread(t); }), u"ECritical: thread is already registered!");
  EXPECT_EQ(st->GetClientCount(), 1);
  t->SetServerSocketThraed(nullptr);
  EXPECT_EQ(st->GetClientCount(), 0);
  TPM()->NoNeedThread(t);
  s->SetBetterServerSocketThread(nullptr);
  EXPECT_EQ(s->GetServerThread(), nullptr);
}

}  // namespace
}  // namespace zp
