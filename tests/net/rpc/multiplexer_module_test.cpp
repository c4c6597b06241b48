#include "net/rpc/multiplexer_module.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "net/rpc/kvnx_client.h"
#include "net/rpc/packet_helpers.h"
#include "net/server/kvnx_test_service.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

void SetPortSetting(const UnicodeString& value) {
  TAppParams* p = NeedAppParams();
  p->GetItem(u"MultiplexerPort")->SetValue(value);
  NoNeedAppParams(p);
}

// The discovery entries the module makes, recorded instead of broadcast.
struct TRecordedSkills {
  TRecordedSkills() {
    SetSkillRegistrar([this](const UnicodeString& name, LongInt flags, const UnicodeString& port,
                             const UnicodeString& transport) {
      std::lock_guard<std::mutex> g(Lock);
      Entries.push_back(StringToUTF8(name + u"," + IntToStr(flags) + u"," + port + u"," + transport));
    });
  }
  ~TRecordedSkills() { SetSkillRegistrar(nullptr); }
  std::mutex Lock;
  std::vector<std::string> Entries;
};

class TTestServiceClient : public TGenericKVNXClient {
  ZP_CLASS(TTestServiceClient, TGenericKVNXClient)
 public:
  void Init() override {
    inherited::Init();
    ServiceName = u"TestService";
  }
};

TEST(MultiplexerModule, ListensOnTheSettingsPortAdvertisesAndServesARealCall) {
  RegisterTestService();
  SetPortSetting(u"0");
  TRecordedSkills skills;
  TLogCapture listening(u"Listening on port ");
  TdmKVNXMultiServer* m = StartKVNXMultiplexer(u"127.0.0.1");
  ASSERT_EQ(dmKVNXMultiServer.load(), m);
  const Word port = m->Server->GetListenPort();
  ASSERT_NE(port, 0);
  const std::string p = std::to_string(port);
  // The registry keeps service names in lower case.
  EXPECT_EQ(skills.Entries, (std::vector<std::string>{"testservice,0," + p + ",KVNX/RUDP",
                                                      "testservice,0," + p + ",KVNX/TCP"}));
  ASSERT_EQ(listening.Lines().size(), 1u);
  EXPECT_EQ(listening.Lines()[0], u"Listening on port " + IntToStr(port));

  // Our client against the real multiplexer: the negotiation grants streaming, so calls go through the
  // sender/receiver, to the service named in the negotiation.
  TOwned<TTestServiceClient> client(New<TTestServiceClient>());
  client->SetHost(u"127.0.0.1");
  client->EndPoint = IntToStr(port);
  ASSERT_TRUE(client->Connect());
  ASSERT_TRUE(client->GetStreamingNegotiated());
  TKVNXSenderReceiver* sr = client->GetSenderReceiver();
  for (const char16_t* text : {u"ping", u"pong"}) {
    client->Lock();
    sr->AddBeginFunction(0x200);
    WriteStringToPacketStream(client->GetSenderReceiverH(), text);
    sr->AddEndFunction();
    sr->BeginReadNewVar();
    UnicodeString echoed;
    GetStringFromPacketStream(client->GetSenderReceiverH(), echoed);
    client->Unlock();
    EXPECT_EQ(echoed, text);
  }
  client->Disconnect();
  StopKVNXMultiplexer();
  EXPECT_EQ(dmKVNXMultiServer.load(), nullptr);
}

TEST(MultiplexerModule, StatusLoggerReportsEachIntervalAndStopsWithoutOne) {
  SetPortSetting(u"0");
  {
    TLogCapture reports(u"=== KVNX STATUS REPORT ===");
    TdmKVNXMultiServer* m = StartKVNXMultiplexer(u"127.0.0.1");
    StopKVNXMultiplexer();
    (void)m;
    EXPECT_TRUE(reports.Lines().empty());
  }
  TLogCapture reports(u"=== KVNX STATUS REPORT ===");
  TOwned<TdmKVNXMultiServer> m(New<TdmKVNXMultiServer>());
  m->BindHost = u"127.0.0.1";
  m->StatusIntervalMs = 1;
  m->DataModuleCreate();
  ASSERT_TRUE(WaitUntil([&] { return !reports.Lines().empty(); }));
  const UnicodeString report = reports.Lines()[0];
  // (The log shows each line break of the one entry as a space.)
  EXPECT_EQ(report.substr(0, 26), u"=== KVNX STATUS REPORT ===");
  EXPECT_NE(report.find(u"DataPool: active="), UnicodeString::npos);
  EXPECT_NE(report.find(u" max=2048"), UnicodeString::npos);
  EXPECT_EQ(report.substr(report.size() - 25), u"=== END STATUS REPORT ===");
}

TEST(MultiplexerModule, PortsOutsideTheSixteenBitRangeAreRefused) {
  SetPortSetting(u"70000");
  TLogCapture refused(u"MultiplexerPort 70000");
  TLogCapture elsewhere(u"MultiplexerPort 420 cannot be listened on");
  TdmKVNXMultiServer* m = StartKVNXMultiplexer(u"127.0.0.1");
  ASSERT_EQ(refused.Lines().size(), 1u);
  EXPECT_EQ(refused.Lines()[0], u"MultiplexerPort 70000 is not a port number (0..65535); using 420");
  // The default port may be closed to an ordinary account: then another is taken.
  ASSERT_NE(m, nullptr);
  const Word port = m->Server->GetListenPort();
  EXPECT_EQ(elsewhere.Lines().size(), port == 420 ? 0u : 1u);
  StopKVNXMultiplexer();
  SetPortSetting(u"0");
}

// A second player on this computer: the port is held by another program. The module reports that once,
// listens on a port the system chooses and names that port in its discovery entries.
TEST(MultiplexerModule, APortInUseIsReportedOnceAndAnotherIsAdvertised) {
  RegisterTestService();
  SetPortSetting(u"0");
  TdmKVNXMultiServer* first = StartKVNXMultiplexer(u"127.0.0.1");
  const Word held = first->Server->GetListenPort();
  ASSERT_NE(held, 0);
  dmKVNXMultiServer = nullptr;
  SetPortSetting(IntToStr(held));
  TRecordedSkills skills;
  TLogCapture inUse(u"MultiplexerPort " + IntToStr(held) + u" cannot be listened on");
  TdmKVNXMultiServer* second = StartKVNXMultiplexer(u"127.0.0.1");
  ASSERT_NE(second, nullptr);
  const Word port = second->Server->GetListenPort();
  EXPECT_NE(port, 0);
  EXPECT_NE(port, held);
  EXPECT_EQ(inUse.Lines().size(), 1u);
  const std::string p = std::to_string(port);
  EXPECT_EQ(skills.Entries, (std::vector<std::string>{"testservice,0," + p + ",KVNX/RUDP",
                                                      "testservice,0," + p + ",KVNX/TCP"}));
  StopKVNXMultiplexer();
  first->Free();
  SetPortSetting(u"0");
}

}  // namespace
}  // namespace zp::test
