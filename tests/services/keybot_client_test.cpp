#include "services/keybot_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/base/utf.h"
#include "kvnx_standin.h"
#include "net/kvnx/packet_abstract.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

using standin::TKVNXStandIn;

class KeyBot : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The transport is chosen before the server starts, and the port comes from the started
    // server.
    Server.Streaming = GetParam();
    Server.Start();
    Client.reset(New<TKeyBotClient>());
    Client->Host = u"127.0.0.1";
    Client->EndPoint = IntToStr(Server.Port());
  }
  void TearDown() override {
    Client.reset();
    Server.Stop();
  }
  TKVNXStandIn Server;
  TOwned<TKeyBotClient> Client;
};

INSTANTIATE_TEST_SUITE_P(Transports, KeyBot, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Streaming" : "Legacy"; });

struct TGolden {
  const char* Name;
  std::function<void(TKeyBotClient*)> Call;
  Int64 Id;
  std::vector<Byte> Kinds;  // of the arguments
  std::vector<UnicodeString> Values;
};

// Rows run in order on one server: SetNextID stores 40 for key 7 and the last row reads it back,
// so reordering rows changes answers. The number's size picks its kind: 7 travels as PDT_SHORT,
// while 100000 exceeds 16 bits and travels as PDT_LONG.
TEST_P(KeyBot, EachOperationSendsItsIdAndTypedArguments) {
  const std::vector<TGolden> table = {
      {"GetNextID small", [](auto* c) { EXPECT_EQ(c->GetNextID(7), 1); }, 80, {PDT_SHORT}, {u"7"}},
      {"GetNextID large", [](auto* c) { EXPECT_EQ(c->GetNextID(100000), 1); }, 80, {PDT_LONG}, {u"100000"}},
      {"GetNextID_str",
       [](auto* c) { EXPECT_EQ(c->GetNextID_str(u"songs"), 1); },
       81,
       {PDT_STRING},
       {u"songs"}},
      {"SetNextID_str",
       [](auto* c) { EXPECT_TRUE(c->SetNextID_str(u"songs", 3)); },
       82,
       {PDT_STRING, PDT_LONG_LONG},
       {u"songs", u"3"}},
      {"SetNextID",
       [](auto* c) { EXPECT_TRUE(c->SetNextID(7, 40)); },
       83,
       {PDT_SHORT, PDT_LONG_LONG},
       {u"7", u"40"}},
      {"counters follow",
       [](auto* c) { EXPECT_EQ(c->GetNextID_str(u"songs"), 3); },
       81,
       {PDT_STRING},
       {u"songs"}},
      {"counters follow by number", [](auto* c) { EXPECT_EQ(c->GetNextID(7), 40); }, 80, {PDT_SHORT}, {u"7"}},
  };
  size_t count = 0;
  for (const auto& g : table) {
    SCOPED_TRACE(g.Name);
    g.Call(Client.get());
    // The request log grows across rows, so the running count is what makes back() this row's
    // request.
    Server.WaitForRequests(++count);
    const auto r = Server.Requests().back();
    EXPECT_EQ(r.Function, g.Id);
    std::vector<Byte> kinds = g.Kinds;
    std::vector<UnicodeString> values = g.Values;
    // Legacy puts the id, a zero and the service name before the arguments: GetNextID(7) arrives
    // as 80, 0, KeyBot, 7.
    if (!GetParam()) {
      kinds.insert(kinds.begin(), {PDT_SHORT, PDT_SHORT, PDT_STRING});
      values.insert(values.begin(), {IntToStr(g.Id), u"0", u"KeyBot"});
    }
    EXPECT_EQ(r.Kinds, kinds);
    ASSERT_EQ(r.Values.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(r.Values[i].AsString(), values[i]) << i;
  }
}

TEST_P(KeyBot, TheAsynchronousPairAnswersAsTheSynchronousCall) {
  Client->SetNextID_str_Async(u"a", 10);
  EXPECT_TRUE(Client->SetNextID_str_Response());
  // A read returns the stored counter and then advances it, hence 10 here and 11 from the
  // synchronous call.
  Client->GetNextID_str_Async(u"a");
  EXPECT_EQ(Client->GetNextID_str_Response(), 10);
  EXPECT_EQ(Client->GetNextID_str(u"a"), 11);
}

TEST_P(KeyBot, AServiceErrorIsWrappedByTransport) {
  try {
    Client->GetNextID_str(u"fail me");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    if (GetParam()) {
      EXPECT_NE(dynamic_cast<const wyx::EServerError*>(&e), nullptr);
      EXPECT_EQ(e.Message().rfind(u"KVNX Error in GetNextID_str: ", 0), 0u) << StringToUTF8(e.Message());
    } else {
      EXPECT_EQ(e.ClassName(), u"ECritical");
      EXPECT_EQ(e.Message().rfind(u"KVNX Call Failed:server error: ", 0), 0u) << StringToUTF8(e.Message());
    }
  }
  // A server error marks the legacy client as busted. The streaming client stays usable, so its
  // next call still answers, with 1 for an unused key.
  EXPECT_EQ(static_cast<bool>(Client->IsBusted), !GetParam());
  if (GetParam()) {
    EXPECT_EQ(Client->GetNextID(1), 1);
  }
}

}  // namespace
}  // namespace zp::test
