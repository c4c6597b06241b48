#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <limits>

#include "display/vis_screen.h"
#include "display/vis_settings.h"
#include "display_media.h"
#include "foundation/base/utf.h"
#include "gui/gl/renderer_gl.h"
#include "support/egl_context.h"
#include "support/gui_test_surface.h"
#include "support/test_env.h"

namespace zp {

namespace {

// A CD+G file whose whole picture is colour 1, set to pure red.
UnicodeString RedCDG() {
  static const std::filesystem::path p = test::MakeTempDir("cdg") / "song.cdg";
  std::string bytes(24 * 3, '\0');
  auto put = [&](size_t packet, Byte instr, std::initializer_list<Byte> data) {
    bytes[packet * 24] = 9;
    bytes[packet * 24 + 1] = char(instr);
    size_t i = packet * 24 + 4;
    for (Byte b : data) bytes[i++] = char(b);
  };
  put(0, 30, {0, 0, 0x3C, 0x00});  // colour 1: red 15, green 0, blue 0
  put(1, 1, {1, 0});               // fill with colour 1
  put(2, 2, {1});                  // border colour 1 too
  test::WriteFileBytes(p, bytes);
  return test::PathText(p);
}

bool IsRed(TZDColor c) {
  return ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 60 && (c & 0xFF) < 60;
}

// The screen on a 1920×1080 software surface, fed states made by hand.
class VisScreenTest : public ::testing::Test {
 protected:
  VisScreenTest() : S(1920, 1080) {
    Screen = New<TVisScreen>();
    Screen->SetParent(S.Root());
  }
  TVisState Karaoke(LongInt mode, const UnicodeString& file) {
    TVisState st;
    st.Connected = true;
    st.ActiveDeck = 2;
    st.ScreenMode = mode;
    TVisDeck& d = st.Decks[2];
    d.Seen = true;
    d.FileName = file;
    d.Fader = 255;
    d.Position = 10;
    return st;
  }
  // Two ticks (the view loads its file on the first) and a frame.
  void Show(TVisState st) {
    const Double now = VisNow();
    st.AnnounceRevision = ++Revision;
    Screen->TickWith(st, now);
    Screen->TickWith(st, now);
    S.Surface->Render();
  }
  TGuiSurfaceFixture S;
  TVisScreen* Screen;
  LongInt Revision = 0;
};

TEST_F(VisScreenTest, FullScreenCDGFitsTheScreenAtItsAspect) {
  Show(Karaoke(0, RedCDG()));
  ASSERT_TRUE(Screen->LastDrewPicture);
  const TZDRect r = Screen->LastShownRect;
  EXPECT_FLOAT_EQ(r.Left, 240);
  EXPECT_FLOAT_EQ(r.Right, 1680);
  EXPECT_FLOAT_EQ(r.Top, 0);
  EXPECT_FLOAT_EQ(r.Bottom, 1080);
  EXPECT_TRUE(IsRed(S.PixelAt(250, 540)));
  EXPECT_TRUE(IsRed(S.PixelAt(1670, 540)));
  EXPECT_FALSE(IsRed(S.PixelAt(230, 540)));
  EXPECT_FALSE(IsRed(S.PixelAt(1690, 540)));
}

TEST_F(VisScreenTest, RotationModeKeepsThePictureLeftAndDrawsThePanelAndQR) {
  TVisState st = Karaoke(2, RedCDG());
  st.Announce[0] = u"https://img.example/qr.png?size=300&text=https%3A%2F%2Fsing.example%2Fv%3Fid%3D7";
  st.Announce[5] = u"Alice *new*";
  st.Announce[6] = u"Bob";
  Show(st);
  EXPECT_EQ(Screen->QRText, u"https://sing.example/v?id=7");
  ASSERT_GT(Screen->QRSize, 0);
  const TZDRect r = Screen->LastShownRect;
  EXPECT_LE(r.Right, 0.66f * 1920 + 0.01f);
  EXPECT_GE(r.Left, 0);
  EXPECT_TRUE(IsRed(S.PixelAt(LongInt(r.CenterX()), LongInt(r.CenterY()))));
  EXPECT_FALSE(IsRed(S.PixelAt(1400, 540)));  // the panel
  // The QR code's white box lies in the panel; its inner margin is white.
  const TZDRect q = Screen->LastQRBox;
  ASSERT_FALSE(q.IsEmpty());
  EXPECT_GE(q.Left, 0.66f * 1920);
  EXPECT_EQ(S.PixelAt(LongInt(q.Left) + 4, LongInt(q.CenterY())) & 0x00FFFFFFu, 0x00FFFFFFu);
  // Its quiet zone (two modules inside the 8-pixel margin) is white, its top-left finder is black.
  const Single module = (q.Width() - 16) / Single(Screen->QRSize / 8);
  EXPECT_EQ(S.PixelAt(LongInt(q.Left + 8 + 2.5f * module), LongInt(q.Top + 8 + 2.5f * module)) & 0x00FFFFFFu,
            0u);
}

TEST_F(VisScreenTest, MarqueeBandPushesThePictureDown) {
  TVisState st = Karaoke(0, RedCDG());
  st.Announce[4] = u"Happy hour until nine";
  Show(st);
  const Single band = Screen->MarqueeH;
  ASSERT_GT(band, 20);
  EXPECT_FLOAT_EQ(Screen->LastVideoRegion.Top, band);
  EXPECT_GE(Screen->LastShownRect.Top, band);
  // The gold line closes the band; the picture is below it.
  const TZDColor line = S.PixelAt(20, LongInt(band) - 2);
  EXPECT_EQ(line & 0x00FFFFFFu, VisGold & 0x00FFFFFFu);
  EXPECT_TRUE(IsRed(S.PixelAt(960, LongInt(band) + 5)));
}

TEST_F(VisScreenTest, ShowPageBesideALiveKaraokeSong) {
  TVisState st = Karaoke(4, RedCDG());
  Show(st);
  EXPECT_LE(Screen->LastShownRect.Right, 0.66f * 1920 + 0.01f);
  // The sign-up page sits in a 16:9 box on the right: its fill is the dark box colour, not red.
  EXPECT_FALSE(IsRed(S.PixelAt(1600, 540)));
  // Paused before its start, the song is not live: the page fills the screen and no picture is drawn.
  st.Decks[2].Paused = true;
  Show(st);
  EXPECT_FALSE(Screen->LastDrewPicture);
  EXPECT_FALSE(IsRed(S.PixelAt(500, 540)));
}

TEST_F(VisScreenTest, APreRollCountdownFromAnEndlessPositionIsDrawn) {
  // The countdown before a singer's song shows the whole seconds left; a position of minus infinity
  // (or any huge one) from the network still draws a number.
  for (const Double position : {-std::numeric_limits<Double>::infinity(), -1e30, -2.5}) {
    TVisState st = Karaoke(0, RedCDG());
    st.Announce[5] = u"Ada";
    st.Decks[2].Position = position;
    Show(st);
    EXPECT_FALSE(IsRed(S.PixelAt(960, 540))) << position;
  }
}

TEST_F(VisScreenTest, DeckViewsComeAndGo) {
  TVisState st = Karaoke(0, RedCDG());
  // Deck 4 is never shown; a folder name counts as no file; the karaoke deck keeps its view when another
  // deck is shown.
  st.Decks[4] = st.Decks[2];
  st.Decks[1].Seen = true;
  st.Decks[1].FileName = u"/media/folder/";
  st.Decks[1].Fader = 255;
  st.ActiveDeck = 0;
  st.Decks[2].Fader = 0;
  Show(st);
  EXPECT_EQ(Screen->Views[4], nullptr);
  EXPECT_EQ(Screen->Views[1], nullptr);
  ASSERT_NE(Screen->Views[2], nullptr);
  EXPECT_FALSE(Screen->Views[2]->Active);  // not shown, but kept
  // A deck that stops being active keeps its view for 20 s.
  st.Decks[3] = st.Decks[2];
  st.Decks[3].Fader = 255;
  Screen->TickWith(st, 1000);
  ASSERT_NE(Screen->Views[3], nullptr);
  st.Decks[3].Fader = 0;
  Screen->TickWith(st, 1019);
  EXPECT_NE(Screen->Views[3], nullptr);
  Screen->TickWith(st, 1020.5);
  EXPECT_EQ(Screen->Views[3], nullptr);
}

// A file that cannot be played is retried after 5, 10, 20, 40 and then every 60 s; only its first
// failure is logged, and once a decoder has failed the view reports that it has no video.
// A picture is drawn only when it would differ from the last one: the state shown, a deck's frame or an
// animation's step. Each pass ticks at a moment of a simulated clock and renders only when the screen
// asks; the count of pictures is the check.
TEST_F(VisScreenTest, APictureIsDrawnOnlyWhenItChanges) {
  const Double t0 = VisNow();
  // Ticks at t0 + each offset, rendering when a picture is wanted; the pictures drawn.
  auto passes = [&](const TVisState& st, std::initializer_list<Double> offsets) {
    const LongInt before = Screen->Draws;
    for (const Double o : offsets) {
      Screen->TickWith(st, t0 + o);
      if (Screen->DrawWanted()) S.Surface->Render();
    }
    return Screen->Draws - before;
  };
  // The sign-up page: nothing moves but the background, which steps every VisBackgroundStep.
  TVisState page;
  page.Connected = true;
  page.ScreenMode = 4;
  EXPECT_EQ(passes(page, {0, 0.1, 0.2, 0.3, 0.4}), 1);
  EXPECT_NEAR(Screen->NextLook(), t0 + VisBackgroundStep, 1e-9);
  EXPECT_EQ(passes(page, {VisBackgroundStep, 0.6, 0.7, 0.8}), 1);
  // What the player sends (a text, the screen mode, a fader) is drawn at the next pass, once.
  TVisState texts = page;
  texts.Announce[2] = u"The Blue Room";
  ++texts.AnnounceRevision;
  EXPECT_EQ(passes(texts, {0.81, 0.82, 0.83}), 1);
  texts.ScreenMode = 5;  // good night: its stars twinkle, every pass draws
  EXPECT_EQ(passes(texts, {0.84, 0.85, 0.86}), 3);
  // A scrolling announcement moves every pass; a short one that fits stands still.
  TVisState bar = page;
  bar.Announce[4] = UnicodeString(400, u'x');
  ++bar.AnnounceRevision;
  EXPECT_EQ(passes(bar, {0.9, 0.91, 0.92, 0.93}), 4);
  bar.Announce[4] = u"Happy hour";
  ++bar.AnnounceRevision;
  EXPECT_EQ(passes(bar, {0.94, 0.95, 0.96, 0.97}), 1);
  // A new size.
  S.Surface->Resize(1280, 720);
  ASSERT_EQ(Screen->Width, 1280);
  EXPECT_EQ(passes(bar, {0.98, 0.99}), 1);
  // The background follows the shown deck's levels; another deck's levels change nothing on it.
  TVisState levels = bar;
  levels.ActiveDeck = 0;
  levels.Decks[0].Seen = true;
  levels.Decks[0].Fader = 255;
  EXPECT_EQ(passes(levels, {1.0, 1.01}), 1);
  levels.Decks[3].LeftLevel = 200;
  EXPECT_EQ(passes(levels, {1.02, 1.03}), 0);
  levels.Decks[0].LeftLevel = 200;
  EXPECT_EQ(passes(levels, {1.04, 1.05}), 1);
  // A playing CD+G song draws when its packets change the picture (this one's three come at once),
  // not every pass.
  TVisState song = Karaoke(0, RedCDG());
  const LongInt before = Screen->Draws;
  for (int k = 0; k < 15; ++k) {
    song.Decks[2].Position = 10 + 0.02 * k;
    Screen->TickWith(song, t0 + 1.1 + 0.02 * k);
    if (Screen->DrawWanted()) S.Surface->Render();
  }
  EXPECT_EQ(Screen->Draws - before, 1);
  EXPECT_TRUE(Screen->LastDrewPicture);
}

// The deck picture: paused, its frame is drawn once; playing, a picture per new frame of the video and
// not per pass. The simulated clock moves on only once the decoder has the frame due.
TEST_F(VisScreenTest, ADeckPictureIsDrawnForEachNewFrame) {
  const std::string video = test::FrameCodeVideo();
  ASSERT_FALSE(video.empty());
  const Double fps = 30000.0 / 1001, t0 = VisNow();
  TVisState st;
  st.Connected = true;
  st.ActiveDeck = 0;
  TVisDeck& d = st.Decks[0];
  d.Seen = true;
  d.FileName = UTF8ToString(video);
  d.Fader = 255;
  d.Paused = true;
  d.Position = 3.013;  // inside frame 90
  auto frameDue = [&](Double at) {
    return test::WaitUntil(
        [&] {
          Screen->TickWith(st, at);
          if (Screen->DrawWanted()) S.Surface->Render();
          const TVisDeckView* v = Screen->Views[0].get();
          // The frame nearest the position (within half a frame of it).
          return v && v->HasPicture && v->ShownTime <= d.Position + 0.5 / fps + 0.0001 &&
                 v->ShownTime > d.Position - 0.5 / fps;
        },
        120000);
  };
  ASSERT_TRUE(frameDue(t0));
  LongInt draws = Screen->Draws;
  for (int i = 1; i <= 30; ++i) {
    Screen->TickWith(st, t0 + i / 60.0);
    if (Screen->DrawWanted()) S.Surface->Render();
  }
  EXPECT_EQ(Screen->Draws, draws) << "a paused picture drawn again";
  // Playing one second at 60 passes a second: about 30 pictures, each on a pass whose position
  // reached a new frame.
  d.Paused = false;
  draws = Screen->Draws;
  LongInt passes = 0;
  for (int i = 1; i <= 60; ++i) {
    d.Position = 3.013 + i / 60.0;
    ASSERT_TRUE(frameDue(t0 + 1 + i / 60.0)) << "no frame for " << d.Position;
    ++passes;
  }
  EXPECT_EQ(passes, 60);
  EXPECT_GE(Screen->Draws - draws, 29);
  EXPECT_LE(Screen->Draws - draws, 31);
}

TEST(VisDeckView, FailedDecodersAreRetriedWithGrowingPauses) {
  test::TLogCapture log(u"ZeltoVis: cannot play");
  TVisDeckView v(0, u"/nonexistent/clip.mp4");
  Double now = 1000;
  const Double pauses[] = {5, 10, 20, 40, 60, 60};
  for (size_t k = 0; k < 6; ++k) {
    v.Update(now, 0, true, false);
    ASSERT_NE(v.Video, nullptr) << k;
    ASSERT_TRUE(test::WaitUntil([&] { return v.Video->Failed(); }));
    v.Update(now, 0, true, false);  // takes the failure
    EXPECT_EQ(v.Video, nullptr);
    EXPECT_EQ(v.Failures, LongInt(k + 1));
    EXPECT_DOUBLE_EQ(v.NextAttempt, now + pauses[k]) << k;
    EXPECT_TRUE(v.NoVideo());
    v.Update(v.NextAttempt - 0.5, 0, true, false);
    EXPECT_EQ(v.Video, nullptr);  // not before its time
    now = v.NextAttempt;
  }
  EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(VisScreenTest, OptionsSlotChoosesWhatASongWithoutVideoShows) {
  TVisState st;
  st.Announce[20] = u" NoVideo=Info ";
  Show(st);
  EXPECT_FALSE(Screen->VisualForNoVideo);
  st.Announce[20] = u"novideo=visual";
  Show(st);
  EXPECT_TRUE(Screen->VisualForNoVideo);
  // Nothing to show and no player: the intermission screen waits for it.
  EXPECT_FALSE(Screen->LastDrewPicture);
}

TEST(VisScreenText, TitlesRotationAndHelpers) {
  struct Case {
    const char16_t* file;
    const char16_t* title;
  };
  for (const Case& c : {Case{u"/m/Artist_-_Title_(Official_Video)_[HD].mp4", u"Artist - Title"},
                        Case{u"Song (Live).mp3", u"Song (Live)"}, Case{u"clip - YouTube.webm", u"clip"},
                        Case{u"/a/b/Tune.mp3.params", u"Tune"}, Case{u"x (lyric video) (hq).mkv", u"x"}})
    EXPECT_EQ(SongTitle(c.file), c.title) << StringToUTF8(c.file);
  EXPECT_EQ(UrlDecode(u"a%20b+c%zz%C3%A9"), u"a b c \u00E9");
  EXPECT_EQ(QRSourceURL(u"word"), u"");
  EXPECT_EQ(QRSourceURL(u" https://x.example/s "), u"https://x.example/s");
  EXPECT_EQ(Hash01(12345), Hash01(12345));
  EXPECT_GE(Hash01(-7), 0.0);
  EXPECT_LE(Hash01(-7), 1.0);
  const TZDRect fit = FitRect(16, 9, ZDRect(0, 100, 1000, 1100));
  EXPECT_FLOAT_EQ(fit.Top, 600 - 281.25f);
  EXPECT_FLOAT_EQ(FitRect(0, 9, ZDRect(1, 2, 3, 4)).Right, 3);

  auto screen = NewOwned<TVisScreen>();
  screen->State.Announce[5] = u"Maybe You! Sign Up!";
  screen->State.Announce[6] = u"Carol *no song*";
  screen->State.Announce[8] = u"Dave";
  const std::vector<UnicodeString> up = screen->UpNext(false);
  ASSERT_EQ(up.size(), 3u);
  EXPECT_EQ(up[0], u"Carol *no song*");
  EXPECT_EQ(up[2], u"Maybe You! Sign Up!");
  screen->State.Announce[2] = u"The Pub";
  screen->State.Announce[3] = u" Max ";
  EXPECT_EQ(screen->VenueLine(), u"The Pub   \u00B7   DJ Max");
  // The heard deck: the shown one when heard, else the lowest heard one; 2 and 4 never count.
  for (LongInt i : {1, 2, 3}) {
    screen->State.Decks[size_t(i)].Seen = true;
    screen->State.Decks[size_t(i)].Fader = 10;
  }
  screen->ShownDeck = 3;
  EXPECT_EQ(screen->AudioDeck(), 3);
  screen->ShownDeck = 2;
  EXPECT_EQ(screen->AudioDeck(), 1);
}

TEST(VisScreenVisual, BeatsAreSpacedAndTheFirstCounterIsNoBeat) {
  auto screen = NewOwned<TVisScreen>();
  screen->State.ActiveDeck = 0;
  screen->ShownDeck = 0;
  TVisDeck& d = screen->State.Decks[0];
  d.Seen = true;
  d.Fader = 255;
  auto tick = [&](Double now, Byte trig) {
    screen->Now = now;
    d.TriggerCounter = trig;
    screen->UpdateVisualization();
  };
  tick(10.0, 5);
  EXPECT_EQ(screen->BeatTimes[0], 0);  // the first value is no beat
  tick(10.02, 6);
  tick(10.05, 7);
  tick(10.08, 8);
  EXPECT_EQ(screen->BeatTimes[0], 10.02);
  EXPECT_EQ(screen->BeatTimes[1], 0);
  tick(10.25, 8);  // the latest counter is taken once 0.18 s have passed
  EXPECT_EQ(screen->BeatTimes[1], 10.25);
  EXPECT_EQ(screen->LastTrigger, 8);
}

// One frame of the screen through the OpenGL renderer (EGL surfaceless, Mesa).
TEST(VisScreenGL, OnePassUnderEGL) {
  static test::TEglContext* ctx = new test::TEglContext();  // kept: Mesa holds memory behind it
  if (!ctx->Open(960, 540)) GTEST_SKIP() << "no OpenGL context on this machine: " << ctx->Error();
  TGuiSurfaceFixture s(960, 540, false);
  s.Surface->SetRenderer(New<TZDRendererGL>(960, 540));
  ASSERT_TRUE(s.Surface->Renderer->IsReady());
  TVisScreen* screen = New<TVisScreen>();
  screen->SetParent(s.Root());
  TVisState st;
  st.ActiveDeck = 2;
  st.Decks[2].Seen = true;
  st.Decks[2].FileName = RedCDG();
  st.Decks[2].Fader = 255;
  st.Decks[2].Position = 10;
  screen->TickWith(st, 1);
  screen->TickWith(st, 1);
  s.Surface->Render();
  ctx->Finish();
  EXPECT_EQ(s.Surface->Renderer->GetProviderName().substr(0, 6), u"OpenGL");
  EXPECT_TRUE(IsRed(ctx->PixelAt(480, 270)));
  EXPECT_FALSE(IsRed(ctx->PixelAt(100, 270)));  // left of the 4:3 picture
  s.Surface->SetRenderer(nullptr);
}

}  // namespace
}  // namespace zp
