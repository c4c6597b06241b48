// The link's view of a real deck controller (on a stand-in audio back end): a deck whose transition lock
// another thread holds answers "busy" instead of being read, the texts and animation times pass through,
// and track files are served from the deck's own servable list and serving state.
#include "video/decks_link_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/decks/deck_controller.h"
#include "audio/standin_audio_backend.h"
#include "foundation/config/app_params.h"
#include "support/test_env.h"
#include "video/link_test_util.h"

namespace zp {
namespace {

struct TDecksFixture {
  test::TStandInAudioBackend Backend;
  TzpDecks* Ctl = nullptr;
  TDecksFixture() {
    Backend.SetDevices({{"JACK", "system", 2, 0.01}}, 0);
    for (const char16_t* key : {u"remote_audio", u"local_audio_monitor", u"local_audio_output"})
      APPut(key, u"-1");
    for (const char16_t* key : {u"AudioSync", u"VideoSync", u"ZADSync", u"NetAudioLatencyMs"})
      APPut(key, u"0");
    APPut(u"SST_BufferSize", u"16384");
    Ctl = New<TzpDecks>(static_cast<IAudioBackend*>(&Backend));
    Decks = Ctl;
  }
  ~TDecksFixture() {
    Decks = nullptr;
    Ctl->Free();
  }
};

TEST(DecksLinkSource, BusyDecksAreSkippedNotWaitedFor) {
  TDecksFixture f;
  TDecksLinkSource src(f.Ctl);
  std::atomic<bool> held{false}, release{false};
  std::thread loader([&] {
    f.Ctl->Tracks[1]->TransitionLock.Lock();
    held = true;
    while (!release.load()) std::this_thread::yield();
    f.Ctl->Tracks[1]->TransitionLock.Unlock();
  });
  ASSERT_TRUE(test::WaitUntil([&] { return held.load(); }));
  TLinkDeckSync sync;
  TLinkDeckAudio audio;
  EXPECT_FALSE(src.TryReadDeckSync(1, sync));
  EXPECT_FALSE(src.TryReadDeckAudio(1, audio));
  EXPECT_TRUE(src.TryReadDeckSync(0, sync));
  release = true;
  loader.join();
  ASSERT_TRUE(src.TryReadDeckSync(1, sync));
  EXPECT_FALSE(sync.Playing) << "an empty deck is not playing";
  ASSERT_TRUE(src.TryReadDeckAudio(1, audio));
  EXPECT_FALSE(audio.HasData) << "no track, no analysis";
  EXPECT_FALSE(src.TryReadDeckSync(4, sync)) << "the link knows decks 0 to 3 only";
}

TEST(DecksLinkSource, TextsAnimationAndServedFiles) {
  TDecksFixture f;
  TDecksLinkSource src(f.Ctl);
  f.Ctl->ShowTitle = UnicodeString(u"Karaoke Night");
  f.Ctl->QRText = UnicodeString(u"join us");
  EXPECT_EQ(src.EventTitle(), u"Karaoke Night");
  EXPECT_EQ(src.QRText(), u"join us");
  src.SetAnimationTimeRemaining(1.5f);
  src.SetTotalAnimationTime(12.0f);
  EXPECT_EQ(f.Ctl->GetAnimationTimeRemaining(), 1.5f);
  EXPECT_EQ(f.Ctl->GetTotalAnimationTime(), 12.0f);
  EXPECT_TRUE(src.Rotation().Performers.empty()) << "no rotation hook installed";

  const auto file = test::MakeTempDir("serve") / "song.cdg";
  test::WriteFileBytes(file, "0123456789");
  f.Ctl->Tracks[2]->AddServable(test::PathText(file));
  char buf[16] = {0};
  Int64 size = 0;
  EXPECT_EQ(src.ReadServableChunk(2, buf, 0, 4, 100, size), 6);
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_EQ(size, 10);
  EXPECT_EQ(src.ReadServableChunk(2, buf, 0, 10, 100, size), 0);
  EXPECT_LT(src.ReadServableChunk(2, buf, 1, 0, 100, size), 0) << "no second file";
  TLinkServeState st;
  ASSERT_TRUE(src.ServeState(2, st));
  EXPECT_EQ(st.ChunkSize, &f.Ctl->Tracks[2]->ServeChunkSize);
  EXPECT_EQ(st.LastOffset->load(), -1);
}

}  // namespace
}  // namespace zp
