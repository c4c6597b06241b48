#include "gui/controls/tree_view.h"

#include <gtest/gtest.h>

#include "foundation/base/sysutils.h"
#include "gui/controls/form_stream.h"
#include "support/gui_test_surface.h"
#include "support/test_env.h"

namespace zp {
namespace {

// A tree view filling a 200 x 240 surface.
struct TreeViewTest : ::testing::Test {
  TGuiSurfaceFixture F{200, 240};
  TZDTreeView* Tree = NewControl<TZDTreeView>(F.Root());
  TZDTreeNodes* Nodes() const { return Tree->Items; }
};

TEST(TreeNodes, PathFindPathAndTextForm) {
  TOwned<TZDTreeNodes> nodes(New<TZDTreeNodes>());
  TZDTreeNode* a = nodes->Add(u"Alpha");
  TZDTreeNode* b = a->Add(u"Beta");
  TZDTreeNode* c = b->Add(u"Gamma");
  nodes->Add(u"Delta");
  EXPECT_EQ(a->Path(), u"Alpha");
  EXPECT_EQ(c->Path(), u"Alpha/Beta/Gamma");
  EXPECT_EQ(c->Path(u"|"), u"Alpha|Beta|Gamma");
  EXPECT_EQ(a->GetParent(), nullptr);  // the hidden root is never handed out
  EXPECT_EQ(c->GetLevel(), 2);
  struct TCase {
    const char16_t* Path;
    TZDTreeNode* Found;
  };
  for (const TCase& k :
       {TCase{u"Alpha/Beta/Gamma", c}, TCase{u"ALPHA/beta/gAMMA", c}, TCase{u"Alpha/Beta/", b},
        TCase{u"Alpha/Gamma", nullptr}, TCase{u"", nullptr}, TCase{u"Alph", nullptr}})
    EXPECT_EQ(nodes->FindPath(k.Path, u"/"), k.Found) << std::string(k.Path, k.Path + 3);
  EXPECT_EQ(nodes->GetText(), u"Alpha\r\n\tBeta\r\n\t\tGamma\r\nDelta");
  EXPECT_EQ(nodes->TotalCount(), 4);
  EXPECT_EQ(c->GetNext(), nodes->GetItem(1));
  EXPECT_EQ(nodes->GetItem(1)->GetNext(), nullptr);
  EXPECT_EQ(test::MessageOf([&] { c->GetItem(0); }).substr(0, 11), u"ERangeError");
  // Letters outside ASCII compare exactly: two different names never match each other.
  TZDTreeNode* cn = nodes->Add(u"中国");
  EXPECT_EQ(nodes->FindPath(u"日本"), nullptr);
  EXPECT_EQ(nodes->FindPath(u"中国"), cn);
  EXPECT_EQ(nodes->FindPath(u"ÄBC"), nullptr);
  cn->Delete();
  TOwned<TZDTreeNodes> empty(New<TZDTreeNodes>());
  EXPECT_EQ(empty->GetText(), u"");
  EXPECT_EQ(test::MessageOf([&] { empty->GetItem(0); }).substr(0, 11), u"ERangeError");
}

TEST(TreeNodes, SetTextIndentsSkipsBlanksAndKeepsSurvivingState) {
  TOwned<TZDTreeNodes> nodes(New<TZDTreeNodes>());
  // Four spaces are two levels, clamped to one deeper than W; a blank line is skipped; a single space
  // does not indent.
  nodes->SetText(u"W\r\n    X\r\n   \r\n\t\tY\r\n Z");
  ASSERT_EQ(nodes->GetCount(), 2);
  TZDTreeNode* w = nodes->GetItem(0);
  ASSERT_EQ(w->GetCount(), 1);
  EXPECT_EQ(w->GetItem(0)->GetText(), u"X");
  EXPECT_EQ(w->GetItem(0)->GetItem(0)->GetText(), u"Y");
  EXPECT_EQ(nodes->GetItem(1)->GetText(), u"Z");
  EXPECT_TRUE(w->GetExpanded());  // new branches open expanded, leaves do not
  EXPECT_FALSE(nodes->GetItem(1)->GetExpanded());

  // A surviving path (any letter case) keeps its expanded, check, style and colour state; the
  // has-children flag is not kept.
  w->SetExpanded(false);
  w->SetFontStyle({zfsBold});
  w->SetTextColor(0x80112233);
  w->SetHasChildren(true);
  w->SetCheckedDeep(true);
  nodes->SetText(u"w\r\n\tx\r\n\tNew\r\n\t\tLeaf");
  TZDTreeNode* w2 = nodes->GetItem(0);
  EXPECT_EQ(w2->GetText(), u"w");
  EXPECT_FALSE(w2->GetExpanded());
  EXPECT_TRUE(w2->GetFontStyle().Contains(zfsBold));
  EXPECT_EQ(w2->GetTextColor(), 0x80112233u);
  EXPECT_TRUE(w2->GetOwnChecked());
  EXPECT_TRUE(w2->GetItem(0)->GetOwnChecked());  // "w/x" survived too
  EXPECT_TRUE(w2->GetItem(1)->GetExpanded());    // a new branch
  EXPECT_FALSE(w2->GetItem(1)->GetOwnChecked());
}

TEST(TreeNodes, NodeDataRoundTripsAndClampsLevels) {
  TOwned<TZDTreeNodes> src(New<TZDTreeNodes>());
  TZDTreeNode* a = src->Add(u"Ünïcødé 日本 \U0001F600");
  a->SetExpanded(true);
  a->SetTextColor(0x80FF0000);
  TZDTreeNode* b = a->Add(u"b");
  b->SetFontStyle({zfsItalic, zfsUnderline});
  b->SetCheckedDeep(true);
  b->SetTextColor(0xFFFFFFFF);
  b->Add(u"c")->SetFontStyle({zfsBold});
  src->Add(u"d")->SetHasChildren(true);
  TBinaryObjectWriter w;
  src->WriteNodeData(w);
  TOwned<TZDTreeNodes> dst(New<TZDTreeNodes>());
  dst->Add(u"old");
  TBinaryObjectReader r(w.Bytes);
  dst->ReadNodeData(r);
  ASSERT_EQ(dst->GetText(), src->GetText());
  for (TZDTreeNode *p = src->GetFirstNode(), *q = dst->GetFirstNode(); p;
       p = p->GetNext(), q = q->GetNext()) {
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(ZDNodeFlags(q), ZDNodeFlags(p)) << std::string(p->GetText().begin(), p->GetText().begin() + 1);
    EXPECT_EQ(q->GetTextColor(), p->GetTextColor());
  }

  // Levels that jump deeper hang under the latest node; negative ones go to the top.
  TBinaryObjectWriter odd;
  odd.BeginList();
  for (auto [level, text] : {std::pair{0, u"a"}, std::pair{3, u"b"}, std::pair{-2, u"c"}}) {
    odd.WriteInteger(level);
    odd.WriteString(text);
    odd.WriteInteger(0);
  }
  odd.WriteListEnd();
  TBinaryObjectReader r2(odd.Bytes);
  dst->ReadNodeData(r2);
  EXPECT_EQ(dst->GetText(), u"a\r\n\tb\r\nc");
}

TEST_F(TreeViewTest, CascadeChecksMixedStateAndOneCheckEvent) {
  Tree->SetOpt(ztoCheckBoxes, true);
  TZDTreeNode* p = Nodes()->Add(u"Parent");
  TZDTreeNode* c1 = p->Add(u"one");
  p->Add(u"two");
  TZDTreeNode* g = c1->Add(u"grand");
  p->Expand(true);
  int checks = 0;
  Tree->OnCheck = [&](TZDControl*, TZDTreeNode* n) {
    ++checks;
    EXPECT_EQ(n, p);
  };
  g->SetCheckedDeep(true);
  c1->SetCheckedDeep(true);
  EXPECT_EQ(p->GetCheckState(), zcsMixed);
  EXPECT_EQ(c1->GetCheckState(), zcsChecked);
  p->SetChecked(true);
  EXPECT_EQ(checks, 1);
  for (TZDTreeNode* n = p; n; n = n->GetNext()) EXPECT_TRUE(n->GetOwnChecked());
  EXPECT_EQ(p->GetCheckState(), zcsChecked);
  p->SetChecked(true);  // already checked: nothing
  EXPECT_EQ(checks, 1);

  // Painting: the mixed bar in the parent's box with cascade; the own (unchecked) flag without.
  // Row 0: content x 24, box 25..39, centre y 13.
  p->GetItem(1)->SetCheckedDeep(false);
  F.Tick(16);
  const TZDTheme* t = F.Surface->Theme;
  EXPECT_EQ(F.PixelAt(32, 13) & 0xFFFFFF, t->Colors[ztcAccentText] & 0xFFFFFF);
  Tree->SetOpt(ztoCheckCascade, false);
  F.Tick(16);
  EXPECT_EQ(p->GetCheckState(), zcsChecked);  // its own flag, set by the cascade above
  p->SetCheckedDeep(false);
  Tree->Invalidate();
  F.Tick(16);
  EXPECT_EQ(F.PixelAt(32, 13) & 0xFFFFFF, t->Colors[ztcInput] & 0xFFFFFF);
}

TEST_F(TreeViewTest, ClearReportsOnlyWhenFilled) {
  int selects = 0;
  Tree->OnSelect = [&](TZDControl*) { ++selects; };
  F.Tick(16);
  F.Tick(16);  // the first frame lays the bars out
  Nodes()->Clear();
  EXPECT_FALSE(F.Surface->NeedsRender());
  TZDTreeNode* a = Nodes()->Add(u"a");
  Tree->SetSelected(a->Add(u"b"));
  EXPECT_EQ(selects, 1);
  F.Tick(16);
  Nodes()->Clear();
  EXPECT_EQ(selects, 2);
  EXPECT_EQ(Tree->Selected, nullptr);
  EXPECT_TRUE(F.Surface->NeedsRender());
  EXPECT_EQ(Tree->GetRowCount(), 0);
}

TEST_F(TreeViewTest, LazyBranchesAndExpandVeto) {
  TZDTreeNode* lazy = Nodes()->Add(u"lazy");
  TZDTreeNode* filled = Nodes()->Add(u"filled");
  TZDTreeNode* vetoed = Nodes()->Add(u"vetoed");
  for (TZDTreeNode* n : {lazy, filled, vetoed}) n->SetHasChildren(true);
  vetoed->Add(u"kid");
  Tree->OnExpanding = [&](TZDControl*, TZDTreeNode* n, bool& allow) {
    if (n == filled) n->Add(u"loaded");
    if (n == vetoed) allow = false;
  };
  std::vector<TZDTreeNode*> expanded;
  Tree->OnExpanded = [&](TZDControl*, TZDTreeNode* n) { expanded.push_back(n); };
  EXPECT_TRUE(Tree->NodeHasButton(lazy));
  lazy->SetExpanded(true);
  EXPECT_FALSE(lazy->GetExpanded());
  EXPECT_FALSE(lazy->GetHasChildren());
  EXPECT_FALSE(Tree->NodeHasButton(lazy));  // the button disappears
  filled->SetExpanded(true);
  EXPECT_TRUE(filled->GetExpanded());
  vetoed->SetExpanded(true);
  EXPECT_FALSE(vetoed->GetExpanded());
  EXPECT_EQ(expanded, std::vector<TZDTreeNode*>{filled});
  EXPECT_EQ(Tree->GetRowCount(), 4);  // lazy, filled, loaded, vetoed
}

TEST_F(TreeViewTest, CollapsingAnAncestorSelectsItBeforeCollapsedFires) {
  TZDTreeNode* a = Nodes()->Add(u"a");
  TZDTreeNode* deep = a->Add(u"b")->Add(u"c");
  std::vector<std::string> log;
  Tree->OnSelect = [&](TZDControl*) {
    log.push_back("select " + std::string(1, char(Tree->Selected->GetText()[0])));
  };
  Tree->OnCollapsed = [&](TZDControl*, TZDTreeNode* n) {
    log.push_back("collapsed " + std::string(1, char(n->GetText()[0])));
  };
  Tree->SetSelected(deep);  // makes it visible: a and b expand
  EXPECT_TRUE(a->GetExpanded());
  a->SetExpanded(false);
  EXPECT_EQ(log, (std::vector<std::string>{"select c", "select a", "collapsed a"}));
}

TEST_F(TreeViewTest, TypeToSearchReadsTheTicker) {
  test::THandTicker clock;
  for (const char16_t* s : {u"apple", u"banana", u"Blueberry", u"berry", u"cherry", u"avocado"})
    Nodes()->Add(s);
  auto type = [&](WideChar ch) {
    WideChar k = ch;
    Tree->KeyPress(k);
    EXPECT_EQ(k, 0);
    return Tree->Selected ? Tree->Selected->GetText() : UnicodeString(u"-");
  };
  EXPECT_EQ(type(u'b'), u"banana");
  clock.Advance(300);
  EXPECT_EQ(type(u'b'), u"Blueberry");  // the same letter again moves on
  EXPECT_EQ(type(u'B'), u"berry");
  EXPECT_EQ(type(u'b'), u"banana");  // wraps past the last row
  clock.Advance(1000);
  EXPECT_EQ(type(u'e'), u"berry");  // "be" from the current row on
  EXPECT_EQ(Tree->SearchText(), u"be");
  clock.Advance(1001);
  EXPECT_EQ(type(u'a'), u"avocado");  // a new search from the row below
  EXPECT_EQ(Tree->SearchText(), u"a");
  EXPECT_EQ(type(u'x'), u"avocado");  // "ax": no match, the selection stays
  // Characters that expand and collapse.
  TZDTreeNode* b = Nodes()->GetItem(1);
  b->Add(u"x")->Add(u"y");
  Tree->SetSelected(b);
  EXPECT_EQ(type(u'*'), u"banana");
  EXPECT_TRUE(b->GetItem(0)->GetExpanded());
  type(u'-');
  EXPECT_FALSE(b->GetExpanded());
}

TEST_F(TreeViewTest, ArrowKeysWalkTheTree) {
  TZDTreeNode* a = Nodes()->Add(u"a");
  TZDTreeNode* a1 = a->Add(u"a1");
  TZDTreeNode* b = Nodes()->Add(u"b");
  auto key = [&](Word code) {
    Word k = code;
    Tree->KeyDown(k, {});
    EXPECT_EQ(k, 0);
  };
  key(ZDKeyLeft);  // no selection: consumed, nothing happens
  EXPECT_EQ(Tree->Selected, nullptr);
  key(ZDKeyDown);
  EXPECT_EQ(Tree->Selected, a);
  key(ZDKeyLeft);  // collapsed top-level node: nothing
  EXPECT_EQ(Tree->Selected, a);
  EXPECT_FALSE(a->GetExpanded());
  key(ZDKeyRight);  // expands
  EXPECT_TRUE(a->GetExpanded());
  EXPECT_EQ(Tree->Selected, a);
  key(ZDKeyRight);  // expanded: the first child
  EXPECT_EQ(Tree->Selected, a1);
  key(ZDKeyLeft);  // a leaf: its parent
  EXPECT_EQ(Tree->Selected, a);
  key(ZDKeyLeft);  // expanded: collapses
  EXPECT_FALSE(a->GetExpanded());
  key(ZDKeyEnd);
  EXPECT_EQ(Tree->Selected, b);
  key(ZDKeyHome);
  EXPECT_EQ(Tree->Selected, a);
  Word enter = 13;
  Tree->KeyDown(enter, {});
  EXPECT_TRUE(a->GetExpanded());
}

TEST_F(TreeViewTest, ShowRootOffRemovesTheFirstIndentColumn) {
  TZDTreeNode* a = Nodes()->Add(u"a");
  TZDTreeNode* a1 = a->Add(u"a1");
  a1->Add(u"a2");
  a->Expand(true);
  Tree->EnsureRows();
  EXPECT_TRUE(Tree->NodeHasButton(a));
  EXPECT_FLOAT_EQ(Tree->ContentX(a), Tree->OriginX() + 18);
  Tree->SetOpt(ztoShowRoot, false);
  Tree->EnsureRows();
  EXPECT_FALSE(Tree->NodeHasButton(a));
  EXPECT_TRUE(Tree->NodeHasButton(a1));
  EXPECT_FLOAT_EQ(Tree->ContentX(a), Tree->OriginX());
  // A press left of a top-level label is no button press: nothing toggles.
  TZDTreeHitPart part;
  EXPECT_EQ(Tree->HitTestNode(3, 5, part), a);
  EXPECT_NE(part, zthButton);
  // Nothing is drawn left of the top-level label: no connector line, no button.
  F.Tick(16);
  const TZDColor input = F.Surface->Theme->Colors[ztcInput] & 0xFFFFFF;
  for (LongInt x = 3; x < LongInt(Tree->ContentX(a)); ++x)
    for (LongInt y = 3; y < 24; ++y) ASSERT_EQ(F.PixelAt(x, y) & 0xFFFFFF, input) << x << "," << y;
}

TEST_F(TreeViewTest, DeletingTheSelectedNodesParentFiresOneSelect) {
  TZDTreeNode* a = Nodes()->Add(u"a");
  TZDTreeNode* b = a->Add(u"b");
  Tree->SetSelected(b->Add(u"c"));
  Tree->MouseMove(30, 5, {});
  int selects = 0;
  Tree->OnSelect = [&](TZDControl*) {
    ++selects;
    EXPECT_EQ(Tree->Selected, nullptr);
  };
  b->Delete();
  EXPECT_EQ(selects, 1);
  EXPECT_EQ(Tree->Selected, nullptr);
  EXPECT_EQ(Tree->GetRowCount(), 1);
  EXPECT_EQ(a->GetCount(), 0);
}

TEST_F(TreeViewTest, EmptyTreePaintsFrameOnlyAndIgnoresInput) {
  F.Tick(16);
  EXPECT_EQ(Tree->LastPaintedRows(), 0);
  for (Word code : {ZDKeyDown, ZDKeyUp, ZDKeyHome, ZDKeyEnd, ZDKeyPageDown, ZDKeyLeft, ZDKeyRight}) {
    Word k = code;
    Tree->KeyDown(k, {});
  }
  F.Click(50, 10);
  WideChar ch = u'a';
  Tree->KeyPress(ch);
  EXPECT_EQ(Tree->Selected, nullptr);
  EXPECT_EQ(Tree->GetRowCount(), 0);
}

TEST_F(TreeViewTest, MousePartsButtonCheckAndLabel) {
  Tree->SetOpt(ztoCheckBoxes, true);
  TZDTreeNode* a = Nodes()->Add(u"a");
  a->Add(u"a1");
  // Row 0 spans y 2..24; the button column is x 6..24, the check box 24..41, the label after.
  F.Click(10, 12);
  EXPECT_TRUE(a->GetExpanded());
  EXPECT_EQ(Tree->Selected, nullptr);  // the button does not select
  F.Click(30, 12);
  EXPECT_EQ(Tree->Selected, a);
  EXPECT_EQ(a->GetCheckState(), zcsChecked);
  F.Click(60, 34);  // the label of a1
  EXPECT_EQ(Tree->Selected, a->GetItem(0));
}

// Handlers that delete the node they are told about, or the whole tree view, leave nothing dangling.
TEST_F(TreeViewTest, HandlersMayDeleteNodesAndTheView) {
  Tree->SetOpt(ztoCheckBoxes, true);
  TZDTreeNode* a = Nodes()->Add(u"a");
  a->Add(u"a1");
  Tree->OnSelect = [&](TZDControl*) {
    if (Tree->Selected == a) a->Delete();
  };
  F.Click(30, 12);  // selects a (deleted by OnSelect) and then must not toggle its check
  EXPECT_EQ(Nodes()->GetCount(), 0);
  EXPECT_EQ(Tree->Selected, nullptr);

  TZDTreeNode* b = Nodes()->Add(u"b");
  b->Add(u"b1");
  Tree->OnSelect = nullptr;
  Tree->OnExpanded = [&](TZDControl*, TZDTreeNode* n) { n->Delete(); };
  b->Expand(true);
  EXPECT_EQ(Nodes()->GetCount(), 0);

  TZDTreeNode* c = Nodes()->Add(u"c");
  TZDTreeNode* c1 = c->Add(u"c1");
  Tree->OnExpanded = nullptr;
  Tree->OnExpanding = [&](TZDControl*, TZDTreeNode* n, bool&) { n->Delete(); };
  Tree->SetSelected(c1);  // expanding the parent deletes it, and c1 with it
  EXPECT_EQ(Nodes()->GetCount(), 0);
  EXPECT_EQ(Tree->Selected, nullptr);

  // Deleting the selected node runs OnSelect, which frees its parent.
  TZDTreeNode* e = Nodes()->Add(u"e");
  Tree->OnExpanding = nullptr;
  Tree->SetSelected(e->Add(u"e1"));
  Tree->OnSelect = [&](TZDControl*) { e->Delete(); };
  e->GetItem(0)->Delete();
  EXPECT_EQ(Nodes()->GetCount(), 0);
  Tree->OnSelect = nullptr;

  TZDTreeNode* d = Nodes()->Add(u"d");
  Tree->OnCheck = [&](TZDControl*, TZDTreeNode*) { FreeObject(Tree); };
  d->SetChecked(true);
  EXPECT_EQ(F.Root()->GetChildCount(), 0);
}

TEST_F(TreeViewTest, WheelPixelsAndDoubleClicks) {
  for (LongInt i = 0; i < 30; ++i) Nodes()->Add(UnicodeString(40, u'w'));  // 320 units: wider than the view
  TZDTreeNode* branch = Nodes()->GetItem(0);
  branch->Add(u"kid");
  EXPECT_EQ(Tree->GetRowCount(), 30);
  EXPECT_TRUE(Tree->HBar()->Visible);
  EXPECT_TRUE(Tree->MouseWheel(-120, 50, 50, {zssShift}));
  EXPECT_EQ(Tree->HBar()->GetPosition(), 40);
  EXPECT_FLOAT_EQ(Tree->OriginX(), 2 + 4 - 40);
  EXPECT_TRUE(Tree->MouseWheel(120, 50, 50, {}));  // a scrollable bar takes it, even at the top
  EXPECT_EQ(Tree->TopIndex(), 0);
  EXPECT_TRUE(Tree->ScrollByPixels(0, -33));  // 1.5 rows: whole rows drawn, the fraction kept
  EXPECT_EQ(Tree->TopIndex(), 1);
  EXPECT_TRUE(Tree->ScrollByPixels(0, -11));
  EXPECT_EQ(Tree->TopIndex(), 2);
  Tree->SelectRow(0);  // scrolls back up to show it, and left to its label
  EXPECT_EQ(Tree->TopIndex(), 0);
  EXPECT_EQ(Tree->HBar()->GetPosition(), 0);
  // A double click on a branch's label toggles it; on its button it does not toggle twice.
  F.Click(60, 12);
  F.Surface->MouseDown(zmbLeft, 60, 12, {zssLeft, zssDouble});
  F.Surface->MouseUp(zmbLeft, 60, 12, {zssDouble});
  EXPECT_TRUE(branch->GetExpanded());
  F.Click(10, 12);  // the button collapses
  EXPECT_FALSE(branch->GetExpanded());
}

TEST_F(TreeViewTest, DeletingANodeWhoseSelectHandlerFreesTheView) {
  TZDTreeNode* a = Nodes()->Add(u"a");
  Tree->SetSelected(a->Add(u"a1"));
  Tree->OnSelect = [&](TZDControl*) { FreeObject(Tree); };
  a->Delete();
  EXPECT_EQ(F.Root()->GetChildCount(), 0);
}

TEST_F(TreeViewTest, OnlyRowsInViewArePaintedAndHitTested) {
  Nodes()->BeginUpdate();
  for (LongInt i = 0; i < 1000; ++i) {
    TZDTreeNode* n = Nodes()->Add(u"node " + IntToStr(i));
    for (LongInt k = 0; k < 99; ++k) n->Add(u"leaf");
    n->SetExpanded(true);
  }
  Nodes()->EndUpdate();
  EXPECT_EQ(Tree->GetRowCount(), 100000);
  F.Tick(16);
  EXPECT_LE(Tree->LastPaintedRows(), Tree->VisibleRows() + 1);
  EXPECT_GT(Tree->LastPaintedRows(), 0);
  EXPECT_TRUE(Tree->MouseWheel(-120, 50, 50, {}));
  EXPECT_EQ(Tree->TopIndex(), 3);
  Tree->SelectRow(99999);
  EXPECT_EQ(Tree->TopIndex(), 100000 - Tree->VisibleRows());
  EXPECT_EQ(Tree->NodeAt(50, Single(2 + 22 * (Tree->VisibleRows() - 1) + 5)), Tree->GetRow(99999));
}

// A stored tree may nest as deep as its data says: nothing walks it by recursion.
TEST_F(TreeViewTest, AVeryDeepStoredTreeIsReadShownAndFreed) {
  constexpr LongInt depth = 100000;
  TBinaryObjectWriter w;
  w.BeginList();
  for (LongInt i = 0; i < depth; ++i) {
    w.WriteInteger(i);
    w.WriteString(u"n");
    w.WriteInteger(ZDNodeExpanded | (i == depth - 1 ? ZDNodeChecked : 0));
  }
  w.WriteListEnd();
  TBinaryObjectReader r(w.Bytes);
  Nodes()->ReadNodeData(r);
  EXPECT_EQ(Tree->GetRowCount(), depth);
  EXPECT_EQ(Nodes()->TotalCount(), depth);
  Tree->SetOpt(ztoCheckBoxes, true);
  EXPECT_EQ(Nodes()->GetFirstNode()->GetCheckState(), zcsChecked);  // from the one leaf
  Nodes()->GetFirstNode()->SetChecked(false);
  EXPECT_EQ(Tree->GetRow(depth - 1)->GetCheckState(), zcsUnchecked);
  F.Tick(16);
  TOwned<TZDTreeNodes> copy(New<TZDTreeNodes>());
  copy->Assign(Nodes());
  EXPECT_EQ(copy->TotalCount(), depth);
  Nodes()->Clear();
  EXPECT_EQ(Tree->GetRowCount(), 0);
}

}  // namespace
}  // namespace zp
