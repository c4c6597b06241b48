// The fold container, the deck-in-use test, the silent toggle setter and the layout lookup of the
// deck panels, and the window's colour cycle.
#include "player/ui/deck_folder.h"

#include <gtest/gtest.h>

#include "audio/decks/deck_test_util.h"
#include "gui/controls/panel_label.h"
#include "player/ui/status_strips.h"
#include "support/gui_test_surface.h"

namespace zp::test {
namespace {

// The colour depends only on the fractional part of the input, taken by floor. So -1/6 gives 5/6
// of the cycle (0xFFFF40FF), not a mirror of 1/6 (0xFFFFFF40), and 2.25 must equal 0.25.
TEST(RainbowColor, CyclesOncePerUnitAndTakesTheFloorOfNegativeInputs) {
  struct TCase {
    double X;
    TZDColor Want;
  };
  for (const TCase& c :
       {TCase{0, 0xFFFF4040}, TCase{0.5, 0xFF40FFFF}, TCase{1, 0xFFFF4040}, TCase{1.0 / 6, 0xFFFFFF40},
        TCase{-0.5, 0xFF40FFFF}, TCase{-1.0 / 6, 0xFFFF40FF}, TCase{2.25, RainbowColor(0.25)}})
    EXPECT_EQ(RainbowColor(c.X), c.Want) << c.X;
}

// The curve is 3x² - 2x³ with x held to 0..1. For 0.25 that is 0.1875 - 0.03125 = 0.15625.
TEST(FoldEase, IsTheClampedSmoothstep) {
  for (auto [x, want] :
       {std::pair{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.25f, 0.15625f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {2.0f, 1.0f}})
    EXPECT_FLOAT_EQ(FoldEase(x), want) << x;
}

// Three lanes of 100 exactly fill the 300 high panel, which has no padding, so any change in a
// lane's height comes from the folder. F is declared first because Panel's initializer needs its
// root.
struct TLanes {
  TGuiSurfaceFixture F{400, 300};
  TZDPanel* Panel = NewControl<TZDPanel>(F.Root());
  TZDFolder* Folder = nullptr;
  TZDPanel* Lane[3] = {};
  TLanes() {
    Panel->SetAlign(zalClient);
    Panel->SetPadding({0, 0, 0, 0});
    Folder = NewControl<TZDFolder>(Panel);
    for (TZDPanel*& l : Lane) {
      l = NewControl<TZDPanel>(Panel);
      l->SetHeight(100);
      l->SetAlign(zalTop);
      Folder->Add(l, true);
    }
    // One frame lets the alignment settle before a test reads any sizes.
    F.Tick(16);
  }
};

TEST(Folder, IsInvisibleToTheMouseAndKeepsAZeroWideItemHidden) {
  TLanes t;
  EXPECT_FALSE(t.Folder->HitTestVisible);
  EXPECT_EQ(t.Folder->Width, 0);
  auto* thin = NewControl<TZDPanel>(t.Panel);
  thin->SetWidth(0);
  t.Folder->Add(thin, false);
  t.Folder->Add(nullptr, false);  // ignored
  ASSERT_EQ(t.Folder->Items.size(), 4u);
  EXPECT_EQ(t.Folder->Items[3].BaseSize, 0);
  t.Folder->Apply();
  EXPECT_FALSE(thin->Visible);
}

// A lane starts open after Add, so SetOpen(true) changes nothing and only the close below sets the
// surface animating.
TEST(Folder, TheSameStateStartsNoAnimation) {
  TLanes t;
  t.Folder->SetOpen(t.Lane[0], true);
  EXPECT_FALSE(t.F.Surface->IsAnimating());
  t.Folder->SetOpen(t.Lane[0], false);
  EXPECT_TRUE(t.F.Surface->IsAnimating());
}

// With the panel hidden, SetOpen reaches its end state at once, without a tick. Reopening gives
// 100 although the lane's height is 0 by then, so the open size must be remembered apart from the
// current height.
TEST(Folder, AHiddenFolderJumps) {
  TLanes t;
  t.Panel->SetVisible(false);
  t.Folder->SetOpen(t.Lane[1], false);
  EXPECT_FALSE(t.F.Surface->IsAnimating());
  EXPECT_FALSE(t.Lane[1]->Visible);
  EXPECT_EQ(t.Lane[1]->Height, 0);
  t.Folder->SetOpen(t.Lane[1], true);
  EXPECT_TRUE(t.Lane[1]->Visible);
  EXPECT_EQ(t.Lane[1]->Height, 100);
}

TEST(Folder, InFillModeTheOpenLanesShareTheHeightAlongTheSmoothstep) {
  TLanes t;
  t.Folder->SetFillHeight(true);
  for (TZDPanel* l : t.Lane) EXPECT_EQ(l->Height, 100);
  t.Folder->SetOpen(t.Lane[2], false);
  // A quarter of the fold: the closing lane's ease is 1 - FoldEase(0.25)... of progress 0.75.
  t.F.Tick(70);
  // The closing lane weighs e = FoldEase(0.75) = 0.84375 against 1 for each open lane. Of 300 the
  // open lanes get 300 / 2.84375, rounded to 105, and the closing one 89.
  const Single e = FoldEase(0.75f), share = std::round(300 * 1 / (2 + e));
  EXPECT_EQ(t.Lane[0]->Height, share);
  EXPECT_EQ(t.Lane[2]->Height, std::round(300 * e / (2 + e)));
  EXPECT_TRUE(t.F.Surface->IsAnimating());
  // With the 70 before it this makes 280, the whole fold, so the two open lanes end at 300 / 2 =
  // 150.
  t.F.Tick(210);
  EXPECT_EQ(t.Lane[0]->Height, 150);
  EXPECT_EQ(t.Lane[1]->Height, 150);
  EXPECT_FALSE(t.Lane[2]->Visible);
  EXPECT_FALSE(t.F.Surface->IsAnimating());
  // A resized panel is divided again on the next sync.
  t.F.Surface->Resize(400, 200);
  t.F.Tick(16);
  t.Folder->Sync();
  EXPECT_EQ(t.Lane[0]->Height, 100);
}

TEST(Folder, OutsideFillModeTheLanesKeepTheirSizesAndShareAParentTooShortForThem) {
  TLanes t;
  struct TCase {
    LongInt PanelHeight;
    bool ThirdOpen;
    Single Want;  // each open lane's height
  };
  // Spare room is left empty (420 still gives 100), while a short panel is split evenly: 240 / 3 =
  // 80 and 150 / 2 = 75. The last case follows two shrunken ones and must return to 100, so a
  // shrunken height must not replace the lane's own size.
  for (const TCase& c : {TCase{300, true, 100}, TCase{420, true, 100}, TCase{240, true, 80},
                         TCase{150, false, 75}, TCase{240, false, 100}}) {
    SCOPED_TRACE(c.PanelHeight);
    // Jump sets the state without an animation, so the single tick below is enough before the
    // heights are checked.
    t.Folder->Jump(t.Lane[2], c.ThirdOpen);
    t.F.Surface->Resize(400, c.PanelHeight);
    t.F.Tick(16);
    t.Folder->Sync();
    for (LongInt i = 0; i < (c.ThirdOpen ? 3 : 2); ++i) EXPECT_EQ(t.Lane[i]->Height, c.Want) << i;
    // The open lanes lie wholly inside the panel.
    EXPECT_LE(t.Lane[c.ThirdOpen ? 2 : 1]->BoundsRect().Bottom, t.Panel->Height);
  }
}

// A tick of 560 is twice the fold time, so progress must stop at exactly 0 or 1 instead of running
// past it.
TEST(Folder, ALongFrameClampsTheFoldAndStopsTheAnimation) {
  TLanes t;
  t.Folder->SetOpen(t.Lane[0], false);
  t.F.Tick(560);
  EXPECT_EQ(t.Folder->Items[0].Progress, 0);
  EXPECT_FALSE(t.F.Surface->IsAnimating());
  t.Folder->SetOpen(t.Lane[0], true);
  t.F.Tick(560);
  EXPECT_EQ(t.Folder->Items[0].Progress, 1);
  EXPECT_EQ(t.Lane[0]->Height, 100);
  EXPECT_FALSE(t.F.Surface->IsAnimating());
}

TEST(SetDownSilently, MirrorsWithoutFiringAndLeavesAButtonInTheStateAlone) {
  TGuiSurfaceFixture f;
  auto* b = NewControl<TZDButton>(f.Root());
  b->Toggle = true;
  int fired = 0;
  b->OnChange = [&](TZDControl*) { ++fired; };
  ZDSetDownSilently(b, true);
  EXPECT_TRUE(b->GetDown());
  EXPECT_EQ(fired, 0);
  // The handler must be back in place after the silent change; the SetDown below then raises the
  // count to 1, which shows it is the same one.
  ASSERT_TRUE(b->OnChange);
  b->SetDown(false);
  EXPECT_EQ(fired, 1);
  // Already up: the handler is not even taken off (a handler that checks itself sees no gap).
  bool seen = false;
  b->OnChange = [&](TZDControl*) { seen = true; };
  ZDSetDownSilently(b, false);
  // A null button is accepted and ignored.
  ZDSetDownSilently(nullptr, true);
  EXPECT_TRUE(b->OnChange);
  EXPECT_FALSE(seen);
}

// A control of the wrong type is reported just like an absent one: bar0 exists as a panel, yet
// asking for a button raises "missing". The text names the control, the wanted type and the root.
TEST(NeedControl, AMissingOrWronglyTypedControlIsLoggedAndRaised) {
  TGuiSurfaceFixture f;
  f.Root()->SetName(u"frmTest");
  auto* p = NewControl<TZDPanel>(f.Root());
  p->SetName(u"bar0");
  EXPECT_EQ(NeedControl<TZDPanel>(f.Root(), u"bar0"), p);
  TLogCapture log;
  EXPECT_EQ(MessageOf([&] { NeedControl<TZDButton>(f.Root(), u"bar0"); }),
            u"Exception: ZDDecks: bar0 (TZDButton) missing from frmTest");
  EXPECT_EQ(MessageOf([&] { NeedControl<TZDLabel>(f.Root(), u"lbl0Cue0"); }),
            u"Exception: ZDDecks: lbl0Cue0 (TZDLabel) missing from frmTest");
  EXPECT_TRUE(log.Contains(u"ZDDecks: lbl0Cue0 (TZDLabel) missing from frmTest"));
}

TEST(DeckInUse, TheActiveDeckThePendingDeckOfATransitionAndPlayingDecks) {
  // This has to run before the fixture below creates a controller.
  EXPECT_FALSE(ZDDeckInUse(0));  // no controller
  TControllerFixture decks;
  TzpDecks& d = *decks.Ctl;
  d.ActiveIndex = 1;
  // Indexes outside the deck range count as not in use.
  for (LongInt deck : {-1, 4}) EXPECT_FALSE(ZDDeckInUse(deck)) << deck;
  EXPECT_TRUE(ZDDeckInUse(1));
  EXPECT_FALSE(ZDDeckInUse(0));
  // Pending.Deck counts only while FadeState shows a transition, so the same value gives false
  // here and true once the state is fsWaitToFade.
  d.Jukebox.Pending.Deck = 0;
  EXPECT_FALSE(ZDDeckInUse(0));  // no transition runs
  d.Jukebox.FadeState = fsWaitToFade;
  EXPECT_TRUE(ZDDeckInUse(0));
  EXPECT_FALSE(ZDDeckInUse(2));
}

}  // namespace
}  // namespace zp::test
