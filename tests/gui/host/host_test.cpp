// The host window on SDL's offscreen driver (OpenGL over EGL, no X server): renderer creation, the
// frame timer, software frames through the presenter, input pushed as SDL events, and read-back of
// the host's framebuffer.
#include "gui/host/host_control.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "gui/controls/buttons.h"
#include "gui/controls/list_view.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/tree_view.h"
#include "support/test_env.h"

namespace zp {
namespace {

// A control that records the input it receives.
class TInputRecorder : public TZDControl {
  ZP_CLASS(TInputRecorder, TZDControl)
 public:
  void Init() override {
    inherited::Init();
    TabStop = true;
  }
  void MouseDown(TZDMouseButton, Single x, Single y, TZDShiftState shift) override {
    DownX = x;
    DownY = y;
    DownShift = shift;
  }
  void KeyPress(WideChar& ch) override {
    Chars.push_back(ch);
    ch = 0;
  }
  bool WantsChars() override { return true; }
  Single DownX = -1, DownY = -1;
  TZDShiftState DownShift;
  UnicodeString Chars;
};

// A control that fills its rectangle with one colour (two triangles of a quad).
class TFilledSquare : public TZDControl {
  ZP_CLASS(TFilledSquare, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override { canvas->FillRect(LocalRect(), Fill); }
  TZDColor Fill = 0xFFFF0000u;
};

// A control whose paint is given by the test.
class TPainted : public TZDControl {
  ZP_CLASS(TPainted, TZDControl)
 public:
  void Paint(TZDCanvas* canvas) override {
    if (Painter) Painter(canvas);
  }
  std::function<void(TZDCanvas*)> Painter;
};

// The driver name the automatic renderer choice reads in these tests.
UnicodeString gDriverName = u"Test GPU";

class HostWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests stand for a machine with a GPU, whatever rasteriser this machine's EGL has.
    gDriverName = u"Test GPU";
    ZDGLRendererNameHook = [] { return gDriverName; };
    ZDSetVideoDriver("offscreen");
    if (!ZDVideoStart()) GTEST_SKIP() << "no SDL video driver";
    Form = NewOwned<TZDHostForm>();
    if (!Form->Window()) GTEST_SKIP() << "SDL made no window";
    Form->SetBounds(0, 0, 320, 240);
    Host = NewComponent<TZDHostControl>(Form.get());
    Host->OnSurfaceReady = [this](TObject*) { ++Ready; };
    Host->OnRendererFailed = [this](TObject*) { ++Failed; };
  }
  void TearDown() override {
    ZDGLRendererNameHook = nullptr;
    ZDRendererChoice = zrcAuto;
  }
  void Place(TZDHostControl* h, TZDNativeControl* parent, LongInt x, LongInt y, LongInt w, LongInt hh) {
    h->SetBounds(x, y, w, hh);
    h->SetParent(parent);
  }
  TZDPanel* RedPanel(TZDHostControl* h) {
    auto* p = NewControl<TZDPanel>(h->GetSurface()->Root);
    p->SetAlign(zalClient);
    p->BorderVisible = false;
    p->Color = 0xFFFF0000u;
    return p;
  }
  void Push(SDL_Event e) { SDL_PushEvent(&e); }
  SDL_Event Button(Uint32 type, int x, int y, Uint8 clicks = 1) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = Form->WindowID();
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
  }
  void PumpAll() {
    for (int i = 0; i < 3; ++i) ZDPumpEvents(0);
  }

  TOwned<TZDHostForm> Form;
  TZDHostControl* Host = nullptr;
  int Ready = 0, Failed = 0;
};

TEST_F(HostWindow, TheWindowHandleMakesTheRendererAndTheTimerDrawsOnlyWhatChanged) {
  EXPECT_EQ(Host->GetRendererName(), u"(none)");
  Place(Host, Form.get(), 0, 0, 200, 100);
  Form->Show();
  ASSERT_EQ(Host->GetRendererName(), u"OpenGL");
  EXPECT_EQ(Ready, 1);
  EXPECT_EQ(Failed, 0);
  RedPanel(Host);
  Host->TimerTick();
  ASSERT_EQ(Host->FramesRendered(), 1);
  Host->TimerTick();
  Host->TimerTick();
  EXPECT_EQ(Host->FramesRendered(), 1) << "nothing changed, nothing drawn";
  const std::vector<LongWord> px = Host->ReadPixels();
  ASSERT_EQ(px.size(), 200u * 100u);
  EXPECT_EQ(px[50 * 200 + 100] & 0xFFFFFFu, 0xFF0000u);
  // The form composites the frame into its window on the next pass.
  const LongInt presents = Form->Presents();
  ZDPumpEvents(0);
  EXPECT_GT(Form->Presents(), presents);
}

TEST_F(HostWindow, TheEventPumpRunsTimersAndTheFrameTimerDrawsChanges) {
  int ticks = 0;
  TZDTimer timer;
  timer.SetInterval(2);
  timer.OnTimer = [&] { ++ticks; };
  timer.SetEnabled(true);
  ASSERT_TRUE(ZDPumpUntil([&] { return ticks >= 3; }));
  timer.SetEnabled(false);

  Place(Host, Form.get(), 0, 0, 80, 60);
  Form->Show();
  ASSERT_TRUE(ZDPumpUntil([&] { return Host->FramesRendered() >= 1; })) << "the first frame";
  // A shown window may draw once more for its first size; what counts is a frame drawn after the change.
  const LongInt presents = Form->Presents();
  const LongInt frames = Host->FramesRendered();
  RedPanel(Host);
  ASSERT_TRUE(ZDPumpUntil([&] { return Host->FramesRendered() > frames && Form->Presents() > presents; }));
  EXPECT_EQ(Host->ReadPixels()[30 * 80 + 40] & 0xFFFFFFu, 0xFF0000u);
}

TEST_F(HostWindow, HiddenOrHandleLessHostsNeverDrawFromTheTimer) {
  RedPanel(Host);
  Host->TimerTick();  // no window handle yet
  EXPECT_EQ(Host->FramesRendered(), 0);
  Place(Host, Form.get(), 0, 0, 100, 100);
  Form->Show();
  Host->SetVisible(false);
  Host->GetSurface()->Invalidate();
  Host->TimerTick();
  EXPECT_EQ(Host->FramesRendered(), 0);
  Host->SetVisible(true);
  Host->TimerTick();
  EXPECT_EQ(Host->FramesRendered(), 1);
}

TEST_F(HostWindow, TimerSettingsAndExplicitFrames) {
  Place(Host, Form.get(), 0, 0, 100, 100);
  Form->Show();
  EXPECT_TRUE(Host->FrameTimer().Enabled());
  EXPECT_EQ(Host->FrameTimer().Interval(), 16);
  for (LongInt v : {0, -5}) {
    Host->SetFrameInterval(v);
    EXPECT_EQ(Host->GetFrameInterval(), 1);
    EXPECT_EQ(Host->FrameTimer().Interval(), 1);
  }
  Host->SetAutoRender(false);
  EXPECT_FALSE(Host->FrameTimer().Enabled());
  Host->Paint();
  EXPECT_EQ(Host->FramesRendered(), 1);
  Host->RenderNow();
  EXPECT_EQ(Host->FramesRendered(), 2);
  EXPECT_EQ(ZDElapsedMilliseconds(10, 25), 0u);
  EXPECT_EQ(ZDElapsedMilliseconds(25, 10), 15u);
}

TEST_F(HostWindow, AFailedRendererIsRetriedAtMostOnceASecond) {
  const std::string path = ZDOpenGLLibraryPath;
  ZDOpenGLLibraryPath = "/no/such/libGL.so.1";
  test::THandTicker ticker;
  test::TLogCapture log(u"OpenGL library not found");
  Place(Host, Form.get(), 0, 0, 50, 50);
  Form->Show();
  EXPECT_EQ(Host->GetRendererName(), u"(none)");
  for (int i = 0; i < 5; ++i) Host->RenderNow();
  EXPECT_EQ(Failed, 6) << "every attempt still reports the failure";
  EXPECT_EQ(log.Lines().size(), 1u);
  ticker.Advance(1001);
  Host->RenderNow();
  EXPECT_EQ(log.Lines().size(), 2u);
  ZDOpenGLLibraryPath = path;
  ticker.Advance(1001);
  Host->RenderNow();
  EXPECT_EQ(Host->GetRendererName(), u"OpenGL");
  EXPECT_EQ(Ready, 1);
}

TEST_F(HostWindow, SoftwareFramesArePresentedWithTheSamePixels) {
  Host->SetRendererKind(zrkSoftware);
  Place(Host, Form.get(), 10, 20, 64, 48);
  Form->Show();
  ASSERT_EQ(Host->GetRendererName(), u"Software");
  auto* p = RedPanel(Host);
  p->Color = 0xFF2040C0u;
  auto* inner = NewControl<TZDPanel>(p);
  inner->SetBounds(8, 8, 16, 16);
  inner->BorderVisible = false;
  inner->Color = 0xFF10E010u;
  Host->RenderNow();
  const std::vector<LongWord> px = Host->ReadPixels();
  ASSERT_EQ(px.size(), 64u * 48u);
  EXPECT_EQ(px[40 * 64 + 40], 0xFF2040C0u);
  const TZDRect r = inner->AbsoluteRect();
  EXPECT_EQ(px[size_t(r.Top + 4) * 64 + size_t(r.Left + 4)], 0xFF10E010u);
  // Changing the kind at run time replaces the renderer at once.
  Host->SetRendererKind(zrkAuto);
  EXPECT_EQ(Failed, 0);
  EXPECT_EQ(Host->GetRendererName(), u"OpenGL");
  Host->SetRendererKind(zrkNone);
  EXPECT_EQ(Host->GetRendererName(), u"(none)");
  EXPECT_EQ(Failed, 0) << "no renderer asked for, none failed";
}

TEST_F(HostWindow, OnACPURasteriserTheAutomaticChoiceTakesTheSoftwareRendererAndSaysSo) {
  Place(Host, Form.get(), 0, 0, 64, 48);
  Form->Show();
  const struct {
    const char16_t* Driver;
    TZDRendererChoice Choice;
    TZDRendererKind Kind;
    const char16_t* Renderer;
    const char16_t* Line;  // the log line's telling part, or nullptr for no line
  } cases[] = {
      {u"llvmpipe (LLVM 15.0.6, 256 bits)", zrcAuto, zrkAuto, u"Software", u"rasterises on the CPU"},
      {u"softpipe", zrcAuto, zrkAuto, u"Software", u"rasterises on the CPU"},
      {u"Software Rasterizer", zrcAuto, zrkAuto, u"Software", u"rasterises on the CPU"},
      {u"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", zrcAuto, zrkAuto, u"OpenGL", u"OpenGL on"},
      {u"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)", zrcAuto, zrkAuto, u"OpenGL", u"OpenGL on"},
      {u"llvmpipe (LLVM 15.0.6, 256 bits)", zrcOpenGL, zrkAuto, u"OpenGL", u"as set"},
      {u"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)", zrcSoftware, zrkAuto, u"Software", u"as set"},
      // The host's own kind goes before the choice, and says nothing.
      {u"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", zrcOpenGL, zrkSoftware, u"Software", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(U8(c.Driver));
    Host->SetRendererKind(zrkNone);
    gDriverName = c.Driver;
    ZDRendererChoice = c.Choice;
    test::TLogCapture log(u"Renderer:");
    Host->SetRendererKind(c.Kind);
    Host->RenderNow();  // makes the renderer (none was left to replace)
    EXPECT_EQ(Host->GetRendererName(), c.Renderer);
    if (c.Line) {
      ASSERT_EQ(log.Lines().size(), 1u);
      if (c.Choice != zrcSoftware) EXPECT_TRUE(log.Contains(c.Driver));
      EXPECT_TRUE(log.Contains(c.Line));
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
    // The chosen renderer draws.
    RedPanel(Host);
    Host->RenderNow();
    const std::vector<LongWord> px = Host->ReadPixels();
    ASSERT_EQ(px.size(), 64u * 48u);
    EXPECT_EQ(px[20 * 64 + 30] & 0xFFFFFFu, 0xFF0000u);
  }
  EXPECT_EQ(Failed, 0);
}

TEST(WindowPlacement, AWindowIsBroughtInsideTheWorkArea) {
  const TRect area{0, 24, 1920, 1080};  // a panel along the top
  struct TCase {
    TRect Window;
    bool Centre;
    TRect Want;
  } const cases[] = {
      {{0, 0, 2174, 1408}, true, {0, 24, 1920, 1080}},             // larger than the screen, never placed
      {{0, 0, 1080, 680}, true, {420, 212, 1500, 892}},            // centred
      {{640, 300, 2814, 1708}, false, {0, 24, 1920, 1080}},        // placed, larger: the whole area
      {{3000, 2000, 3800, 2600}, false, {1120, 480, 1920, 1080}},  // saved off the screen, right and below
      {{-900, -50, -100, 550}, false, {0, 24, 800, 624}},          // off the screen, left and above
      {{100, 200, 900, 800}, false, {100, 200, 900, 800}},         // inside: as it is
  };
  for (const TCase& c : cases) {
    const TRect r = ZDFitWindowRect(c.Window, area, c.Centre);
    EXPECT_EQ(r.Left, c.Want.Left) << c.Window.Left << "," << c.Window.Top;
    EXPECT_EQ(r.Top, c.Want.Top) << c.Window.Left << "," << c.Window.Top;
    EXPECT_EQ(r.Right, c.Want.Right) << c.Window.Left << "," << c.Window.Top;
    EXPECT_EQ(r.Bottom, c.Want.Bottom) << c.Window.Left << "," << c.Window.Top;
  }
}

TEST_F(HostWindow, AShownFormOpensInsideTheWorkAreaAndCentredWhenNeverPlaced) {
  Form->WorkAreaOverride = {0, 0, 1366, 768};
  Form->SetBounds(0, 0, 2174, 1408);
  Form->Show();
  EXPECT_EQ(Form->Width(), 1366);
  EXPECT_EQ(Form->Height(), 768);
  EXPECT_EQ(Form->ScreenOrigin().X, 0);
  EXPECT_EQ(Form->ScreenOrigin().Y, 0);
  // A second form placed off the screen (a saved place from a larger monitor).
  auto other = NewOwned<TZDHostForm>();
  other->WorkAreaOverride = {0, 0, 1366, 768};
  other->SetBounds(0, 0, 640, 480);
  other->MoveTo(2500, 1300);
  other->Show();
  EXPECT_EQ(other->ScreenOrigin().X, 1366 - 640);
  EXPECT_EQ(other->ScreenOrigin().Y, 768 - 480);
  EXPECT_EQ(other->Width(), 640);
  // Never placed: centred.
  auto third = NewOwned<TZDHostForm>();
  third->WorkAreaOverride = {0, 0, 1366, 768};
  third->SetBounds(0, 0, 640, 480);
  third->Show();
  EXPECT_EQ(third->ScreenOrigin().X, (1366 - 640) / 2);
  EXPECT_EQ(third->ScreenOrigin().Y, (768 - 480) / 2);
}

TEST_F(HostWindow, ANewRendererChoiceRemakesTheAutomaticRenderersAtOnce) {
  gDriverName = u"llvmpipe (LLVM 15.0.6, 256 bits)";
  Place(Host, Form.get(), 0, 0, 64, 48);
  Form->Show();
  Host->RenderNow();
  ASSERT_EQ(Host->GetRendererName(), u"Software");
  RedPanel(Host);
  ZDSetRendererChoice(zrcOpenGL);
  EXPECT_EQ(Host->GetRendererName(), u"OpenGL");
  Host->RenderNow();
  const std::vector<LongWord> px = Host->ReadPixels();
  ASSERT_EQ(px.size(), 64u * 48u);
  EXPECT_EQ(px[20 * 64 + 30] & 0xFFFFFFu, 0xFF0000u);
  ZDSetRendererChoice(zrcAuto);
  EXPECT_EQ(Host->GetRendererName(), u"Software");
  bool known = false;
  EXPECT_EQ(ZDRendererChoiceFromName(u"OpenGL", known), zrcOpenGL);
  EXPECT_TRUE(known);
  EXPECT_EQ(ZDRendererChoiceFromName(u"vulkan", known), zrcAuto);
  EXPECT_FALSE(known);
}

TEST_F(HostWindow, PushedClicksArriveInSurfaceUnitsDividedByTheZoom) {
  Place(Host, Form.get(), 20, 10, 200, 160);
  Form->Show();
  auto* rec = NewControl<TInputRecorder>(Host->GetSurface()->Root);
  rec->SetAlign(zalClient);
  Host->SetZoom(2.0);
  Host->GetSurface()->Root->LayoutChildren();
  Push(Button(SDL_MOUSEBUTTONDOWN, 20 + 60, 10 + 40, 2));
  Push(Button(SDL_MOUSEBUTTONUP, 20 + 60, 10 + 40, 2));
  PumpAll();
  EXPECT_FLOAT_EQ(rec->DownX, 30);
  EXPECT_FLOAT_EQ(rec->DownY, 20);
  EXPECT_TRUE(rec->DownShift.Contains(zssLeft));
  EXPECT_TRUE(rec->DownShift.Contains(zssDouble));
  EXPECT_TRUE(Host->Focused()) << "a click focuses the host";

  // Typed text: every UTF-16 unit reaches the focused element, a pair for a character beyond the
  // basic plane.
  rec->SetFocus();
  SDL_Event t{};
  t.type = SDL_TEXTINPUT;
  t.text.windowID = Form->WindowID();
  SDL_strlcpy(t.text.text, "a\xF0\x9F\x98\x80", sizeof(t.text.text));
  Push(t);
  PumpAll();
  EXPECT_EQ(rec->Chars, u"a\U0001F600");
}

TEST_F(HostWindow, CtrlWheelZoomsTheOutermostHostAndCtrlAltPassesOn) {
  Place(Host, Form.get(), 0, 0, 300, 200);
  auto* inner = NewComponent<TZDHostControl>(Form.get());
  Place(inner, Host, 10, 10, 100, 100);
  Form->Show();
  bool passed = false;
  inner->OnMouseWheel = [&](TObject*, TShiftState, LongInt, TPoint, bool& handled) {
    passed = true;
    handled = true;
  };
  TShiftState ctrl{ssCtrl, ssMeta};
  EXPECT_TRUE(inner->DoMouseWheel(ctrl, 120, {5, 5}));
  EXPECT_DOUBLE_EQ(Host->GetZoom(), 1.04);
  EXPECT_DOUBLE_EQ(inner->GetZoom(), 1.0);
  EXPECT_FALSE(passed);
  TShiftState ctrlAlt{ssCtrl, ssAlt};
  inner->DoMouseWheel(ctrlAlt, 120, {5, 5});
  EXPECT_DOUBLE_EQ(Host->GetZoom(), 1.04);
  EXPECT_TRUE(passed);

  // The same through the window: a wheel notch over the inner host with Ctrl held, and Ctrl let go
  // before the loop handles any of it: the wheel keeps the state it happened in.
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  m.motion.windowID = Form->WindowID();
  m.motion.x = 50;
  m.motion.y = 50;
  Push(m);
  SDL_Event w{};
  w.type = SDL_MOUSEWHEEL;
  w.wheel.windowID = Form->WindowID();
  w.wheel.y = -1;
  SDL_Event k{};
  k.type = SDL_KEYDOWN;
  k.key.windowID = Form->WindowID();
  k.key.keysym.sym = SDLK_LCTRL;
  k.key.keysym.mod = KMOD_LCTRL;
  Push(k);
  Push(w);
  k.type = SDL_KEYUP;
  k.key.keysym.mod = KMOD_NONE;
  Push(k);
  PumpAll();
  EXPECT_DOUBLE_EQ(Host->GetZoom(), 1.0) << "one notch down from 1.04 stops at 1";
  // A notch after Ctrl went up is a plain wheel notch.
  Push(w);
  PumpAll();
  EXPECT_DOUBLE_EQ(Host->GetZoom(), 1.0);
}

TEST_F(HostWindow, ZoomKeysActOnlyWhenTheSurfaceLeftTheKey) {
  Place(Host, Form.get(), 0, 0, 100, 100);
  Form->Show();
  Word passed = 0;
  Host->OnKeyDown = [&](TObject*, Word& key, TShiftState) { passed = key; };
  const TShiftState ctrl{ssCtrl, ssMeta};
  struct TCase {
    Word Key;
    TShiftState Shift;
    Double Zoom;
    Word Passed;
  } cases[] = {
      {187, ctrl, 1.1, 0}, {107, ctrl, 1.25, 0}, {189, ctrl, 1.1, 0},
      {109, ctrl, 1.0, 0}, {109, ctrl, 0.9, 0},  {48, ctrl, 1.0, 0},
      {109, ctrl, 0.9, 0}, {96, ctrl, 1.0, 0},   {187, {ssCtrl, ssAlt}, 1.0, 187},
      {187, {}, 1.0, 187},
  };
  for (const TCase& c : cases) {
    passed = 0;
    Word key = c.Key;
    Host->KeyDown(key, c.Shift);
    EXPECT_DOUBLE_EQ(Host->GetZoom(), c.Zoom) << c.Key;
    EXPECT_EQ(passed, c.Passed) << c.Key;
  }
  // A key the surface takes never zooms: the recorder consumes nothing, a focused handler does.
  auto* rec = NewControl<TInputRecorder>(Host->GetSurface()->Root);
  rec->SetBounds(0, 0, 50, 50);
  rec->OnKeyDown = [](TObject*, Word& key, TZDShiftState) { key = 0; };
  rec->SetFocus();
  Word key = 187;
  Host->KeyDown(key, ctrl);
  EXPECT_DOUBLE_EQ(Host->GetZoom(), 1.0);
  EXPECT_EQ(key, 0);

  // Through the window: Ctrl and "=" zoom in.
  rec->SetParent(nullptr);
  rec->Free();
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.windowID = Form->WindowID();
  e.key.keysym.sym = SDLK_EQUALS;
  e.key.keysym.mod = KMOD_LCTRL;
  Host->SetFocus();
  Push(e);
  PumpAll();
  EXPECT_DOUBLE_EQ(Host->GetZoom(), 1.1);
}

TEST_F(HostWindow, ADisabledHostSwallowsCharactersBlocksKeysAndEatsTheWheel) {
  Place(Host, Form.get(), 0, 0, 100, 100);
  Form->Show();
  int keyEvents = 0, wheelEvents = 0;
  Host->OnKeyDown = [&](TObject*, Word&, TShiftState) { ++keyEvents; };
  Host->OnMouseWheel = [&](TObject*, TShiftState, LongInt, TPoint, bool&) { ++wheelEvents; };
  Host->SetEnabled(false);
  std::string ch = "x";
  Host->UTF8KeyPress(ch);
  EXPECT_TRUE(ch.empty());
  Word key = 65;
  Host->KeyDown(key, {});
  EXPECT_EQ(key, 65);
  EXPECT_EQ(keyEvents, 0);
  EXPECT_TRUE(Host->DoMouseWheel(TShiftState{ssCtrl}, 120, {1, 1}));
  EXPECT_EQ(wheelEvents, 0);
  EXPECT_DOUBLE_EQ(Host->GetZoom(), 1.0);
  EXPECT_FALSE(Host->GetSurface()->Enabled);
}

TEST_F(HostWindow, CursorAndClipboardServeTheSurface) {
  Place(Host, Form.get(), 0, 0, 100, 100);
  Form->Show();
  Host->GetSurface()->SetCursor(zcSizeWE);
  EXPECT_EQ(Host->Cursor(), crHSplit);
  Host->GetSurface()->SetCursor(zcIBeam);
  EXPECT_EQ(Host->Cursor(), crIBeam);
  Host->GetSurface()->ClipboardSet(u"Grüße 😀");
  EXPECT_EQ(Host->GetSurface()->ClipboardGet(), u"Grüße 😀");
}

TEST_F(HostWindow, AClientAlignedHostFollowsItsFormsSize) {
  Host->SetAlign(alClient);
  Host->SetParent(Form.get());
  Form->Show();
  EXPECT_EQ(Host->BoundsRect(), (TRect{0, 0, 320, 240}));
  // The window is resized (as by the user): the form, the host and the surface follow.
  SDL_SetWindowSize(static_cast<SDL_Window*>(Form->Window()), 500, 400);
  ASSERT_TRUE(ZDPumpUntil([&] { return Host->Width() == 500; }));
  EXPECT_EQ(Host->Height(), 400);
  EXPECT_EQ(Host->GetSurface()->LogicalWidth, 500);
  Form->SetBounds(0, 0, 260, 200);
  EXPECT_EQ(Host->BoundsRect(), (TRect{0, 0, 260, 200}));
  int w = 0, h = 0;
  SDL_GetWindowSize(static_cast<SDL_Window*>(Form->Window()), &w, &h);
  EXPECT_EQ(w, 260);
}

TEST_F(HostWindow, ThemeSettingsReachTheSurface) {
  Place(Host, Form.get(), 0, 0, 40, 40);
  Form->Show();
  Host->GetTheme()->SetColor(ztcBackground, 0xFF123456u);
  EXPECT_EQ(Host->GetSurface()->Theme->Colors[ztcBackground], 0xFF123456u);
  Host->RenderNow();
  EXPECT_EQ(Host->ReadPixels()[0], 0xFF123456u);
}

// A step of a busy label's animation redraws only the label's rectangle of the framebuffer (a scissor,
// rows counted from the bottom), and the frame holds the very pixels a whole frame of the same moment
// holds, at zoom 1 and at a zoom whose device pixels are not surface units.
TEST_F(HostWindow, ABusyStepRedrawsOnlyItsLabelAndEqualsAWholeFrame) {
  for (const Double zoom : {1.0, 1.5}) {
    SCOPED_TRACE(zoom);
    Place(Host, Form.get(), 0, 0, 200, 120);
    Host->SetZoom(zoom);
    Form->Show();
    TZDSurface* s = Host->GetSurface();
    TZDPanel* panel = RedPanel(Host);
    auto* label = NewControl<TZDLabel>(panel);
    label->SetCaption(u"Busy");        // the vortex is drawn beside the caption
    label->SetBounds(37, 11, 60, 30);  // near the top: a scissor counted from the wrong edge misses it
    label->SetBusy(true);
    Host->RenderNow();
    const std::vector<LongWord> before = Host->ReadPixels();
    const LongInt partial = s->PartialFrames;
    s->Update(250);
    Host->RenderNow();
    EXPECT_EQ(s->PartialFrames, partial + 1);
    const std::vector<LongWord> stepped = Host->ReadPixels();
    s->Invalidate();
    Host->RenderNow();
    EXPECT_EQ(s->PartialFrames, partial + 1) << "an Invalidate makes the next frame whole";
    const std::vector<LongWord> whole = Host->ReadPixels();
    ASSERT_EQ(stepped.size(), whole.size());
    ASSERT_EQ(before.size(), whole.size());
    // The label in device pixels (the framebuffer's rows from the top), give or take the edge pixels.
    const LongInt w = s->DeviceWidth();
    ASSERT_EQ(whole.size(), size_t(w * s->DeviceHeight()));
    const double k = double(w) / double(s->LogicalWidth);
    const TZDRect r = label->AbsoluteRect();
    LongInt unlike = 0, moved = 0, movedOutside = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
      const LongInt x = LongInt(i) % w, y = LongInt(i) / w;
      const bool inside =
          x >= r.Left * k - 2 && x < r.Right * k + 2 && y >= r.Top * k - 2 && y < r.Bottom * k + 2;
      unlike += stepped[i] != whole[i];
      if (stepped[i] != before[i]) {
        ++moved;
        movedOutside += !inside;
      }
    }
    EXPECT_EQ(unlike, 0) << "pixels that differ from a whole frame";
    EXPECT_GT(moved, 20) << "the vortex turned";
    EXPECT_EQ(movedOutside, 0);
    label->SetBusy(false);
    FreeAndNil(panel);
  }
}

// A change that shows only in a few controls' painting (a caption, the enabled state, a tree or list
// view's rows with the scroll bar it shows or hides) is drawn in partial frames, and they leave the very
// pixels a whole frame of the same moment holds, every changed pixel inside the controls' part, at
// zoom 1 and at a zoom whose device pixels are not surface units.
TEST_F(HostWindow, APaintChangeRedrawsOnlyItsControlsAndEqualsAWholeFrame) {
  using TSetup = std::function<std::function<void()>(TZDControl * panel)>;
  struct TCase {
    const char* Name;
    TSetup Setup;
    TZDRect Part;  // surface units: where the change may show
  };
  const auto rows = [](TZDTreeView* t) {
    for (LongInt i = 0; i < 12; ++i) t->Items->Add(u"row " + IntToStr(i));
  };
  const TCase cases[] = {
      {"a caption",
       [](TZDControl* p) -> std::function<void()> {
         auto* l = NewControl<TZDLabel>(p);
         l->SetCaption(u"Before");
         l->SetBounds(37, 11, 80, 30);
         return [l] { l->SetCaption(u"After it"); };
       },
       ZDRect(37, 11, 117, 41)},
      // Text on a filled rectangle: in the part only rectangles are drawn, while a whole frame also draws
      // a small rounded panel in the same 64-pixel block. A rasteriser that draws a block of rectangles
      // alone another way (llvmpipe) must still give the same pixels: it swapped red and blue, or blended
      // one or two off in a channel.
      {"a caption on a filled square, a rounded panel beside it",
       [](TZDControl* p) -> std::function<void()> {
         static_cast<TZDPanel*>(p)->Color = 0x00FFFFFFu;  // nothing drawn under the square
         NewControl<TZDPanel>(p)->SetBounds(2, 2, 10, 10);
         auto* q = NewControl<TFilledSquare>(p);
         q->SetBounds(30, 14, 100, 60);
         auto* l = NewControl<TZDLabel>(q);
         l->SetCaption(u"Before");
         l->SetBounds(7, 3, 80, 30);
         return [l] { l->SetCaption(u"After it"); };
       },
       ZDRect(37, 17, 117, 47)},
      {"a panel disabled, its label reaching out",
       [](TZDControl* p) -> std::function<void()> {
         auto* inner = NewControl<TZDPanel>(p);
         inner->ClipChildren = false;
         inner->SetBounds(20, 15, 60, 40);
         auto* l = NewControl<TZDLabel>(inner);
         l->SetCaption(u"Enabled");
         l->SetBounds(30, 30, 90, 24);
         return [inner] { inner->SetEnabled(false); };
       },
       ZDRect(20, 15, 148, 77)},
      {"a button's caption",
       [](TZDControl* p) -> std::function<void()> {
         auto* b = NewControl<TZDButton>(p);
         b->SetCaption(u"One");
         b->SetBounds(50, 60, 90, 30);
         return [b] { b->SetCaption(u"Two"); };
       },
       ZDRect(50, 60, 140, 90)},
      {"a tree view's rows, its scroll bar shown",
       [](TZDControl* p) -> std::function<void()> {
         auto* t = NewControl<TZDTreeView>(p);
         t->SetBounds(30, 20, 120, 80);
         return [t] {
           for (LongInt i = 0; i < 12; ++i) t->Items->Add(u"row " + IntToStr(i));
         };
       },
       ZDRect(30, 20, 150, 100)},
      {"a tree view cleared, its scroll bar hidden",
       [&](TZDControl* p) -> std::function<void()> {
         auto* t = NewControl<TZDTreeView>(p);
         t->SetBounds(30, 20, 120, 80);
         rows(t);
         return [t] { t->Items->Clear(); };
       },
       ZDRect(30, 20, 150, 100)},
      {"a list view's rows, its scroll bar shown",
       [](TZDControl* p) -> std::function<void()> {
         auto* l = NewControl<TZDListView>(p);
         l->SetBounds(30, 20, 120, 80);
         l->Columns->Add()->SetCaption(u"Title");
         return [l] {
           for (LongInt i = 0; i < 12; ++i) l->Items->Add()->SetCaption(u"row " + IntToStr(i));
         };
       },
       ZDRect(30, 20, 150, 100)},
      {"a list view cleared, its scroll bar hidden",
       [](TZDControl* p) -> std::function<void()> {
         auto* l = NewControl<TZDListView>(p);
         l->SetBounds(30, 20, 120, 80);
         l->Columns->Add()->SetCaption(u"Title");
         for (LongInt i = 0; i < 12; ++i) l->Items->Add()->SetCaption(u"row " + IntToStr(i));
         return [l] { l->Items->Clear(); };
       },
       ZDRect(30, 20, 150, 100)},
  };
  for (const Double zoom : {1.0, 1.5}) {
    for (const TCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.Name << " at zoom " << zoom);
      Place(Host, Form.get(), 0, 0, 200, 120);
      Host->SetZoom(zoom);
      Form->Show();
      TZDSurface* s = Host->GetSurface();
      TZDPanel* panel = RedPanel(Host);
      panel->SetPadding({0, 0, 0, 0});
      const std::function<void()> change = c.Setup(panel);
      Host->RenderNow();
      for (LongInt i = 0; i < 3 && s->NeedsRender(); ++i) Host->RenderNow();
      ASSERT_FALSE(s->NeedsRender());
      const std::vector<LongWord> before = Host->ReadPixels();
      const LongInt partial = s->PartialFrames, frames = Host->FramesRendered();
      change();
      for (LongInt i = 0; i < 3 && s->NeedsRender(); ++i) Host->RenderNow();
      ASSERT_FALSE(s->NeedsRender());
      EXPECT_GE(s->PartialFrames - partial, 1);
      EXPECT_EQ(s->PartialFrames - partial, Host->FramesRendered() - frames) << "every frame in part";
      const std::vector<LongWord> stepped = Host->ReadPixels();
      s->Invalidate();
      Host->RenderNow();
      const std::vector<LongWord> whole = Host->ReadPixels();
      ASSERT_EQ(stepped.size(), whole.size());
      ASSERT_EQ(before.size(), whole.size());
      const LongInt w = s->DeviceWidth();
      ASSERT_EQ(whole.size(), size_t(w * s->DeviceHeight()));
      const double k = double(w) / double(s->LogicalWidth);
      const TZDRect& r = c.Part;
      LongInt unlike = 0, moved = 0, movedOutside = 0;
      for (size_t i = 0; i < whole.size(); ++i) {
        const LongInt x = LongInt(i) % w, y = LongInt(i) / w;
        const bool inside =
            x >= r.Left * k - 2 && x < r.Right * k + 2 && y >= r.Top * k - 2 && y < r.Bottom * k + 2;
        unlike += stepped[i] != whole[i];
        if (whole[i] != before[i]) {
          ++moved;
          movedOutside += !inside;
        }
      }
      EXPECT_EQ(unlike, 0) << "pixels that differ from a whole frame";
      EXPECT_GT(moved, 20) << "the change shows";
      EXPECT_EQ(movedOutside, 0);
      FreeAndNil(panel);
    }
  }
}

TEST_F(HostWindow, ARoundedRectangleDrawsThePixelsOfTheFanOverItsOutline) {
  // FillRoundRect cuts its outline into a band and two caps; through OpenGL, as in the software
  // renderer, every pixel must be what one fan over the same outline (FillPolygon) draws: a pixel
  // covered twice or left out along a cut shows through the translucent colours.
  struct TShape {
    TZDRect Rect;
    Single Radius;
    TZDColor Colour;
  };
  const TShape shapes[] = {
      {ZDRect(4, 4, 90, 60), 8, 0xA0E08040u},                    // a panel
      {ZDRect(95.3f, 6.7f, 190.6f, 52.2f), 12.5f, 0xC040A0F0u},  // off the pixel grid
      {ZDRect(10.5f, 66.5f, 41, 116.75f), 15.25f, 0x90FFFFFFu},  // radius held to half the width
      {ZDRect(50, 70.4f, 195, 100.8f), 40, 0xFF3080C0u},         // held to half the height, opaque
  };
  for (const Double zoom : {1.0, 1.5}) {
    for (const bool antialias : {true, false}) {
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << (antialias ? " antialiased" : " aliased"));
      Place(Host, Form.get(), 0, 0, 200, 120);
      Host->SetZoom(zoom);
      Form->Show();
      TZDSurface* s = Host->GetSurface();
      TZDPanel* panel = RedPanel(Host);
      auto* painted = NewControl<TPainted>(panel);
      painted->SetAlign(zalClient);
      auto frame = [&](bool fan) {
        painted->Painter = [&shapes, fan, antialias](TZDCanvas* cv) {
          cv->Antialias = antialias;
          for (const TShape& sh : shapes) {
            if (!fan) {
              cv->FillRoundRect(sh.Rect, sh.Radius, sh.Colour);
              continue;
            }
            TZDPoint pts[80];
            LongInt n = 0;
            BuildRoundRectOutline(sh.Rect, sh.Radius, pts, n, 0);
            cv->FillPolygon(pts, n, sh.Colour);
          }
          cv->Antialias = true;
        };
        s->Invalidate();
        for (LongInt i = 0; i < 3 && s->NeedsRender(); ++i) Host->RenderNow();
        return Host->ReadPixels();
      };
      const std::vector<LongWord> cut = frame(false), fan = frame(true);
      ASSERT_EQ(cut.size(), size_t(s->DeviceWidth() * s->DeviceHeight()));
      ASSERT_EQ(cut.size(), fan.size());
      LongInt unlike = 0, shaded = 0;
      for (size_t i = 0; i < cut.size(); ++i) {
        unlike += cut[i] != fan[i];
        shaded += (cut[i] & 0xFFFFFFu) != 0xFF0000u;
      }
      EXPECT_EQ(unlike, 0);
      EXPECT_GT(shaded, LongInt(cut.size() / 2)) << "the shapes are drawn";
      FreeAndNil(panel);
    }
  }
}

}  // namespace
}  // namespace zp
