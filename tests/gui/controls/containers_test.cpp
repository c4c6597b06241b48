/*
 * Checks how container controls lay out, fold, scroll, focus and store their children, and that
 * the control classes can be created by name. Scroll boxes and collapsible panels keep their
 * children on an inner control reached through Content(). Two fixtures provide a surface with a
 * ready control, built anew for each test, and the remaining tests make their own. Animations and
 * paints are moved on with Tick, in milliseconds, while most layout results are read straight
 * after the call that changed them.
 */
#include <gtest/gtest.h>

#include "gui/controls/buttons.h"
#include "gui/controls/collapsible_panel.h"
#include "gui/controls/control_classes.h"
#include "gui/controls/form_io.h"
#include "gui/controls/radio_group.h"
#include "gui/controls/scroll_group_box.h"
#include "gui/controls/tree_view.h"
#include "support/gui_test_surface.h"

namespace zp {

// ---- collapsible panel ----

namespace {

struct CollapsibleTest : ::testing::Test {
  // F has to stay before P: members are initialised in order of declaration, and P is created on
  // F's root.
  TGuiSurfaceFixture F{400, 400};
  TZDCollapsiblePanel* P = NewControl<TZDCollapsiblePanel>(F.Root());
  int Changes = 0;
  CollapsibleTest() {
    P->OnChange = [this](TZDControl*) { ++Changes; };
  }
  // KeyDown takes the code by reference and sets it to 0 when the panel uses it, so true means
  // consumed.
  bool Key(Word code, TZDShiftState shift = {}) {
    Word k = code;
    P->KeyDown(k, shift);
    return k == 0;
  }
};

TEST_F(CollapsibleTest, FoldAnimatesOver160MsAndKeepsTheContentSize) {
  EXPECT_EQ(P->Height, 160);
  EXPECT_EQ(P->GetExpandedSize(), 160);
  EXPECT_EQ(P->PaddingTop, 28);
  const Single contentH = P->Content()->Height;
  // The height of 160 less the header's 28.
  EXPECT_EQ(contentH, 132);
  P->SetExpanded(false);
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(P->Animating());
  // 80 of 160 ms is t = 0.5, and 1 - (1 - 0.5)^3 = 0.875.
  F.Tick(80);  // half-way on the ease-out cubic: 160 - 132 x 0.875
  EXPECT_FLOAT_EQ(P->Height, 44.5f);
  EXPECT_EQ(P->Content()->Height, contentH);  // clipped, not squeezed
  EXPECT_TRUE(P->Content()->Visible);
  F.Tick(80);
  EXPECT_EQ(P->Height, 28);
  EXPECT_FALSE(P->Animating());
  EXPECT_FALSE(P->Content()->Visible);
  // The surface must also stop reporting an animation, not just the panel.
  EXPECT_FALSE(F.Surface->IsAnimating());
  P->SetExpanded(true);
  EXPECT_TRUE(P->Content()->Visible);  // shown as soon as expansion starts
  // Uneven steps that add up to 160 ms must end at exactly the full height.
  F.Tick(100);
  F.Tick(60);
  EXPECT_EQ(P->Height, 160);
  EXPECT_EQ(Changes, 2);
}

TEST_F(CollapsibleTest, SizesAreRememberedAndCollapsedPanelsStayCollapsed) {
  P->SetHeight(200);
  EXPECT_EQ(P->GetExpandedSize(), 200);
  P->Animated = false;
  P->SetAlign(zalTop);
  P->SetExpanded(false);
  EXPECT_EQ(P->Height, 28);
  // A new height has no effect on a collapsed panel and is not remembered either: expanding it
  // below gives 200, the size set while it was open, not 300.
  P->SetHeight(300);
  EXPECT_EQ(P->Height, 28);
  P->SetExpanded(true);
  EXPECT_EQ(P->Height, 200);
  // A negative header height becomes 0, and the padding that makes room for the header follows.
  P->SetHeaderHeight(-5);
  EXPECT_EQ(P->GetHeaderHeight(), 0);
  EXPECT_EQ(P->PaddingTop, 0);
}

TEST_F(CollapsibleTest, CollapsingMovesTheFocusOutOfTheContent) {
  auto* b = NewControl<TZDButton>(P->Content());
  b->TabStop = true;
  b->SetFocus();
  ASSERT_TRUE(b->GetFocused());
  P->SetExpanded(false);  // animated: the focus moves at once
  // The focused button is about to be hidden, so the panel itself takes the focus. Tabbing into
  // the children is off from this moment too, although the content stays visible until the
  // animation ends.
  EXPECT_TRUE(P->GetFocused());
  EXPECT_FALSE(P->TabIntoChildren());
}

// Each case must reach the header size within SetExpanded itself, with no Tick in between. A panel
// that is loading also keeps quiet about the change, so it counts 0 events.
TEST_F(CollapsibleTest, WithoutAnimationTheSizeChangesAtOnce) {
  struct TCase {
    const char* Name;
    std::function<void(TZDCollapsiblePanel*)> Setup;
    int Events;
  };
  const TCase cases[] = {
      {"not animated", [](TZDCollapsiblePanel* p) { p->Animated = false; }, 1},
      {"hidden", [](TZDCollapsiblePanel* p) { p->SetVisible(false); }, 1},
      {"loading", [](TZDCollapsiblePanel* p) { p->SetState(csLoading, true); }, 0},
  };
  for (const TCase& c : cases) {
    auto* p = NewControl<TZDCollapsiblePanel>(F.Root());
    // The handler refers to this counter, so the panel is freed at the end of the turn, before the
    // counter goes out of scope.
    int events = 0;
    p->OnChange = [&](TZDControl*) { ++events; };
    c.Setup(p);
    p->SetExpanded(false);
    EXPECT_EQ(p->Height, 28) << c.Name;
    EXPECT_FALSE(p->Animating()) << c.Name;
    EXPECT_EQ(events, c.Events) << c.Name;
    FreeObject(p);
  }
}

TEST_F(CollapsibleTest, DirectionChangeMovesTheHeader) {
  // The folding axis turns from height to width. The header becomes a strip 28 wide on the left,
  // the padding moves there from the top, and the expanded size is now the panel's width of 240.
  P->SetDirection(zcdLeft);
  EXPECT_EQ(P->PaddingLeft, 28);
  EXPECT_EQ(P->PaddingTop, 0);
  EXPECT_EQ(P->GetExpandedSize(), 240);
  EXPECT_TRUE(P->HeaderRect().Equals(ZDRect(0, 0, 28, 160)));
  P->Animated = false;
  P->SetExpanded(false);
  // Only the folding axis shrinks; the height keeps its 160.
  EXPECT_EQ(P->Width, 28);
  EXPECT_EQ(P->Height, 160);
}

TEST_F(CollapsibleTest, KeysAndHeaderClicks) {
  P->Animated = false;
  P->SetFocus();
  // With Ctrl held, Up is not the panel's key: the code stays and nothing folds.
  EXPECT_FALSE(Key(ZDKeyUp, {zssCtrl}));
  EXPECT_TRUE(P->GetExpanded());
  // Up folds, Down and Right unfold, and Space folds the open panel.
  EXPECT_TRUE(Key(ZDKeyUp));
  EXPECT_FALSE(P->GetExpanded());
  EXPECT_TRUE(Key(ZDKeyDown));
  EXPECT_TRUE(P->GetExpanded());
  EXPECT_TRUE(Key(32));
  EXPECT_FALSE(P->GetExpanded());
  EXPECT_TRUE(Key(ZDKeyRight));
  EXPECT_TRUE(P->GetExpanded());
  // A double click on the header: each click toggles once.
  Changes = 0;
  F.Click(100, 10);
  EXPECT_FALSE(P->GetExpanded());
  // The second press carries zssDouble and still has to count as a click of its own. The first
  // click folded the panel, so this one unfolds it.
  F.Surface->MouseDown(zmbLeft, 100, 10, {zssLeft, zssDouble});
  F.Surface->MouseUp(zmbLeft, 100, 10, {zssDouble});
  EXPECT_TRUE(P->GetExpanded());
  EXPECT_EQ(Changes, 2);
  F.Click(100, 100);  // below the header: nothing
  EXPECT_TRUE(P->GetExpanded());
}

// ---- radio group ----

TEST(RadioGroup, CellsClampsKeysAndLabels) {
  TGuiSurfaceFixture f(300, 300);
  auto* g = NewControl<TZDRadioGroup>(f.Root());
  g->GetItems()->AddStrings({u"a", u"b", u"c", u"d", u"e"});
  g->SetColumns(2);
  // Items rect (8, 4, 152, 116): 3 rows of 37.33, 2 columns of 72; columns fill first.
  const TZDRect r3 = g->ItemRect(3), r4 = g->ItemRect(4);
  // With 3 rows to a column, item 3 starts the second column at x = 8 + 72 = 80, and item 4 lies
  // one row below it.
  EXPECT_FLOAT_EQ(r3.Left, 80);
  EXPECT_FLOAT_EQ(r3.Top, 4);
  EXPECT_FLOAT_EQ(r4.Left, 80);
  EXPECT_FLOAT_EQ(r4.Top, 4 + 112.0f / 3);
  EXPECT_EQ(g->ItemAt(r4.Left + 1, r4.Top + 1), 4);
  // An index outside the list gives the empty rectangle rather than an error.
  EXPECT_TRUE(g->ItemRect(-1).Equals(TZDRect::Empty()));
  g->Caption = u"Mode";
  EXPECT_FLOAT_EQ(g->ItemRect(0).Top, 9 + 4);  // below the caption line

  int changes = 0;
  g->OnChange = [&](TZDControl*) { ++changes; };
  g->GetItems()->Delete(4);
  g->GetItems()->Delete(3);
  // Three items are left, so 10 clamps to the last index, 2. A negative index becomes -1, which
  // stands for no selection. Both calls moved the index, hence two events.
  g->SetItemIndex(10);
  EXPECT_EQ(g->GetItemIndex(), 2);
  g->SetItemIndex(-7);
  EXPECT_EQ(g->GetItemIndex(), -1);
  EXPECT_EQ(changes, 2);
  struct TCase {
    LongInt From;
    Word Key;
    LongInt To;
  };
  // From -1 either vertical arrow picks item 0, and the ends do not wrap round. Right from 0 gives
  // 1: a step in item order, not by a column. The key is consumed even where the index stays, as
  // with Down on item 2.
  for (const TCase c : {TCase{-1, ZDKeyDown, 0}, TCase{-1, ZDKeyUp, 0}, TCase{2, ZDKeyDown, 2},
                        TCase{0, ZDKeyUp, 0}, TCase{0, ZDKeyRight, 1}, TCase{1, ZDKeyLeft, 0}}) {
    g->SetItemIndex(c.From);
    // c is const and KeyDown writes to its argument, so the key goes in as a copy.
    Word k = c.Key;
    g->KeyDown(k, {});
    EXPECT_EQ(k, 0);
    EXPECT_EQ(g->GetItemIndex(), c.To) << c.From << " " << c.Key;
  }
  g->SetItemIndex(2);
  changes = 0;
  g->GetItems()->Delete(2);  // the selection goes to the new last item, quietly
  EXPECT_EQ(g->GetItemIndex(), 1);
  EXPECT_EQ(changes, 0);
  // Cells lower than the line height: the label still spans the line, centred on the mark.
  g->Caption.clear();
  g->SetColumns(1);
  for (LongInt i = 0; i < 6; ++i) g->GetItems()->Add(u"x");
  g->SetBounds(0, 0, 160, 20);  // 8 items in 12 units
  // A cell is 12 / 8 = 1.5 units high, so item 3 spans 8.5 to 10. Its label of 9 units is centred
  // on 9.25 and reaches from 4.75 to 13.75, across the neighbouring cells.
  const TZDRect cell = g->ItemRect(3), label = g->LabelRect(3);
  EXPECT_FLOAT_EQ(label.Height(), 9);
  EXPECT_FLOAT_EQ((label.Top + label.Bottom) / 2, (cell.Top + cell.Bottom) / 2);
  f.Tick(16);
  // A click selects and focuses.
  g->SetBounds(0, 0, 160, 160);
  // With 152 units for 8 items a cell is 19 high. Item 5 starts at 4 + 5 x 19 = 99, and the click
  // lands at 101.
  f.Click(20, g->ItemRect(5).Top + 2);
  EXPECT_EQ(g->GetItemIndex(), 5);
  EXPECT_TRUE(g->GetFocused());
}

// ---- scroll box and group box ----

struct ScrollBoxTest : ::testing::Test {
  TGuiSurfaceFixture F{400, 400};
  TZDScrollBox* Box = NewControl<TZDScrollBox>(F.Root());
  // Measures the content right after adding the child, so a test can read bars and sizes without
  // painting first.
  TZDControl* Child(Single w, Single h, TZDAlign align = zalNone) {
    TZDControl* c = NewControl<TZDControl>(Box->Content());
    c->SetBounds(0, 0, w, h);
    c->SetAlign(align);
    Box->UpdateContentSizeFromChildren();
    return c;
  }
};

TEST_F(ScrollBoxTest, OnlyTheNeededBarsShow) {
  // 500 exceeds the box's height of 200, so the vertical bar appears and takes its 12 units from
  // the content: 200 - 12 = 188. The child's width of 100 still fits, so no second bar is needed.
  Child(100, 500);
  EXPECT_TRUE(Box->VBar()->Visible);
  EXPECT_FALSE(Box->HBar()->Visible);
  EXPECT_EQ(Box->VBar()->Width, 12);
  EXPECT_EQ(Box->Content()->Width, 188);
  EXPECT_EQ(Box->Content()->Height, 500);
  EXPECT_EQ(Box->VBar()->GetMax(), 500);
  EXPECT_EQ(Box->VBar()->GetPageSize(), 200);
  // One notch of 120 scrolls by 40, and the content moves the opposite way.
  EXPECT_TRUE(Box->MouseWheel(-120, 10, 10, {}));
  EXPECT_EQ(Box->VBar()->GetPosition(), 40);
  EXPECT_EQ(Box->Content()->Top, -40);
  for (int i = 0; i < 10; ++i) Box->MouseWheel(-120, 10, 10, {});
  // Ten more notches ask for 440, but the position stops at 500 - 200 = 300, where the last page
  // starts.
  EXPECT_EQ(Box->VBar()->GetPosition(), 300);
  // Shift on a box that scrolls only vertically scrolls vertically.
  EXPECT_TRUE(Box->MouseWheel(120, 10, 10, {zssShift}));
  EXPECT_EQ(Box->VBar()->GetPosition(), 260);
}

TEST_F(ScrollBoxTest, A195WideChildNeedsBothBars) {
  // 195 would fit into 200, but the vertical bar leaves only 188. The horizontal bar this calls
  // for cuts the height to 188 in turn, so both bars stop short of the 12 by 12 corner.
  Child(195, 500);
  EXPECT_TRUE(Box->VBar()->Visible);
  EXPECT_TRUE(Box->HBar()->Visible);
  EXPECT_TRUE(Box->VBar()->BoundsRect().Equals(ZDRect(188, 0, 200, 188)));
  EXPECT_TRUE(Box->HBar()->BoundsRect().Equals(ZDRect(0, 188, 188, 200)));
  // The bars stay above the content.
  EXPECT_EQ(Box->GetChild(Box->GetChildCount() - 1), Box->HBar());
}

TEST_F(ScrollBoxTest, DockedChildrenAndFrozenContent) {
  // Docked children do not count when the content is measured, however large their own bounds are.
  // The content keeps the box's height of 200 and no bar appears.
  Child(100, 900, zalBottom);
  Child(900, 900, zalClient);
  EXPECT_FALSE(Box->VBar()->Visible);
  EXPECT_FALSE(Box->HBar()->Visible);
  EXPECT_EQ(Box->Content()->Height, 200);
  EXPECT_FALSE(Box->MouseWheel(-120, 10, 10, {}));  // nothing to scroll: on to the parent
  // Setting a size by hand switches the automatic measuring off.
  Box->SetContentSize(300, 300);
  EXPECT_FALSE(Box->AutoContentSize);
  // Child() would measure explicitly, so this control is added directly and only the paint could
  // change the size. Its bottom edge at 710 lies far beyond 300.
  TZDControl* far = NewControl<TZDControl>(Box->Content());
  far->SetBounds(0, 700, 10, 10);
  F.Tick(16);  // a paint re-measures only automatic content
  EXPECT_EQ(Box->Content()->Height, 300);
}

TEST_F(ScrollBoxTest, ScrollChildIntoViewLeavesAFourUnitMargin) {
  Child(100, 1000);
  TZDControl* target = NewControl<TZDControl>(Box->Content());
  target->SetBounds(10, 600, 50, 50);
  target->ScrollIntoView();
  // The bottom edge at 650 plus the margin must meet the end of the 200 unit page, which gives
  // 454. A control above the view is aligned by its top edge instead: 100 - 4 = 96.
  EXPECT_EQ(Box->VBar()->GetPosition(), 650 + 4 - 200);
  TZDControl* above = NewControl<TZDControl>(Box->Content());
  above->SetBounds(10, 100, 50, 20);
  above->ScrollIntoView();
  EXPECT_EQ(Box->VBar()->GetPosition(), 96);
}

TEST(GroupBox, AcceleratorAndFrame) {
  TGuiSurfaceFixture f(300, 200);
  auto* g = NewControl<TZDGroupBox>(f.Root());
  g->Caption = u"&Options";
  EXPECT_FALSE(g->DialogChar(u'o'));  // nothing to focus inside
  auto* b = NewControl<TZDButton>(g);
  b->TabStop = true;
  // A child that can take the focus is not enough, the character has to match as well. The focus
  // then goes to the child, not to the box.
  EXPECT_FALSE(g->DialogChar(u'x'));
  EXPECT_TRUE(g->DialogChar(u'O'));
  EXPECT_TRUE(b->GetFocused());
  EXPECT_EQ(g->PaddingTop, 9 + 10);  // below the caption line of the surface's font

  // The frame line runs through the middle of the caption line; an empty caption leaves it whole.
  f.Tick(16);
  // Row 1 serves as the background sample at x = 150, to the right of the caption. The first row
  // that differs from it there is the frame line; -1 means none was found, and the assertion then
  // ends the test before it is used as a row.
  const TZDColor bg = f.PixelAt(150, 1);
  LongInt line = -1;
  for (LongInt y = 0; y < 10 && line < 0; ++y)
    if (f.PixelAt(150, y) != bg) line = y;
  ASSERT_GE(line, 0);
  EXPECT_NE(f.PixelAt(20, line), f.PixelAt(150, line));  // broken behind the caption
  g->Caption.clear();
  // The caption is cleared directly on the string, which requests no repaint, so the box is
  // invalidated by hand before the Tick.
  g->Invalidate();
  f.Tick(16);
  EXPECT_EQ(f.PixelAt(20, line), f.PixelAt(150, line));
}

// ---- stored forms ----

// Children stored with a scroll box or a collapsible panel come back on its inner content control;
// a tree view's nodes come back through "NodeData".
TEST(ContainerForms, ChildrenAndNodesRoundTrip) {
  // Reading a stored form creates its controls from registered classes, so this comes first.
  // TZDControl is not among the names checked in the registration test below and is added
  // separately.
  ZDRegisterControlClasses();
  RegisterClasses({&TZDControl::StaticClass()});
  TOwned<TComponent> form(New<TComponent>());
  auto* box = NewComponent<TZDScrollBox>(form.get());
  box->SetName(u"Box");
  auto* inBox = NewComponent<TZDButton>(form.get());
  inBox->SetName(u"InBox");
  // Owner and parent are separate links: form owns the named controls, while each one's parent is
  // the content of the container around it. The nesting is box, then fold, then tree.
  inBox->SetParent(box->Content());
  auto* fold = NewComponent<TZDCollapsiblePanel>(form.get());
  fold->SetName(u"Fold");
  fold->SetParent(box->Content());
  fold->SetCaption(u"&Options");
  fold->SetDirection(zcdLeft);
  auto* tree = NewComponent<TZDTreeView>(form.get());
  tree->SetName(u"Tree");
  tree->SetParent(fold->Content());
  // The chained call puts b under a. In the text read back, depth shows as leading tabs, so b has
  // one.
  tree->Items->Add(u"a")->Add(u"b");
  tree->SetIndent(30);
  TBinaryObjectWriter w;
  WriteControl(w, box, form.get());
  // The originals are still alive under form, so the copies with the same names get an owner of
  // their own.
  TOwned<TComponent> form2(New<TComponent>());
  TBinaryObjectReader r(w.Bytes);
  auto* box2 = dynamic_cast<TZDScrollBox*>(ReadControl(r, form2.get(), nullptr));
  ASSERT_NE(box2, nullptr);
  ASSERT_EQ(box2->Content()->GetChildCount(), 2);
  // Children come back in the order in which they were given to the content.
  EXPECT_EQ(box2->Content()->GetChild(0)->GetName(), u"InBox");
  auto* fold2 = dynamic_cast<TZDCollapsiblePanel*>(box2->Content()->GetChild(1));
  ASSERT_NE(fold2, nullptr);
  EXPECT_EQ(fold2->GetCaption(), u"&Options");
  EXPECT_EQ(fold2->GetDirection(), zcdLeft);
  ASSERT_EQ(fold2->Content()->GetChildCount(), 1);
  auto* tree2 = dynamic_cast<TZDTreeView*>(fold2->Content()->GetChild(0));
  ASSERT_NE(tree2, nullptr);
  EXPECT_EQ(tree2->Items->GetText(), u"a\r\n\tb");
  EXPECT_EQ(tree2->GetIndent(), 30);
  FreeObject(box2);
}

TEST(Accelerators, RadioGroupAndCollapsiblePanel) {
  TGuiSurfaceFixture f(400, 400);
  auto* g = NewControl<TZDRadioGroup>(f.Root());
  g->Caption = u"&Mode";
  g->GetItems()->AddStrings({u"&Fast", u"&Slow"});
  EXPECT_TRUE(g->DialogChar(u's'));
  EXPECT_EQ(g->GetItemIndex(), 1);
  EXPECT_TRUE(g->GetFocused());
  // Drops the focus, so that the check after the next accelerator cannot pass on focus left over
  // from this one.
  f.Surface->SetFocused(nullptr);
  EXPECT_TRUE(g->DialogChar(u'm'));  // the caption only focuses
  EXPECT_EQ(g->GetItemIndex(), 1);
  EXPECT_TRUE(g->GetFocused());
  EXPECT_FALSE(g->DialogChar(u'z'));
  auto* p = NewControl<TZDCollapsiblePanel>(f.Root());
  p->SetBounds(0, 200, 240, 160);
  p->Animated = false;
  p->SetCaption(u"&Advanced");
  p->SetExpanded(false);
  // The accelerator opens the closed panel and takes the focus over from the radio group.
  EXPECT_TRUE(p->DialogChar(u'A'));
  EXPECT_TRUE(p->GetExpanded());
  EXPECT_TRUE(p->GetFocused());
  EXPECT_TRUE(p->DesignMouseDown(5, 5));  // the chevron square
  EXPECT_FALSE(p->GetExpanded());
  // Still within the header's height but outside the square, so the press is not taken.
  EXPECT_FALSE(p->DesignMouseDown(100, 5));
}

// ---- registration ----

TEST(ControlClasses, EveryControlClassIsCreatableByName) {
  ZDRegisterControlClasses();
  ZDRegisterControlClasses();  // twice changes nothing
  // All 26, in the order stored forms list them.
  const char16_t* const names[] = {
      u"TZDPanel",    u"TZDLabel",     u"TZDButton",      u"TZDCheckBox",   u"TZDRadioButton",
      u"TZDSlider",   u"TZDKnob",      u"TZDProgressBar", u"TZDScrollBar",  u"TZDScrollBox",
      u"TZDListBox",  u"TZDTreeView",  u"TZDComboBox",    u"TZDEdit",       u"TZDMemo",
      u"TZDSpinEdit", u"TZDImage",     u"TZDGroupBox",    u"TZDTabControl", u"TZDTabPage",
      u"TZDSplitter", u"TZDFlowPanel", u"TZDRadioGroup",  u"TZDListView",   u"TZDCollapsiblePanel",
      u"TZDImageList"};
  LongInt found = 0;
  for (const char16_t* n : names) {
    TOwned<TComponent> c(ZDComponentClasses().CreateClass(n));
    // A name that cannot be created ends the test here, before c is dereferenced.
    ASSERT_NE(c, nullptr) << std::string(n, n + 5);
    EXPECT_EQ(c->ClassName(), n);
    ++found;
  }
  EXPECT_EQ(found, 26);
  NativeInt registered = 0;
  for (const char16_t* n : names)
    if (ZDComponentClasses().IndexOf(n) >= 0) ++registered;
  EXPECT_EQ(registered, 26);
}

}  // namespace
}  // namespace zp
