#include "services/video_display_client.h"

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

class VideoDisplay : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    Server.Streaming = GetParam();
    Server.Start();
    Client.reset(New<TVideoDisplayClient>());
    Client->Host = u"127.0.0.1";
    Client->EndPoint = IntToStr(Server.Port());
  }
  void TearDown() override {
    // The client goes first, while the server it talks to is still running.
    Client.reset();
    Server.Stop();
  }
  TKVNXStandIn Server;
  TOwned<TVideoDisplayClient> Client;
};

INSTANTIATE_TEST_SUITE_P(Transports, VideoDisplay, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Streaming" : "Legacy"; });

struct TGolden {
  const char* Name;
  std::function<void(TVideoDisplayClient*)> Call;
  Int64 Id;
  std::vector<Byte> Kinds;  // of the arguments
  std::vector<UnicodeString> Values;
};

// Single arguments travel as PDT_DOUBLE. Values such as 0.75 and 12.5 are exact in binary, so
// widening them leaves their text unchanged. Row order matters: GetPosition expects the 12.5 set
// two rows earlier, with Unload in between.
TEST_P(VideoDisplay, RequestsCarryTheirIdsAndFloatsAsDoubles) {
  const std::vector<Byte> nine(9, PDT_DOUBLE);
  const std::vector<TGolden> table = {
      {"PrepareVideo",
       [](auto* c) { c->PrepareVideo(u"a.mp4", u"b"); },
       24576,
       {PDT_STRING, PDT_STRING},
       {u"a.mp4", u"b"}},
      {"SetVolume", [](auto* c) { c->SetVolume(0.75f); }, 24581, {PDT_DOUBLE}, {u"0.75"}},
      {"Fade",
       [](auto* c) { c->Fade(1.0f, 0.5f, 0.25f, true); },
       24582,
       {PDT_DOUBLE, PDT_DOUBLE, PDT_DOUBLE, PDT_BOOLEAN},
       {u"1", u"0.5", u"0.25", u"True"}},
      {"Pause", [](auto* c) { c->Pause(); }, 24579, {}, {}},
      {"SetPosition", [](auto* c) { c->SetPosition(12.5f); }, 24585, {PDT_DOUBLE}, {u"12.5"}},
      {"Unload", [](auto* c) { c->Unload(); }, 24592, {}, {}},
      {"GetPosition", [](auto* c) { EXPECT_EQ(c->GetPosition(), 12.5f); }, 24578, {}, {}},
      {"SetVideoCentering",
       [](auto* c) { EXPECT_TRUE(c->SetVideoCentering(3, 100000)); },
       24597,
       {PDT_SHORT, PDT_LONG},
       {u"3", u"100000"}},
      {"SetEQ",
       [](auto* c) { EXPECT_TRUE(c->SetEQ(1, 2, 3, 4, 5, 6, 7, 8, 9)); },
       24598,
       nine,
       {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"}},
      {"SetVideoState",
       [](auto* c) { EXPECT_TRUE(c->SetVideoState(false)); },
       24599,
       {PDT_BOOLEAN},
       {u"False"}},
  };
  size_t count = 0;
  for (const auto& g : table) {
    SCOPED_TRACE(g.Name);
    g.Call(Client.get());
    Server.WaitForRequests(++count);
    const auto r = Server.Requests().back();
    EXPECT_EQ(r.Function, g.Id);
    // The range is 24586 to 24591, the gap between the ids of SetPosition (24585) and Unload
    // (24592).
    EXPECT_FALSE(r.Function >= 0x600A && r.Function <= 0x600F);
    std::vector<Byte> kinds = g.Kinds;
    std::vector<UnicodeString> values = g.Values;
    // On legacy, SetVolume(0.75f) is expected as 24581, 0, VideoDisplay, 0.75; streaming carries
    // the argument alone.
    if (!GetParam()) {
      kinds.insert(kinds.begin(), {PDT_SHORT, PDT_SHORT, PDT_STRING});
      values.insert(values.begin(), {IntToStr(g.Id), u"0", u"VideoDisplay"});
    }
    EXPECT_EQ(r.Kinds, kinds);
    // A fatal check, because the loop below indexes both lists by the expected size.
    ASSERT_EQ(r.Values.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(r.Values[i].AsString(), values[i]) << i;
  }
}

TEST_P(VideoDisplay, PlaybackInfoFillsItsOutValuesInOrderAlsoThroughTheAsynchronousPair) {
  Client->SetPosition(30.25f);
  Client->PlayVideo(1.0f);
  Single pos = 0, len = 0;
  bool playing = false;
  EXPECT_TRUE(Client->GetPlaybackInfo(pos, len, playing));
  EXPECT_EQ(pos, 30.25f);
  EXPECT_EQ(len, 180.5f);
  EXPECT_TRUE(playing);
  // The variables still hold the first answer, so playing turning false shows that the split call
  // wrote it.
  Client->Pause();
  Client->GetPlaybackInfo_Async();
  EXPECT_TRUE(Client->GetPlaybackInfo_Response(pos, len, playing));
  EXPECT_EQ(pos, 30.25f);
  EXPECT_FALSE(playing);
}

TEST_P(VideoDisplay, APlaybackRecordOfAnyOtherLengthThan26IsRefusedWithoutWritingPastIt) {
  // One exact length, then one byte short and one byte over; the same client serves all three.
  for (const int n : {26, 25, 27}) {
    SCOPED_TRACE(n);
    Server.PlaybackInfoBytes = n;
    // The guard bytes follow the record directly, so a copy running past its end would change
    // them. The braces zero the record, which lets the refused cases check that Position is still
    // 0.
    struct {
      TPlaybackInfo Info;
      Byte Guard[8];
    } box{};
    std::memset(box.Guard, 0xAB, sizeof box.Guard);
    // Cleared each round so that the later check sees this round's failure, not an earlier one.
    Client->IsBusted = false;
    if (n == 26) {
      EXPECT_TRUE(Client->GetPlaybackInfoEx(box.Info));
      const Byte* b = reinterpret_cast<const Byte*>(&box.Info);
      // The server fills the record with 1, 2, up to 26, so a shifted or missing byte shows up at
      // its index.
      for (int i = 0; i < 26; ++i) EXPECT_EQ(b[i], i + 1);
    } else {
      try {
        Client->GetPlaybackInfoEx(box.Info);
        // Not fatal, so the remaining checks and lengths still run.
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_NE(e.Message().find(u"TPlaybackinfo size does not match size in packet"), UnicodeString::npos);
      }
      // Unlike a mere server error in the KeyBot tests, a size mismatch marks the client as busted
      // on both transports.
      EXPECT_TRUE(Client->IsBusted);
      // The record is left unfilled.
      EXPECT_EQ(box.Info.Position, 0.0);
      // A legacy failure drops the connection; the next call starts afresh.
      Client->Disconnect();
    }
    for (const Byte g : box.Guard) EXPECT_EQ(g, 0xAB);
  }
}

}  // namespace
}  // namespace zp::test
