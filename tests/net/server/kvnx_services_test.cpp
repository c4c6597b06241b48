// The service registry and the multiplexer, over real loopback TCP with raw packets.
#include "net/server/kvnx_services.h"

#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "net/server/kvnx_test_service.h"
#include "net/server/kvnx_wire.h"
#include "support/test_env.h"

namespace zp {
namespace {

using namespace test::wire;
using test::TServerOn;
using test::TTestService;

void RegisterTestServiceOnce() {
  test::RegisterTestService();
}

TEST(KVNXServerListTest, LookupIsByLowerCaseNameAndTheFirstRegistrationWins) {
  TOwned<TKVNXServerList> list(New<TKVNXServerList>());
  EXPECT_EQ(test::MessageOf([&] { list->FindKVNXProcessor(u"FileService"); }),
            u"Exception: service was not registered (fileservice)");
  list->RegisterKVNXProcessor(u"TestService", &TTestService::StaticClass());
  list->RegisterKVNXProcessor(u"testservice", &TKVNXProcessor::StaticClass());
  EXPECT_EQ(list->FindKVNXProcessor(u"TESTSERVICE"), &TTestService::StaticClass());
  EXPECT_EQ(list->GetServiceName(0), u"testservice");
  EXPECT_EQ(list->GetCount(), 2);
}

TEST(KVNXServerListTest, RegisterModulesMovesTheRegistrationsIntoTheHost) {
  RegisterTestServiceOnce();
  TKVNXServerList* own = KVNXServers();
  const LongInt n = own->GetCount();
  auto* host = New<TKVNXServerList>();
  ASSERT_TRUE(RegisterModules(host));
  EXPECT_EQ(KVNXServers(), host);
  EXPECT_TRUE(GetExternalKVNXServer());
  EXPECT_EQ(host->GetCount(), n);
  EXPECT_EQ(host->FindKVNXProcessor(u"TestService"), &TTestService::StaticClass());
  EXPECT_FALSE(RegisterModules(nullptr));
}

class KVNXMultiplexerTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTestServiceOnce(); }
  TServerOn<TKVNXMultiplexerProcessor> Server;
};

Int64 SerialOf(TWireClient& c) {
  c.Send(Request(Short(0x105), u"TestService"));
  const TLegacy l = Legacy(c.Answer());
  EXPECT_TRUE(l.Result) << StringToUTF8(l.Message);
  return l.Results.empty() ? -1 : l.Results[0].Int;
}

TEST_F(KVNXMultiplexerTest, OneServiceProcessorPerConnectionAndService) {
  TWireClient a(Server.Port);
  const Int64 first = SerialOf(a);
  EXPECT_EQ(SerialOf(a), first) << "the same connection keeps its service processor";
  TWireClient b(Server.Port);
  EXPECT_NE(SerialOf(b), first) << "another connection gets its own";
}

TEST_F(KVNXMultiplexerTest, RoutesByServiceNameAndAnswersNegotiationItself) {
  TWireClient c(Server.Port);
  c.Send(Request(Long(0x9999), u"", Str(u"ctx") + Short(0xC0)));
  const TLegacy negotiated = Legacy(c.Answer());
  ASSERT_EQ(negotiated.Results.size(), 1u);
  EXPECT_EQ(negotiated.Results[0].Int, 0xC0);
  c.Send(Request(Short(0x100), u"NoSuchService", Str(u"x")));
  const TLegacy unknown = Legacy(c.Answer());
  EXPECT_FALSE(unknown.Result);
  EXPECT_EQ(unknown.Message, u"service was not registered (nosuchservice)");
  c.Send(Request(Short(0x100), u"testservice", Str(u"routed")));
  EXPECT_EQ(Legacy(c.Answer()).Results.at(0).Text, u"routed");
  // The service's own failures are answered through the multiplexer as they are without it.
  c.Send(Request(Short(0x101), u"TestService"));
  const TLegacy busy = Legacy(c.Answer());
  EXPECT_EQ(busy.Code, 2);
  EXPECT_EQ(busy.Message, u"busy");
}

TEST_F(KVNXMultiplexerTest, StreamingGoesToTheLatestNamedService) {
  TWireClient c(Server.Port);
  c.Send(Request(Long(0x9000), u"", Str(u"ctx") + Short(0xC0)));
  c.Send(Call(0x200, Str(u"too early")));
  const TAnswer early = c.Answer();
  ASSERT_EQ(early.Elements.size(), 1u);
  EXPECT_EQ(early.Elements[0].Type, kError);
  EXPECT_EQ(early.Elements[0].Text2, u"stream service not set");
  TWireClient d(Server.Port);
  const Int64 serial = SerialOf(d);
  d.Send(Request(Long(0x9000), u"", Str(u"ctx") + Short(0xC0)));
  d.Send(Call(0x201, Str(u"unread")) + Call(0x202));
  const TAnswer failed = d.Answer();
  EXPECT_EQ(failed.Elements.at(0).Text2, u"refused");
  const TAnswer next = d.Answer();
  ASSERT_EQ(next.Elements.size(), 1u);
  EXPECT_EQ(next.Elements[0].Int, serial) << "the service processor of the legacy requests serves the stream";
}

}  // namespace
}  // namespace zp
