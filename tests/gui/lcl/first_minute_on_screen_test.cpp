// A user's first minute with the form layer's windows on a real X server (run by CTest under xvfb-run
// with the label "xvfb"): every result is read back from the X screen with XGetImage, and the input
// arrives through XTest as the server's own mouse and keyboard give it. A shown form is drawn by the
// loop alone, a press dragged out of the window still ends on the control it began on, Ctrl held
// while the wheel turns zooms even when both are handled after Ctrl went up, a new question answers
// Return without a click, the web page control shows its notice's second line, and a click that gives
// a window the keyboard is not lost. Elsewhere the suite skips.
#include <gtest/gtest.h>

#include "foundation/base/tick_count.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/forms.h"
#include "gui/lcl/web_browser.h"
#include "gui/lcl/whose_songs.h"

// Xlib's macros (None, Bool, Status) come after every other header.
#include "support/x_screen.h"

namespace zp::lcl {
namespace {

constexpr unsigned long kGreen = 0x30A050, kRed = 0xC02020, kBlue = 0x2040C0, kYellow = 0xFFFF00;

class FirstMinuteOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::OnScreenRun()) GTEST_SKIP() << "runs under xvfb-run (CTest label xvfb)";
    ZDSetVideoDriver("x11");
    ASSERT_TRUE(ZDVideoStart());
    if (ZDVideoDriverName() != "x11") GTEST_SKIP() << "the video system runs " << ZDVideoDriverName();
    ASSERT_TRUE(X.Open());
    ASSERT_TRUE(X.HasXTest()) << "the X server has no XTest extension";
    Application().ResetTerminated();
    Application().SetMainForm(nullptr);
    // The pointer starts over the bare root window, away from every window the tests open.
    X.MovePointer(1000, 740);
  }
  void TearDown() override {
    for (TForm* f : std::vector<TForm*>(Application().Forms())) f->Free();
    Application().ProcessMessages();
    Application().ResetTerminated();
    Application().SetMainForm(nullptr);
  }
  // Runs the application loop, and nothing else, until done() holds (false after a minute: a far limit
  // for a loaded machine, never reached when the program works).
  bool LoopUntil(const std::function<bool()>& done) {
    const Int64 start = GetTicker();
    while (!done()) {
      if (GetTicker() - start > 60000) return false;
      Application().HandleMessage(5);
    }
    return true;
  }
  // A form of the given size at a screen position, filled with one colour.
  TForm* ColouredForm(LongInt x, LongInt y, LongInt w, LongInt h, TZDColor colour,
                      TZDPanel** panel = nullptr) {
    TForm* form = CreateForm<TForm>();
    form->SetBounds(0, 0, w, h);
    auto* p = NewControl<TZDPanel>(form->Root());
    p->SetAlign(zalClient);
    p->BorderVisible = false;
    p->Color = colour;
    if (panel) *panel = p;
    form->Show();
    form->SetLeftTop(x, y);
    return form;
  }
  test::TXScreen X;
};

TEST_F(FirstMinuteOnScreen, AShownFormIsDrawnByTheLoopAlone) {
  // No expose from outside and no present by hand: showing the form is enough.
  TForm* form = ColouredForm(120, 90, 320, 200, 0xFF000000u | kGreen);
  EXPECT_TRUE(LoopUntil([&] {
    // Inside the panel's rounded corners.
    const TPoint o = form->ScreenOrigin();
    return X.CountPixels(o.X + 16, o.Y + 16, 288, 168, kGreen) == 288 * 168;
  })) << "presents "
      << form->Presents() << ", frames " << form->Host()->FramesRendered();
  X.Keep(form->ScreenOrigin().X, form->ScreenOrigin().Y, 320, 200);
}

TEST_F(FirstMinuteOnScreen, APressDraggedOutOfTheWindowIsReleasedOnItsControl) {
  TZDPanel* panel = nullptr;
  TForm* form = ColouredForm(100, 100, 300, 200, 0xFF000000u | kBlue, &panel);
  // The panel turns red while pressed and green once released, wherever the release happens.
  int downs = 0, ups = 0;
  panel->OnMouseDown = [&](TZDControl*, TZDMouseButton, Single, Single, TZDShiftState) {
    ++downs;
    panel->Color = 0xFF000000u | kRed;
    panel->Invalidate();
  };
  panel->OnMouseUp = [&](TZDControl*, TZDMouseButton, Single, Single, TZDShiftState) {
    ++ups;
    panel->Color = 0xFF000000u | kGreen;
    panel->Invalidate();
  };
  auto shows = [&](unsigned long rgb) {
    return [&, rgb] {
      const TPoint o = form->ScreenOrigin();
      return X.PixelAt(o.X + 150, o.Y + 100) == rgb;
    };
  };
  // Another window shown later has the keyboard when the user presses in the first one.
  ColouredForm(600, 100, 200, 150, 0xFF000000u | kYellow);
  ASSERT_TRUE(LoopUntil(shows(kBlue)));
  const TPoint o = form->ScreenOrigin();
  X.MovePointer(o.X + 150, o.Y + 100);
  X.Button(1, true);
  ASSERT_TRUE(LoopUntil(shows(kRed))) << "the press reached the panel";
  // Out past the window's corner, then released there.
  X.MovePointer(o.X + 200, o.Y + 150);
  X.MovePointer(o.X + 500, o.Y + 400);
  X.Button(1, false);
  EXPECT_TRUE(LoopUntil(shows(kGreen))) << "the release outside the window reached the pressed panel";
  // No button is left held: the next click inside reaches the panel whole, its press and its release.
  X.MovePointer(o.X + 150, o.Y + 100);
  X.Button(1, true);
  X.Button(1, false);
  EXPECT_TRUE(LoopUntil([&] { return ups == 2; })) << "the next click was lost: " << downs << " presses";
  EXPECT_EQ(downs, 2);
}

TEST_F(FirstMinuteOnScreen, AClickThatGivesTheWindowTheKeyboardReachesItsControl) {
  TZDPanel* panel = nullptr;
  TForm* form = ColouredForm(100, 100, 300, 200, 0xFF000000u | kBlue, &panel);
  int downs = 0, ups = 0;
  panel->OnMouseDown = [&](TZDControl*, TZDMouseButton, Single, Single, TZDShiftState) { ++downs; };
  panel->OnMouseUp = [&](TZDControl*, TZDMouseButton, Single, Single, TZDShiftState) { ++ups; };
  ColouredForm(600, 100, 200, 150, 0xFF000000u | kYellow);
  const TPoint o = form->ScreenOrigin();
  ASSERT_TRUE(LoopUntil([&] { return X.PixelAt(o.X + 150, o.Y + 100) == kBlue; }));
  X.MovePointer(o.X + 150, o.Y + 100);
  // A click-to-focus window manager hands the clicked window the keyboard as the press goes by: the
  // focus change and the press reach the program together, and both are handled in one pass.
  ASSERT_TRUE(X.FocusWindowAt(o.X + 150, o.Y + 100));
  X.Button(1, true);
  X.Button(1, false);
  EXPECT_TRUE(LoopUntil([&] { return ups == 1; })) << "the click reached the panel: " << downs << " presses";
  EXPECT_EQ(downs, 1);
}

TEST_F(FirstMinuteOnScreen, CtrlWithTheWheelZoomsWhenHandledAfterCtrlIsUp) {
  TZDPanel* panel = nullptr;
  TForm* form = ColouredForm(100, 100, 300, 200, 0xFF000000u | kBlue, &panel);
  // A green square of 40 points in the top left corner, inside the panel's padding: it ends 48
  // pixels from the edge at 100 % and past 53 once zoomed in by five notches (4 % each).
  auto* square = NewControl<TZDPanel>(panel);
  square->SetBounds(0, 0, 40, 40);
  square->BorderVisible = false;
  square->Color = 0xFF000000u | kGreen;
  const TPoint o = form->ScreenOrigin();
  ASSERT_TRUE(LoopUntil([&] { return X.PixelAt(o.X + 150, o.Y + 100) == kBlue; }));
  X.MovePointer(o.X + 150, o.Y + 100);
  ASSERT_TRUE(LoopUntil([&] { return X.PixelAt(o.X + 28, o.Y + 28) == kGreen; }));
  EXPECT_EQ(X.PixelAt(o.X + 53, o.Y + 28), kBlue);
  // Ctrl down, five notches away from the user, Ctrl up: all of it happened before the loop handles
  // any of it.
  X.Key(XK_Control_L, true);
  for (int i = 0; i < 5; ++i) {
    X.Button(4, true);
    X.Button(4, false);
  }
  X.Key(XK_Control_L, false);
  EXPECT_TRUE(LoopUntil([&] { return X.PixelAt(o.X + 53, o.Y + 28) == kGreen; }))
      << "zoom " << form->Host()->GetZoom();
  X.Keep(o.X, o.Y, 300, 200);
}

TEST_F(FirstMinuteOnScreen, ANewQuestionAnswersReturnWithNotNow) {
  std::vector<TWhoseSongs> answers;
  TfrmWhoseSongs* f = AskWhoseSongsThen(u"New songs on your USB drive", u"/media/usb/Karaoke", u"Not now",
                                        [&](TWhoseSongs a) { answers.push_back(a); });
  // The pointer stays away from the window; no click. The answer frees the window: its place is
  // taken while it is on the screen (it centres itself when shown).
  const TPoint o = f->ScreenOrigin();
  const unsigned long root = X.PixelAt(o.X + 300, o.Y + 10);
  auto onScreen = [&] { return X.PixelAt(o.X + 300, o.Y + 10) != root; };
  ASSERT_TRUE(LoopUntil(onScreen)) << "the question is on the screen";
  X.Tap(XK_Return);
  EXPECT_TRUE(LoopUntil([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<TWhoseSongs>{wsNotNow});
  // The question left the screen.
  EXPECT_TRUE(LoopUntil([&] { return !onScreen(); }));
}

TEST_F(FirstMinuteOnScreen, TheWebPageNoticeShowsItsSecondLine) {
  TForm* form = CreateForm<TForm>();
  form->SetBounds(0, 0, 320, 200);
  auto* web = NewControl<TWebBrowser>(form->Root());
  web->SetAlign(zalClient);
  web->BorderVisible = false;
  web->Color = 0xFF000000u | kBlue;
  // Two lines of 16-pixel text need more than a label's default height.
  web->NoticeLabel()->TextColor = 0xFF000000u | kYellow;
  web->NoticeLabel()->FontSize = 16;
  form->Show();
  form->SetLeftTop(150, 120);
  const TPoint o = form->ScreenOrigin();
  ASSERT_TRUE(LoopUntil([&] { return X.PixelAt(o.X + 160, o.Y + 100) == kBlue; }));
  // Whole lines of text: runs of at least 10 rows with yellow pixels (a line cut by the label's edge
  // leaves a few rows of it).
  auto lines = [&] {
    int n = 0, run = 0;
    for (int y = 0; y < 140; ++y) {
      if (X.CountPixels(o.X, o.Y + y, 320, 1, kYellow) > 0) {
        ++run;
        continue;
      }
      if (run >= 10) ++n;
      run = 0;
    }
    return n;
  };
  EXPECT_TRUE(LoopUntil([&] { return lines() >= 2; }))
      << lines() << " whole line(s) of the notice on the screen";
  X.Keep(o.X, o.Y, 320, 200);
}

}  // namespace
}  // namespace zp::lcl
