// The playback record in KVNX: written and read back byte for byte in both forms; an element of another
// length is refused by both readers.
#include "video/playback_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "net/kvnx/kvnx_packet.h"
#include "net/kvnx/memory_connection.h"
#include "net/kvnx/sender_receiver.h"
#include "support/test_env.h"

namespace zp {
namespace {

// Zeroes the whole record before filling it, so any byte the fields don't cover is the same in
// each call's copy; SameBytes compares those bytes too.
TPlaybackInfo Sample() {
  TPlaybackInfo info;
  std::memset(&info, 0, sizeof info);
  info.Value1 = 12.5;
  info.Value2 = -3.25;
  info.Flag1 = 1;
  info.Number1 = -7;
  info.Number2 = 123456;
  return info;
}

bool SameBytes(const TPlaybackInfo& a, const TPlaybackInfo& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Both readers must fail with exactly this text, the class name and colon included.
const char16_t* const kSizeError = u"EPlaybackInfoSize: TPlaybackinfo size does not match size in packet";

TEST(PlaybackInfo, PacketFormRoundTripAndWrongSizes) {
  TOwned<TKVNXPacket> p(New<TKVNXPacket>());
  WriteTPlaybackInfoToPacket(*p, Sample());
  // The 25 and 27 byte elements queue behind the good record, so the first read below succeeds and
  // the later two are refused.
  for (const size_t n : {size_t{25}, size_t{27}}) {
    const std::vector<Byte> wrong(n, 1);
    p->AddBytes(wrong.data(), static_cast<Int64>(n));
  }
  TPlaybackInfo got;
  // Filled with 0xEE so that a byte the reader leaves unwritten shows up as a difference from the
  // sample.
  std::memset(&got, 0xEE, sizeof got);
  GetTPlaybackInfoFromPacket(*p, got);
  EXPECT_TRUE(SameBytes(got, Sample()));
  EXPECT_EQ(test::MessageOf([&] { GetTPlaybackInfoFromPacket(*p, got); }), kSizeError);
  EXPECT_EQ(test::MessageOf([&] { GetTPlaybackInfoFromPacket(*p, got); }), kSizeError);
}

TEST(PlaybackInfo, StreamFormRoundTripAndWrongSizes) {
  // The raw pointers are kept because the test carries the bytes across itself, after the holders
  // have taken the connections.
  auto* clientConn = New<test::TMemoryConnection>();
  auto* serverConn = New<test::TMemoryConnection>();
  TOwned<TKVNXSenderReceiver> client(
      New<TKVNXSenderReceiver>(MakeHolder<TSimpleAbstractConnection>(clientConn)));
  TOwned<TKVNXSenderReceiver> server(
      New<TKVNXSenderReceiver>(MakeHolder<TSimpleAbstractConnection>(serverConn)));
  client->AddBeginFunction(0x6001);
  WriteTPlaybackInfoToPacketStream(*client, Sample());
  const std::vector<Byte> wrong(27, 2);
  client->AddBytes(wrong.data(), 27);
  client->AddEndFunction();
  // Runs after AddEndFunction, so the server is fed the finished call with both elements in it.
  serverConn->Feed(clientConn->TakeSent());
  ASSERT_TRUE(server->GetBeginFunction(1000));
  // The function number comes first in the stream and has to be read before the record.
  EXPECT_EQ(server->SeqReadInteger(), 0x6001);
  TPlaybackInfo got;
  std::memset(&got, 0xEE, sizeof got);
  GetTPlaybackInfoFromPacketStream(*server, got);
  EXPECT_TRUE(SameBytes(got, Sample()));
  EXPECT_EQ(test::MessageOf([&] { GetTPlaybackInfoFromPacketStream(*server, got); }), kSizeError);
}

}  // namespace
}  // namespace zp
