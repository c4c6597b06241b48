/*
 * Checks how a parent places docked and anchored children when its own size, its padding or a
 * child changes. The tests build a small tree, let setters such as SetBounds, SetAlign or
 * SetParent trigger the layout pass, and compare the resulting bounds. Child order matters
 * throughout, because a docked child takes its strip from what the children before it left over.
 * The later tests cover changes that arrive while a pass is running, including a handler that
 * frees controls.
 */
#include <gtest/gtest.h>

#include <functional>

#include "gui/controls/control.h"

namespace zp {
namespace {

// Counts the layout passes of a control.
class TCountingPanel : public TZDControl {
  ZP_CLASS(TCountingPanel, TZDControl)
 public:
  void LayoutChildren() override {
    // Tested before the inherited call: a nested call that arrives during a running pass is not
    // counted, while a follow-up pass that starts once LayingOut has dropped is.
    if (!LayingOut) ++Passes;
    inherited::LayoutChildren();
  }
  LongInt Passes = 0;
};

// Creates a child that docks as soon as SetAlign runs, so size and margins are set first. Only the
// size across the docking edge survives: a top child keeps h and gets the parent's width, a left
// child keeps w.
TZDControl* Docked(TZDControl* parent, TZDAlign align, Single w, Single h, TZDEdges margins = {}) {
  auto* c = NewControl<TZDControl>(parent);
  c->SetBounds(0, 0, w, h);
  c->SetMargins(margins);
  c->SetAlign(align);
  return c;
}

struct Rect {
  Single L, T, W, H;
};

TEST(Layout, CaseTable) {
  struct Case {
    const char* Name;
    // Builds the children of a 200×100 parent and returns the ones to check, in order.
    std::function<std::vector<TZDControl*>(TZDControl*)> Build;
    std::vector<Rect> Expected;
  } cases[] = {
      {"top docking with margins",
       [](TZDControl* p) {
         // Margins read left, top, right, bottom. The first child uses 2 + 30 + 3 = 35 units of
         // height, so the second starts at 35.
         return std::vector<TZDControl*>{Docked(p, zalTop, 10, 30, {0, 2, 0, 3}), Docked(p, zalTop, 10, 20)};
       },
       {{0, 2, 200, 30}, {0, 35, 200, 20}}},
      {"bottom first, top unaffected",
       [](TZDControl* p) {
         return std::vector<TZDControl*>{Docked(p, zalBottom, 10, 10), Docked(p, zalTop, 10, 20)};
       },
       {{0, 90, 200, 10}, {0, 0, 200, 20}}},
      {"left margins",
       [](TZDControl* p) {
         // The right margin counts as used space too: 4 + 50 + 6 = 60 is where the second child
         // starts.
         return std::vector<TZDControl*>{Docked(p, zalLeft, 50, 10, {4, 0, 6, 0}),
                                         Docked(p, zalLeft, 10, 10)};
       },
       {{4, 0, 50, 100}, {60, 0, 10, 100}}},
      {"left before top takes the full height",
       [](TZDControl* p) {
         // Each child gets the remainder: left takes 50 x 100, top spans the other 150, and right
         // starts below it at 20 with height 80 and left 200 - 30 = 170.
         return std::vector<TZDControl*>{Docked(p, zalLeft, 50, 10), Docked(p, zalTop, 10, 20),
                                         Docked(p, zalRight, 30, 10)};
       },
       {{0, 0, 50, 100}, {50, 0, 150, 20}, {170, 20, 30, 80}}},
      {"client with margins",
       [](TZDControl* p) { return std::vector<TZDControl*>{Docked(p, zalClient, 1, 1, TZDEdges::All(5))}; },
       {{5, 5, 190, 90}}},
      {"client when the docked children use everything",
       [](TZDControl* p) {
         // Both children exceed the 200 x 100 parent. The client still starts after them plus its
         // margin, at 250 + 5 and 120 + 5, but its size stops at 0 instead of going negative.
         Docked(p, zalLeft, 250, 10);
         Docked(p, zalTop, 10, 120);
         return std::vector<TZDControl*>{Docked(p, zalClient, 1, 1, TZDEdges::All(5))};
       },
       {{255, 125, 0, 0}}},
      {"hidden children take no space",
       [](TZDControl* p) {
         TZDControl* hidden = Docked(p, zalTop, 10, 40);
         hidden->SetVisible(false);
         return std::vector<TZDControl*>{Docked(p, zalTop, 10, 20)};
       },
       {{0, 0, 200, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TZDControl> parent(New<TZDControl>());
    parent->SetBounds(0, 0, 200, 100);
    const std::vector<TZDControl*> kids = c.Build(parent.get());
    // Stops the test on a mismatch, since the loop below indexes both vectors with the same i.
    ASSERT_EQ(kids.size(), c.Expected.size());
    for (size_t i = 0; i < kids.size(); ++i) {
      EXPECT_EQ(kids[i]->Left, c.Expected[i].L) << i;
      EXPECT_EQ(kids[i]->Top, c.Expected[i].T) << i;
      EXPECT_EQ(kids[i]->Width, c.Expected[i].W) << i;
      EXPECT_EQ(kids[i]->Height, c.Expected[i].H) << i;
    }
  }
}

// The parent grows by 40 both ways. With the right anchor alone Left becomes 10 + 40 = 50, with
// left and right the width becomes 30 + 40 = 70, and with neither the child moves by half the
// growth, 10 + 20 = 30.
TEST(Layout, AnchorsFollowTheClientSize) {
  struct Case {
    TZDAnchors Anchors;
    Single Left, Width;
  } cases[] = {
      {{zaRight}, 50, 30}, {{zaLeft, zaRight}, 10, 70}, {{}, 30, 30}, {{zaLeft}, 10, 30}, {{zaTop}, 30, 30}};
  for (const Case& c : cases) {
    TOwned<TZDControl> parent(New<TZDControl>());
    parent->SetBounds(0, 0, 200, 100);
    // Created without a parent, so that bounds and anchors are final before SetParent runs the
    // first pass.
    auto* child = NewControl<TZDControl>(nullptr);
    child->SetBounds(10, 20, 30, 10);
    child->SetAnchors(c.Anchors);
    child->SetParent(parent.get());
    // Adding lays out at once: the first pass records the size and moves nothing.
    EXPECT_EQ(child->Left, 10.0f);
    EXPECT_EQ(child->LastParentWidth, 200.0f);
    parent->SetBounds(0, 0, 240, 140);
    EXPECT_EQ(child->Left, c.Left) << int(c.Anchors.Bits);
    EXPECT_EQ(child->Width, c.Width) << int(c.Anchors.Bits);
    // Vertically: top only stays, anything without top or bottom centres.
    const bool top = c.Anchors.Contains(zaTop), bottom = c.Anchors.Contains(zaBottom);
    EXPECT_EQ(child->Top, top || bottom ? 20.0f : 40.0f) << int(c.Anchors.Bits);
  }
}

TEST(Layout, PaddingInsetsTheClientArea) {
  TOwned<TZDControl> parent(New<TZDControl>());
  parent->SetBounds(0, 0, 100, 50);
  parent->SetPadding(TZDEdges::All(10));
  TZDControl* client = Docked(parent.get(), zalClient, 1, 1);
  // Child bounds are relative to the padded client area: Right is 100 - 20 = 80 with Left at 0,
  // and the padding of 10 shows up only in the absolute origin.
  EXPECT_EQ(client->BoundsRect().Right, 80.0f);
  EXPECT_EQ(client->Height, 30.0f);
  EXPECT_EQ(client->AbsoluteOrigin().X, 10.0f);

  parent->SetPadding({60, 30, 60, 30});  // larger than the box
  const TZDRect cr = parent->ClientRect();
  EXPECT_EQ(cr.Width(), 0.0f);
  EXPECT_EQ(cr.Height(), 0.0f);
  EXPECT_EQ(client->Width, 0.0f);
  TZDControl* top = Docked(parent.get(), zalTop, 10, 20);
  EXPECT_EQ(top->Width, 0.0f);
  parent->SetPaddingEdge(7, 99);  // no such edge
  EXPECT_EQ(parent->PaddingBottom, 30.0f);
  EXPECT_EQ(EdgeOf(parent->GetPadding(), 7), 30.0f);
}

TEST(Layout, AChangeDuringThePassRunsExactlyOneMore) {
  TOwned<TCountingPanel> parent(New<TCountingPanel>());
  parent->SetBounds(0, 0, 200, 100);
  TZDControl* a = Docked(parent.get(), zalTop, 10, 30);
  Docked(parent.get(), zalTop, 10, 20);
  // Docking the children has already run passes, so the count starts afresh.
  parent->Passes = 0;
  parent->SetBounds(0, 0, 300, 100);  // both children widen: one pass, then one more
  EXPECT_EQ(parent->Passes, 2);
  EXPECT_FALSE(parent->LayoutPending);
  EXPECT_FALSE(parent->LayingOut);
  parent->Passes = 0;
  parent->LayoutChildren();  // nothing moves: no second pass
  EXPECT_EQ(parent->Passes, 1);
  parent->Passes = 0;
  // The first pass pushes the second child from 30 to 40, and that move asks for the second pass.
  a->SetHeight(40);
  EXPECT_EQ(parent->Passes, 2);
}

TEST(Layout, DesignPlacementKeepsDropOrder) {
  TOwned<TZDControl> parent(New<TZDControl>());
  parent->SetBounds(0, 0, 200, 100);
  TZDControl* a = Docked(parent.get(), zalTop, 10, 20);
  TZDControl* b = Docked(parent.get(), zalTop, 10, 20);
  // Set only after both children are docked. Both a and the dropped b then have Top 0, and the tie
  // goes to the control that was moved.
  b->SetState(csDesigning, true);
  b->SetTop(0);  // dropped above a
  EXPECT_EQ(parent->IndexOfChild(b), 0);
  EXPECT_EQ(b->Top, 0.0f);
  EXPECT_EQ(a->Top, 20.0f);
}

TEST(Layout, AResizeHandlerFreeingControlsDuringThePass) {
  TOwned<TZDControl> parent(New<TZDControl>());
  parent->SetBounds(0, 0, 200, 100);
  TZDControl* a = Docked(parent.get(), zalTop, 10, 30);
  TZDControl* b = Docked(parent.get(), zalTop, 10, 20);
  TZDControl* c = Docked(parent.get(), zalClient, 10, 20);
  // a frees its sibling b and then itself from its resize handler, in the middle of the pass.
  a->OnResize = [b](TZDControl* sender) {
    FreeObject(b);
    FreeObject(sender);
  };
  parent->SetBounds(0, 0, 300, 100);  // ASan reports any use after the frees
  ASSERT_EQ(parent->GetChildCount(), 1);
  EXPECT_EQ(c->Top, 0.0f);
  EXPECT_EQ(c->Width, 300.0f);
  EXPECT_EQ(c->Height, 100.0f);
}

}  // namespace
}  // namespace zp
