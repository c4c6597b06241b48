/*
 * Checks the base control without a surface: defaults, bounds, hit testing, lookup by name, child
 * order, lifetime and clicks. Trees are built with NewControl, which attaches the new control to
 * the given parent, or to none for nullptr. Roots are mostly held by TOwned, while the tests about
 * freeing use raw pointers with FreeObject and ask IsLiveObject what is left.
 */
#include "gui/controls/control.h"

#include <gtest/gtest.h>

namespace zp {
namespace {

// Counts the notifications a control receives.
class TCountingControl : public TZDControl {
  ZP_CLASS(TCountingControl, TZDControl)
 public:
  // Neither override calls the base class. OnResize still fires in the bounds test below, so that
  // event does not depend on the base Resized().
  void Resized() override { ++ResizedCount; }
  void SurfaceChanged() override { ++SurfaceChangedCount; }
  LongInt ResizedCount = 0;
  LongInt SurfaceChangedCount = 0;
};

// Takes width and height, not right and bottom. With EXPECT instead of ASSERT, one call reports
// every value that differs.
void ExpectRect(const TZDControl* c, Single l, Single t, Single w, Single h) {
  EXPECT_EQ(c->Left, l);
  EXPECT_EQ(c->Top, t);
  EXPECT_EQ(c->Width, w);
  EXPECT_EQ(c->Height, h);
}

TEST(ControlTree, NewControlDefaults) {
  TOwned<TZDControl> c(New<TZDControl>());
  ExpectRect(c.get(), 0, 0, 100, 24);
  EXPECT_TRUE(c->Visible && c->Enabled && c->HitTestVisible && c->ClipChildren);
  EXPECT_FALSE(c->TabStop);
  EXPECT_EQ(c->Anchors, (TZDAnchors{zaLeft, zaTop}));
  EXPECT_EQ(c->Align, zalNone);
  EXPECT_EQ(c->Cursor, zcDefault);
  EXPECT_EQ(c->Color, 0u);
  EXPECT_EQ(c->Alpha, 1.0f);
  EXPECT_EQ(c->LastParentWidth, -1.0f);
  EXPECT_EQ(c->GetChildCount(), 0);
  EXPECT_EQ(c->Parent, nullptr);
  // An index into an empty child list throws; it does not return null.
  EXPECT_THROW(c->GetChild(0), EListError);
  EXPECT_TRUE(c->AcceptsDesignChildren());
}

TEST(ControlTree, SetBoundsClampsAndIgnoresRepeats) {
  TOwned<TCountingControl> c(New<TCountingControl>());
  LongInt resizes = 0;
  c->OnResize = [&](TZDControl*) { ++resizes; };
  // The width goes from 100 to the clamped 0, which is one resize. The next two calls end at the
  // same 0, because clamping comes before the comparison, so they count for nothing.
  c->SetBounds(1, 2, -5, 10);
  ExpectRect(c.get(), 1, 2, 0, 10);
  EXPECT_EQ(c->ResizedCount, 1);
  EXPECT_EQ(resizes, 1);
  c->SetBounds(1, 2, -7, 10);  // clamps to the same size
  c->SetBounds(1, 2, 0, 10);
  EXPECT_EQ(c->ResizedCount, 1);
  EXPECT_EQ(resizes, 1);
  c->SetLeft(5);  // a move alone is not a resize
  EXPECT_EQ(c->ResizedCount, 1);
  // 5 + 0, as the width is still clamped to 0.
  EXPECT_EQ(c->Right(), 5.0f);
}

TEST(ControlTree, HitTesting) {
  TOwned<TZDControl> root(New<TZDControl>());
  root->SetBounds(0, 0, 100, 100);
  // Children are placed from the inner corner of the padding, so a child at (0, 0) starts at (10,
  // 10) of the root.
  root->SetPadding(TZDEdges::All(10));
  auto* below = NewControl<TZDControl>(root.get());
  below->SetBounds(0, 0, 50, 50);
  auto* glass = NewControl<TZDControl>(root.get());
  glass->SetBounds(0, 0, 50, 50);
  glass->HitTestVisible = false;
  auto* inGlass = NewControl<TZDControl>(glass);
  inGlass->SetBounds(20, 20, 10, 10);
  auto* wide = NewControl<TZDControl>(root.get());
  wide->SetBounds(60, 0, 100, 10);  // sticks out of the root on the right
  root->ClipChildren = false;

  EXPECT_EQ(root->HitTest(15, 15), below);  // through the glass
  // inGlass covers 30 to 40 on the root: padding 10 plus its own 20. Its parent takes no hits
  // itself, yet the children inside it are still searched.
  EXPECT_EQ(root->HitTest(35, 35), inGlass);
  EXPECT_EQ(root->HitTest(5, 5), root.get());  // the padding belongs to the root
  // wide covers 70 to 170 on the root. 95 lies in the right padding and still hits, because
  // clipping is off.
  EXPECT_EQ(root->HitTest(95, 15), wide);
  EXPECT_EQ(root->HitTest(100, 15), nullptr);  // x = Width is outside, whatever sticks out
  EXPECT_FALSE(root->ContainsPoint(100, 0));
  EXPECT_TRUE(root->ContainsPoint(99.9f, 0));
  below->SetVisible(false);
  EXPECT_EQ(root->HitTest(15, 15), root.get());

  EXPECT_EQ(inGlass->AbsoluteOrigin().X, 30.0f);
  // Only the control's own position is taken off here: 25 - 20 = 5.
  const TZDPoint p = inGlass->ParentToLocal(25, 25);
  EXPECT_EQ(p.X, 5.0f);
  root->ClipChildren = true;
  const TZDRect vis = wide->AbsoluteVisibleRect();
  EXPECT_EQ(vis.Left, 70.0f);
  EXPECT_EQ(vis.Right, 90.0f);  // the root's client area ends at 90
}

TEST(ControlTree, FindByNameAndSelectFirst) {
  TOwned<TZDControl> root(New<TZDControl>());
  root->SetName(u"Root");
  auto* a = NewControl<TZDControl>(root.get());
  auto* a1 = NewControl<TZDControl>(a);
  auto* b = NewControl<TZDControl>(root.get());
  a1->SetName(u"Save");
  b->SetName(u"save");
  // Case is ignored, so both a1 and b match; a1 wins because the whole of a is searched before b.
  // The search starts with the control itself, as the next two lines show.
  EXPECT_EQ(root->FindByName(u"SAVE"), a1);  // depth first, in child order
  EXPECT_EQ(root->FindByName(u"root"), root.get());
  EXPECT_EQ(b->FindByName(u"Save"), b);
  EXPECT_EQ(root->FindByName(u"none"), nullptr);
  EXPECT_TRUE(a1->IsChildOf(root.get()));
  // Descendants at greater depth count as children, but a control is not a child of itself.
  EXPECT_FALSE(root->IsChildOf(root.get()));

  // The only tab stop lies inside a hidden child.
  a1->TabStop = true;
  a->SetVisible(false);
  EXPECT_FALSE(root->SelectFirst());
}

TEST(ControlTree, ParentFreesOnlyUnownedChildren) {
  TOwned<TComponent> form(New<TComponent>());
  auto* parent = NewControl<TZDControl>(nullptr);
  auto* plain = NewControl<TCountingControl>(parent);
  auto* owned = NewComponent<TZDControl>(form.get());
  owned->SetParent(parent);
  auto* grandchild = NewControl<TZDControl>(plain);
  EXPECT_EQ(parent->GetChildCount(), 2);
  FreeObject(parent);
  EXPECT_FALSE(IsLiveObject(plain));
  EXPECT_FALSE(IsLiveObject(grandchild));
  // Asserted because the next line reads the object. It has an owner, so the dying parent only
  // unlinks it, while plain and its own child go with the parent.
  ASSERT_TRUE(IsLiveObject(owned));
  EXPECT_EQ(owned->Parent, nullptr);
  EXPECT_EQ(form->GetComponentCount(), 1);
  FreeObject(owned);  // leaves its owner
  EXPECT_EQ(form->GetComponentCount(), 0);
}

TEST(ControlTree, ReparentingAndOrder) {
  TOwned<TZDControl> p1(New<TZDControl>()), p2(New<TZDControl>());
  auto* a = NewControl<TZDControl>(p1.get());
  auto* b = NewControl<TZDControl>(p1.get());
  auto* c = NewControl<TZDControl>(p1.get());
  // The order a, b, c becomes b, c, a, and SendToBack then makes it c, b, a: the front is the last
  // index.
  a->BringToFront();
  EXPECT_EQ(p1->IndexOfChild(a), 2);
  c->SendToBack();
  EXPECT_EQ(p1->IndexOfChild(c), 0);
  EXPECT_EQ(p1->IndexOfChild(b), 1);
  b->SetParent(p2.get());
  EXPECT_EQ(p1->GetChildCount(), 2);
  EXPECT_EQ(b->Parent, p2.get());
  // Null and a control with another parent are ignored, so a stays with p1.
  p2->AddChild(nullptr);
  p2->RemoveChild(a);  // not its child
  EXPECT_EQ(a->Parent, p1.get());
  p1->ClearChildren();
  EXPECT_EQ(p1->GetChildCount(), 0);
}

TEST(ControlTree, HandlerFreeingItsControlEndsTheClick) {
  // Not held by TOwned, because the handler frees the control itself.
  auto* c = NewControl<TZDControl>(nullptr);
  LongInt calls = 0;
  c->OnClick = [&](TZDControl* sender) {
    ++calls;
    FreeObject(sender);
  };
  c->PerformClick();  // ASan reports any use after the free
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(IsLiveObject(c));

  auto* d = NewControl<TZDControl>(nullptr);
  // PerformClick does nothing on a disabled control, so calls stays at 1.
  d->SetEnabled(false);
  d->OnClick = [&](TZDControl*) { ++calls; };
  d->PerformClick();
  EXPECT_EQ(calls, 1);
  FreeObject(d);
}

TEST(ControlTree, PopupMenuForgetsAFreedMenu) {
  TOwned<TZDControl> root(New<TZDControl>());
  auto* child = NewControl<TZDControl>(root.get());
  auto* menu = New<TComponent>();
  root->SetPopupMenu(menu);
  // child has no menu of its own, so the lookup goes up to the root's. Once the menu is freed the
  // root's reference is cleared, and the lookup from the child finds nothing either.
  EXPECT_EQ(child->PopupMenuFor(), menu);
  FreeObject(menu);
  EXPECT_EQ(root->GetPopupMenu(), nullptr);
  EXPECT_EQ(child->PopupMenuFor(), nullptr);
}

}  // namespace
}  // namespace zp
