// The lighting link against a small lighting program of the test's own (a TCP listener on 127.0.0.1):
// characters go out when they change and only with a nonzero low byte, characters that came in are
// stamped into the audible deck and not echoed back within 300 ms, and a refused connect is retried
// only after 20 s.
#include "video/lighting_link.h"

#include <gtest/gtest.h>

#include "foundation/platform/sockets.h"
#include "support/refusing_port.h"
#include "video/link_test_util.h"

namespace zp {
namespace {

using test::TFakeLinkSource;
using test::TFrozenTicker;

struct TLightingProgram {
  int Listener = SockCreate(SockFamilyValue(sfInet), SockTypeValue(stStreamSock), 0);
  int Conn = -1;
  Word Port = 0;
  TLightingProgram() {
    TSocketAddress4 a{};
    SockParseIPv4Strict("127.0.0.1", a.AddrNet);
    SockBind4(Listener, a);
    SockListen(Listener, 1);
    SockGetLocal4(Listener, a);
    Port = a.Port;
  }
  ~TLightingProgram() {
    if (Conn >= 0) SockClose(Conn);
    SockClose(Listener);
  }
  void Accept() { Conn = SockAccept(Listener, false); }
  // The bytes that arrived within ms (none: empty).
  std::string Received(int ms) {
    std::string out;
    TSockPollEntry p{Conn, spIn, 0};
    while (SockPoll(&p, 1, out.empty() ? ms : 0) > 0) {
      char c = 0;
      if (SockRecv(Conn, &c, 1, 0) != 1) break;
      out += c;
    }
    return out;
  }
};

TEST(LightingLink, ExchangesCharactersWithTheLightingProgram) {
  TFrozenTicker ticker;
  TFakeLinkSource fake;
  fake.Audible = true;
  TLightingProgram lights;
  TLightingLink link(&fake, lights.Port);
  link.SyncCharacterToRealLights(0x141);  // the first exchange only connects
  ASSERT_EQ(link.Status(), dmxlConnected);
  lights.Accept();
  ASSERT_GE(lights.Conn, 0);

  struct Step {
    NativeInt character;
    std::string wantSent;
  };
  const Step steps[] = {
      {0x141, "\x41"},  // low 8 bits
      {0x141, ""},      // unchanged
      {256, ""},        // low byte 0: nothing
      {257, "\x01"},   {0x202, "\x02"},
  };
  // A step that must send nothing is checked by the next one that sends: it must find only its own byte.
  for (const Step& s : steps) {
    link.SyncCharacterToRealLights(s.character);
    if (!s.wantSent.empty()) {
      EXPECT_EQ(lights.Received(5000), s.wantSent) << "character " << s.character;
    }
  }

  // The lighting program sends 7: it is stamped, and not echoed back within 300 ms; a character it sent
  // 301 ms ago is sent back.
  ASSERT_EQ(SockSend(lights.Conn, "\x07", 1, 0), 1);
  for (int i = 0; i < 1000 && fake.Stamped.load() != 7; ++i) {
    link.SyncCharacterToRealLights(0x202);
    test::WaitUntil([&] { return fake.Stamped.load() == 7; }, 5);
  }
  ASSERT_EQ(fake.Stamped.load(), 7);
  ticker.Advance(300);
  link.SyncCharacterToRealLights(7);
  ASSERT_EQ(SockSend(lights.Conn, "\x09", 1, 0), 1);
  for (int i = 0; i < 1000 && fake.Stamped.load() != 9; ++i) {
    link.SyncCharacterToRealLights(7);
    test::WaitUntil([&] { return fake.Stamped.load() == 9; }, 5);
  }
  ASSERT_EQ(fake.Stamped.load(), 9);
  ticker.Advance(301);
  link.SyncCharacterToRealLights(9);
  EXPECT_EQ(lights.Received(5000), "\x09");

  // The program drops the connection: the next exchange fails, and a new connect is tried only 20 s after
  // the last. The program still listens, so a connect tried sooner would succeed.
  SockClose(lights.Conn);
  lights.Conn = -1;
  for (int i = 0; i < 1000 && link.Status() == dmxlConnected; ++i) {
    link.SyncCharacterToRealLights(0x300 + (i % 200) + 1);
    test::WaitUntil([&] { return link.Status() != dmxlConnected; }, 5);
  }
  ASSERT_EQ(link.Status(), dmxlError);
  link.SyncCharacterToRealLights(1);
  EXPECT_EQ(link.Status(), dmxlError);
}

TEST(LightingLink, RetriesAFailedConnectOnlyAfter20Seconds) {
  TFrozenTicker ticker;
  TFakeLinkSource fake;
  test::TRefusingPort absent;  // nothing listens: the connect is refused
  TLightingLink link(&fake, absent.Port());
  link.SyncCharacterToRealLights(1);
  ASSERT_EQ(link.Status(), dmxlError);
  // The lighting program starts; before 20 s nothing is tried, at 20 s the link connects.
  TLightingProgram again;
  link.SetPort(again.Port);
  ticker.Advance(19999);
  link.SyncCharacterToRealLights(1);
  EXPECT_EQ(link.Status(), dmxlError);
  ticker.Advance(1);
  link.SyncCharacterToRealLights(1);
  EXPECT_EQ(link.Status(), dmxlConnected);
}

}  // namespace
}  // namespace zp
