/*
 * Runs a KVNX client against a scripted peer on loopback and checks both sides: what the client
 * reports and the packets the peer received. A script gets each packet with its index and returns
 * bytes to send, optionally followed by a hang-up. Since the first two or three packets belong to
 * negotiation, most tests script only what comes later and count from there. Heartbeat and
 * hand-out tests move a virtual clock instead of sleeping. Failed calls raise one generic
 * transport error, so those tests read the log for the actual reason.
 */
#include "net/rpc/kvnx_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/log.h"
#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/commands/periodic_events.h"
#include "foundation/config/app_params.h"
#include "net/kvnx/kvnx_test_util.h"
#include "net/kvnx/memory_connection.h"
#include "support/kvnx_script_peer.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

namespace w = kvnxwire;
using TReply = TKVNXScriptPeer::TReply;

// A service client as the generated ones are: its service name, and callback 0 accepted.
class TEchoClient : public TGenericKVNXClient {
  ZP_CLASS(TEchoClient, TGenericKVNXClient)
 public:
  void Init() override {
    inherited::Init();
    ServiceName = u"EchoService";
  }
  // Returning normally accepts the callback, and the client then sends a 'G' answer with result
  // true. Other ids go to the inherited method, whose refusal ends the running call, as id 5 shows
  // in CallbacksAreAnsweredOrEndTheCall.
  void DispatchCallback(TKVNXCallback* cb) override {
    if (cb->GetRequest()->GetData(0).AsInt64() == 0) return;
    inherited::DispatchCallback(cb);
  }
};

// The negotiation answers: the granted options as element 5 (none when grant is negative).
std::string Grant(LongInt grant) {
  // 0x9999 is 39321, too large for a signed 16-bit value, so the cast turns it into -26215 with
  // the same bits. The answer's own fields fill elements 0 to 4, which makes the appended grant
  // element 5.
  return w::Answer(static_cast<int16_t>(0x9999), 0, true, 0, u"", grant < 0 ? "" : w::Long(grant));
}

// Answers the two negotiation steps with the grant (and swallows the streaming switch when granted),
// then hands every later packet to then(packet, n) with n counted from 0.
TKVNXScriptPeer::TScript Negotiating(LongInt grant,
                                     std::function<TReply(const std::string&, int)> then = {}) {
  // Bit 0x40 in the grant makes the client send one more packet, the 0x9000 switch. A grant of
  // 0x41 gives 3 setup packets and 0x01 gives 2, so then() sees the first real call as n = 0 in
  // both cases.
  const int setup = (grant & 0x40) ? 3 : 2;
  // The captures are copies because the peer calls the script long after this function has
  // returned.
  return [=](const std::string& packet, int index) -> TReply {
    if (index < 2) return {Grant(grant)};
    if (index < setup) return {};
    // Without a then function the peer stays silent after setup, which the timeout and send-only
    // tests rely on.
    return then ? then(packet, index - setup) : TReply{};
  };
}

// Peer is declared before Client, so its port exists when the constructor body sets EndPoint. The
// destructor body frees Client before the members are destroyed, so the peer is still there while
// the client goes away.
struct TClientFixture {
  explicit TClientFixture(TKVNXScriptPeer::TScript script) : Peer(std::move(script)) {
    Client->SetHost(u"127.0.0.1");
    Client->EndPoint = Peer.PortText();
  }
  ~TClientFixture() { Client->Free(); }
  TKVNXScriptPeer Peer;
  TEchoClient* Client = New<TEchoClient>();
};

// A legacy request of function 0x6030 with one text parameter.
TKVNXPacket* Request(TGenericKVNXClient* c, const UnicodeString& parameter = u"hello") {
  // The packet is handed over to Transact or BeginTransact2 and must not be freed by the test. The
  // service name is element 2 and the parameter element 3, the index the send-only test reads
  // back.
  TKVNXPacket* p = c->NeedPacket();
  p->AddVariant(Variant(static_cast<SmallInt>(0x6030)));
  p->AddLong(0);
  p->AddString(c->ServiceName);
  p->AddString(parameter);
  return p;
}

// Element i of a received uncompressed packet, decoded by the packet class.
Variant ElementOf(const std::string& packet, Int64 i) {
  TOwned<TKVNXPacket> p = Received(packet);
  return p->GetData(i);
}

// ---- negotiation ----

TEST(KvnxClientNegotiation, TracesFollowTheGrantedOptions) {
  // Each expected Options value is the grant masked with this set: 0xFF & 0xC1 = 0xC1, and 0x41 &
  // 0xC1 = 0x41.
  const LongWord supported = TGenericKVNXClient::GetSupportedPlatformOptions();
  ASSERT_EQ(supported, 0xC1u) << "the suite runs the periodic-event scheduler";
  struct TCase {
    LongInt Grant;
    LongWord Options;
    size_t Packets;
    bool Heartbeat;
  } cases[] = {
      {0xC1, 0xC1, 3, true},   // streaming and heartbeats: the switch 0x9000 follows, unanswered
      {0x41, 0x41, 3, false},  // streaming without heartbeats
      {0x01, 0x01, 2, false},  // compression only: two steps
      {0xFF, 0xC1, 3, true},   // bits the client does not support are dropped
      {-1, 0x00, 2, false},    // answers without element 5 leave the options at 0
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Grant);
    TClientFixture f(Negotiating(c.Grant));
    ASSERT_TRUE(f.Client->Connect());
    EXPECT_EQ(f.Client->GetPlatformOptions(), c.Options);
    EXPECT_EQ(f.Client->GetHeartbeat(), c.Heartbeat);
    ASSERT_TRUE(f.Peer.WaitForPackets(c.Packets));
    const auto packets = f.Peer.Packets();
    // Step 1 travels uncompressed: its exact bytes, from the layout.
    EXPECT_EQ(ToHex(packets[0].substr(0, 14) + w::ElementsOf(packets[0])),
              ToHex(w::Packet(w::Long(0x9999) + w::Long(0) + w::Text(u"") + w::Text(u"") + w::Long(0x81))
                        .substr(0, 14) +
                    w::Long(0x9999) + w::Long(0) + w::Text(u"") + w::Text(u"") + w::Long(0x81)));
    EXPECT_EQ(ElementOf(packets[1], 0).AsInt64(), 0x9999);
    EXPECT_EQ(ElementOf(packets[1], 2).AsString(), u"EchoService");
    // Step 1 offered 0x81, without the streaming bit 0x40. The full 0xC1 is offered in step 2,
    // together with the service name.
    EXPECT_EQ(ElementOf(packets[1], 4).AsInt64(), 0xC1);
    if (c.Packets == 3) {
      EXPECT_EQ(ElementOf(packets[2], 0).AsInt64(), 0x9000);
      // The switch carries the options the client supports, not the granted ones: it is 0xC1 here
      // even in the case that granted 0x41.
      EXPECT_EQ(ElementOf(packets[2], 4).AsInt64(), 0xC1);
    }
    EXPECT_EQ(f.Client->GetStreamingSwitched(), c.Packets == 3);
    EXPECT_TRUE(f.Client->ShouldReturn());
    f.Client->Disconnect();
  }
}

TEST(KvnxClientNegotiation, RefusalRaisesCountsAndKeepsTheClientOutOfThePool) {
  TClientFixture f([](const std::string&, int index) -> TReply {
    // Step 1 succeeds, so the failure comes from step 2, the packet that names the service. Unlike
    // a failed answer to an ordinary call, a refusal here raises from Connect.
    if (index == 0) return {Grant(0x41)};
    return {w::Answer(static_cast<int16_t>(0x9999), 0, false, 0, u"Unknown service EchoService")};
  });
  EXPECT_EQ(Outcome([&] { f.Client->Connect(); }), "wyx.EServerError: Unknown service EchoService");
  EXPECT_EQ(f.Client->GetErrorCount(), 1);
  EXPECT_FALSE(f.Client->ShouldReturn());
  EXPECT_FALSE(f.Client->ShouldGive());
}

TEST(KvnxClientNegotiation, ConnectedClientSendsNothingAndAReconnectDoesNotNegotiateAgain) {
  TClientFixture f(Negotiating(0x41));
  ASSERT_TRUE(f.Client->Connect());
  ASSERT_TRUE(f.Peer.WaitForPackets(3));
  EXPECT_TRUE(f.Client->Connect());
  f.Client->Disconnect();
  EXPECT_FALSE(f.Client->Connected());
  ASSERT_TRUE(f.Client->Connect());
  EXPECT_TRUE(WaitUntil([&] { return f.Peer.Connections() == 2; }));
  // The first connection had 0x41. Streaming belongs to the connection that was switched, so bit
  // 0x40 is gone after the reconnect while compression, 0x01, is kept.
  EXPECT_EQ(f.Client->GetPlatformOptions(), 0x01u);
  EXPECT_FALSE(f.Client->GetStreamingNegotiated());
  // A call on the new connection is the next packet the peer sees: nothing was negotiated before it.
  TKVNXPacket* p = Request(f.Client);
  // The peer has no reply for this call, so it is sent without waiting for an answer. Its index 3
  // in the peer's list also proves that the second Connect on the open connection sent nothing.
  ASSERT_TRUE(f.Client->Transact(p, true));
  ASSERT_TRUE(f.Peer.WaitForPackets(4));
  EXPECT_EQ(ElementOf(f.Peer.Packets()[3], 0).AsInt64(), 0x6030);
}

TEST(KvnxClientNegotiation, WithoutTheSchedulerNoHeartbeatIsOffered) {
  // The client unit goes down before the scheduler and comes up again without it, so its supported
  // options are worked out with no scheduler present. The inner block frees the client before the
  // units are switched back, and there the scheduler starts first so that the client unit finds
  // it.
  KVNXClient_Finalize();
  PeriodicEvents_Finalize();
  KVNXClient_Init();
  {
    ASSERT_EQ(PEA(), nullptr);
    EXPECT_EQ(TGenericKVNXClient::GetSupportedPlatformOptions(), 0x41u);
    TClientFixture f(Negotiating(0xC1));
    ASSERT_TRUE(f.Client->Connect());
    EXPECT_EQ(f.Client->GetPlatformOptions(), 0x41u);
    EXPECT_FALSE(f.Client->GetHeartbeat());
    EXPECT_EQ(KVNXHeartbeatClientCount(), 0);
    ASSERT_TRUE(f.Peer.WaitForPackets(3));
    // Step 1 normally offers 0x81; without the heartbeat bit 0x80 that leaves 0x01.
    EXPECT_EQ(ElementOf(f.Peer.Packets()[0], 4).AsInt64(), 0x01);
  }
  KVNXClient_Finalize();
  PeriodicEvents_Init();
  KVNXClient_Init();
  ASSERT_NE(PEA(), nullptr);
}

// ---- heartbeat and hand-out ----

// The scheduler's heartbeat round held off, so only the test's own rounds ping.
struct TSchedulerRoundsOff {
  TSchedulerRoundsOff() { Set(false); }
  ~TSchedulerRoundsOff() { Set(true); }
  static void Set(bool on) {
    // The event is null when no scheduler runs, and then there is nothing to switch. Clearing
    // Enabled does not end a round already under way, so the test also waits for Armed to clear.
    if (TExternalPeriodicEvent* e = KVNXHeartbeatEvent()) e->Enabled = on;
  }
};

TEST(KvnxClientHeartbeat, SentAfterAMinuteOfSilenceAndSkippedWhileTheClientIsBusy) {
  // The clock is replaced before the client exists, so the client's send times and the later
  // advances share one time base.
  TVirtualClock ticker(GetTicker());
  TClientFixture f(Negotiating(0xC1));
  ASSERT_TRUE(f.Client->Connect());
  ASSERT_TRUE(f.Client->GetHeartbeat());
  ASSERT_NE(KVNXHeartbeatEvent(), nullptr);
  TSchedulerRoundsOff roundsOff;
  // A round the scheduler began before has ended.
  ASSERT_TRUE(WaitUntil([] { return !KVNXHeartbeatEvent()->Armed.load(); }));
  ASSERT_TRUE(f.Peer.WaitForPackets(3));
  TKVNXSenderReceiver* sr = f.Client->GetSenderReceiver();
  const Int64 before = sr->GetLastSend();

  // One millisecond short of the 60000 that make a heartbeat due; the next advance of 1 reaches it
  // exactly.
  ticker.Advance(59999);
  KVNXPingAllClients();
  EXPECT_EQ(sr->GetLastSend(), before);

  ticker.Advance(1);
  // A client in a call holds its lock: the pinger on another thread skips it.
  f.Client->Lock();
  auto round = InlineProcH([] { KVNXPingAllClients(); });
  // The round must finish before the unlock, otherwise it could find the client free and send the
  // heartbeat this step rules out.
  round->o()->WaitFor();
  f.Client->Unlock();
  EXPECT_EQ(sr->GetLastSend(), before);

  // The clock has not moved since the skipped round. Skipping left the last send time alone, so
  // the heartbeat is still due and goes out now.
  KVNXPingAllClients();
  ASSERT_TRUE(f.Peer.WaitForPackets(4));
  const std::string beat = f.Peer.Packets()[3];
  const std::string elements = w::BeginFunction() + w::LongLong(0x9002) + w::EndFunction();
  EXPECT_EQ(ToHex(beat.substr(0, 14) + w::ElementsOf(beat)),
            ToHex(w::Packet(elements, 0x48).substr(0, 14) + elements));
  // Silence counts again from the heartbeat.
  const Int64 beatAt = sr->GetLastSend();
  EXPECT_NE(beatAt, before);
  ticker.Advance(59999);
  KVNXPingAllClients();
  EXPECT_EQ(sr->GetLastSend(), beatAt);
  f.Client->Disconnect();
  EXPECT_FALSE(f.Client->GetHeartbeat());
}

TEST(KvnxClientPool, HandedOutAgainWithin30sOnlyAndNeverWhenBroken) {
  TVirtualClock ticker(GetTicker());
  TClientFixture f(Negotiating(0x01, [](const std::string&, int) -> TReply { return {"", true}; }));
  EXPECT_TRUE(f.Client->ShouldGive());
  // At 29000 ms the client may still be handed out. The next advance brings the total to 59000 ms,
  // and it is refused.
  ticker.Advance(29000);
  EXPECT_TRUE(f.Client->ShouldGive());
  ticker.Advance(30000);
  EXPECT_FALSE(f.Client->ShouldGive());

  TClientFixture g(Negotiating(0x01, [](const std::string&, int) -> TReply { return {"", true}; }));
  EXPECT_TRUE(g.Client->ShouldGive());
  // The peer hangs up instead of answering: the call fails and the client never goes out again.
  TKVNXPacket* p = Request(g.Client);
  EXPECT_EQ(Outcome([&] { g.Client->Transact(p); }),
            "wyx.ETransportError: connection broken while expecting KVNX response, no packet was returned "
            "from Transact2");
  // The request was consumed although the call failed, and no answer took its place, so the test
  // has nothing to free.
  EXPECT_EQ(p, nullptr);
  EXPECT_FALSE(g.Client->Connected());
  EXPECT_FALSE(g.Client->ShouldGive());
}

// ---- transactions ----

TEST(KvnxClientTransact, ProgressPacketsThenTheAnswer) {
  TClientFixture f(Negotiating(0x01, [](const std::string&, int) -> TReply {
    const std::string progress1 =
        w::Packet(w::Text(u"Loading") + w::Text(u"log 1") + w::Long(1) + w::Long(4), 'E');
    const std::string progress2 =
        w::Packet(w::Text(u"Sorting") + w::Text(u"") + w::Long(3) + w::Long(4), 'E');
    // Both progress packets and the answer arrive as one run of bytes, so the client has to split
    // them by their own lengths.
    return {progress1 + progress2 + w::Answer(0x6030, 0, true, 0, u"", w::Text(u"echo: hello") + w::Long(7))};
  }));
  std::vector<std::string> calls;
  f.Client->OnProgress = [&](const UnicodeString& m, const UnicodeString& d, LongInt pos, LongInt max) {
    calls.push_back(StringToUTF8(m) + "|" + StringToUTF8(d) + "|" + std::to_string(pos) + "/" +
                    std::to_string(max));
  };
  ASSERT_TRUE(f.Client->Connect());
  // Connecting runs exchanges of its own that may report progress; clearing here keeps the list to
  // this call.
  calls.clear();
  // The answer's packets are read by receives that wait themselves: no readiness wait (poll) first.
  auto* tcp = dynamic_cast<TSimpleTCPConnection*>(f.Client->GetConnection());
  ASSERT_NE(tcp, nullptr);
  const Int64 waits = tcp->GetClient()->GetReadinessWaits();
  TKVNXPacket* p = Request(f.Client);
  TStringList debug;
  ASSERT_TRUE(f.Client->Transact(p, -1, &debug, false));
  // Transact replaced the request in p with the answer, which now belongs to the caller.
  TOwned<TKVNXPacket> answer(p);
  EXPECT_EQ(tcp->GetClient()->GetReadinessWaits(), waits);
  // Two progress packets give three calls: after the answer the client reports once more with
  // empty texts and 0/0, which resets a display.
  EXPECT_EQ(calls, (std::vector<std::string>{"Loading|log 1|1/4", "Sorting||3/4", "||0/0"}));
  ASSERT_TRUE(answer->GetIsResponse());
  EXPECT_TRUE(answer->GetResult());
  answer->SeqSeek(5);
  EXPECT_EQ(answer->SeqRead().AsString(), u"echo: hello");
  EXPECT_EQ(answer->SeqRead().AsInt64(), 7);
  EXPECT_EQ(debug.GetCount(), 1);
  EXPECT_FALSE(f.Client->IsInTransaction());
}

TEST(KvnxClientTransact, ServerFailureIsAnAnswerWithItsMessageKept) {
  TClientFixture f(Negotiating(0x01, [](const std::string&, int) -> TReply {
    return {w::Answer(0x6030, 0, false, 12, u"Table locked")};
  }));
  ASSERT_TRUE(f.Client->Connect());
  TKVNXPacket* p = Request(f.Client);
  // True means that an answer arrived, not that the server succeeded. The failure shows in
  // GetResult and GetLastError, and the connection stays usable.
  ASSERT_TRUE(f.Client->Transact(p));
  TOwned<TKVNXPacket> answer(p);
  EXPECT_FALSE(answer->GetResult());
  EXPECT_EQ(f.Client->GetLastError(), u"Table locked");
  EXPECT_TRUE(f.Client->Connected());
  EXPECT_TRUE(f.Client->ShouldGive());
}

TEST(KvnxClientTransact, CallbacksAreAnsweredOrEndTheCall) {
  for (int16_t id : {int16_t{0}, int16_t{5}}) {
    SCOPED_TRACE(id);
    TClientFixture f(Negotiating(0x01, [id](const std::string&, int n) -> TReply {
      // Here n = 0 is the request, answered with a callback instead of a result. The client's 'G'
      // packet then arrives as n = 1 and releases the real answer.
      if (n == 0) return {w::Packet(w::Short(id) + w::Long(77) + w::Text(u"param"), 'F')};
      return {w::Answer(0x6030, 0, true, 0, u"", w::Text(u"done"))};
    }));
    ASSERT_TRUE(f.Client->Connect());
    TKVNXPacket* p = Request(f.Client);
    if (id == 0) {
      ASSERT_TRUE(f.Client->Transact(p));
      TOwned<TKVNXPacket> answer(p);
      answer->SeqSeek(5);
      EXPECT_EQ(answer->SeqRead().AsString(), u"done");
      ASSERT_TRUE(f.Peer.WaitForPackets(4));
      const std::string g = f.Peer.Packets()[3];
      EXPECT_EQ(w::TypeOf(g), 'G');
      // The 'G' packet repeats the callback's id and its second element, 77, then gives result
      // true, code 0 and an empty message.
      EXPECT_EQ(ToHex(w::ElementsOf(g)),
                ToHex(w::Short(0) + w::Long(77) + w::Boolean(true) + w::Short(0) + w::Text(u"")));
    } else {
      TLogCapture log(u"Exception from server: ");
      EXPECT_EQ(Outcome([&] { f.Client->Transact(p); }),
                "wyx.ETransportError: connection broken while expecting KVNX response, no packet was "
                "returned from Transact2");
      const auto lines = log.Lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(u"Exception from server: callbacks are disabled/deprecated"),
                UnicodeString::npos);
      EXPECT_FALSE(f.Client->Connected());
    }
  }
}

TEST(KvnxClientTransact, BrokenAnswersEndTheCallWithTheirReasonLogged) {
  // Cut to 18 bytes, the reply is a header with no body. The logged reason therefore shows that
  // marker and length are judged before any body is read, as the peer hangs up right after.
  std::string wrongMarker = w::Answer(0x6030, 0, true, 0, u"").substr(0, 18);
  wrongMarker[0] = '\x11';
  std::string tooLong = w::Answer(0x6030, 0, true, 0, u"");
  // 0x20000001 is 536,870,913, one byte more than 512 MiB. It overwrites the four length bytes at
  // offset 4.
  const uint32_t huge = 0x20000001;
  std::memcpy(tooLong.data() + 4, &huge, 4);
  std::string tooShort = w::Answer(0x6030, 0, true, 0, u"");
  // One less than the 18 header bytes, a length no whole packet can have.
  const uint32_t seventeen = 17;
  std::memcpy(tooShort.data() + 4, &seventeen, 4);
  struct TCase {
    std::string Reply;
    std::u16string Logged;
  } cases[] = {
      {wrongMarker, u"packet marker invalid found " + UTF8ToString(ToHex(wrongMarker)) + u" "},
      {tooLong.substr(0, 18), u"bad packed length 536,870,913"},
      {tooShort.substr(0, 18), u"bad packed length 17"},
      // A peer gone part-way through the body: the connection's own drop report.
      {w::Answer(0x6030, 0, true, 0, u"").substr(0, 25), u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Logged));
    TClientFixture f(Negotiating(0x01, [&](const std::string&, int) -> TReply { return {c.Reply, true}; }));
    ASSERT_TRUE(f.Client->Connect());
    TLogCapture log(u"Exception from server: ");
    TKVNXPacket* p = Request(f.Client);
    EXPECT_EQ(Outcome([&] { f.Client->Transact(p); }),
              "wyx.ETransportError: connection broken while expecting KVNX response, no packet was returned "
              "from Transact2");
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"Exception from server: " + c.Logged), UnicodeString::npos)
        << StringToUTF8(lines[0]);
    EXPECT_FALSE(f.Client->Connected());
    EXPECT_FALSE(f.Client->ShouldGive());
  }
}

TEST(KvnxClientTransact, SilentServerTimesOutAndSendOnlyReadsNothing) {
  TClientFixture f(Negotiating(0x01));
  ASSERT_TRUE(f.Client->Connect());
  TKVNXPacket* p = Request(f.Client, u"fire and forget");
  // The bool overload only sends: it returns once the packet is out and sets p to null, since no
  // answer will come. A number in that place is a timeout in milliseconds, as in the call with 200
  // below.
  ASSERT_TRUE(f.Client->Transact(p, true));
  EXPECT_EQ(p, nullptr);
  ASSERT_TRUE(f.Peer.WaitForPackets(3));
  EXPECT_EQ(ElementOf(f.Peer.Packets()[2], 3).AsString(), u"fire and forget");

  TLogCapture log(u"Exception from server: ");
  p = Request(f.Client);
  EXPECT_EQ(Outcome([&] { f.Client->Transact(p, 200, nullptr, false); }),
            "wyx.ETransportError: connection broken while expecting KVNX response, no packet was returned "
            "from Transact2");
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_NE(log.Lines()[0].find(u"Exception from server: Server did not respond in time 200"),
            UnicodeString::npos);

  // The default wait comes from the settings.
  TAppParams* params = NeedAppParams();
  // The client reads this setting when it is created, so it is set before the fixture and removed
  // straight after. The client keeps 150, and clients made later are not affected.
  params->GetItem(u"KVNXTransactionTimeout")->SetValue(u"150");
  NoNeedAppParams(params);
  TClientFixture g(Negotiating(0x01));
  params = NeedAppParams();
  params->Remove(u"KVNXTransactionTimeout");
  NoNeedAppParams(params);
  EXPECT_EQ(g.Client->TransactionTimeout, 150);
  ASSERT_TRUE(g.Client->Connect());
  TLogCapture late(u"Exception from server: ");
  p = Request(g.Client);
  EXPECT_NE(Outcome([&] { g.Client->Transact(p); }), "<no exception>");
  ASSERT_EQ(late.Lines().size(), 1u);
  EXPECT_NE(late.Lines()[0].find(u"Server did not respond in time 150"), UnicodeString::npos);
}

TEST(KvnxClientTransact, BeginEndPairReadsAcrossProgressAndCallbackPackets) {
  TClientFixture f(Negotiating(0x01, [](const std::string&, int n) -> TReply {
    if (n == 0)
      return {w::Packet(w::Text(u"Working") + w::Text(u"") + w::Long(1) + w::Long(2), 'E') +
              w::Packet(w::Short(0) + w::Long(3), 'F')};
    return {w::Answer(0x6030, 0, true, 0, u"", w::LongLong(42))};
  }));
  int progress = 0;
  f.Client->OnProgress = [&](const UnicodeString&, const UnicodeString&, LongInt, LongInt) { ++progress; };
  ASSERT_TRUE(f.Client->Connect());
  progress = 0;
  TKVNXPacket* answer = nullptr;
  // This half sends the request and keeps the client locked. EndTransact2 then reads on through
  // the progress and callback packets until the answer, and releases nothing to other threads
  // before that.
  ASSERT_TRUE(f.Client->BeginTransact2(Request(f.Client), answer));
  EXPECT_EQ(answer, nullptr);
  // Between the two halves the client stays locked for this thread.
  std::atomic<bool> taken{true};
  auto other = InlineProcH([&] {
    taken = f.Client->TryLock();
    if (taken) f.Client->Unlock();
  });
  other->o()->WaitFor();
  EXPECT_FALSE(taken);
  ASSERT_TRUE(f.Client->EndTransact2(answer, false));
  TOwned<TKVNXPacket> a(answer);
  // One progress packet plus the closing 0/0 report.
  EXPECT_EQ(progress, 2);
  a->SeqSeek(5);
  EXPECT_EQ(a->SeqRead().AsInt64(), 42);
  ASSERT_TRUE(f.Peer.WaitForPackets(4));
  EXPECT_EQ(w::TypeOf(f.Peer.Packets()[3]), 'G');
}

}  // namespace
}  // namespace zp::test
