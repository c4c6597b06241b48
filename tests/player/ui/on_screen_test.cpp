// The main window on a real X server (run by CTest under xvfb-run with the label "xvfb"): shown by the
// application loop, its tab strip is found on the screen with XGetImage at the window's position, pixel
// for pixel as the window drew it. Elsewhere the suite skips.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "gui/audio_widgets/fader.h"
#include "gui/audio_widgets/frame_list_view.h"
#include "player/ui/list_binder.h"
#include "gui/controls/collapsible_panel.h"
#include "gui/render/fonts.h"
#include "gui/text/freetype_font.h"
#include "main_window_fixture.h"

// Xlib's macros (None, Bool, Status) come after every other header.
#include "support/x_screen.h"

namespace zp::test {
namespace {

TEST(MainWindowOnScreen, TheTabsAreOnTheXScreen) {
  if (!OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
  ZDSetVideoDriver("x11");
  ASSERT_TRUE(ZDVideoStart());
  if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  APPut(u"LightShowPort", u"0");
  APPut(u"ui_zoom_pct", u"100");
  TControllerFixture decks;
  auto* w = lcl::CreateForm<TfrmZUZIzidaVuvid>();
  w->SetBounds(0, 0, 1280, 800);
  w->Show();
  w->SetLeftTop(40, 30);
  // The tab strip in the window's pixels.
  const TZDRect strip = w->tabControlMain->AbsoluteRect();
  const TZDRect tabs = w->tabControlMain->TabRect(0);
  const int x0 = int(strip.Left), y0 = int(strip.Top + tabs.Top), width = 600, height = int(tabs.Height());
  bool found = false;
  LongInt same = 0, colours = 0;
  const Int64 start = GetTicker();
  while (!found && GetTicker() - start < 30000) {
    lcl::Application().HandleMessage(10);
    w->PresentNow();
    XSync(display, False);
    LongInt fw = 0, fh = 0;
    const std::vector<LongWord> frame = w->SnapPixels(fw, fh);
    const TPoint origin = w->ScreenOrigin();
    XImage* image = XGetImage(display, DefaultRootWindow(display), origin.X + x0, origin.Y + y0, width,
                              height, AllPlanes, ZPixmap);
    if (!image) continue;
    same = 0;
    std::set<unsigned long> seen;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned long p = XGetPixel(image, x, y) & 0xFFFFFF;
        seen.insert(p);
        const size_t i = size_t(y0 + y) * size_t(fw) + size_t(x0 + x);
        if (i < frame.size() && (frame[i] & 0xFFFFFF) == p) ++same;
      }
    colours = LongInt(seen.size());
    // The captions make the strip many-coloured, and the screen shows what the window drew.
    found = colours > 8 && same > LongInt(width) * height * 9 / 10;
    if (const char* shot = ScreenshotFile(); shot && (found || GetTicker() - start >= 29000)) {
      XImage* whole =
          XGetImage(display, DefaultRootWindow(display), origin.X, origin.Y, 1280, 800, AllPlanes, ZPixmap);
      if (whole) {
        SaveScreenPixels(whole, 1280, 800, shot);
        XDestroyImage(whole);
      }
    }
    XDestroyImage(image);
  }
  EXPECT_TRUE(found) << "colours " << colours << " same " << same << " renderer "
                     << U8(w->Host()->GetRendererName());
  w->Free();
  lcl::Application().ResetTerminated();
  lcl::Application().SetMainForm(nullptr);
  XCloseDisplay(display);
}

// The visible controls under parent that overlap a visible sibling or reach outside their parent,
// one line each ("name: why"); the whole subtree is walked.
void CollectCrowding(TZDControl* parent, std::vector<std::string>& out) {
  std::vector<TZDControl*> shown;
  for (TZDControl* c : parent->Children)
    if (c->Visible && c->Width > 0 && c->Height > 0) shown.push_back(c);
  const TZDRect inside = ZDRect(0, 0, parent->Width, parent->Height).Inflate(0.5f, 0.5f);
  for (size_t a = 0; a < shown.size(); ++a) {
    const TZDRect r = shown[a]->BoundsRect();
    if (r.Left < inside.Left || r.Top < inside.Top || r.Right > inside.Right || r.Bottom > inside.Bottom)
      out.push_back(U8(shown[a]->GetName()) + " reaches outside " + U8(parent->GetName()));
    for (size_t b = a + 1; b < shown.size(); ++b)
      if (r.Inflate(-0.5f, -0.5f).Intersects(shown[b]->BoundsRect()))
        out.push_back(U8(shown[a]->GetName()) + " overlaps " + U8(shown[b]->GetName()));
    CollectCrowding(shown[a], out);
  }
}

// Runs the message loop and presents the window until the screen shows what it drew at (0, 0), for at
// most 30 s (ZELTO_SCREENSHOT keeps the last picture): true once nine in ten of the sampled pixels match.
bool ShownOnScreen(Display* display, TfrmZUZIzidaVuvid* w, int width, int height) {
  bool shown = false;
  const Int64 start = GetTicker();
  while (!shown && GetTicker() - start < 30000) {
    lcl::Application().HandleMessage(10);
    w->PresentNow();
    XSync(display, False);
    LongInt fw = 0, fh = 0;
    const std::vector<LongWord> frame = w->SnapPixels(fw, fh);
    const TPoint origin = w->ScreenOrigin();
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), origin.X, origin.Y, width, height, AllPlanes, ZPixmap);
    if (!image) continue;
    LongInt same = 0;
    for (int y = 0; y < height && y < fh; y += 4)
      for (int x = 0; x < width && x < fw; x += 4)
        if ((frame[size_t(y) * size_t(fw) + size_t(x)] & 0xFFFFFF) == (XGetPixel(image, x, y) & 0xFFFFFF))
          ++same;
    shown = fw == width && same > LongInt(width / 4) * (height / 4) * 9 / 10;
    if (const char* shot = ScreenshotFile(); shot && (shown || GetTicker() - start >= 29000))
      SaveScreenPixels(image, width, height, shot);
    XDestroyImage(image);
  }
  return shown;
}

// The main window as large as the screen it is on (run at 1366x768 and at 1920x1080), as a person sees
// it once the screen shows what it drew: the transport row's controls lie inside it and beside, not
// over, each other, each caption fits its button and a click at a control's middle reaches that
// control; the intermission controls have room for their texts; the three deck lanes are whole; the tab
// pages keep room below the decks, so the singer list shows whole rows.
TEST(MainWindowFitsScreen, EveryTransportControlIsWholeAndClickableAndTheTabsKeepTheirRoom) {
  if (!OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
  ZDSetVideoDriver("x11");
  ASSERT_TRUE(ZDVideoStart());
  if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XWindowAttributes screen{};
  XGetWindowAttributes(display, DefaultRootWindow(display), &screen);
  const int width = screen.width, height = screen.height;
  APPut(u"LightShowPort", u"0");
  APPut(u"ui_zoom_pct", u"100");
  TControllerFixture decks;
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
  auto* w = lcl::CreateForm<TfrmZUZIzidaVuvid>();
  w->SetBounds(0, 0, width, height);
  w->Show();
  w->SetLeftTop(0, 0);
  ASSERT_TRUE(ShownOnScreen(display, w, width, height)) << width << "x" << height;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  SCOPED_TRACE(size);

  std::vector<std::string> crowded;
  CollectCrowding(w->panKaraokeTransport, crowded);
  EXPECT_TRUE(crowded.empty()) << ::testing::PrintToString(crowded);
  for (TZDButton* b :
       std::initializer_list<TZDButton*>{w->btnRewind, w->btnStartKaraokeTrack, w->btnPlayNext, w->btnAutoCue,
                                         w->CueEditButton, w->btnPitchDown, w->btnPitchUp, w->btnStopKaraoke,
                                         w->btnShh, w->btnSilentFiller, w->btnLoadDefaultPlaylist}) {
    ASSERT_NE(b, nullptr);
    const std::string name = U8(b->GetName());
    const TZDRect r = b->AbsoluteRect();
    EXPECT_TRUE(b->IsShowing()) << name;
    EXPECT_TRUE(b->AbsoluteVisibleRect().Equals(r)) << name << " is cut";
    EXPECT_LE(b->GetFont()->TextWidth(b->GetCaption()), r.Width() - 8) << name;
    TZDControl* hit = w->Root()->HitTest((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    EXPECT_TRUE(hit == b || (hit && hit->IsChildOf(b)))
        << name << " is covered by " << (hit ? U8(hit->GetName()) : std::string("nothing"));
  }
  // The search box shows its whole hint; the setlist and remaster boxes have room for a title.
  const TZDRect search = w->edIntermissionSearch->AbsoluteVisibleRect();
  EXPECT_GE(search.Width(),
            w->edIntermissionSearch->GetFont()->TextWidth(w->edIntermissionSearch->Placeholder) + 8);
  EXPECT_GE(w->cbIntermission->AbsoluteVisibleRect().Width(), 160);
  EXPECT_GE(w->cbTrackRemaster->AbsoluteVisibleRect().Width(), 160);

  // The advanced panel's stems button is tall enough for its caption's line.
  const TZDRect stems = w->btnStems->AbsoluteVisibleRect();
  EXPECT_GE(stems.Height(), w->btnStems->GetFont()->LineHeight + 4)
      << "the stems button is " << stems.Height() << " high in a row of " << w->btnStems->Parent->Height
      << ", the panel " << w->ZDCollapsiblePanel1->Height;
  for (const char16_t* lane : {u"waveDeck0", u"waveDeck1", u"waveDeck2"}) {
    TZDControl* wave = w->panDeckLanes->FindByName(lane);
    ASSERT_NE(wave, nullptr);
    EXPECT_GE(wave->Height, 48) << U8(lane);
    EXPECT_EQ(wave->AbsoluteVisibleRect().Height(), wave->Height) << U8(lane) << " is cut";
  }
  // The tab pages below the decks reach no further than the window, and the singer list shows at least
  // two of its 52-pixel rows.
  EXPECT_LE(w->tabControlMain->AbsoluteRect().Bottom, Single(height));
  EXPECT_GE(w->flvRotation->AbsoluteVisibleRect().Height(), 2 * 52);
  w->Free();
  TZDFontCache::DefaultFontClass = nullptr;
  lcl::Application().ResetTerminated();
  lcl::Application().SetMainForm(nullptr);
  XCloseDisplay(display);
}

// A 1920-wide main window as a person sees it (ZELTO_SCREENSHOT keeps the picture): the transport row's
// controls lie inside it and beside, not over, each other; each fader's caption fits its plate and the
// stems button lies inside the advanced panel with its caption fitting it; the karaoke lane's waveform
// is whole; a song library row shows both of its lines.
TEST(MainWindowOnScreen, AFullWidthWindowCutsNoCaption) {
  if (!OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
  ZDSetVideoDriver("x11");
  ASSERT_TRUE(ZDVideoStart());
  if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  APPut(u"LightShowPort", u"0");
  APPut(u"ui_zoom_pct", u"100");
  TControllerFixture decks;
  // The program's own type, whose widths the captions are measured in.
  TZDFontCache::DefaultFontClass = &TZDCoreTextFont::StaticClass();
  auto* w = lcl::CreateForm<TfrmZUZIzidaVuvid>();
  w->SetBounds(0, 0, 1920, 1040);
  w->Show();
  w->SetLeftTop(0, 0);
  // Until the screen shows what the window drew, so the picture and the layout are the shown ones.
  ASSERT_TRUE(ShownOnScreen(display, w, 1920, 1040));

  std::vector<std::string> crowded;
  CollectCrowding(w->panKaraokeTransport, crowded);
  EXPECT_TRUE(crowded.empty()) << ::testing::PrintToString(crowded);

  for (TZDFader* f : {w->fdrVid1, w->fdrVid2, w->fdrKaraoke, w->fdrTech, w->fdrMaster}) {
    TZDFont* font = f->GetFont();
    ASSERT_NE(font, nullptr);
    // The caption is drawn 3 pixels in from each side of its plate.
    EXPECT_LE(font->TextWidth(f->GetCaption()), f->LabelRect().Width() - 6) << U8(f->GetCaption());
  }

  // The advanced panel and the stems button's row show the button whole.
  const TZDRect stems = w->btnStems->AbsoluteRect();
  EXPECT_EQ(w->btnStems->AbsoluteVisibleRect().Height(), stems.Height()) << "the stems button is cut";
  EXPECT_LE(w->btnStems->GetFont()->TextWidth(w->btnStems->GetCaption()), stems.Width() - 8);

  // The karaoke lane, the last of the three, shows its waveform whole.
  TZDControl* karaoke = w->panDeckLanes->FindByName(u"waveDeck2");
  ASSERT_NE(karaoke, nullptr);
  EXPECT_EQ(karaoke->AbsoluteVisibleRect().Height(), karaoke->Height) << "the karaoke lane is cut";

  // A song of the library shows both of its lines whole: the name, then where it lives, its set and tags.
  w->tabControlMain->SetActivePage(w->TabSheet1);
  w->vlvFiles->Items->Add()->SetVal(u"Song.mp3", {u"local", u"", u"", u"", u"1", u"", u"meta/s.mp3"});
  w->bindFiles->SyncFromVirtual();
  TZDListRow* row = nullptr;
  const Int64 bound = GetTicker();
  while (!(row = w->flvFiles->SlotRow(0)) && GetTicker() - bound < 30000)
    lcl::Application().HandleMessage(10);
  ASSERT_NE(row, nullptr);
  for (const char16_t* name : {u"libSong", u"libStatus", u"libSet", u"libTags"}) {
    TZDControl* line = row->FindByName(name);
    ASSERT_NE(line, nullptr) << U8(name);
    EXPECT_EQ(line->AbsoluteVisibleRect().Height(), line->Height) << U8(name) << " is cut";
  }
  w->Free();
  TZDFontCache::DefaultFontClass = nullptr;
  lcl::Application().ResetTerminated();
  lcl::Application().SetMainForm(nullptr);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace zp::test
