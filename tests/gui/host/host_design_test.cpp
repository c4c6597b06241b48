// Design-time selection, grabbers, rubber band and moving, on a host in the designing state.
#include "gui/host/host_design.h"

#include <gtest/gtest.h>

#include "gui/controls/panel_label.h"
#include "gui/render/renderer_soft.h"

namespace zp {
namespace {

class HostDesign : public ::testing::Test {
 protected:
  void SetUp() override {
    Form = NewOwned<TComponent>();
    Host = NewComponent<TZDHostControl>(Form.get());
    Host->SetState(csDesigning, true);
    Host->SetBounds(0, 0, 400, 300);
    D = Host->Designer();
  }
  TZDPanel* Element(TZDControl* parent, Single x, Single y, Single w, Single h) {
    auto* p = NewComponent<TZDPanel>(Form.get());
    p->SetParent(parent ? parent : Host->GetSurface()->Root);
    p->SetBounds(x, y, w, h);
    return p;
  }
  void Drag(TShiftState shift, LongInt x0, LongInt y0, LongInt x1, LongInt y1) {
    Host->MouseDown(mbLeft, shift, x0, y0);
    TShiftState held = shift;
    held.Include(ssLeft);
    Host->MouseMove(held, (x0 + x1) / 2, (y0 + y1) / 2);
    Host->MouseMove(held, x1, y1);
    Host->MouseUp(mbLeft, shift, x1, y1);
  }
  TOwned<TComponent> Form;
  TZDHostControl* Host = nullptr;
  TZDHostDesigner* D = nullptr;
};

TEST_F(HostDesign, GrabbersComeInOrderAndShortSidesHaveNoMiddleGrabber) {
  auto* a = Element(nullptr, 10, 10, 100, 50);
  D->SetDesignSelection(a);
  TRect r;
  ASSERT_TRUE(D->DesignControlRect(a, r));
  EXPECT_EQ(r, (TRect{10, 10, 110, 60}));
  TRect g;
  ASSERT_TRUE(D->DesignGrabberRect(r, {zdeRight, zdeBottom}, g));
  EXPECT_EQ(g, (TRect{106, 56, 113, 63}));
  struct TCase {
    LongInt X, Y;
    TZDDesignEdges Want;
  } cases[] = {{10, 10, {zdeLeft, zdeTop}}, {109, 11, {zdeRight, zdeTop}}, {60, 10, {zdeTop}},
               {60, 59, {zdeBottom}},       {10, 35, {zdeLeft}},           {60, 35, {}}};
  for (const TCase& c : cases) EXPECT_EQ(D->DesignGrabberAt(c.X, c.Y), c.Want) << c.X << "," << c.Y;
  // A side of 20 pixels or less has no middle grabber.
  auto* narrow = Element(nullptr, 200, 100, 20, 60);
  D->SetDesignSelection(narrow);
  ASSERT_TRUE(D->DesignControlRect(narrow, r));
  EXPECT_FALSE(D->DesignGrabberRect(r, {zdeTop}, g));
  EXPECT_TRUE(D->DesignGrabberRect(r, {zdeLeft}, g));
  EXPECT_TRUE(D->DesignGrabberAt(210, 100).IsEmpty());
  // Grabbers need exactly one selected element.
  D->SetDesignSelected({a, narrow});
  EXPECT_TRUE(D->DesignGrabberAt(10, 10).IsEmpty());
}

TEST_F(HostDesign, RubberBandsSelectReplaceToggleAndFallBackToTheCtrlContainer) {
  auto* a = Element(nullptr, 10, 10, 50, 50);
  auto* b = Element(nullptr, 100, 10, 50, 50);
  auto* c = Element(nullptr, 200, 10, 50, 50);
  int lists = 0;
  ZDDesignSelectListHook = [&](const TZDControlArray&, LongInt, bool) { ++lists; };
  Drag({ssCtrl}, 5, 100, 160, 5);  // Ctrl on empty space: a band over a and b
  EXPECT_EQ(D->DesignSelectedCount(), 2);
  EXPECT_TRUE(D->DesignIsSelected(a));
  EXPECT_TRUE(D->DesignIsSelected(b));
  Drag({ssShift}, 90, 5, 260, 70);  // Shift toggles b out and c in
  EXPECT_TRUE(D->DesignIsSelected(a));
  EXPECT_FALSE(D->DesignIsSelected(b));
  EXPECT_TRUE(D->DesignIsSelected(c));
  // Touching edges do not count.
  Drag({ssCtrl}, 60, 70, 100, 80);
  EXPECT_EQ(D->DesignSelectedCount(), 0) << "an empty band without Shift clears the selection";
  // Ctrl on a container that holds nothing under the band selects the container itself.
  auto* box = Element(nullptr, 10, 100, 200, 150);
  Element(box, 150, 100, 20, 20);
  Drag({ssCtrl}, 20, 110, 60, 150);
  ASSERT_EQ(D->DesignSelectedCount(), 1);
  EXPECT_EQ(D->DesignSelected(0), box);
  // A band that does not move past 2 pixels selects the pressed element.
  Drag({ssShift}, 120, 20, 121, 21);
  EXPECT_TRUE(D->DesignIsSelected(b));
  EXPECT_EQ(lists, 4) << "every gesture but the clearing one reached the designer";
  ZDDesignSelectListHook = nullptr;
}

TEST_F(HostDesign, SeveralSelectedElementsMoveTogetherAndOneResizesWithAMinimum) {
  auto* a = Element(nullptr, 10, 10, 50, 50);
  auto* b = Element(nullptr, 100, 10, 50, 50);
  auto* client = Element(nullptr, 0, 0, 10, 10);
  client->SetAlign(zalClient);
  client->SendToBack();
  std::vector<TZDControl*> modified;
  ZDDesignModifiedHook = [&](TZDControl* e) { modified.push_back(e); };
  D->SetDesignSelected({a, b});
  Drag({}, 20, 20, 30, 25);
  EXPECT_EQ(a->Left, 20);
  EXPECT_EQ(a->Top, 15);
  EXPECT_EQ(b->Left, 110);
  EXPECT_EQ(b->Top, 15);
  EXPECT_EQ(modified, (std::vector<TZDControl*>{a, b}));
  // A click without a move on one of several selects it alone.
  Host->MouseDown(mbLeft, {}, 25, 25);
  Host->MouseUp(mbLeft, {}, 25, 25);
  EXPECT_EQ(D->DesignSelectedCount(), 1);
  EXPECT_EQ(D->DesignSelected(0), a);
  // The right grabber pulled far left keeps the element 4 pixels wide.
  modified.clear();
  Drag({}, 69, 40, 0, 40);
  EXPECT_EQ(a->Width, 4);
  EXPECT_EQ(a->Left, 20);
  EXPECT_EQ(modified, (std::vector<TZDControl*>{a}));
  // The client-aligned element never moves.
  D->SetDesignSelection(client);
  Drag({}, 300, 200, 320, 220);
  EXPECT_EQ(client->Left, 0);
  ZDDesignModifiedHook = nullptr;
}

TEST_F(HostDesign, TheDesignViewMarksTheSelectionOnTheSoftwareFrame) {
  auto* a = Element(nullptr, 10, 10, 100, 50);
  auto* b = Element(nullptr, 200, 100, 60, 60);
  D->SetDesignSelection(a);
  Host->Paint();
  auto* soft = dynamic_cast<TZDRendererSoft*>(Host->GetSurface()->Renderer);
  ASSERT_NE(soft, nullptr) << "the designer always draws with the software renderer";
  const TZDColor accent = Host->GetSurface()->Theme->Colors[ztcAccent];
  const TZDColor dim = Host->GetSurface()->Theme->Colors[ztcTextDim];
  EXPECT_EQ(soft->PixelAt(30, 59), accent) << "the dashed outline";
  EXPECT_EQ(soft->PixelAt(58, 8), accent) << "the top middle grabber";
  EXPECT_NE(soft->PixelAt(230, 99), accent) << "b is not selected";
  D->SetDesignSelected({a, b});
  Host->Paint();
  EXPECT_EQ(soft->PixelAt(58, 8), dim) << "grabbers of several are dim";
  EXPECT_EQ(soft->PixelAt(213, 100), accent) << "b's outline";
}

}  // namespace
}  // namespace zp
