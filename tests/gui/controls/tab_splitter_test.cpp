#include <gtest/gtest.h>

#include "gui/controls/form_io.h"
#include "gui/controls/splitter_flow.h"
#include "gui/controls/tab_control.h"
#include "gui/controls/value_controls.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

// A tab control filling a 300 x 200 surface; the built-in font is 8 units per character.
struct TabControlTest : ::testing::Test {
  TGuiSurfaceFixture F{300, 200};
  TZDTabControl* Tabs = NewControl<TZDTabControl>(F.Root());
  int Changes = 0;
  TabControlTest() {
    Tabs->OnChange = [this](TZDControl*) { ++Changes; };
  }
  bool Key(Word code) {
    Word k = code;
    Tabs->KeyDown(k, {});
    return k == 0;
  }
};

TEST_F(TabControlTest, AddingPagesActivatesTheFirstWithoutAnEvent) {
  TZDTabPage* p1 = Tabs->AddTab(u"One");
  EXPECT_EQ(Tabs->GetTabIndex(), 0);
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(p1->GetName(), u"Page1");
  TZDTabPage* p2 = Tabs->AddTab(u"Two");
  EXPECT_EQ(p2->GetName(), u"Page2");
  EXPECT_EQ(Tabs->GetTabIndex(), 0);
  EXPECT_TRUE(p1->Visible);
  EXPECT_FALSE(p2->Visible);
  EXPECT_EQ(p2->PageIndex(), 1);
  EXPECT_EQ(Tabs->GetTab(1), u"Two");
  Tabs->SetActivePage(p2);
  EXPECT_EQ(Changes, 1);
  EXPECT_EQ(Tabs->GetActivePage(), p2);
  Tabs->SetTabIndex(7);  // out of range: nothing
  Tabs->SetTabIndex(1);  // unchanged: nothing
  EXPECT_EQ(Changes, 1);
  Tabs->RemoveTab(1);
  EXPECT_EQ(Tabs->GetTabIndex(), 0);
  Tabs->RemoveTab(0);
  EXPECT_EQ(Tabs->GetTabIndex(), -1);
  EXPECT_EQ(Changes, 1);  // automatic choices fire nothing
}

TEST_F(TabControlTest, HidingTabsAndArrowLimits) {
  TZDTabPage* a = Tabs->AddTab(u"A");
  TZDTabPage* b = Tabs->AddTab(u"B");
  TZDTabPage* c = Tabs->AddTab(u"C");
  Tabs->SetTabIndex(2);
  Changes = 0;
  c->SetTabVisible(false);  // the active tab: the first visible one takes over
  EXPECT_EQ(Tabs->GetTabIndex(), 0);
  EXPECT_EQ(Changes, 1);
  EXPECT_TRUE(Key(ZDKeyLeft));  // nothing left of the first
  EXPECT_EQ(Tabs->GetTabIndex(), 0);
  EXPECT_TRUE(Key(ZDKeyRight));
  EXPECT_EQ(Tabs->GetTabIndex(), 1);
  EXPECT_TRUE(Key(ZDKeyRight));  // C's tab is hidden and the last: nothing
  EXPECT_EQ(Tabs->GetTabIndex(), 1);
  a->SetTabVisible(false);
  EXPECT_TRUE(Key(ZDKeyLeft));  // every left neighbour hidden: nothing
  EXPECT_EQ(Tabs->GetTabIndex(), 1);
  // Hiding the only visible tab leaves its page shown.
  b->SetTabVisible(false);
  EXPECT_EQ(Tabs->GetTabIndex(), 1);
  EXPECT_TRUE(b->Visible);
  Word other = 65;
  Tabs->KeyDown(other, {});
  EXPECT_EQ(other, 65);
}

TEST_F(TabControlTest, TabWidthsClicksAndPagePlacement) {
  Tabs->AddTab(u"A");
  Tabs->AddTab(u"&Settings");
  Tabs->AddTab(u"C");
  EXPECT_FLOAT_EQ(Tabs->TabRect(0).Width(), 8 + 28);
  EXPECT_FLOAT_EQ(Tabs->TabRect(1).Width(), 64 + 28);  // measured without the accelerator mark
  EXPECT_FLOAT_EQ(Tabs->TabRect(1).Left, 36);
  Tabs->GetPage(0)->SetTabVisible(false);
  EXPECT_FLOAT_EQ(Tabs->TabRect(1).Left, 0);
  EXPECT_TRUE(Tabs->TabRect(0).Width() == 0);
  EXPECT_EQ(Tabs->TabAt(10, 10), 1);
  EXPECT_EQ(Tabs->TabAt(10, 30), -1);  // y >= TabHeight
  F.Click(100, 10);
  EXPECT_EQ(Tabs->GetTabIndex(), 2);
  F.Click(10, 31);  // below the strip, over the tab's rounded face: no change
  EXPECT_EQ(Tabs->GetTabIndex(), 2);
  // Resizing re-places every page below the strip; a strip taller than the control leaves 0.
  Tabs->SetBounds(0, 0, 250, 120);
  for (LongInt i = 0; i < 3; ++i) {
    const TZDTabPage* p = Tabs->GetPage(i);
    EXPECT_EQ(p->BoundsRect().Equals(ZDRect(0, 30, 250, 120)), true) << i;
  }
  Tabs->SetBounds(0, 0, 250, 20);
  EXPECT_EQ(Tabs->GetPage(0)->Height, 0);
  EXPECT_EQ(Tabs->GetPage(0)->Top, 30);
  // The accelerator activates its page.
  Tabs->SetBounds(0, 0, 300, 200);
  EXPECT_TRUE(Tabs->DialogChar(u's'));
  EXPECT_EQ(Tabs->GetTabIndex(), 1);
  EXPECT_TRUE(Tabs->GetFocused());
  EXPECT_FALSE(Tabs->DialogChar(u'q'));
}

TEST_F(TabControlTest, PagesShowAndMayRemoveThemselves) {
  TZDTabPage* a = Tabs->AddTab(u"A");
  TZDTabPage* b = Tabs->AddTab(u"B");
  Tabs->AddTab(u"C");
  std::vector<UnicodeString> shown;
  for (LongInt i = 0; i < 3; ++i)
    Tabs->GetPage(i)->OnShow = [&shown](TZDControl* s) {
      shown.push_back(static_cast<TZDTabPage*>(s)->GetCaption());
    };
  Tabs->SetActivePage(b);
  EXPECT_EQ(shown, std::vector<UnicodeString>{u"B"});
  // A page whose OnShow removes its own tab.
  Tabs->GetPage(2)->OnShow = [this](TZDControl*) { Tabs->RemoveTab(2); };
  Tabs->SetTabIndex(2);
  EXPECT_EQ(Tabs->GetPageCount(), 2);
  EXPECT_EQ(Tabs->GetTabIndex(), 1);
  EXPECT_TRUE(b->Visible);
  // The tab control's OnChange may remove the tab it just activated.
  Tabs->OnChange = [this](TZDControl*) { Tabs->RemoveTab(Tabs->GetTabIndex()); };
  Tabs->SetActivePage(a);
  EXPECT_EQ(Tabs->GetPageCount(), 1);
  EXPECT_EQ(Tabs->GetActivePage(), b);
  EXPECT_TRUE(b->Visible);
}

TEST(TabControlForm, StoredIndexBeyondThePagesSettlesOnTheLast) {
  RegisterClasses({&TZDTabControl::StaticClass(), &TZDTabPage::StaticClass()});
  TOwned<TComponent> form(New<TComponent>());
  auto* tabs = NewComponent<TZDTabControl>(form.get());
  tabs->SetName(u"Tabs");
  for (const char16_t* cap : {u"x", u"y", u"z"}) {
    auto* p = NewComponent<TZDTabPage>(form.get());
    p->SetParent(tabs);
    p->SetName(UnicodeString(u"P") + cap);
    p->SetCaption(cap);
  }
  tabs->SetState(csLoading, true);
  tabs->SetTabIndex(5);
  tabs->SetState(csLoading, false);
  TBinaryObjectWriter w;
  WriteControl(w, tabs, form.get());
  TOwned<TComponent> form2(New<TComponent>());
  TBinaryObjectReader r(w.Bytes);
  auto* read = dynamic_cast<TZDTabControl*>(ReadControl(r, form2.get(), nullptr));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->GetPageCount(), 3);
  EXPECT_EQ(read->GetTabIndex(), 2);
  EXPECT_EQ(read->GetTab(2), u"z");
  EXPECT_TRUE(read->GetPage(2)->Visible);
  EXPECT_FALSE(read->GetPage(0)->Visible);
}

// A 600 x 400 parent with docked panels and a splitter between them.
struct SplitterTest : ::testing::Test {
  TGuiSurfaceFixture F{600, 400};
  TZDControl* Make(TZDAlign align, Single size) {
    TZDControl* c = NewControl<TZDControl>(F.Root());
    c->SetBounds(0, 0, size, size);
    c->SetAlign(align);
    return c;
  }
  TZDSplitter* Split(TZDAlign align) {
    auto* s = NewControl<TZDSplitter>(F.Root());
    s->SetAlign(align);
    return s;
  }
  // Drags from the splitter's centre by (dx, dy) in surface coordinates.
  void Drag(TZDSplitter* s, Single dx, Single dy) {
    const TZDPoint p = s->LocalToAbsolute(s->Width / 2, s->Height / 2);
    F.Surface->MouseDown(zmbLeft, p.X, p.Y, {zssLeft});
    F.Surface->MouseMove(p.X + dx, p.Y + dy, {zssLeft});
    F.Surface->MouseUp(zmbLeft, p.X + dx, p.Y + dy, {});
  }
};

TEST_F(SplitterTest, LeftSplitterGrowsAndStopsAtMinSize) {
  TZDControl* left = Make(zalLeft, 200);
  TZDSplitter* s = Split(zalLeft);
  Make(zalClient, 10);
  EXPECT_EQ(s->FindTarget(), left);
  EXPECT_TRUE(s->IsVertical());
  Drag(s, 50, 0);
  EXPECT_EQ(left->Width, 250);
  EXPECT_EQ(s->Left, 250);  // the layout moved the splitter
  Drag(s, -300, 0);
  EXPECT_EQ(left->Width, s->MinSize);
}

TEST_F(SplitterTest, RightAndBottomSplittersGrowTowardsTheCentre) {
  TZDControl* right = Make(zalRight, 150);
  TZDSplitter* sr = Split(zalRight);
  TZDControl* bottom = Make(zalBottom, 100);
  TZDSplitter* sb = Split(zalBottom);
  EXPECT_FALSE(sb->IsVertical());
  Drag(sr, -30, 0);
  EXPECT_EQ(right->Width, 180);
  Drag(sb, 0, -40);
  EXPECT_EQ(bottom->Height, 140);
}

TEST_F(SplitterTest, UndockedOrLonelySplittersDoNothing) {
  TZDControl* left = Make(zalLeft, 200);
  TZDSplitter* none = Split(zalNone);
  none->SetBounds(300, 100, 6, 50);
  TZDSplitter* top = Split(zalTop);  // no top-aligned neighbour
  EXPECT_EQ(none->FindTarget(), nullptr);
  EXPECT_EQ(top->FindTarget(), nullptr);
  Drag(none, 40, 0);
  Drag(top, 0, 40);
  EXPECT_EQ(left->Width, 200);
  EXPECT_EQ(none->Left, 300);
  // A hidden neighbour is no target.
  TZDSplitter* s = Split(zalLeft);
  left->SetVisible(false);
  EXPECT_EQ(s->FindTarget(), nullptr);
}

TEST(FlowPanel, RowsWrapFillAndSkipHidden) {
  TGuiSurfaceFixture f(400, 300);
  auto* flow = NewControl<TZDFlowPanel>(f.Root());
  flow->SetPadding(TZDEdges::All(0));
  flow->SetBounds(0, 0, 100, 200);
  auto add = [&](Single w, Single h) {
    TZDControl* c = NewControl<TZDControl>(flow);
    c->SetBounds(0, 0, w, h);
    return c;
  };
  TZDControl* a = add(40, 20);
  TZDControl* hidden = add(40, 90);
  hidden->SetVisible(false);
  TZDControl* b = add(40, 30);
  TZDControl* c = add(40, 20);
  EXPECT_TRUE(a->BoundsRect().Equals(ZDRect(0, 0, 40, 20)));
  EXPECT_TRUE(b->BoundsRect().Equals(ZDRect(48, 0, 88, 30)));
  EXPECT_TRUE(c->BoundsRect().Equals(ZDRect(0, 38, 40, 58)));
  // A client-aligned child fills the rest below the last row plus the spacing.
  TZDControl* fill = add(10, 10);
  fill->SetAlign(zalClient);
  EXPECT_TRUE(fill->BoundsRect().Equals(ZDRect(0, 66, 100, 200))) << fill->Top << " " << fill->Height;
  // A child wider than the panel gets a row of its own.
  TZDControl* wide = add(150, 10);
  EXPECT_TRUE(wide->BoundsRect().Equals(ZDRect(0, 66, 150, 76)));
  EXPECT_EQ(fill->Top, 84);
}

}  // namespace
}  // namespace zp
