/*
 * Checks how the surface routes mouse, wheel, key and focus input to its controls. Probe controls
 * write the notifications they get into one log shared by the scene, so a test compares the exact
 * order of events as a string. Most cases sit in a table: the setup runs, the log is cleared, the
 * action feeds input to the surface, and then log and state are compared. A second table arms
 * handlers that free controls in the middle of the routing, then sends more input to show that the
 * surface still works.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/base/utf.h"

#include "gui/controls/surface.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

// A control that writes every input notification it gets into a shared log ("A.down A.up ...").
class TInputProbe : public TZDControl {
  ZP_CLASS(TInputProbe, TZDControl)
 public:
  void MouseDown(TZDMouseButton, Single, Single, TZDShiftState) override { Note("down"); }
  void MouseUp(TZDMouseButton, Single, Single, TZDShiftState) override { Note("up"); }
  void MouseMove(Single, Single, TZDShiftState) override { Note("move"); }
  void MouseEnter() override { Note("enter"); }
  void MouseLeave() override { Note("leave"); }
  // Returning true takes the wheel, so the walk up the parents ends at the first probe asked.
  bool MouseWheel(LongInt, Single, Single, TZDShiftState) override {
    Note("wheel");
    return true;
  }
  void Click() override { Note("click"); }
  void DblClick() override { Note("dbl"); }
  // The key is left unchanged, so it counts as unhandled and goes on to the parent; this is what
  // the bubbling cases rely on.
  void KeyDown(Word& key, TZDShiftState) override { Note("key" + std::to_string(key)); }
  void KeyPress(WideChar& ch) override { Note(std::string("char") + char(ch)); }
  // Asks for the state inside the notification, so the focus must already have changed when the
  // control is told.
  void FocusChanged() override { Note(GetFocused() ? "focus+" : "focus-"); }
  void OverlayClosed() override {
    Note("closed");
    if (OnClosed) OnClosed();
  }
  void Animate(Double) override {
    if (OnAnimate) OnAnimate();
  }
  // Stands in for a drop-down list: the control claims points outside its own bounds only while
  // they lie in OverlayArea.
  TZDControl* OverlayHitTest(Single x, Single y) override {
    return OverlayArea.Contains(x, y) ? this : nullptr;
  }
  bool DialogChar(WideChar ch) override {
    // An Accel of 0 means none. The character is upper-cased first, so both s and S match the
    // stored S.
    if (Accel == 0 || ZDUpCaseChar(ch) != Accel) return false;
    Note("accel");
    PerformClick();
    return true;
  }
  // Logs before it answers, so a control that refuses the scroll still shows up in the walk.
  bool ScrollByPixels(Single, Single) override {
    Note("pixels");
    return PixelScroll;
  }
  bool WantsChars() override { return Chars; }
  bool WantsCtrlWheel() override { return CtrlWheel; }

  void Note(const std::string& what) {
    // Log is null for a probe made outside a scene. Each entry ends in a space, which the table
    // test trims from the end of the log.
    if (Log) *Log += StringToUTF8(GetName()) + "." + what + " ";
  }
  std::string* Log = nullptr;
  WideChar Accel = 0;
  bool Chars = false;
  bool CtrlWheel = false;
  bool PixelScroll = false;
  TZDRect OverlayArea;
  std::function<void()> OnClosed, OnAnimate;
};

// Root 300 × 200: buttons A (accelerator S) and B, edit E, disabled D, panel P holding C, and a combo O
// whose open list covers (200, 40)-(290, 120).
struct TInputScene {
  // Controls are added in the order Tab visits them. A, B, E, D and O are tab stops; P and C are
  // not.
  TInputScene() {
    A = Add(u"A", f.Root(), 10, 10, 80, 30, true);
    A->Accel = u'S';
    B = Add(u"B", f.Root(), 100, 10, 80, 30, true);
    E = Add(u"E", f.Root(), 10, 50, 80, 30, true);
    E->Chars = true;
    // D stays a tab stop, so when Tab passes over it the reason is that it is disabled.
    D = Add(u"D", f.Root(), 100, 50, 80, 30, true);
    D->SetEnabled(false);
    P = Add(u"P", f.Root(), 10, 100, 180, 80, false);
    P->CtrlWheel = true;
    // C's position is relative to P, so on the surface it covers (20, 110) to (70, 140). The point
    // (30, 120) used by many cases lies in C.
    C = Add(u"C", P, 10, 10, 50, 30, false);
    O = Add(u"O", f.Root(), 200, 10, 90, 30, true);
    O->OverlayArea = ZDRect(200, 40, 290, 120);
    // Drops anything logged while the scene was being built.
    Log.clear();
  }
  TInputProbe* Add(const UnicodeString& name, TZDControl* parent, Single l, Single t, Single w, Single h,
                   bool tabStop) {
    auto* c = NewControl<TInputProbe>(parent);
    c->SetName(name);
    c->SetBounds(l, t, w, h);
    c->TabStop = tabStop;
    c->Log = &Log;
    return c;
  }
  TZDSurface* S() { return f.Surface.get(); }

  TGuiSurfaceFixture f;
  std::string Log;
  TInputProbe *A, *B, *E, *D, *P, *C, *O;
};

constexpr TZDShiftState kLeft{zssLeft};

// Expected is the log without its trailing space. Check runs last and looks at state that the log
// cannot show.
struct TInputCase {
  const char* Name;
  std::function<void(TInputScene&)> Setup;  // before the log is cleared
  std::function<void(TInputScene&)> Act;
  const char* Expected;
  std::function<void(TInputScene&)> Check;  // optional
};

// In the click cases enter comes after the press and release, because a press does not refresh the
// hover and the release does. The same refresh adds an enter and a move after a wheel event.
const TInputCase kInputCases[] = {
    {"click", nullptr, [](TInputScene& s) { s.f.Click(20, 20); }, "A.focus+ A.down A.up A.click A.enter",
     [](TInputScene& s) { EXPECT_EQ(s.S()->CaptureControl, nullptr); }},
    {"press, drag out, release: no click", nullptr,
     [](TInputScene& s) {
       // A holds the capture from the press on, so it gets the move and the release although (250,
       // 190) is empty space. The release outside gives no click, and the leave comes only when
       // the capture has ended.
       s.S()->MouseDown(zmbLeft, 20, 20, kLeft);
       s.S()->MouseMove(250, 190, kLeft);
       s.S()->MouseUp(zmbLeft, 250, 190, {});
     },
     "A.focus+ A.down A.enter A.move A.up A.leave", nullptr},
    {"double click", nullptr,
     [](TInputScene& s) {
       s.f.Click(20, 20);
       // The second press carries zssDouble, so its release gives dbl in place of click. Focus and
       // hover are already on A and are not reported again.
       s.f.Click(20, 20, {zssDouble});
     },
     "A.focus+ A.down A.up A.click A.enter A.down A.up A.dbl", nullptr},
    {"the right button does not end the capture", nullptr,
     [](TInputScene& s) {
       s.S()->MouseDown(zmbLeft, 20, 20, kLeft);
       // The right press lies outside A but still goes to A, which holds the capture. Only the
       // release of the left button ends it.
       s.S()->MouseDown(zmbRight, 250, 190, {zssLeft, zssRight});
       s.S()->MouseUp(zmbRight, 250, 190, kLeft);
       EXPECT_EQ(s.S()->CaptureControl, s.A);
       s.S()->MouseUp(zmbLeft, 250, 190, {});
     },
     "A.focus+ A.down A.down A.up A.enter A.up A.leave",
     [](TInputScene& s) { EXPECT_EQ(s.S()->CaptureControl, nullptr); }},
    {"a press on empty space keeps the focus", [](TInputScene& s) { s.A->SetFocus(); },
     [](TInputScene& s) { s.f.Click(250, 190); }, "", [](TInputScene& s) { EXPECT_EQ(s.S()->Focused, s.A); }},
    {"a press on a disabled control clears the focus", [](TInputScene& s) { s.A->SetFocus(); },
     [](TInputScene& s) { s.f.Click(110, 60); }, "A.focus-",
     [](TInputScene& s) { EXPECT_EQ(s.S()->Focused, nullptr); }},
    {"a press outside the open list closes it and presses the button below",
     [](TInputScene& s) { s.S()->ShowOverlay(s.O); }, [](TInputScene& s) { s.f.Click(110, 20); },
     "O.closed B.focus+ B.down B.up B.click B.enter", nullptr},
    {"a press on the open list stays in it", [](TInputScene& s) { s.S()->ShowOverlay(s.O); },
     [](TInputScene& s) { s.f.Click(250, 100); }, "O.focus+ O.down O.up O.enter",
     [](TInputScene& s) { EXPECT_TRUE(s.S()->OverlayVisible(s.O)); }},
    {"Escape with no overlay bubbles from the focused control",
     [](TInputScene& s) { s.S()->SetFocused(s.C); },
     [](TInputScene& s) { EXPECT_FALSE(s.f.Key(ZDKeyEscape)); }, "C.key27 P.key27", nullptr},
    {"Escape closes the overlays",
     [](TInputScene& s) {
       // C has the focus, yet it sees no key27: with an overlay open, Escape is used up by closing
       // it.
       s.S()->SetFocused(s.C);
       s.S()->ShowOverlay(s.O);
     },
     [](TInputScene& s) { EXPECT_TRUE(s.f.Key(ZDKeyEscape)); }, "O.closed", nullptr},
    {"Tab without focus takes the first tab stop", nullptr, [](TInputScene& s) { s.f.Key(ZDKeyTab); },
     "A.focus+", nullptr},
    {"Shift+Tab without focus takes the last", nullptr, [](TInputScene& s) { s.f.Key(ZDKeyTab, {zssShift}); },
     "O.focus+", nullptr},
    {"Tab wraps and skips the disabled control", [](TInputScene& s) { s.E->SetFocus(); },
     [](TInputScene& s) {
       // From E the first Tab passes D, which is disabled, and P and C, which are no tab stops,
       // and reaches O. The second wraps round to A.
       s.f.Key(ZDKeyTab);
       s.f.Key(ZDKeyTab);
     },
     "E.focus- O.focus+ O.focus- A.focus+", nullptr},
    {"Ctrl+Tab is routed as a key", [](TInputScene& s) { s.E->SetFocus(); },
     [](TInputScene& s) { s.f.Key(ZDKeyTab, {zssCtrl}); }, "E.key9", nullptr},
    {"Alt+S clicks and swallows the character", nullptr,
     [](TInputScene& s) {
       // The key press already clicks A, so the character that follows it must be swallowed or it
       // would act a second time. Nothing has the focus, so the x is logged by nobody.
       EXPECT_TRUE(s.f.Key('S', {zssAlt}));
       EXPECT_EQ(s.f.Char(u's'), 0);
       EXPECT_EQ(s.f.Char(u'x'), u'x');  // only the one character
     },
     "A.accel A.click", nullptr},
    {"Ctrl+Alt+S and Command+Alt+S are no accelerators", nullptr,
     [](TInputScene& s) {
       // Alt together with Ctrl or Command must fall through, since such combinations can type
       // characters or belong to other shortcuts.
       EXPECT_FALSE(s.f.Key('S', {zssAlt, zssCtrl}));
       EXPECT_FALSE(s.f.Key('S', {zssAlt, zssCommand}));
     },
     "", nullptr},
    {"s typed into an edit stays there", [](TInputScene& s) { s.E->SetFocus(); },
     [](TInputScene& s) { EXPECT_EQ(s.f.Char(u's'), u's'); }, "E.chars", nullptr},
    {"s typed on a button is an accelerator", [](TInputScene& s) { s.B->SetFocus(); },
     [](TInputScene& s) { EXPECT_EQ(s.f.Char(u's'), 0); }, "B.chars A.accel A.click", nullptr},
    {"Ctrl+wheel skips controls that do not want it", nullptr,
     [](TInputScene& s) { EXPECT_TRUE(s.S()->MouseWheel(120, 30, 120, {zssCtrl})); },
     "P.wheel C.enter C.move", nullptr},
    {"a plain wheel goes to the control under the pointer", nullptr,
     [](TInputScene& s) { EXPECT_TRUE(s.S()->MouseWheel(-120, 30, 120, {})); }, "C.wheel C.enter C.move",
     nullptr},
    {"a disabled control under the pointer is skipped, its parent still asked",
     [](TInputScene& s) { s.C->SetEnabled(false); },
     [](TInputScene& s) { EXPECT_TRUE(s.S()->MouseWheel(120, 30, 120, {})); }, "P.wheel", nullptr},
    {"pixel scrolling walks up to the first control that takes it, with no hover refresh",
     [](TInputScene& s) { s.P->PixelScroll = true; },
     [](TInputScene& s) { EXPECT_TRUE(s.S()->ScrollByPixelsAt(30, 120, 0, 12.5f)); }, "C.pixels P.pixels",
     nullptr},
    {"pixel scrolling nobody takes goes back to the host", nullptr,
     [](TInputScene& s) { EXPECT_FALSE(s.S()->ScrollByPixelsAt(30, 120, 0, 12.5f)); }, "C.pixels P.pixels",
     nullptr},
    {"Handled in OnMouseWheel keeps MouseWheel from running",
     [](TInputScene& s) {
       s.C->OnMouseWheel = [&s](TZDControl*, LongInt, Single, Single, TZDShiftState, bool& handled) {
         s.Log += "C.onwheel ";
         // Handled stops C.MouseWheel, and the wheel still counts as taken, so the parent is not
         // asked and the call returns true.
         handled = true;
       };
     },
     [](TInputScene& s) { EXPECT_TRUE(s.S()->MouseWheel(120, 30, 120, {})); }, "C.onwheel C.enter C.move",
     nullptr},
    {"OnKeyDown setting the key to 0 stops KeyDown and the bubbling",
     [](TInputScene& s) {
       s.S()->SetFocused(s.C);
       s.C->OnKeyDown = [&s](TZDControl*, Word& key, TZDShiftState) {
         s.Log += "C.onkey ";
         // A key of 0 means used up: neither C's own KeyDown nor P gets to see it.
         key = 0;
       };
     },
     [](TInputScene& s) {
       // The key is passed by reference, so the caller can see that it was cleared.
       Word key = 65;
       EXPECT_TRUE(s.S()->KeyDown(key, {}));
       EXPECT_EQ(key, 0);
     },
     "C.onkey", nullptr},
    {"hiding the hover control gives no MouseLeave", [](TInputScene& s) { s.S()->MouseMove(20, 20, {}); },
     [](TInputScene& s) {
       // Hiding A drops the hover without telling it, and the next move finds no A. Once A is
       // visible again, a move gives a fresh enter.
       s.A->SetVisible(false);
       s.S()->MouseMove(20, 20, {});
       s.A->SetVisible(true);
       s.S()->MouseMove(21, 20, {});
     },
     "A.enter A.move", [](TInputScene& s) { EXPECT_EQ(s.S()->HoverControl, s.A); }},
    {"a disabled surface ignores input but follows Alt", nullptr,
     [](TInputScene& s) {
       // The mode is set before the surface is disabled. Pressing Alt returns false, as it is not
       // handled, yet it still switches the cues on.
       s.S()->SetAccelCues(zacOnAlt);
       s.S()->SetEnabled(false);
       s.f.Click(20, 20);
       s.S()->MouseMove(20, 20, {});
       EXPECT_FALSE(s.f.Key(ZDKeyTab));
       EXPECT_FALSE(s.f.Key(ZDKeyAlt, {zssAlt}));
       EXPECT_TRUE(s.S()->AccelCuesVisible());
     },
     "", nullptr},
};

// Every case gets a new scene, so no focus, capture or hover carries over from the one before.
TEST(InputRouting, ScenarioTable) {
  for (const TInputCase& c : kInputCases) {
    SCOPED_TRACE(c.Name);
    TInputScene s;
    if (c.Setup) c.Setup(s);
    // Focus changes or overlays made by the setup may have logged something; the comparison starts
    // from here.
    s.Log.clear();
    c.Act(s);
    std::string log = s.Log;
    if (!log.empty()) log.pop_back();
    EXPECT_EQ(log, c.Expected);
    if (c.Check) c.Check(s);
  }
}

TEST(InputRouting, HoverSetsTheCursorAndLeavingTheWindowClearsIt) {
  TInputScene s;
  s.B->Cursor = zcHand;
  std::vector<TZDCursor> cursors;
  // Records each cursor reported, so a missing or a repeated report would change the sequence.
  s.S()->OnCursor = [&](TZDSurface*, TZDCursor c) { cursors.push_back(c); };
  s.S()->MouseMove(110, 20, {});
  s.S()->MouseMove(20, 20, {});  // A has the default cursor
  s.S()->MouseMove(110, 20, {});
  s.S()->MouseLeave();
  EXPECT_EQ(cursors, (std::vector<TZDCursor>{zcHand, zcDefault, zcHand, zcDefault}));
  EXPECT_EQ(s.S()->HoverControl, nullptr);
  // While a control holds the capture the pointer leaving the window changes nothing.
  s.S()->MouseDown(zmbLeft, 110, 20, kLeft);
  s.S()->MouseMove(110, 20, kLeft);
  s.S()->MouseLeave();
  EXPECT_EQ(s.S()->HoverControl, s.B);
  EXPECT_EQ(s.S()->ControlAt(5, 5), s.B);  // the capture holder takes every event
}

TEST(InputRouting, FocusReallyMoves) {
  TInputScene s;
  // SetFocus focuses a focusable control and tells both sides.
  s.A->SetFocus();
  EXPECT_TRUE(s.A->GetFocused());
  s.B->SetFocus();
  // The control that loses the focus is told before the one that gains it.
  EXPECT_EQ(s.Log, "A.focus+ A.focus- B.focus+ ");
  // Disabled, hidden or detached controls are not focused.
  s.D->SetFocus();
  // Has no parent and so no surface; SetFocus must simply do nothing, and the focus stays on B.
  TOwned<TInputProbe> loose(New<TInputProbe>());
  loose->SetFocus();
  EXPECT_EQ(s.S()->Focused, s.B);
  // SelectFirst answers true only when the focus moved to the control it found.
  EXPECT_TRUE(s.P->SelectFirst() == false);  // P holds no tab stop
  s.C->TabStop = true;
  EXPECT_TRUE(s.P->SelectFirst());
  EXPECT_EQ(s.S()->Focused, s.C);
  s.B->SetFocus();
  s.C->OnFocusChanged = [&](TZDControl* c) {
    // The handler also runs when C loses the focus. Without the test it would set the focus again
    // from inside its own SetFocus.
    if (c->GetFocused()) s.E->SetFocus();  // moves the focus straight on
  };
  // False although C was found and focused for a moment: what counts is where the focus is at the
  // end.
  EXPECT_FALSE(s.P->SelectFirst());
  EXPECT_EQ(s.S()->Focused, s.E);
  // The handler is removed first, so that the next failure can only come from C being hidden.
  s.C->OnFocusChanged = nullptr;
  s.C->SetVisible(false);
  EXPECT_FALSE(s.P->SelectFirst());
  EXPECT_EQ(s.S()->Focused, s.E);
}

TEST(InputRouting, DisablingOrHidingClearsFocusHoverAndCapture) {
  TInputScene s;
  // Disabling: the focused control is told it lost the focus, the hover control is left, the capture
  // and the press end, so the release clicks nothing.
  s.A->SetFocus();
  // The move comes before the press, so A has focus, hover and capture all at once when it is
  // disabled.
  s.S()->MouseMove(20, 20, {});
  s.S()->MouseDown(zmbLeft, 20, 20, kLeft);
  s.Log.clear();
  s.A->SetEnabled(false);
  EXPECT_EQ(s.Log, "A.leave A.focus- ");
  EXPECT_EQ(s.S()->Focused, nullptr);
  EXPECT_EQ(s.S()->HoverControl, nullptr);
  EXPECT_EQ(s.S()->CaptureControl, nullptr);
  EXPECT_FALSE(s.A->Pressed);
  // The release comes after the press was dropped, so the log must stay exactly as it was.
  s.S()->MouseUp(zmbLeft, 20, 20, {});
  EXPECT_EQ(s.Log, "A.leave A.focus- ");
  // Disabling a parent leaves the focus of its child where it is, but ends a capture inside it.
  s.C->TabStop = true;
  s.C->SetFocus();
  s.S()->MouseDown(zmbLeft, 30, 120, kLeft);
  // The disabled control is P, not C: a focus inside it survives, but a capture inside it does
  // not.
  s.P->SetEnabled(false);
  EXPECT_EQ(s.S()->Focused, s.C);
  EXPECT_EQ(s.S()->CaptureControl, nullptr);
  // Hiding: everything is dropped silently.
  s.P->SetEnabled(true);
  // The earlier press was never released. This ends it, and the next two lines build up hover and
  // capture on C again.
  s.S()->MouseUp(zmbLeft, 30, 120, {});
  s.S()->MouseMove(30, 120, {});
  s.S()->MouseDown(zmbLeft, 30, 120, kLeft);
  s.Log.clear();
  s.P->SetVisible(false);
  // Unlike disabling, hiding sends neither leave nor focus-, although C had both hover and focus.
  EXPECT_EQ(s.Log, "");
  EXPECT_EQ(s.S()->Focused, nullptr);
  EXPECT_EQ(s.S()->HoverControl, nullptr);
  EXPECT_EQ(s.S()->CaptureControl, nullptr);
  EXPECT_EQ(s.S()->PressedControl, nullptr);
}

TEST(InputRouting, AccelTextFlagsFollowTheCues) {
  TInputScene s;
  TOwned<TZDControl> loose(New<TZDControl>());
  // A control without a surface has no cue mode to follow and shows its underlines.
  EXPECT_EQ(loose->AccelTextFlags(), TZDTextFlags{ztfPrefix});
  EXPECT_EQ(s.A->AccelTextFlags(), TZDTextFlags{ztfPrefix});
  s.S()->SetAccelCues(zacNever);
  EXPECT_EQ(s.A->AccelTextFlags(), TZDTextFlags{ztfHidePrefix});
  s.S()->SetAccelCues(zacOnAlt);
  EXPECT_EQ(s.A->AccelTextFlags(), TZDTextFlags{ztfHidePrefix});
  // Clears the pending frame, so the request checked below comes from the Alt key and not from the
  // mode change.
  s.f.Surface->Render();
  s.f.Key(ZDKeyAlt, {zssAlt});
  EXPECT_EQ(s.A->AccelTextFlags(), TZDTextFlags{ztfPrefix});
  EXPECT_TRUE(s.S()->NeedsRender());  // the underlines appear in the next frame
  s.f.Key('X');                       // a key without Alt ends it
  EXPECT_EQ(s.A->AccelTextFlags(), TZDTextFlags{ztfHidePrefix});
}

// A handler that frees the control being served (or the one about to be) must not make the surface
// touch freed memory; AddressSanitizer reports it when it does.
template <class T>
void FreeOnce(T*& c) {
  if (c) FreeObject(c);
  c = nullptr;
}

// Arm installs the freeing handler, Act sends the input that triggers it. There is no expected
// log, only the common checks after each case.
struct TFreeingCase {
  const char* Name;
  std::function<void(TInputScene&)> Arm;
  std::function<void(TInputScene&)> Act;
};

// The cases free the control being served, its parent, or one the surface was about to reach next,
// such as the gainer of the focus or the next overlay.
const TFreeingCase kFreeingCases[] = {
    {"OnClick frees the clicked control",
     [](TInputScene& s) { s.A->OnClick = [](TZDControl* c) { FreeObject(c); }; },
     [](TInputScene& s) { s.f.Click(20, 20); }},
    {"OnMouseDown frees the pressed control",
     [](TInputScene& s) { s.A->OnMouseDown = [](TZDControl* c, auto, auto, auto, auto) { FreeObject(c); }; },
     [](TInputScene& s) { s.f.Click(20, 20); }},
    {"OnMouseUp frees the parent of the released control",
     [](TInputScene& s) { s.C->OnMouseUp = [&s](TZDControl*, auto, auto, auto, auto) { FreeObject(s.P); }; },
     [](TInputScene& s) { s.f.Click(30, 120); }},
    {"OnKeyDown frees the focused control's parent while the key bubbles",
     [](TInputScene& s) {
       s.S()->SetFocused(s.C);
       // Freeing P takes away the next stop of the bubbling while C's handler is still running.
       s.C->OnKeyDown = [&s](TZDControl*, Word&, TZDShiftState) { FreeObject(s.P); };
     },
     [](TInputScene& s) { s.f.Key(65); }},
    {"OnKeyPress frees the focused control",
     [](TInputScene& s) {
       s.B->SetFocus();
       s.B->OnKeyPress = [](TZDControl* c, WideChar&) { FreeObject(c); };
     },
     [](TInputScene& s) { s.f.Char(u's'); }},
    {"losing the focus frees the control that gains it",
     [](TInputScene& s) {
       s.A->SetFocus();
       // A is told of its loss before B is focused, so B is gone by the time the surface would
       // give it the focus.
       s.A->OnFocusChanged = [&s](TZDControl*) { FreeOnce(s.B); };
     },
     [](TInputScene& s) { s.f.Key(ZDKeyTab); }},
    {"OnMouseLeave frees the control being left",
     [](TInputScene& s) {
       // A must be hovered before the handler is set, or there would be nothing to leave.
       s.S()->MouseMove(20, 20, {});
       s.A->OnMouseLeave = [](TZDControl* c) { FreeObject(c); };
     },
     [](TInputScene& s) { s.S()->MouseMove(110, 20, {}); }},
    {"OnMouseEnter frees the hovered control",
     [](TInputScene& s) { s.A->OnMouseEnter = [](TZDControl* c) { FreeObject(c); }; },
     [](TInputScene& s) {
       s.S()->MouseMove(20, 20, {});
       // The second move goes to where the freed control was, so a hover reference left over from
       // the first would be used here.
       s.S()->MouseMove(21, 20, {});
     }},
    {"OnMouseWheel frees the panel under the pointer",
     [](TInputScene& s) {
       s.C->OnMouseWheel = [&s](TZDControl*, LongInt, Single, Single, TZDShiftState, bool&) {
         FreeObject(s.P);
       };
     },
     [](TInputScene& s) { s.S()->MouseWheel(120, 30, 120, {}); }},
    {"a closing overlay frees the next one",
     [](TInputScene& s) {
       s.S()->ShowOverlay(s.O);
       // Two overlays are open. The press at (250, 190) lies below O's list and closes them, and
       // O's handler frees B during that walk.
       s.S()->ShowOverlay(s.B);
       s.O->OnClosed = [&s] { FreeOnce(s.B); };
     },
     [](TInputScene& s) { s.f.Click(250, 190); }},
    {"an animating control frees the next one",
     [](TInputScene& s) {
       s.A->StartAnimation();
       // Both controls animate in the same Update, so A's callback shortens the list while it is
       // being walked.
       s.B->StartAnimation();
       s.A->OnAnimate = [&s] { FreeOnce(s.B); };
     },
     [](TInputScene& s) { s.S()->Update(16); }},
};

TEST(InputRouting, HandlersFreeingControlsCauseNoUseAfterFree) {
  for (const TFreeingCase& c : kFreeingCases) {
    SCOPED_TRACE(c.Name);
    TInputScene s;
    c.Arm(s);
    c.Act(s);
    // The surface keeps no reference to a freed control and still routes input.
    s.S()->MouseMove(5, 195, {});
    s.f.Key(ZDKeyTab);
    s.f.Surface->Render();
    // Either may be null; if it is not, it must still be a control the surface knows.
    EXPECT_TRUE(s.S()->Focused == nullptr || s.S()->IsValidControl(s.S()->Focused));
    EXPECT_TRUE(s.S()->HoverControl == nullptr || s.S()->IsValidControl(s.S()->HoverControl));
  }
}

}  // namespace
}  // namespace zp
