#include "net/kvnx/sender_receiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/commands/anon_command.h"
#include "kvnx_test_util.h"
#include "support/test_env.h"
#include "memory_connection.h"

namespace zp::test {
namespace {

// A sender/receiver over a memory connection.
struct TStreamEnd {
  TMemoryConnection* Conn = New<TMemoryConnection>();
  TOwned<TKVNXSenderReceiver> SR{New<TKVNXSenderReceiver>(MakeHolder<TSimpleAbstractConnection>(Conn))};
};

std::vector<std::string> SplitPackets(const std::string& wire) {
  std::vector<std::string> packets;
  for (size_t at = 0; at + 18 <= wire.size();) {
    LongWord p = 0;
    std::memcpy(&p, wire.data() + at + 4, 4);
    packets.push_back(wire.substr(at, p));
    at += p;
  }
  return packets;
}

// Each element as its type, with a byte array's length: "14 9 4:200000".
std::string Shape(const std::string& packet) {
  TOwned<TKVNXPacket> p = Received(packet);
  std::string s;
  for (Int64 i = 0; i < p->GetDataCount(); ++i) {
    if (!s.empty()) s += ' ';
    const Byte t = p->GetDataType(i);
    s += std::to_string(t);
    if (t == PDT_BYTES) s += ":" + std::to_string(p->GetData_PDT_BYTES(i).size());
  }
  EXPECT_EQ(p->GetPacketType(), KVNX_PACKET_STREAMING);
  return s;
}

std::vector<std::string> Shapes(const std::string& wire) {
  std::vector<std::string> shapes;
  for (const auto& p : SplitPackets(wire)) shapes.push_back(Shape(p));
  return shapes;
}

std::string WithPacked(std::string s, LongWord packed) {
  std::memcpy(s.data() + 4, &packed, 4);
  return s.substr(0, 18);
}

std::vector<Byte> Pattern(size_t n) {
  std::vector<Byte> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<Byte>(i * 7 + i / 251);
  return v;
}

TEST(KvnxStream, ByteArraysAreChunkedAcrossPackets) {
  const struct {
    size_t size;
    std::vector<std::string> shapes;
  } cases[] = {
      {200000, {"14 9 4:200000", "11 15"}},
      {600000, {"14 9 4:262144", "4:262144", "4:75712", "11 15"}},
      {0, {"14 9 4:0 11 15"}},
  };
  for (const auto& c : cases) {
    TStreamEnd client, server;
    const std::vector<Byte> data = Pattern(c.size);
    client.SR->AddBeginFunction(0x6001);
    client.SR->AddBytes(data.data(), static_cast<Int64>(data.size()));
    client.SR->AddEndFunction();
    EXPECT_FALSE(client.SR->GetFunctionOpen());
    const std::string wire = client.Conn->TakeSent();
    EXPECT_EQ(Shapes(wire), c.shapes) << c.size;

    server.Conn->Feed(wire);
    ASSERT_TRUE(server.SR->GetBeginFunction(1000));
    EXPECT_EQ(server.SR->SeqReadInteger(), 0x6001);
    EXPECT_TRUE(server.SR->ReadBytes() == data) << c.size;
    EXPECT_TRUE(server.SR->GetEndFunction());
  }
}

// A verbatim stream writes a chunk that fills its packet straight from the caller's memory: the wire is
// byte for byte the packets made element by element (lengths, encryption byte and checksum of the
// header included), for chunks alone in their packet and behind other elements.
TEST(KvnxStream, ChunksWrittenFromTheCallersMemoryAreThePacketsBytes) {
  const std::vector<Byte> data = Pattern(600000);
  const Byte* d = data.data();
  using TElements = std::function<void(TKVNXPacket*)>;
  // What the stream writes, and the packets it must give.
  const struct {
    const char* name;
    std::function<void(TKVNXSenderReceiver*)> write;
    std::vector<TElements> packets;
  } cases[] = {
      {"a long array after the call's head",
       [&](TKVNXSenderReceiver* sr) {
         sr->AddBeginFunction(0x6001);
         sr->AddBytes(d, 600000);
         sr->AddEndFunction();
       },
       {[&](TKVNXPacket* p) {
          p->AddBeginFunction(0x6001);
          p->AddInt(0x6001);
          p->AddBytes(d, 262144);
        },
        [&](TKVNXPacket* p) { p->AddBytes(d + 262144, 262144); },
        [&](TKVNXPacket* p) { p->AddBytes(d + 524288, 75712); },
        [&](TKVNXPacket* p) {
          p->AddNull();
          p->AddEndFunction();
        }}},
      {"a small array copied, then one that fills the packet behind it",
       [&](TKVNXSenderReceiver* sr) {
         sr->AddString(u"head");
         sr->AddBytes(d, 40000);
         sr->AddBytes(d + 40000, 33000);
         sr->AddLong(7);
         sr->SendOutPacket();
       },
       {[&](TKVNXPacket* p) {
          p->AddString(u"head");
          p->AddBytes(d, 40000);
          p->AddNull();
          p->AddBytes(d + 40000, 33000);
        },
        [&](TKVNXPacket* p) {
          p->AddNull();
          p->AddLong(7);
        }}},
  };
  for (const auto& c : cases) {
    TStreamEnd client, server;
    c.write(client.SR.get());
    std::string expected;
    for (const auto& elements : c.packets) {
      TOwned<TKVNXPacket> p(New<TKVNXPacket>());
      elements(p.get());
      p->SetPacketType(KVNX_PACKET_STREAMING);
      expected += WireBytes(*p);
    }
    const std::string wire = client.Conn->TakeSent();
    EXPECT_EQ(SplitPackets(wire).size(), c.packets.size()) << c.name;
    EXPECT_TRUE(wire == expected) << c.name;
  }
}

TEST(KvnxStream, ReadBytesStopsAtOtherElementsAndNeverOverflows) {
  TStreamEnd client, server;
  const std::vector<Byte> ten = Pattern(10);
  TKVNXPacket* out = client.SR->NeedOutPacket();
  out->AddBytes(ten.data(), 10);
  out->AddString(u"x");
  client.SR->AddBytes(Pattern(101).data(), 101);
  client.SR->AddString(u"after");
  client.SR->SendOutPacket();
  server.Conn->Feed(client.Conn->TakeSent());

  EXPECT_TRUE(server.SR->ReadBytes() == ten);
  EXPECT_EQ(server.SR->SeqReadString(), u"x");
  std::vector<Byte> dest(100, 0xEE);
  EXPECT_EQ(Outcome([&] { server.SR->ReadBytes(dest.data(), 100); }),
            "ECritical: bytes would overflow buffer when reading bytes to pointer");
  EXPECT_EQ(dest, std::vector<Byte>(100, 0xEE));
}

TEST(KvnxStream, ValuesAndErrorsReadAcrossPackets) {
  TStreamEnd server, client;
  server.SR->PlatformOptions = 1;  // the answers go compressed
  for (int i = 0; i < 8000; ++i)
    server.SR->AddString(u"row " + UnicodeString(1, static_cast<char16_t>(u'a' + i % 26)));
  server.SR->AddFlexInt(-5);
  server.SR->AddDouble(0.25);
  server.SR->SendError(u"EFoo", u"bad");
  const std::string wire = server.Conn->TakeSent();
  EXPECT_GT(SplitPackets(wire).size(), 1u);
  EXPECT_EQ(wire[12], 1);
  client.Conn->Feed(wire);
  for (int i = 0; i < 8000; ++i)
    ASSERT_EQ(client.SR->SeqReadString(), u"row " + UnicodeString(1, static_cast<char16_t>(u'a' + i % 26)));
  EXPECT_EQ(client.SR->SeqReadInteger(), -5);
  EXPECT_EQ(client.SR->ReadSingle(), 0.25f);
  EXPECT_EQ(Outcome([&] { client.SR->SeqReadString(); }), "wyx.EServerError: server exception: EFoo - bad");
}

// One receiver reads packets one after another into the block the last one left: compressed and
// verbatim packets, a packet far larger than the ones before (a new block) and small ones after it.
TEST(KvnxStream, PacketsOfChangingSizeReadThroughOneReceiver) {
  TStreamEnd server, client;
  auto text = [](int i) {
    return u"value " + IntToStr(i) + UnicodeString(static_cast<size_t>(i % 40), u'x');
  };
  const std::vector<Byte> big = Pattern(300000);
  server.SR->PlatformOptions = 1;
  for (int i = 0; i < 300; ++i) {
    server.SR->AddString(text(i));
    if (i % 100 == 99) server.SR->SendOutPacket();  // small compressed packets
  }
  server.SR->AddBytes(big.data(), static_cast<Int64>(big.size()));
  for (int i = 300; i < 6000; ++i) server.SR->AddString(text(i));
  server.SR->SendOutPacket();
  server.SR->PlatformOptions = 0;
  server.SR->AddFlexInt(-70000);
  server.SR->AddDateTime(45000.5);
  server.SR->SendOutPacket();  // verbatim
  const std::string wire = server.Conn->TakeSent();
  const std::vector<std::string> packets = SplitPackets(wire);
  ASSERT_GT(packets.size(), 6u);
  EXPECT_EQ(packets.front()[12], 1);
  EXPECT_EQ(packets.back()[12], 0);

  client.Conn->Feed(wire);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(client.SR->SeqReadString(), text(i));
  EXPECT_TRUE(client.SR->ReadBytes() == big);
  std::vector<Variant> values;
  for (int i = 300; i < 6000; ++i) {
    if (!client.SR->SeqTryAppendValue(values)) values.push_back(client.SR->SeqRead());
    ASSERT_EQ(values.back().AsString(), text(i)) << i;
  }
  EXPECT_EQ(client.SR->SeqReadInteger(), -70000);
  EXPECT_EQ(client.SR->SeqReadDateTime(), 45000.5);
}

// A compressed chunk read into the caller's buffer inflates straight into place: the bytes of the array
// land where they belong, the bytes around the room given stay as they were, and packets of another
// shape (a foreign writer's: an array's end or other elements in one compressed packet with a chunk)
// read as the elements they hold.
TEST(KvnxStream, CompressedChunksReadIntoTheCallersBufferInPlace) {
  const std::vector<Byte> data = Pattern(1 << 20);
  const Byte* d = data.data();
  auto packet = [](const std::function<void(TKVNXPacket*)>& elements) {
    TOwned<TKVNXPacket> p(New<TKVNXPacket>());
    p->SetPlatformOptions(1);
    elements(p.get());
    p->SetPacketType(KVNX_PACKET_STREAMING);
    std::string wire = WireBytes(*p);
    EXPECT_EQ(wire[12], 1);
    return wire;
  };
  const std::string tail(40000, 'z');
  const struct {
    const char* name;
    std::string wire;
    Int64 length;
  } cases[] = {
      {"our writer's chunks", {}, 1 << 20},
      {"a chunk, then the array's end and a value in the next chunk's packet",
       packet([&](TKVNXPacket* p) { p->AddBytes(d, 100000); }) + packet([&](TKVNXPacket* p) {
         p->AddBytes(d + 100000, 60000);
         p->AddNull();
         p->AddString(UnicodeString(tail.begin(), tail.end()));
       }),
       160000},
      {"a chunk, then a packet that starts with the array's end",
       packet([&](TKVNXPacket* p) { p->AddBytes(d, 100000); }) + packet([&](TKVNXPacket* p) {
         p->AddNull();
         p->AddString(UnicodeString(tail.begin(), tail.end()));
       }),
       100000},
  };
  for (const auto& c : cases) {
    TStreamEnd server, client;
    if (c.wire.empty()) {
      server.SR->PlatformOptions = 1;
      server.SR->AddBytes(d, c.length);
      server.SR->AddString(UnicodeString(tail.begin(), tail.end()));
      server.SR->SendOutPacket();
      client.Conn->Feed(server.Conn->TakeSent());
    } else {
      client.Conn->Feed(c.wire);
    }
    // The room given passes the array's length by more than a chunk, inside guards that must stay
    // untouched.
    const size_t room = static_cast<size_t>(c.length) + 300000;
    std::vector<Byte> buffer(room + 2 * 16, 0xA5);
    EXPECT_EQ(client.SR->ReadBytes(buffer.data() + 16, static_cast<Int64>(room)), c.length) << c.name;
    EXPECT_TRUE(std::equal(d, d + c.length, buffer.begin() + 16)) << c.name;
    EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + 16, 0xA5), 16) << c.name;
    EXPECT_EQ(std::count(buffer.end() - 16, buffer.end(), 0xA5), 16) << c.name;
    EXPECT_EQ(client.SR->SeqReadString(), UnicodeString(tail.begin(), tail.end())) << c.name;
  }
}

// Bytes that do not shrink: a xorshift stream.
std::vector<Byte> Noise(size_t n, UInt64 seed) {
  std::vector<Byte> v(n);
  for (size_t i = 0; i < n; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    v[i] = static_cast<Byte>(seed >> 24);
  }
  return v;
}

// A long compressed answer: values, byte arrays that shrink (more packets than may wait for their send
// at once), one that does not, one that shrinks again, and an error at the end.
void WriteLongAnswer(TKVNXSenderReceiver* sr, const std::vector<std::vector<Byte>>& arrays) {
  sr->PlatformOptions = 1;
  for (int i = 0; i < 3000; ++i) sr->AddString(u"row " + IntToStr(i));
  for (const auto& a : arrays) {
    sr->AddBytes(a.data(), static_cast<Int64>(a.size()));
    sr->AddFlexInt(static_cast<Int64>(a.size()));
  }
  sr->SendError(u"EDone", u"end of answer");
}

// Packets encoded ahead on the pool go out in order, byte for byte as encoding each on the writing
// thread gives them, and read back whole.
TEST(KvnxStream, PacketsEncodedAheadAreTheSingleThreadBytesInOrder) {
  const std::vector<std::vector<Byte>> arrays = {Pattern(3000000), Noise(600000, 7), Pattern(1100000),
                                                 Pattern(40000)};
  TStreamEnd single, ahead, client;
  single.SR->EncodeAhead = false;
  WriteLongAnswer(single.SR.get(), arrays);
  WriteLongAnswer(ahead.SR.get(), arrays);
  EXPECT_EQ(ahead.SR->GetPendingSends(), 0);
  const std::string expected = single.Conn->TakeSent();
  const std::string wire = ahead.Conn->TakeSent();
  const std::vector<std::string> packets = SplitPackets(wire);
  ASSERT_EQ(packets.size(), SplitPackets(expected).size());
  size_t compressed = 0, verbatim = 0;
  for (const auto& p : packets) ++(p[12] == 1 ? compressed : verbatim);
  EXPECT_GT(compressed, 16u);
  EXPECT_GE(verbatim, 3u);  // the chunks of the array that does not shrink
  EXPECT_TRUE(wire == expected);

  client.Conn->Feed(wire);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(client.SR->SeqReadString(), u"row " + IntToStr(i));
  for (const auto& a : arrays) {
    EXPECT_TRUE(client.SR->ReadBytes() == a) << a.size();
    EXPECT_EQ(client.SR->SeqReadInteger(), static_cast<Int64>(a.size()));
  }
  EXPECT_EQ(Outcome([&] { client.SR->SeqReadString(); }),
            "wyx.EServerError: server exception: EDone - end of answer");
}

// A writer that turns to reading has first sent everything it wrote (the peer answers only then).
TEST(KvnxStream, AReadSendsThePacketsWaitingForTheirSend) {
  TStreamEnd server, peer;
  const std::vector<Byte> data = Pattern(1100000);
  server.SR->PlatformOptions = 1;
  server.SR->AddBytes(data.data(), static_cast<Int64>(data.size()));
  peer.SR->AddString(u"next");
  peer.SR->SendOutPacket();
  server.Conn->Feed(peer.Conn->TakeSent());
  EXPECT_EQ(server.SR->SeqReadString(), u"next");
  EXPECT_EQ(server.SR->GetPendingSends(), 0);
  // Every chunk is on the wire; the packet with the terminating null is still being written.
  EXPECT_EQ(Shapes(server.Conn->TakeSent()),
            (std::vector<std::string>{"4:262144", "4:262144", "4:262144", "4:262144"}));
}

// A send that fails behind packets encoded ahead fails the call, and nothing is left waiting.
TEST(KvnxStream, AFailedSendBehindEncodedPacketsFailsTheCall) {
  TStreamEnd server;
  const std::vector<Byte> data = Pattern(2000000);
  server.SR->PlatformOptions = 1;
  server.Conn->ConnectResult = false;
  server.SR->AddBeginFunction(0x300);
  server.SR->AddBytes(data.data(), static_cast<Int64>(data.size()) / 2);
  server.Conn->Connected = false;
  EXPECT_ANY_THROW({
    server.SR->AddBytes(data.data(), static_cast<Int64>(data.size()));
    server.SR->AddEndFunction();
  });
  EXPECT_EQ(server.SR->GetPendingSends(), 0);
}

TEST(KvnxStream, HeartbeatOnAVirtualClock) {
  TVirtualClock clock;
  TStreamEnd client;
  TVirtualClock::Advance(59000);
  EXPECT_FALSE(client.SR->TrySendHeartbeat(60000));
  TVirtualClock::Advance(2000);
  EXPECT_TRUE(client.SR->TrySendHeartbeat(60000));
  EXPECT_EQ(
      ToHex(client.Conn->TakeSent()),
      ToHex(Hex("A8 92 9B 11 1D 00 00 00 1D 00 00 00 00 48 00 00 00 00 0E 09 02 90 00 00 00 00 00 00 0F")));
  EXPECT_FALSE(client.SR->TrySendHeartbeat(60000));
  // Never inside a call, and never without a link.
  TVirtualClock::Advance(61000);
  client.SR->AddBeginFunction(0x6001);
  EXPECT_FALSE(client.SR->TrySendHeartbeat(60000));
  client.SR->AddEndFunction();
  client.Conn->TakeSent();
  TVirtualClock::Advance(61000);
  client.Conn->Connected = false;
  EXPECT_FALSE(client.SR->TrySendHeartbeat(60000));
  EXPECT_EQ(client.Conn->TakeSent(), "");
}

TEST(KvnxStream, BadHeadersAndSilence) {
  TVirtualClock clock;
  const std::string good = VerbatimPacket(Hex("0E"), KVNX_PACKET_STREAMING);
  std::string badMarker = good;
  badMarker[0] = 0;
  const struct {
    const char* name;
    std::string bytes;
    const char* outcome;
  } cases[] = {
      {"marker", badMarker.substr(0, 18), "wyx.ETransportError: Invalid KVNX packet marker"},
      {"length 17", WithPacked(good, 17), "wyx.ETransportError: Suspicious packet length: 17 bytes"},
      {"length above the limit", WithPacked(good, 0x20000001),
       "wyx.ETransportError: Suspicious packet length: 536870913 bytes"},
      {"part of a header, then silence", good.substr(0, 5),
       "wyx.ETransportError: Connection ended part-way through a packet header (5 of 18 bytes)."},
  };
  for (const auto& c : cases) {
    TStreamEnd server;
    server.Conn->Feed(c.bytes);
    EXPECT_EQ(Outcome([&] { server.SR->GetBeginFunction(5000); }), c.outcome) << c.name;
  }
  // Silence is no call, after the wait.
  TStreamEnd server;
  const Int64 start = TVirtualClock::Now();
  EXPECT_FALSE(server.SR->GetBeginFunction(5000));
  EXPECT_GE(TVirtualClock::Now() - start, 5000);
  // Without a link nothing is sent.
  TOwned<TKVNXSenderReceiver> lonely(New<TKVNXSenderReceiver>());
  lonely->AddNull();
  EXPECT_EQ(Outcome([&] { lonely->SendOutPacket(); }),
            "wyx.ETransportError: TKVNXSenderReceiver.SendPacket: no connection assigned");
  EXPECT_EQ(Outcome([&] { lonely->SeqSeek(0); }), "ECritical: seek not supported");
}

// The heartbeat pinger runs on another thread; it must never put a heartbeat inside a call that is being
// written, so the receiver sees whole calls and whole heartbeats only.
TEST(KvnxStream, HeartbeatsNeverSplitACall) {
  TStreamEnd client, server;
  std::atomic<bool> done{false};
  std::atomic<int> beats{0};
  std::thread pinger([&] {
    while (!done.load())
      if (client.SR->TrySendHeartbeat(0)) ++beats;
  });
  const std::vector<Byte> data = Pattern(70000);
  for (int i = 0; i < 200; ++i) {
    client.SR->AddBeginFunction(0x6001);
    client.SR->AddString(u"call " + UnicodeString(1, static_cast<char16_t>(u'0' + i % 10)));
    client.SR->AddBytes(data.data(), i % 10 == 0 ? 70000 : 10);
    client.SR->AddEndFunction();
  }
  while (beats.load() == 0) std::this_thread::yield();
  done = true;
  pinger.join();

  server.Conn->Feed(client.Conn->TakeSent());
  int calls = 0, heartbeats = 0;
  while (server.SR->GetBeginFunction(0)) {
    const Int64 fn = server.SR->SeqReadInteger();
    if (fn == TKVNXSenderReceiver::HeartbeatFunction) {
      ++heartbeats;
    } else {
      ASSERT_EQ(fn, 0x6001);
      ASSERT_EQ(server.SR->SeqReadString(),
                u"call " + UnicodeString(1, static_cast<char16_t>(u'0' + calls % 10)));
      ASSERT_EQ(server.SR->ReadBytes().size(), calls % 10 == 0 ? 70000u : 10u);
      ++calls;
    }
    ASSERT_TRUE(server.SR->GetEndFunction());
  }
  EXPECT_EQ(calls, 200);
  EXPECT_EQ(heartbeats, beats.load());
}

// Freeing the sender/receiver while its background command still reads through it waits for the
// command: the command, which starts its reads only once the free has begun, has ended before the free
// returns (and, under the address sanitizer, never reads a freed object).
TEST(KvnxStream, FreeingWaitsForTheBackgroundCommand) {
  TMemoryConnection* conn = New<TMemoryConnection>();
  TKVNXSenderReceiver* sr = New<TKVNXSenderReceiver>(MakeHolder<TSimpleAbstractConnection>(conn));
  std::atomic<bool> freeing{false}, ended{false};
  TCommand* c = InlineProcUnstarted([&] {
    ASSERT_TRUE(WaitUntil([&] { return freeing.load(); }));
    Int64 seen = 0;
    for (int i = 0; i < 20000; ++i) {
      seen += sr->GetLastSend() != 0 ? 1 : 0;
      std::this_thread::yield();
    }
    EXPECT_EQ(seen, 20000);
    ended = true;
  });
  c->Start();
  sr->SetAsyncCommand(c);
  bool endedAtFree = false;
  auto freer = InlineProcH([&] {
    freeing = true;
    sr->Free();
    endedAtFree = ended.load();
  });
  freer->GetHolding()->WaitFor(-1);
  EXPECT_TRUE(endedAtFree);
}

}  // namespace
}  // namespace zp::test
