// The request processor against raw packets written from the wire layout, over real loopback TCP.
#include "net/server/kvnx_processor.h"

#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "net/server/kvnx_wire.h"
#include "net/server/kvnx_test_service.h"
#include "support/test_env.h"

namespace zp {
namespace {

using namespace test::wire;
using test::TServerOn;
using test::TTestService;

class KVNXProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static bool defined = false;
    if (!defined) {
      defined = true;
      KVNXFF()->DefineFunc(u"TestService", 2450,
                           [](TKVNXProcessor* p) { p->GetResponse()->AddString(u"x"); });
      test::RegisterTestService();
    }
  }
};

TEST_F(KVNXProcessorTest, NegotiationAnswerIsTheGoldenPacket) {
  TServerOn<TTestService> s;
  TWireClient c(s.Port);
  ASSERT_TRUE(c.Connected);
  c.Send(Request(Long(0x9999), u"", Str(u"ctx-1") + Short(255)));
  std::string answer;
  ASSERT_TRUE(c.ReadPacket(answer));
  const std::string elements =
      Short(static_cast<int16_t>(0x9999)) + Long(0) + Bool(true) + Short(0) + Str(u"") + Long(193);
  EXPECT_EQ(answer, Packet(elements)) << "options 255 are answered with the supported 193";
  c.Send(Request(Short(0x103), u"TestService"));
  const TLegacy l = Legacy(c.Answer());
  ASSERT_EQ(l.Results.size(), 1u);
  EXPECT_EQ(l.Results[0].Text, u"ctx-1");
}

// One connection, several requests: each answer shows how a request was served, and the connection
// keeps serving after every failure.
TEST_F(KVNXProcessorTest, LegacyAnswersAndFailuresTable) {
  test::gRollbacks = 0;
  TServerOn<TTestService> s;
  TWireClient c(s.Port);
  struct Case {
    std::string Function;
    std::string Args;
    bool Result;
    Int64 Code;
    std::u16string Message;
    std::u16string Value;
  };
  const Case cases[] = {
      {Short(0x100), Str(u"hello"), true, 0, u"", u"hello"},
      {Short(0x6030), "", false, 0, u"6030 not implemented for TestService", u""},
      {Short(0x101), "", false, 2, u"busy", u""},
      {Short(0x102), "", false, 0, u"boom", u""},
      {Short(0x100), Str(u"still here"), true, 0, u"", u"still here"},
      // A body of 400 KB: read into a buffer that grows as the bytes arrive.
      {Short(0x100), Str(std::u16string(200000, u'b')), true, 0, u"", std::u16string(200000, u'b')},
  };
  for (const Case& k : cases) {
    ASSERT_TRUE(c.Send(Request(k.Function, u"TestService", k.Args)));
    const TLegacy l = Legacy(c.Answer());
    EXPECT_EQ(l.Result, k.Result) << StringToUTF8(k.Message);
    EXPECT_EQ(l.Code, k.Code) << StringToUTF8(k.Message);
    EXPECT_EQ(l.Message, k.Message);
    if (!k.Value.empty()) {
      ASSERT_EQ(l.Results.size(), 1u);
      EXPECT_EQ(l.Results[0].Text, k.Value);
    }
  }
  // Both failed requests had taken a data module: each was rolled back and given back (the ENonFatal
  // one too), so the next request starts on a fresh module.
  EXPECT_EQ(test::gRollbacks.load(), 2);
  EXPECT_EQ(DataPool()->GetActiveCount(), 0);
}

TEST_F(KVNXProcessorTest, NoAnswerFor2450NorForTheStreamingSwitchNorForHeartbeats) {
  TServerOn<TTestService> s;
  TWireClient c(s.Port);
  // A function-table call numbered 2450 is never answered: the next packet is the next call's answer.
  c.Send(Request(Short(2450), u"TestService"));
  c.Send(Request(Short(0x100), u"TestService", Str(u"after 2450")));
  EXPECT_EQ(Legacy(c.Answer()).Results.at(0).Text, u"after 2450");
  // The switch to streaming is not answered; from then on calls are streamed.
  c.Send(Request(Long(0x9000), u"", Str(u"ctx") + Short(0xC0)));
  c.Send(Call(0x9002));
  c.Send(Call(0x200, Str(u"streamed")));
  const TAnswer a = c.Answer();
  EXPECT_EQ(a.PacketType, 0x48);
  ASSERT_EQ(a.Elements.size(), 1u);
  EXPECT_EQ(a.Elements[0].Text, u"streamed");
}

TEST_F(KVNXProcessorTest, StreamingFailuresAnswerOneErrorAndTheNextCallIsReadInStep) {
  TServerOn<TTestService> s;
  TWireClient c(s.Port);
  c.Send(Request(Long(0x9000), u"", Str(u"ctx") + Short(0xC0)));
  struct Case {
    Int64 Function;
    std::string Args;
    std::u16string ErrorClass;
    std::u16string Error;
  };
  const Case cases[] = {
      // Raises before reading its two arguments: they are read past.
      {0x201, Str(u"left") + Long(5), u"ECritical", u"refused"},
      // No such function: answered, and its argument is read past.
      {0x777, Str(u"unread"), u"Exception", u"0777 not implemented for "},
      // A handler that leaves an extra argument before the end is a protocol error.
      {0x200, Str(u"a") + Str(u"extra"), u"EPacketError", u"Expected the end of the function call"},
  };
  for (const Case& k : cases) {
    c.Send(Call(k.Function, k.Args));
    const TAnswer err = c.Answer();
    ASSERT_EQ(err.Elements.size(), 1u) << StringToUTF8(k.Error);
    EXPECT_EQ(err.Elements[0].Type, kError);
    EXPECT_EQ(err.Elements[0].Text, k.ErrorClass);
    EXPECT_EQ(err.Elements[0].Text2, k.Error);
    c.Send(Call(0x200, Str(u"next")));
    const TAnswer next = c.Answer();
    ASSERT_EQ(next.Elements.size(), 1u);
    EXPECT_EQ(next.Elements[0].Text, u"next");
  }
}

TEST_F(KVNXProcessorTest, ProgressPacketComesBeforeTheAnswer) {
  TServerOn<TTestService> s;
  TWireClient c(s.Port);
  c.Send(Request(Short(0x106), u"TestService"));
  std::string progress;
  ASSERT_TRUE(c.ReadPacket(progress));
  EXPECT_EQ(progress, Packet(Str(u"half way") + Str(u"debug") + Short(50) + Short(100), 0x45));
  EXPECT_EQ(Legacy(c.Answer()).Results.at(0).Text, u"done");
}

TEST_F(KVNXProcessorTest, WriteBehindAndTheAnswerArriveAsTwoWholePackets) {
  TServerOn<TTestService> s;
  TWireClient c(s.Port);
  for (int round = 0; round < 20; ++round) {
    c.Send(Request(Short(0x104), u"TestService"));
    std::u16string seen;
    for (int i = 0; i < 2; ++i) {
      const TAnswer a = c.Answer();
      ASSERT_FALSE(a.Elements.empty());
      const TElement& last = a.Elements.back();
      ASSERT_EQ(last.Type, kString);
      ASSERT_EQ(last.Text.size(), 3000u);
      seen += last.Text[0];
    }
    EXPECT_TRUE(seen == u"wr" || seen == u"rw") << StringToUTF8(seen);
  }
}

// Bad headers and silent peers end the connection and free the worker; the log says why.
TEST_F(KVNXProcessorTest, HostileHeadersEndTheConnection) {
  TKVNXServerLimits limits;
  limits.HeaderPieceMs = 50;
  TServerOn<TTestService> s(limits);
  struct Case {
    const char* Name;
    std::string Bytes;
    std::u16string Logged;
  };
  const std::string marker("\xA8\x92\x9B\x11", 4);
  const Case cases[] = {
      {"packed length 10", marker + LE(10, 4) + LE(10, 4) + std::string(6, '\0'),
       u"packet was not at least 18 bytes! (10)"},
      {"packed length above the largest packet",
       marker + LE(0x20000001, 4) + LE(18, 4) + std::string(6, '\0'),
       u"packet length is unusually large! 536870931 bytes"},
      {"five header bytes then silence", marker + "\x20", u""},
  };
  for (const Case& k : cases) {
    test::TLogCapture log;
    TWireClient c(s.Port);
    ASSERT_TRUE(test::WaitUntil([&] { return s.Server->GetServingCount() == 1; })) << k.Name;
    c.Send(k.Bytes);
    // The worker is free again: its processor has returned.
    EXPECT_TRUE(test::WaitUntil([&] { return s.Server->GetServingCount() == 0; })) << k.Name;
    if (!k.Logged.empty()) {
      EXPECT_TRUE(log.Contains(k.Logged)) << k.Name;
    }
  }
}

TEST_F(KVNXProcessorTest, IdleConnectionsAreReleased) {
  TKVNXServerLimits limits;
  limits.ReadMoreMs = 50;
  limits.HeartbeatIdleMs = 50;
  TServerOn<TTestService> s(limits);
  {
    // No second legacy request within the limit after an answer.
    TWireClient c(s.Port);
    c.Send(Request(Short(0x100), u"TestService", Str(u"one")));
    EXPECT_TRUE(Legacy(c.Answer()).Result);
    EXPECT_TRUE(test::WaitUntil([&] { return s.Server->GetServingCount() == 0; }));
  }
  {
    // Streaming with heartbeats negotiated: a heartbeat, then nothing.
    test::TLogCapture log;
    TWireClient c(s.Port);
    c.Send(Request(Long(0x9000), u"", Str(u"ctx") + Short(0xC0)) + Call(0x9002));
    EXPECT_TRUE(test::WaitUntil([&] { return log.Contains(u"KVNX: no request or heartbeat for"); }));
    EXPECT_TRUE(test::WaitUntil([&] { return s.Server->GetServingCount() == 0; }));
  }
}

TEST_F(KVNXProcessorTest, FunctionTableLooksUpWithoutRegardToCase) {
  TKVNXFunctions table;
  table.Init();
  table.DefineFunc(u"FileService", 0x10, [](TKVNXProcessor*) {});
  EXPECT_TRUE(static_cast<bool>(table.GetFunction(u"fileservice", 0x10)));
  EXPECT_EQ(test::MessageOf([&] { table.GetFunction(u"FileService", 0x6030); }),
            u"Exception: 6030 not implemented for FileService");
}

}  // namespace
}  // namespace zp
