// Service discovery between two greeters on loopback addresses, watched by plain loopback sockets.
#include "net/discovery/greeter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "foundation/base/tick_count.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/sockets.h"
#include "net/rpc/multiplexer_module.h"
#include "net/server/kvnx_test_service.h"
#include "support/test_env.h"

namespace zp {
namespace {

struct TDatagram {
  std::string Bytes;
  UnicodeString From;
  Word Port;
  Int64 At;
};

// A socket that records what reaches it.
struct TWatcher {
  TOwned<TDiscoverySocket> Socket{New<TDiscoverySocket>()};
  std::mutex Lock;
  std::vector<TDatagram> Seen;
  TWatcher(const UnicodeString& address, Word port) {
    Socket->OnRead = [this](const Byte* d, NativeInt n, const UnicodeString& from, Word p) {
      std::lock_guard g(Lock);
      Seen.push_back(
          {std::string(reinterpret_cast<const char*>(d), static_cast<size_t>(n)), from, p, GetTicker()});
    };
    EXPECT_TRUE(Socket->Open(address, port));
  }
  bool WaitFor(size_t n) {
    return test::WaitUntil([&] {
      std::lock_guard g(Lock);
      return Seen.size() >= n;
    });
  }
  std::vector<TDatagram> Take() {
    std::lock_guard g(Lock);
    return Seen;
  }
};

// Two greeters: A on 127.0.0.2, B on 127.0.0.3, both listening on one port; each has its own registry.
class GreeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A's registry reads a test's fixed time once one is set: the clock is put in before the listeners
    // run, as they read it while they register what they hear.
    RegA->Clock = [this] {
      const Int64 fixed = FixedClockA.load();
      return fixed != 0 ? fixed : GetTicker();
    };
    TGreeterConfig a;
    a.Registry = RegA.get();
    a.ListenAddress = u"127.0.0.2";
    a.ListenPort = 0;
    a.SenderAddress = u"127.0.0.2";
    a.GreetTargets = {};
    A->Start(a);
    Port = A->GetListenPort();
    // A restarts on the port the system chose, which B shares on its own address.
    a.ListenPort = Port;
    A->Start(a);
    TGreeterConfig b = a;
    b.Registry = RegB.get();
    b.ListenAddress = b.SenderAddress = u"127.0.0.3";
    B->Start(b);
    ASSERT_TRUE(A->HasListener());
    ASSERT_TRUE(B->HasListener());
  }
  TGreeterConfig ConfigOfA() {
    TGreeterConfig c;
    c.Registry = RegA.get();
    c.ListenAddress = c.SenderAddress = u"127.0.0.2";
    c.ListenPort = Port;
    c.GreetTargets = {};
    return c;
  }

  std::atomic<Int64> FixedClockA{0};
  TOwned<TSkills> RegA{New<TSkills>()}, RegB{New<TSkills>()};
  TOwned<TGreeter> A{New<TGreeter>()}, B{New<TGreeter>()};
  Word Port = 0;
};

std::string Text(const std::vector<TDatagram>& d, size_t i) {
  return i < d.size() ? d[i].Bytes : "<none>";
}

TEST_F(GreeterTest, AGreetingPassAnnouncesTheLocalSkillsToEachTarget) {
  A->RegisterLocalSkill(u"FileService", 0, u"420", u"KVNX/TCP");
  A->RegisterLocalSkill(u"FileService", 0, u"420", u"KVNX/RUDP");
  TWatcher broadcast(u"127.0.0.4", Port), greetOnly(u"127.0.0.5", Port);
  TGreeterConfig c = ConfigOfA();
  c.BroadcastTargets = {u"127.0.0.4"};
  c.GreetTargets = {u"127.0.0.5"};
  A->Start(c);
  A->LookForSkills(0);
  ASSERT_TRUE(broadcast.WaitFor(3));
  ASSERT_TRUE(greetOnly.WaitFor(1));
  const auto got = broadcast.Take();
  const std::string s1 = StringToUTF8(RegA->GetSkill(0).Info.ToString());
  const std::string s2 = StringToUTF8(RegA->GetSkill(1).Info.ToString());
  EXPECT_EQ(Text(got, 0), "vurev");
  EXPECT_EQ(Text(got, 1), "wasup" + s1);
  EXPECT_EQ(Text(got, 2), "wasup" + s2);
  EXPECT_EQ(got[0].Port, A->GetSenderPort());
  EXPECT_EQ(Text(greetOnly.Take(), 0), "vurev");
}

TEST_F(GreeterTest, TwoInstancesLearnAndValidateEachOther) {
  A->RegisterLocalSkill(u"FileService", 0, u"420", u"KVNX/TCP");
  B->RegisterLocalSkill(u"SongBook", 0, u"421", u"KVNX/TCP");
  TGreeterConfig c = ConfigOfA();
  // A greets B and itself: its own skills come back and only renew.
  c.BroadcastTargets = {u"127.0.0.3"};
  c.GreetTargets = {u"127.0.0.2"};
  A->Start(c);
  const Int64 heard = RegA->GetSkill(0).LastHeard;
  FixedClockA = GetTicker() + 1000;
  A->LookForSkills(0);
  ASSERT_TRUE(test::WaitUntil([&] { return RegA->GetCount() == 2 && RegB->GetCount() == 2; }));
  EXPECT_TRUE(test::WaitUntil([&] { return RegA->GetSkill(0).LastHeard > heard; }))
      << "its own announcement renewed the local skill";
  EXPECT_TRUE(RegA->GetSkill(0).Info.Local);
  const auto learned = RegA->GetSkill(1);
  EXPECT_EQ(learned.Info.Name, u"SongBook");
  EXPECT_FALSE(learned.Info.Local);
  EXPECT_EQ(learned.Info.Address, u"127.0.0.3");
  EXPECT_EQ(learned.Info.CheckPort, B->GetSenderPort());
  EXPECT_EQ(RegB->GetSkill(1).Info.Address, u"127.0.0.2");
  // A check to B's recorded address is answered "valid", and A stamps the skill.
  const Int64 before = RegA->GetSkill(1).LastValidated;
  FixedClockA += 3 * 60 * 1000 + 1;
  A->ScrubSkills();
  EXPECT_TRUE(test::WaitUntil([&] { return RegA->GetSkill(1).LastValidated > before; }));
  A->Stop();
  EXPECT_EQ(RegA->GetCount(), 2);
}

TEST_F(GreeterTest, ReceivedDatagramsTable) {
  A->RegisterLocalSkill(u"FileService", 0, u"420", u"KVNX/TCP");
  const std::string local = StringToUTF8(RegA->GetSkill(0).Info.ToString());
  TWatcher peer(u"127.0.0.1", 0);
  const Word sender = A->GetSenderPort();
  test::TLogCapture log;
  // Ignored or answered with silence: a 4-byte datagram, an unknown header, a check for a skill A does
  // not offer, an announcement whose text does not read, a withdrawal from the wrong sender.
  peer.Socket->SendTo(u"127.0.0.2", sender, "vure");
  peer.Socket->SendTo(u"127.0.0.2", sender, "hello");
  peer.Socket->SendTo(u"127.0.0.2", sender, "checkOther,0,KVNX/TCP,1,h,app@9.9.9.9/1,1,1");
  peer.Socket->SendTo(u"127.0.0.2", sender, "wasupBad,0,KVNX/TCP,1,h");
  peer.Socket->SendTo(u"127.0.0.2", sender, "inval" + local);
  // Answered: a check for A's own skill, and a greeting.
  peer.Socket->SendTo(u"127.0.0.2", sender, "check" + local);
  peer.Socket->SendTo(u"127.0.0.2", sender, "vurev");
  ASSERT_TRUE(peer.WaitFor(2));
  const auto got = peer.Take();
  EXPECT_EQ(Text(got, 0), "valid" + local);
  EXPECT_EQ(Text(got, 1), "wasup" + local);
  EXPECT_EQ(RegA->GetCount(), 1) << "nothing registered, the local skill not withdrawn";
  EXPECT_TRUE(log.Contains(u"unrecognized count in skillinfo: 5"));
  // An announcement with six fields: a remote skill with check port 1212 and the sender's address;
  // a validity answer for an unknown skill registers it, stamped.
  peer.Socket->SendTo(u"127.0.0.2", sender, "wasupSix,0,KVNX/TCP,1,h,app@10.0.0.7/3");
  peer.Socket->SendTo(u"127.0.0.2", sender, "validSeven,0,KVNX/TCP,1,h,app@10.0.0.7/3,77,0");
  ASSERT_TRUE(test::WaitUntil([&] { return RegA->GetCount() == 3; }));
  const auto six = RegA->GetSkill(1), seven = RegA->GetSkill(2);
  EXPECT_EQ(six.Info.Name, u"Six");
  EXPECT_EQ(six.Info.CheckPort, 1212);
  EXPECT_EQ(six.Info.Address, u"127.0.0.1");
  EXPECT_EQ(seven.Info.Name, u"Seven");
  EXPECT_NE(seven.LastValidated, SKILL_NEVER);
  EXPECT_EQ(seven.LastChecked, seven.LastValidated);
}

TEST_F(GreeterTest, NothingLeavesLoopback) {
  ASSERT_TRUE(GetDiscoveryLoopbackOnly());
  TGreeterConfig c = ConfigOfA();
  c.BroadcastTargets = {u"255.255.255.255"};
  A->Start(c);
  EXPECT_EQ(
      test::MessageOf([&] { A->LookForSkills(0); }),
      u"ECritical: Discovery: refused to send to 255.255.255.255 outside loopback (loopback-only mode)");
  c.BroadcastTargets = {};
  c.GreetTargets = {u"192.168.255.255"};
  A->Start(c);
  EXPECT_NE(test::MessageOf([&] { A->LookForSkills(0); }).find(u"outside loopback"), UnicodeString::npos);
}

TEST_F(GreeterTest, ATakenDiscoveryPortLeavesDiscoveryThroughTheSender) {
  // A socket that holds a port without sharing it.
  const int holder = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stDgramSock), 0);
  TSocketAddress4 at{};
  ASSERT_TRUE(SockParseIPv4Strict("127.0.0.6", at.AddrNet));
  ASSERT_EQ(SockBind4(holder, at), 0);
  SockGetLocal4(holder, at);
  test::TLogCapture log;
  TGreeterConfig c = ConfigOfA();
  c.ListenAddress = u"127.0.0.6";
  c.ListenPort = at.Port;
  A->Start(c);
  EXPECT_FALSE(A->HasListener());
  EXPECT_NE(A->GetSenderPort(), 0);
  EXPECT_TRUE(log.Contains(u"Discovery listener unavailable on port " + IntToStr(at.Port)));
  SockClose(holder);
}

TEST(DiscoveryPortTest, EnvironmentTable) {
  struct Case {
    const char* Value;
    UnicodeString Outcome;
  };
  const Case cases[] = {
      {nullptr, u"1112"},
      {"", u"1112"},
      {"1500", u"1500"},
      {"0", u"EConvertError: VUREV_DISCOVERY_PORT must be between 1 and 65535"},
      {"70000", u"EConvertError: VUREV_DISCOVERY_PORT must be between 1 and 65535"},
      {"abc", u"EConvertError: VUREV_DISCOVERY_PORT must be between 1 and 65535"},
  };
  for (const Case& k : cases) {
    if (k.Value)
      setenv("VUREV_DISCOVERY_PORT", k.Value, 1);
    else
      unsetenv("VUREV_DISCOVERY_PORT");
    UnicodeString got;
    try {
      got = IntToStr(DiscoveryPortFromEnvironment());
    } catch (const Exception& e) {
      got = e.ClassName() + u": " + e.Message();
    }
    EXPECT_EQ(got, k.Outcome) << (k.Value ? k.Value : "(unset)");
  }
  unsetenv("VUREV_DISCOVERY_PORT");
}

TEST(DiscoveryTest, LocalSkillsNeedARunningGreeter) {
  EXPECT_EQ(test::MessageOf([] { RegisterLocalSkill(u"X", 0, u"1", u"KVNX/TCP"); }),
            u"ECritical: Skill registration too early, Greeter not started! check oinit dependencies.");
}

// While a greeter runs as the process's greeter, the multiplexer module's services are advertised
// through it, on the port the module really listens on; once it is handed back, the module says that
// nothing is advertised.
TEST_F(GreeterTest, TheRunningGreeterAdvertisesTheMultiplexersServices) {
  test::RegisterTestService();
  {
    TAppParams* p = NeedAppParams();
    p->GetItem(u"MultiplexerPort")->SetValue(u"0");
    NoNeedAppParams(p);
  }
  SetRunningGreeter(A.get());
  TdmKVNXMultiServer* m = StartKVNXMultiplexer(u"127.0.0.1");
  const UnicodeString port = IntToStr(m->Server->GetListenPort());
  StopKVNXMultiplexer();
  for (const char16_t* transport : {u"KVNX/TCP", u"KVNX/RUDP"}) {
    const TSkillArray found = RegA->GetSkillsOfType(u"testservice", transport);
    ASSERT_EQ(found.size(), 1u) << StringToUTF8(transport);
    EXPECT_TRUE(found[0].Local);
    EXPECT_EQ(found[0].Endpoint, port);
    EXPECT_EQ(found[0].CheckPort, A->GetSenderPort());
  }
  SetRunningGreeter(nullptr);
  EXPECT_EQ(Greeter(), nullptr);
  test::TLogCapture quiet(u"is not advertised");
  StartKVNXMultiplexer(u"127.0.0.1");
  StopKVNXMultiplexer();
  EXPECT_TRUE(quiet.Contains(u"testservice (KVNX/TCP) is not advertised"));
}

}  // namespace
}  // namespace zp
