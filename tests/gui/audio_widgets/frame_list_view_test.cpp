/*
 * Drives the recycling row list through a real test surface, with scroll positions, wheel steps,
 * keys and mouse presses going in and row slots, selection and repaint flags read back. TListScene
 * holds the surface and the list and records each bind, so a test resets its counters, acts, then
 * compares which row indexes were bound. Rows start at y 1 and are 28 units high, which is why row
 * n is written as 1 + n * 28. The two row classes and the template form supply row content, to
 * show how presses, highlights and copied handlers behave when controls cover a row.
 */
#include "gui/audio_widgets/frame_list_view.h"

#include <gtest/gtest.h>

#include "foundation/base/sysutils.h"

#include "gui/audio_widgets/accel_buttons.h"
#include "gui/controls/buttons.h"
#include "gui/controls/form_io.h"
#include "gui/controls/panel_label.h"
#include "support/gui_test_surface.h"

namespace zp {
namespace {

// A 200 x 280 list of 28-unit rows at the surface's origin, counting the binds.
struct TListScene {
  // The row class and the bind handler have to be in place before SetRowCount, because that call
  // already builds and binds the first rows. The counters are cleared last, so a test sees just
  // the binds it causes itself.
  explicit TListScene(LongInt rows, TZDListRowClass rowClass = nullptr) {
    List = NewControl<TZDFrameListView>(F.Root());
    List->SetBounds(0, 0, 200, 280);
    if (rowClass) List->SetRowClass(rowClass);
    List->SetOnBindRow([this](TZDListRow* row, LongInt index) {
      ++Binds;
      Bound.push_back(index);
      row->Text = u"row " + IntToStr(index);
    });
    List->SetRowCount(rows);
    Binds = 0;
    Bound.clear();
  }
  LongInt ShownRows() const {
    LongInt n = 0;
    // Slots can stay in the pool while hidden, so PoolCount alone does not tell how many rows are
    // on show.
    for (LongInt i = 0; i < List->PoolCount(); ++i) n += List->SlotRow(i)->Visible ? 1 : 0;
    return n;
  }
  // Presses at fromY, moves through each point and releases at the last one; with an empty path
  // the release is at the press point. X stays at 50.
  void Drag(Single fromY, std::initializer_list<Single> path) {
    F.Surface->MouseDown(zmbLeft, 50, fromY, {zssLeft});
    Single y = fromY;
    for (const Single p : path) {
      y = p;
      F.Surface->MouseMove(50, y, {zssLeft});
    }
    F.Surface->MouseUp(zmbLeft, 50, y, {});
  }
  TGuiSurfaceFixture F{300, 400};
  TZDFrameListView* List = nullptr;
  int Binds = 0;
  std::vector<LongInt> Bound;
};

TEST(FrameListView, EmptyListAndSelectionClamps) {
  TListScene s(0);
  EXPECT_EQ(s.ShownRows(), 0);
  EXPECT_EQ(s.List->GetRowHeight(), 28);
  for (const Single y : {-5.0f, 0.0f, 1.0f, 100.0f}) EXPECT_EQ(s.List->ItemAt(y), -1) << y;
  // The list takes the key even when it has no rows: the code comes back as 0 while the selection
  // stays at -1.
  for (const Word key : {ZDKeyEnd, ZDKeyDown}) {
    Word k = key;
    s.List->KeyDown(k, {});
    EXPECT_EQ(k, 0);
    EXPECT_EQ(s.List->GetItemIndex(), -1);
  }
  int selects = 0;
  s.List->OnSelectRow = [&](TZDControl*) { ++selects; };
  s.List->SetRowCount(100);
  s.List->SetItemIndex(500);
  EXPECT_EQ(s.List->GetItemIndex(), 99);
  s.List->SetItemIndex(50);
  // Cleared again because the two SetItemIndex calls above may have reported. What counts is the
  // shrink from 100 rows to 10 with row 50 selected: the selection drops to 9 and is reported
  // once.
  selects = 0;
  s.List->SetRowCount(10);
  EXPECT_EQ(s.List->GetItemIndex(), 9);
  EXPECT_EQ(selects, 1);
  s.List->SetItemIndex(-7);
  EXPECT_EQ(s.List->GetItemIndex(), -1);
}

TEST(FrameListView, PoolStaysSmallAndRebindsOnlyChangedSlots) {
  TListScene s(100000);
  // A height of zero must not take effect. The offsets below still work out in 28-unit rows, for
  // instance 38 putting row 1 in the first slot.
  s.List->SetRowHeight(0);
  EXPECT_LE(s.List->PoolCount(), 12);
  EXPECT_EQ(s.ShownRows(), 12);  // rows 0..11 cover 280 units plus the partly shown next one
  const Single top3 = s.List->SlotRow(3)->Top;
  s.Binds = 0;
  // Ten units are less than a row, so the same rows just move up. At y 1 the list shows content
  // offset 10, still row 0; at y 20 it shows offset 29, which is row 1.
  s.List->ScrollBar->SetPosition(10);
  EXPECT_EQ(s.Binds, 0);
  EXPECT_FLOAT_EQ(s.List->SlotRow(3)->Top, top3 - 10);
  EXPECT_EQ(s.List->ItemAt(1), 0);
  EXPECT_EQ(s.List->ItemAt(20), 1);
  // One whole row further: every slot shows the next index, but rows keep their data and move up a
  // slot, so only the row that came into view is bound.
  TZDListRow* showingOne = s.List->SlotRow(1);
  s.List->ScrollBar->SetPosition(38);
  // 38 is one row and 10 units, so the slots now show rows 1 to 12. Bound was last cleared when
  // the scene was built, so this also shows that the height call and the 10-unit scroll bound
  // nothing.
  EXPECT_EQ(s.Bound, (std::vector<LongInt>{12}));
  for (LongInt i = 0; i < 12; ++i) EXPECT_EQ(s.List->SlotRow(i)->Index, i + 1);
  EXPECT_EQ(s.List->SlotRow(0), showingOne);
  EXPECT_EQ(s.List->SlotRow(0)->Text, u"row 1");
  EXPECT_EQ(s.List->SlotRow(11)->Text, u"row 12");
  // Three rows back up (one wheel step): three binds.
  s.Bound.clear();
  // 38 - 84 is -46, which the bar holds at 0.
  s.List->ScrollBar->SetPosition(38 - 3 * 28);
  EXPECT_EQ(s.List->SlotRow(0)->Index, 0);
  EXPECT_EQ(s.Bound.size(), 1u);  // clamped at the top: only row 0 was out of view
  s.List->ScrollBar->SetPosition(10 * 28);
  s.Bound.clear();
  // The first row goes from 10 to 13, so the slots change from rows 10..21 to 13..24. Nine rows
  // keep their data and three are new.
  s.List->ScrollBar->SetPosition(13 * 28);
  EXPECT_EQ(s.Bound, (std::vector<LongInt>{22, 23, 24}));
  for (LongInt i = 0; i < 12; ++i) EXPECT_EQ(s.List->SlotRow(i)->Text, u"row " + IntToStr(13 + i));
  // Far away and back: the pool never grows, and RebindRows binds every shown row again.
  s.List->ScrollBar->SetPosition(28 * 50000);
  EXPECT_EQ(s.List->SlotRow(0)->Index, 50000);
  EXPECT_LE(s.List->PoolCount(), 12);
  s.Binds = 0;
  s.List->RebindRows();
  EXPECT_EQ(s.Binds, s.ShownRows());
  // Fewer rows than slots: the spare rows are unbound and hidden.
  s.List->SetRowCount(3);
  EXPECT_EQ(s.ShownRows(), 3);
  EXPECT_EQ(s.List->SlotRow(5)->Index, -1);
}

// Rebinding rows that stay where they are repaints the list alone, an empty list as well; a rebind
// that shows or hides rows asks for a whole frame.
TEST(FrameListView, RebindingRowsInPlaceRepaintsOnlyTheList) {
  // The counts stand for an empty list, one that fits without scrolling (5 x 28 is 140 units) and
  // one far longer than its window.
  for (const LongInt rows : {0, 5, 1000}) {
    SCOPED_TRACE(rows);
    TListScene s(rows);
    s.List->SetBounds(20, 30, 200, 280);
    // Moving the list leaves drawing to do. This tick uses it up, so that the flags read below
    // come from RebindRows alone.
    s.F.Tick(0);
    ASSERT_FALSE(s.F.Surface->NeedsRender());
    s.Binds = 0;
    s.List->RebindRows();
    EXPECT_EQ(s.Binds, s.ShownRows());
    EXPECT_FALSE(s.F.Surface->Dirty);
    ASSERT_TRUE(s.F.Surface->PartDirty);
    // The dirty part is the list's own rectangle on the surface: 20 + 200 gives the right edge and
    // 30 + 280 the bottom.
    const TZDRect part = s.F.Surface->DirtyPart;
    EXPECT_EQ(part.Left, 20);
    EXPECT_EQ(part.Top, 30);
    EXPECT_EQ(part.Right, 220);
    EXPECT_EQ(part.Bottom, 310);
    s.F.Tick(0);
    // From 0 and 5 rows this brings new rows into view; from 1000 the window is full already and
    // just the scroll range grows. Both need the whole frame.
    s.List->SetRowCount(rows + 3);
    EXPECT_TRUE(s.F.Surface->Dirty) << "rows shown or a scroll range changed";
  }
}

TEST(FrameListView, WheelGlidesOrJumpsAndBarDragStopsTheGlide) {
  TListScene s(1000);
  s.List->ScrollBar->SetPosition(28 * 50);
  // One wheel step of 120 is three rows, so the target goes from row 50 to row 47. The second step
  // counts from that target and not from the position, which has not moved yet, giving row 44.
  ASSERT_TRUE(s.F.Surface->MouseWheel(120, 50, 50, {}));
  EXPECT_TRUE(s.List->Gliding());
  EXPECT_DOUBLE_EQ(s.List->GlideTarget(), 28 * 47);
  EXPECT_FLOAT_EQ(s.List->ScrollBar->GetPosition(), 28 * 50);  // nothing moved yet
  ASSERT_TRUE(s.F.Surface->MouseWheel(120, 50, 50, {}));       // a second step adds to the target
  EXPECT_DOUBLE_EQ(s.List->GlideTarget(), 28 * 44);
  // The limit of 200 ticks keeps a glide that fails to settle from hanging the test. Once it ends,
  // the surface must stop animating too.
  for (int i = 0; i < 200 && s.List->Gliding(); ++i) s.F.Tick(16);
  EXPECT_FALSE(s.List->Gliding());
  EXPECT_FLOAT_EQ(s.List->ScrollBar->GetPosition(), 28 * 44);
  EXPECT_FALSE(s.F.Surface->IsAnimating());

  // With no scroll time the wheel sets the position at once, from row 44 down to row 47.
  s.List->SmoothScrollMs = 0;
  s.F.Surface->MouseWheel(-120, 50, 50, {});
  EXPECT_FALSE(s.List->Gliding());
  EXPECT_FLOAT_EQ(s.List->ScrollBar->GetPosition(), 28 * 47);

  s.List->SmoothScrollMs = 60;
  s.F.Surface->MouseWheel(-240, 50, 50, {});
  s.F.Tick(16);
  ASSERT_TRUE(s.List->Gliding());
  s.List->ScrollBar->SetPosition(100);  // the user drags the bar
  // A glide that survived the bar's move would pull the position away from 100 on this tick.
  s.F.Tick(16);
  EXPECT_FALSE(s.List->Gliding());
  EXPECT_FLOAT_EQ(s.List->ScrollBar->GetPosition(), 100);
}

TEST(FrameListView, KeysMoveTheSelectionAndScrollItIntoView) {
  TListScene s(100);
  struct TCase {
    Word Key;
    LongInt Index;
  };
  // Each case starts from the selection the one before it left. The first Down goes from -1 to 0,
  // and a page is 11 rows: 1 to 12, and 99 back to 88.
  for (const TCase c :
       {TCase{ZDKeyDown, 0}, TCase{ZDKeyDown, 1}, TCase{ZDKeyPageDown, 12}, TCase{ZDKeyEnd, 99},
        TCase{ZDKeyPageUp, 88}, TCase{ZDKeyUp, 87}, TCase{ZDKeyHome, 0}}) {
    Word k = c.Key;
    s.List->KeyDown(k, {});
    EXPECT_EQ(k, 0);
    EXPECT_EQ(s.List->GetItemIndex(), c.Index) << c.Key;
    // ItemRect follows the scroll position, so a rectangle within 0 to 280 means the whole row was
    // brought into view.
    const TZDRect r = s.List->ItemRect(c.Index);
    EXPECT_GE(r.Top, 0) << c.Key;
    EXPECT_LE(r.Bottom, 280) << c.Key;
  }
}

TEST(FrameListView, DraggingReordersOrDropsOntoARow) {
  struct TCase {
    const char* Name;
    Single EndY;
    LongInt Onto, Reorder;
  };
  // Nine rows, no scrolling; the press is in the lower half of row 5 (y 1 + 5 x 28 + 20).
  for (const TCase c :
       {TCase{"gap below the source", 1 + 6 * 28, -1, -1}, TCase{"middle of row 8", 1 + 8 * 28 + 14, 8, -1},
        TCase{"gap before row 2", 1 + 2 * 28, -1, 2}, TCase{"below the last row", 1 + 9 * 28, -1, 9}}) {
    TListScene s(9);
    s.List->AllowReorder = true;
    s.List->AllowDropOnto = true;
    LongInt onto = -1, reorder = -1, from = -1;
    s.List->OnDropOnto = [&](TZDFrameListView*, LongInt f, LongInt o) { from = f, onto = o; };
    s.List->OnReorder = [&](TZDFrameListView*, LongInt f, LongInt t) { from = f, reorder = t; };
    s.Drag(161, {167, c.EndY});
    EXPECT_EQ(onto, c.Onto) << c.Name;
    EXPECT_EQ(reorder, c.Reorder) << c.Name;
    // In the first case no handler runs and from keeps its -1.
    if (c.Onto >= 0 || c.Reorder >= 0) {
      EXPECT_EQ(from, 5) << c.Name;
    }
    // The press itself selects row 5. The handlers here move no data, so the selection stays there
    // after the drop.
    EXPECT_EQ(s.List->GetItemIndex(), 5) << c.Name;
    EXPECT_EQ(s.List->DragSource(), -1) << c.Name;
  }
  // A move of 4 units never starts a drag.
  TListScene s(9);
  s.List->AllowReorder = true;
  int events = 0;
  s.List->OnReorder = [&](TZDFrameListView*, LongInt, LongInt) { ++events; };
  s.F.Surface->MouseDown(zmbLeft, 50, 161, {zssLeft});
  s.F.Surface->MouseMove(50, 157, {zssLeft});
  EXPECT_FALSE(s.List->Dragging());
  s.F.Surface->MouseUp(zmbLeft, 50, 157, {});
  EXPECT_EQ(events, 0);
  // A handle width keeps presses right of it from arming a drag.
  s.List->ReorderHandleWidth = 20;
  s.F.Surface->MouseDown(zmbLeft, 50, 161, {zssLeft});
  // Checked before the release, because a drag is armed at the press. X 50 lies right of the
  // 20-unit handle.
  EXPECT_EQ(s.List->DragSource(), -1);
  s.F.Surface->MouseUp(zmbLeft, 50, 161, {});
}

// A row with a plain label on the left and a button on the right.
class TLabelButtonRow : public TZDListRow {
  ZP_CLASS(TLabelButtonRow, TZDListRow)
 public:
  void Init() override {
    inherited::Init();
    Label = NewControl<TZDLabel>(this);
    Label->SetBounds(0, 0, 80, 27);
    Label->SetCaption(u"title");
    Button = NewControl<TZDButton>(this);
    Button->SetBounds(100, 0, 60, 27);
    // The index is read from the row at the time of the click. A row object is reused for other
    // indexes as the list scrolls, so an index stored in Init would go stale.
    Button->OnClick = [this](TZDControl* sender) { Clicked = ZDListRowOf(sender)->Index; };
  }
  TZDLabel* Label = nullptr;
  TZDButton* Button = nullptr;
  LongInt Clicked = -1;
};

TEST(FrameListView, PressOnAPlainChildSelectsAndOnAButtonDoesNot) {
  TListScene s(20, &TLabelButtonRow::StaticClass());
  std::vector<bool> byMouse;
  // MouseSelecting holds just while the selection is being reported, so it has to be read inside
  // the handler; after the event it is false again.
  s.List->OnSelectRow = [&](TZDControl*) { byMouse.push_back(s.List->MouseSelecting); };
  s.F.Click(40, 1 + 2 * 28 + 10);  // the label of row 2
  EXPECT_EQ(s.List->GetItemIndex(), 2);
  EXPECT_TRUE(s.F.Surface->Focused == s.List);
  s.F.Key(ZDKeyDown);
  s.F.Key(ZDKeyUp);
  EXPECT_EQ(byMouse, (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(s.List->MouseSelecting);
  // The list is not scrolled, so slot 3 shows row 3, and the cast holds because the scene was
  // given this row class.
  auto* row3 = static_cast<TLabelButtonRow*>(s.List->SlotRow(3));
  s.F.Click(130, 1 + 3 * 28 + 10);  // the button of row 3
  EXPECT_EQ(row3->Clicked, 3);
  EXPECT_EQ(s.List->GetItemIndex(), 2);
}

// A row whose whole face is an opaque red panel.
class TOpaqueRow : public TZDListRow {
  ZP_CLASS(TOpaqueRow, TZDListRow)
 public:
  void Init() override {
    inherited::Init();
    auto* p = NewControl<TZDPanel>(this);
    // The panel fills the row, so a highlight painted beneath the row's children would not be
    // seen.
    p->SetAlign(zalClient);
    p->Color = 0xFFFF0000;
  }
};

TEST(FrameListView, SelectionAndHoverShowOverOpaqueRowContent) {
  TListScene s(20, &TOpaqueRow::StaticClass());
  s.List->SetItemIndex(1);
  s.F.Surface->MouseMove(50, 1 + 3 * 28 + 10, {});
  EXPECT_EQ(s.List->HotIndex, 3);
  s.F.Surface->Render();
  // Samples the middle of rows 0, 1 and 3, which are plain, selected and hovered. The two
  // highlights must differ from the plain red and from each other.
  const TZDColor plain = s.F.PixelAt(50, 1 + 0 * 28 + 14);
  const TZDColor selected = s.F.PixelAt(50, 1 + 1 * 28 + 14);
  const TZDColor hot = s.F.PixelAt(50, 1 + 3 * 28 + 14);
  EXPECT_EQ(plain & 0xFFFFFF, 0xFF0000u);
  EXPECT_NE(selected, plain);
  EXPECT_NE(hot, plain);
  EXPECT_NE(hot, selected);
}

// A stand-alone owner for the template's controls that also offers a table of named handlers.
// PlayClick finds its row through the sender, so one handler serves the copies in every row.
class TTemplateForm : public TComponent, public IZDMethodRoot {
  ZP_CLASS(TTemplateForm, TComponent)
 public:
  void Init() override {
    inherited::Init();
    Methods.Add<TZDNotifyEvent>(u"PlayClick",
                                [this](TZDControl* sender) { Played.push_back(ZDListRowOf(sender)->Index); });
  }
  TZDMethodTable& ZDMethods() override { return Methods; }
  TZDMethodTable Methods;
  std::vector<LongInt> Played;
};

TEST(FrameListView, TemplateCopiesKeepNamesAndHandlers) {
  RegisterClasses({&TZDPanel::StaticClass(), &TZDButton::StaticClass(), &TZDLabel::StaticClass()});
  TGuiSurfaceFixture f(300, 400);
  // Declared after the surface, so the form is destroyed first, while the surface still exists.
  TOwned<TTemplateForm> form(New<TTemplateForm>());
  auto* list = NewComponent<TZDFrameListView>(form.get());
  list->SetParent(f.Root());
  list->SetBounds(0, 0, 200, 100);
  auto* tmpl = NewComponent<TZDPanel>(form.get());
  tmpl->SetName(u"RowPanel");
  tmpl->SetParent(list);
  auto* play = NewComponent<TZDButton>(form.get());
  play->SetName(u"Play");
  play->SetParent(tmpl);
  play->SetBounds(4, 2, 50, 20);
  // Play is bound by method name and Title below by a plain lambda, so that both kinds of handler
  // are seen to survive the copying.
  ZDBindHandler(play, form.get(), u"OnClick", u"PlayClick");
  auto* title = NewComponent<TZDLabel>(form.get());
  title->SetName(u"Title");
  title->SetParent(tmpl);
  std::vector<LongInt> doubles;
  title->OnDblClick = [&](TZDControl* sender) { doubles.push_back(ZDListRowOf(sender)->Index); };
  // The template has to be complete by now, since this call creates the rows and their copies of
  // it.
  list->SetRowCount(30);
  EXPECT_EQ(list->FindTemplateChild(), tmpl);
  EXPECT_FALSE(tmpl->Visible);
  ASSERT_GE(list->PoolCount(), 3);
  for (LongInt slot = 0; slot < 3; ++slot) {
    TZDListRow* row = list->SlotRow(slot);
    // Names are looked up per row, so each row can hold its own RowPanel, Play and Title. The
    // template is hidden, while its copy is visible and fills the row, though the template was
    // given no alignment.
    auto* panel = dynamic_cast<TZDPanel*>(row->FindComponent(u"RowPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Parent, row);
    EXPECT_TRUE(panel->Visible);
    EXPECT_EQ(panel->Align, zalClient);
    auto* copyPlay = dynamic_cast<TZDButton*>(row->FindComponent(u"Play"));
    auto* copyTitle = dynamic_cast<TZDLabel*>(row->FindComponent(u"Title"));
    ASSERT_NE(copyPlay, nullptr);
    ASSERT_NE(copyTitle, nullptr);
    EXPECT_NE(copyPlay, play);
    copyPlay->PerformClick();
    // The copy is passed as its own sender, because the handler uses it to find the row.
    copyTitle->OnDblClick(copyTitle);
  }
  EXPECT_EQ(form->Played, (std::vector<LongInt>{0, 1, 2}));
  EXPECT_EQ(doubles, (std::vector<LongInt>{0, 1, 2}));
  // The named handler reaches the form through the copy and through a press on the surface.
  f.Surface->Render();
  // Y 39 is in row 1, which starts at 29. The Play copy covers x 4 to 54 and y 31 to 51 there, so
  // the click lands on it.
  f.Click(20, 1 + 1 * 28 + 10);
  EXPECT_EQ(form->Played.back(), 1);
}

}  // namespace
}  // namespace zp
