// The character server over real loopback TCP: a burst of bytes becomes characters in order on the
// deck's character track, a silent client is disconnected, the port setting, and a busy port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "audio/decks/character_server.h"
#include "audio/decks/character_track.h"
#include "audio/decks/playback_track.h"
#include "net/raw_socket.h"
#include "support/test_env.h"

namespace zp {
namespace {

TEST(CharacterServer, PortSetting) {
  struct {
    const char* text;
    Word port;
  } const cases[] = {{nullptr, 7173}, {"abc", 7173}, {"", 7173},   {"7200", 7200},   {" 7201 ", 7201},
                     {"70000", 7173}, {"0", 7173},   {"-5", 7173}, {"65535", 65535}, {"12abc", 7173}};
  for (const auto& c : cases)
    EXPECT_EQ(TCharacterServer::PortFromText(c.text), c.port) << (c.text ? c.text : "null");
  setenv(TCharacterServer::PortVariable, "abc", 1);
  EXPECT_EQ(TCharacterServer::CharacterPort(), 7173);
  setenv(TCharacterServer::PortVariable, "7300", 1);
  EXPECT_EQ(TCharacterServer::CharacterPort(), 7300);
  unsetenv(TCharacterServer::PortVariable);
  EXPECT_EQ(TCharacterServer::CharacterPort(), 7173);
}

// A deck whose play position stands still at 12.5 s, stamped by the server.
struct CharacterServerLoopback : ::testing::Test {
  std::filesystem::path root = test::MakeTempDir("charserver");
  TPlaybackTrack track{0};
  TCharacterTrack chars;
  TCharacterServer server{[this](Byte code) { chars.SetCharacterAtNowTime(track, code, 12.5, 0); }};

  void SetUp() override {
    // A loaded machine may take long to serve a new connection; the silence test sets it back.
    server.PickupAllowanceMs = 30000;
    track.MediaPathBase = test::PathText(root);
    track.ParamsFileName = u"song.mp4.params";
    ASSERT_TRUE(server.Start(0, u"127.0.0.1"));
  }
  TRawSocket Connect() {
    TRawSocket c = TRawSocket::CreateSocket(IPv4, TCP, 0);
    EXPECT_TRUE(c.Connect(u"127.0.0.1", server.GetListenPort()));
    return c;
  }
  // True once the server has closed the connection (end of stream after any bytes).
  static bool ClosedByServer(TRawSocket& c) {
    Byte b;
    return c.WaitReadable(60000) && c.ReceiveBuf(&b, 1) == 0;
  }
  std::vector<NativeInt> Codes() {
    std::vector<NativeInt> out;
    for (const auto& c : chars.GetCharacter()) out.push_back(c.Code);
    return out;
  }
};

TEST_F(CharacterServerLoopback, BurstIsRecordedInOrder) {
  TRawSocket c = Connect();
  ASSERT_EQ(c.SendBuf("ABC", 3), 3);
  ASSERT_TRUE(test::WaitUntil([&] { return chars.Count() == 3; }, 60000));
  EXPECT_EQ(Codes(), (std::vector<NativeInt>{65, 66, 67}));
  for (const auto& ch : chars.GetCharacter()) EXPECT_EQ(ch.Time, 12.5);
  EXPECT_TRUE(ClosedByServer(c)) << "the connection ends with the burst";
  c.Close();
  chars.FlushCharacterSave(track, true);
  EXPECT_EQ(track.GetParamStr(u"CharCount", u""), u"3");
}

TEST_F(CharacterServerLoopback, SilentClientIsDisconnected) {
  server.PickupAllowanceMs = 0;
  TRawSocket silent = Connect();
  EXPECT_TRUE(ClosedByServer(silent));
  EXPECT_EQ(chars.Count(), 0);
  server.PickupAllowanceMs = 30000;
  // Bytes after the close are lost; a client with more codes connects again.
  silent.SendBuf("X", 1);
  silent.Close();
  TRawSocket again = Connect();
  ASSERT_EQ(again.SendBuf("Z", 1), 1);
  ASSERT_TRUE(test::WaitUntil([&] { return chars.Count() >= 1; }, 60000));
  EXPECT_TRUE(ClosedByServer(again));
  EXPECT_EQ(Codes(), (std::vector<NativeInt>{90}));
}

TEST_F(CharacterServerLoopback, BusyPortLeavesTheServerDown) {
  test::TLogCapture log;
  TCharacterServer second{[](Byte) {}};
  EXPECT_FALSE(second.Start(server.GetListenPort(), u"127.0.0.1"));
  EXPECT_FALSE(second.IsListening());
  EXPECT_TRUE(log.Contains(u"character server not started: TTcpServer.Start: Bind to port"));
  // The first server still serves.
  TRawSocket c = Connect();
  ASSERT_EQ(c.SendBuf("a", 1), 1);
  ASSERT_TRUE(test::WaitUntil([&] { return chars.Count() == 1; }, 60000));
  server.Stop();
  EXPECT_EQ(server.GetListenPort(), 0);
  server.Stop();
}

}  // namespace
}  // namespace zp
