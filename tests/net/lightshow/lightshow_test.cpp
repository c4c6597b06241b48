// The light-show service on a system-chosen loopback port, spoken to with raw packets.
#include "net/lightshow/lightshow_server.h"

#include <gtest/gtest.h>

#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "net/server/kvnx_services.h"
#include "net/server/kvnx_test_service.h"
#include "net/server/kvnx_wire.h"
#include "support/refusing_port.h"
#include "support/test_env.h"

namespace zp {
namespace {

using namespace test::wire;
using test::TServerOn;

std::string LS(Int64 function, const std::string& args = "") {
  return Request(Short(function), u"LightShow", args);
}

void ResetShared() {
  LSD()->SetFiles({});
  LSD()->SetQueue({});
  TObjectLockGuard g(LSD());
  LSD()->Message.clear();
  LSD()->Unqueue = false;
  LSD()->Pending = false;
}

struct TRecorded {
  UnicodeString Message;
  bool Unqueue;
  bool Pending;
};
TRecorded Recorded() {
  TObjectLockGuard g(LSD());
  return {LSD()->Message, LSD()->Unqueue, LSD()->Pending.load()};
}

TEST(LightShowTest, LegacyCallsTable) {
  ResetShared();
  TServerOn<TLightShowServer> s;
  TWireClient c(s.Port);
  // Procedures that complete get no answer: each is followed by a GetFiles whose answer must come next.
  c.Send(LS(LS_Pause) + LS(LS_Rewind) + LS(LS_GetFiles));
  const TLegacy files = Legacy(c.Answer());
  EXPECT_TRUE(files.Result);
  ASSERT_EQ(files.Results.size(), 1u);
  EXPECT_EQ(files.Results[0].Type, kLong);
  EXPECT_EQ(files.Results[0].Int, 0) << "no file list applied yet";

  struct Case {
    std::string Request;
    bool Result;
    std::u16string Message;
    TRecorded After;
  };
  const Case cases[] = {
      {LS(0), true, u"", {u"", false, false}},
      {LS(LS_QueueItem, Str(u"x.mp4")), false, u"not implemented", {u"x.mp4", false, true}},
      {LS(LS_UnqueueItem, Short(3)), false, u"not implemented", {u"3", true, true}},
      {LS(LS_NextItem), false, u"not implemented", {u"3", true, true}},
      {LS(LS_QueueMoveUp, Short(1)), false, u"not implemented", {u"3", true, true}},
      {LS(0x4449), false, u"4449 not implemented for LightShow", {u"3", true, true}},
  };
  for (const Case& k : cases) {
    c.Send(k.Request);
    const TLegacy l = Legacy(c.Answer());
    EXPECT_EQ(l.Result, k.Result) << StringToUTF8(k.Message);
    EXPECT_EQ(l.Code, 0);
    EXPECT_EQ(l.Message, k.Message);
    EXPECT_TRUE(l.Results.empty());
    const TRecorded r = Recorded();
    EXPECT_EQ(r.Message, k.After.Message);
    EXPECT_EQ(r.Unqueue, k.After.Unqueue);
    EXPECT_EQ(r.Pending, k.After.Pending);
  }
}

TEST(LightShowTest, StreamingCallsStayInStep) {
  ResetShared();
  LSD()->SetQueue({u"one", u"two"});
  TServerOn<TLightShowServer> s;
  TWireClient c(s.Port);
  c.Send(Request(Long(0x9000), u"", Str(u"") + Short(0xC0)));
  // Function 0 and Pause send nothing; the queue call after them is answered first.
  c.Send(Call(0) + Call(LS_Pause) + Call(LS_GetQueue));
  const TAnswer q = c.Answer();
  ASSERT_EQ(q.Elements.size(), 3u);
  EXPECT_EQ(q.Elements[0].Type, kLong);
  EXPECT_EQ(q.Elements[0].Int, 2);
  EXPECT_EQ(q.Elements[1].Text, u"one");
  EXPECT_EQ(q.Elements[2].Text, u"two");
  c.Send(Call(LS_QueueItem, Str(u"y.mp4")) + Call(LS_GetFiles));
  const TAnswer err = c.Answer();
  ASSERT_EQ(err.Elements.size(), 1u);
  EXPECT_EQ(err.Elements[0].Type, kError);
  EXPECT_EQ(err.Elements[0].Text, u"ENotImplemented");
  EXPECT_EQ(err.Elements[0].Text2, u"not implemented");
  EXPECT_EQ(c.Answer().Elements.at(0).Int, 0);
  EXPECT_EQ(Recorded().Message, u"y.mp4");
  // A number outside the table is answered with an error, and its argument is read past.
  c.Send(Call(0x4449, Str(u"unread")) + Call(LS_GetFiles));
  const TAnswer unknown = c.Answer();
  ASSERT_EQ(unknown.Elements.size(), 1u);
  EXPECT_EQ(unknown.Elements[0].Text2, u"4449 not implemented for LightShow");
  EXPECT_EQ(c.Answer().Elements.at(0).Int, 0);

  // A call whose argument is missing or is a byte array, known or not, gets an error answer, and each
  // call after it gets its own answer: the queue, then the files.
  const std::string bad[] = {Call(LS_QueueMoveDown), Call(LS_QueueMoveDown, ByteArray("\x01\x02")),
                             Call(0x4449, ByteArray("abc") + Short(1))};
  for (const std::string& call : bad) {
    c.Send(call + Call(LS_GetQueue) + Call(LS_GetFiles));
    const TAnswer e = c.Answer();
    ASSERT_EQ(e.Elements.size(), 1u);
    EXPECT_EQ(e.Elements[0].Type, kError);
    const TAnswer queue = c.Answer();
    ASSERT_EQ(queue.Elements.size(), 3u);
    EXPECT_EQ(queue.Elements[1].Text, u"one");
    const TAnswer files = c.Answer();
    ASSERT_EQ(files.Elements.size(), 1u);
    EXPECT_EQ(files.Elements[0].Int, 0);
  }
}

// While another thread refills the queue, every answer is one of the two lists whole.
TEST(LightShowTest, QueueIsReadWholeDuringRefills) {
  ResetShared();
  const std::vector<UnicodeString> a{u"a1", u"a2", u"a3"}, b{u"b1", u"b2", u"b3", u"b4", u"b5"};
  LSD()->SetQueue(a);
  std::atomic<bool> stop{false};
  TCommand* refiller = InlineProc([&] {
    for (int i = 0; !stop.load(); ++i) LSD()->SetQueue(i % 2 ? a : b);
  });
  TServerOn<TLightShowServer> s;
  TWireClient c(s.Port);
  for (int i = 0; i < 200; ++i) {
    c.Send(LS(LS_GetQueue));
    const TLegacy l = Legacy(c.Answer());
    ASSERT_FALSE(l.Results.empty());
    const Int64 n = l.Results[0].Int;
    ASSERT_TRUE(n == 3 || n == 5) << n;
    ASSERT_EQ(static_cast<Int64>(l.Results.size()), n + 1);
    const char16_t first = l.Results[1].Text[0];
    for (Int64 k = 1; k <= n; ++k) EXPECT_EQ(l.Results[static_cast<size_t>(k)].Text[0], first);
  }
  stop = true;
  refiller->WaitFor(-1);
  refiller->Free();
}

TEST(LightShowTest, StopListeningThenListen) {
  ResetShared();
  TServerOn<TLightShowServer> s;
  s.Server->StopListening();
  // The freed port is bound again at once (without listening): connects are refused, no other program
  // can take the number, and the server may still listen on it. Only the moment between the stop and
  // this bind is open to others.
  test::TRefusingPort holder(s.Port);
  ASSERT_EQ(holder.Port(), s.Port);
  {
    TWireClient refused(s.Port);
    EXPECT_FALSE(refused.Connected);
  }
  ASSERT_TRUE(s.Server->Listen());
  TWireClient c(s.Port);
  ASSERT_TRUE(c.Connected);
  c.Send(LS(LS_GetFiles));
  EXPECT_TRUE(Legacy(c.Answer()).Result);
}

TEST(LightShowTest, RegisteredForTheMultiplexerAndABindFailureGoesOn) {
  TOwned<TKVNXServerList> list(New<TKVNXServerList>());
  list->RegisterKVNXProcessor(u"LightShow", &TLightShowServer::StaticClass());
  EXPECT_EQ(list->FindKVNXProcessor(u"LIGHTSHOW"), &TLightShowServer::StaticClass());
  // A port already taken: the server logs and reports it, nothing raises.
  TServerOn<TLightShowServer> first;
  test::TLogCapture log;
  TOwned<TKVNXLightShowSocketServer> second(New<TKVNXLightShowSocketServer>());
  EXPECT_FALSE(second->Create(first.Port, u"127.0.0.1"));
  EXPECT_TRUE(log.Contains(u"could not listen on port"));
  EXPECT_FALSE(second->GetListening());
}

TEST(LightShowTest, WaitForMessageEndsWhenCleared) {
  ResetShared();
  LSD()->Pending = true;
  EXPECT_FALSE(LSD()->WaitForMessage(0));
  LSD()->ClearMessage();
  EXPECT_TRUE(LSD()->WaitForMessage(0));
}

}  // namespace
}  // namespace zp
