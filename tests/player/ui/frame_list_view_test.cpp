// The frame list on a software-rendered surface: pooled frames reused on a one-row scroll and frames of
// their own per item when unpooled, drag reordering by the pointer (no-move targets either side of the
// dragged row, a real move reported with its log line), the wheel's glide on hand-fed frame times,
// scrolling a row into view with the buffer, update batching, hover colours; then the four row frames:
// a click anywhere on a row selects its item alone, the queue's set colours and the rotation's
// performer colour.
#include <gtest/gtest.h>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "player/ui/frame_list_rows.h"
#include "player/ui/frame_list_view.h"
#include "player/ui/song_queue_model.h"
#include "support/gui_test_surface.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

// A frame that is all grip: a press anywhere on it starts a drag of its item.
class TGripRowFrame : public TFrameListViewFrame {
  ZP_CLASS(TGripRowFrame, TFrameListViewFrame)
 public:
  void Init() override {
    inherited::Init();
    SetBounds(0, 0, 280, 28);
    RegisterReorderSurface(this);
  }
  void DoBind() override { ++Binds; }
  static inline LongInt Binds = 0;
};

class TFrameList {
 public:
  explicit TFrameList(LongInt items, TFrameListViewFrameClass product = &TGripRowFrame::StaticClass(),
                      TVirtualListView* model = nullptr)
      : F(320, 240), Model(model ? model : New<TVirtualListView>()) {
    for (LongInt i = 0; i < items; ++i)
      Model->Items->Add()->SetVal(u"row" + IntToStr(i), {u"sub" + IntToStr(i)});
    List = NewControl<TFrameListView>(F.Root());
    List->SetBounds(0, 0, 300, 200);
    List->SetProduct(product);
    List->SetModel(Model);
    F.Tick(0);
  }
  ~TFrameList() {
    List->Free();
    Model->Free();
  }
  TVirtualListItem* Item(LongInt i) const { return Model->GetItem(i); }
  void Run(Double ms) {
    for (; ms > 0; ms -= 15) F.Tick(std::min<Double>(15, ms));
  }

  TGuiSurfaceFixture F;
  TVirtualListView* Model;
  TFrameListView* List = nullptr;
};

TEST(FrameListViewTest, PooledFramesAreReusedAndUnpooledItemsKeepTheirOwn) {
  TFrameList t(30);
  TFrameListView* l = t.List;
  EXPECT_EQ(l->GetRowHeight(), 28);  // from the product's height
  ASSERT_EQ(l->RowsOnScreen(), 200 / 28 + 2);
  TFrameListViewFrame* first = l->FrameOf(t.Item(0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(t.Item(0)->GUIItem, first);
  EXPECT_TRUE(l->VertScrollBarVisible());
  EXPECT_EQ(l->MaxScrollY, 30 * 28 - 200);
  // Two rows down (rows 2 to 9 on screen): row 9 takes the pool slot, and so the frame, row 0 had.
  l->ScrollToY(56, false);
  EXPECT_EQ(l->TopRow, 2);
  EXPECT_EQ(l->FrameOf(t.Item(0)), nullptr);
  EXPECT_EQ(l->FrameOf(t.Item(9)), first);
  EXPECT_EQ(first->VisibleIndex, 9);
  EXPECT_EQ(l->Frames().size(), size_t(l->RowsOnScreen()));
  // Unpooled: each item keeps its own frame while it stays in the model, and its frame goes with it.
  l->SetPooled(false);
  TFrameListViewFrame* own = l->FrameOf(t.Item(3));
  ASSERT_NE(own, nullptr);
  l->ScrollToY(28, false);
  EXPECT_EQ(l->FrameOf(t.Item(3)), own);
  t.Model->Items->Delete(3);
  l->SyncFromVirtual();
  for (TFrameListViewFrame* f : l->Frames()) EXPECT_NE(f, own);
  // Hidden items take no row; a changed item is bound again, an unchanged one is not.
  t.Item(4)->SetHidden(true);
  l->SyncFromVirtual();
  EXPECT_EQ(l->GetVisibleItem(4), t.Item(5));
  const LongInt binds = TGripRowFrame::Binds;
  l->SyncFromVirtual();
  EXPECT_EQ(TGripRowFrame::Binds, binds);
  t.Item(5)->SetCaption(u"renamed");
  l->SyncFromVirtual();
  EXPECT_EQ(TGripRowFrame::Binds, binds + 1);
  // Batching: nothing is laid out until the last EndUpdate.
  l->BeginUpdate();
  l->BeginUpdate();
  t.Item(6)->SetCaption(u"again");
  l->SyncFromVirtual();
  l->EndUpdate();
  EXPECT_EQ(TGripRowFrame::Binds, binds + 1);
  l->EndUpdate();
  EXPECT_EQ(TGripRowFrame::Binds, binds + 2);
  // The model emptied under the frames: they let go of the freed items.
  t.Model->Clear();
  l->RebindRows();
  EXPECT_TRUE(l->Frames().empty() || l->FrameOf(nullptr) == nullptr);
}

TEST(FrameListViewTest, DragReorderTargetsAndTheDrop) {
  TFrameList t(6);
  TFrameListView* l = t.List;
  std::vector<std::pair<TVirtualListItem*, TVirtualListItem*>> moves;
  l->OnReorder = [&](TObject*, TVirtualListItem* item, TVirtualListItem* before) {
    moves.push_back({item, before});
  };
  l->SetAllowReorder(true);
  TZDSurface* s = t.F.Surface.get();
  TZDShiftState left{zssLeft};
  // Press on row 2 and move past the 6-pixel threshold.
  s->MouseDown(zmbLeft, 100, 70, left);
  s->MouseMove(100, 74, left);
  EXPECT_FALSE(l->Dragging);
  s->MouseMove(100, 78, left);
  ASSERT_TRUE(l->Dragging);
  ASSERT_NE(l->Ghost, nullptr);
  EXPECT_TRUE(l->Ghost->Visible);
  EXPECT_EQ(l->GhostLabel->GetCaption(), u"row2   sub2");
  // The lower half of the row above and the upper half of the row below: no move.
  s->MouseMove(100, 50, left);
  EXPECT_FALSE(l->DropValid);
  EXPECT_FALSE(l->DropMarker->Visible);
  s->MouseMove(100, 86, left);
  EXPECT_FALSE(l->DropValid);
  // The upper half of row 4: before item 4, the marker on the boundary between rows 3 and 4.
  s->MouseMove(100, 115, left);
  ASSERT_TRUE(l->DropValid);
  EXPECT_EQ(l->DropBefore, t.Item(4));
  EXPECT_TRUE(l->DropMarker->Visible);
  EXPECT_FLOAT_EQ(l->DropMarker->Top, 4 * 28 - 2);
  // Below the last row: the end of the model.
  s->MouseMove(100, 190, left);
  ASSERT_TRUE(l->DropValid);
  EXPECT_EQ(l->DropBefore, nullptr);
  s->MouseMove(100, 10, left);
  s->MouseUp(zmbLeft, 100, 10, {});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].first, t.Item(2));
  EXPECT_EQ(moves[0].second, t.Item(0));
  EXPECT_FALSE(l->Dragging);
  EXPECT_FALSE(l->Ghost->Visible);
  EXPECT_FALSE(l->DropMarker->Visible);
  // A drop on a no-move target fires nothing; without reordering allowed no drag starts.
  s->MouseDown(zmbLeft, 100, 70, left);
  s->MouseMove(100, 90, left);
  s->MouseUp(zmbLeft, 100, 90, {});
  EXPECT_EQ(moves.size(), 1u);
  l->SetAllowReorder(false);
  s->MouseDown(zmbLeft, 100, 70, left);
  s->MouseMove(100, 10, left);
  EXPECT_FALSE(l->Dragging);
  s->MouseUp(zmbLeft, 100, 10, {});
}

TEST(FrameListViewTest, WheelGlideScrollIntoViewAndBuffer) {
  TFrameList t(40);
  TFrameListView* l = t.List;
  l->ScrollToY(200, false);
  // One notch of 120 with step 0 and rows of 28: a glide up by 84 pixels.
  ASSERT_TRUE(t.F.Surface->MouseWheel(120, 100, 100, {}));
  EXPECT_TRUE(l->Gliding);
  EXPECT_EQ(l->GlideTarget, 116);
  t.Run(30);
  EXPECT_GT(l->ScrollY, 116);
  EXPECT_LT(l->ScrollY, 200);
  ASSERT_TRUE(WaitUntil([&] {
    t.Run(15);
    return !l->Gliding;
  }));
  EXPECT_EQ(l->ScrollY, 116);
  // A second notch while gliding adds to the glide's target, not to the position.
  t.F.Surface->MouseWheel(-120, 100, 100, {});
  t.F.Surface->MouseWheel(-120, 100, 100, {});
  EXPECT_EQ(l->GlideTarget, 116 + 168);
  l->ScrollToY(0, false);
  EXPECT_FALSE(l->Gliding);
  // Buffers outside 0..100 are ignored.
  l->SetScrollIntoViewBuffer(101);
  l->SetScrollIntoViewBuffer(-1);
  EXPECT_EQ(l->GetScrollIntoViewBuffer(), 10);
  l->SetScrollIntoViewBuffer(50);
  // A row below the view: its bottom meets the viewport's bottom.
  l->ScrollToVisibleRow(20);
  EXPECT_EQ(l->ScrollY, 21 * 28 - 200);
  // A row above it: buffer = 50 % of 7 full rows = 3 rows above it stay in view.
  l->ScrollToVisibleRow(10);
  EXPECT_EQ(l->ScrollY, (10 - 3) * 28);
}

TEST(FrameListViewTest, HoverAndRowStateColours) {
  struct Case {
    LongWord in, out;
  } cases[] = {
      {0xFFFFFF, 0xEEEEEE},  // light: 7 % toward black (255 - 1785 / 100 = 238)
      {0x000000, 0x1E1E1E},  // dark: 12 % toward white (30)
      {0x0000FF, 0x1E1EFF},  // pure red is dark (luminance 76)
      {0x00FFFF, 0x00EEEE},  // yellow is light
  };
  for (const Case& c : cases)
    EXPECT_EQ(LongWord(HoverAdjustedColor(TColor(c.in))), c.out) << std::hex << c.in;
  TFrameList t(3);
  TFrameListViewFrame* f = t.List->FrameOf(t.Item(1));
  EXPECT_EQ(f->Color, ZDColorFromTColor(clWindow));
  t.F.Surface->MouseMove(100, 40, {});
  EXPECT_TRUE(f->Hovered);
  EXPECT_EQ(f->Color, ZDColorFromTColor(HoverAdjustedColor(ZDResolveColor(clWindow))));
  t.List->SelectItem(t.Item(1));
  EXPECT_EQ(f->Color, ZDColorFromTColor(HoverAdjustedColor(ZDResolveColor(clHighlight))));
  t.F.Surface->MouseMove(310, 230, {});
  EXPECT_FALSE(f->Hovered);
  EXPECT_EQ(f->Color, ZDColorFromTColor(clHighlight));
}

// ---- the row frames ----

TEST(FrameListRowsTest, AClickOnAnyLabelOrSeparatorSelectsTheRowAlone) {
  TFrameList t(4, &TDJSongLibraryRowFrame::StaticClass());
  TFrameListView* l = t.List;
  EXPECT_EQ(l->GetRowHeight(), 54);
  LongInt selects = 0;
  l->OnSelectItem = [&](TObject*) { ++selects; };
  t.Model->GetItem(0)->SetSelected(true);
  t.Model->GetItem(3)->SetSelected(true);
  auto* row = static_cast<TDJSongLibraryRowFrame*>(l->FrameOf(t.Item(1)));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->lblSong->GetCaption(), u"row1");
  EXPECT_EQ(row->lblStatus->GetCaption(), u"sub1");
  for (TZDControl* c : {static_cast<TZDControl*>(row->lblStatus), static_cast<TZDControl*>(row->Shapes[0])}) {
    const TZDPoint p = c->LocalToAbsolute(c->Width / 2, c->Height / 2);
    t.F.Click(p.X, p.Y);
  }
  EXPECT_EQ(selects, 2);
  for (LongInt i = 0; i < 4; ++i) EXPECT_EQ(t.Item(i)->Selected, i == 1) << i;
  EXPECT_EQ(t.Model->SelectedItem(), t.Item(1));
  EXPECT_EQ(row->lblSong->BackWord, TColor(clHighlight));
  EXPECT_EQ(row->lblSong->TextWord, TColor(clHighlightText));
}

TEST(FrameListRowsTest, QueueSetColoursPlayedEntriesAndPerformerColour) {
  auto* model = New<TDJSongQueueModel>();
  TFrameList t(0, &TDJSongQueueRowFrame::StaticClass(), model);
  model->AddTrack(u"a.mp3", u"Lime")->GetSubItems()->SetStrings(QUEUE_SUB_SET, u"10");
  model->AddTrack(u"b.mp3", u"Plain")->GetSubItems()->SetStrings(QUEUE_SUB_SET, u"12");
  model->AddTrack(u"c.mp3", u"Done")->GetSubItems()->SetStrings(QUEUE_SUB_PLAYED, u"1");
  t.List->SyncFromVirtual();
  auto* lime = static_cast<TDJSongQueueRowFrame*>(t.List->FrameOf(t.Item(0)));
  auto* plain = static_cast<TDJSongQueueRowFrame*>(t.List->FrameOf(t.Item(1)));
  auto* done = static_cast<TDJSongQueueRowFrame*>(t.List->FrameOf(t.Item(2)));
  ASSERT_TRUE(lime && plain && done);
  EXPECT_EQ(lime->lblTime->TextWord, flv::clLime);
  EXPECT_TRUE(lime->lblTime->FontStyle.Contains(zfsBold));
  EXPECT_EQ(lime->lblDrag->TextWord, flv::clLime);
  EXPECT_EQ(plain->lblTime->TextWord, TColor(clWindowText));
  EXPECT_FALSE(plain->lblTime->FontStyle.Contains(zfsBold));
  EXPECT_TRUE(plain->lblQueue->FontStyle.Contains(zfsBold));
  EXPECT_EQ(plain->lblTime->GetCaption().substr(0, 1), u"\u23F2");
  EXPECT_EQ(done->lblQueue->TextWord, flv::clGray);
  EXPECT_TRUE(done->lblQueue->StrikeOut);
  EXPECT_TRUE(done->lblQueue->FontStyle.Contains(zfsItalic));
  // The performer's colour: white, blended by songs, penalties and unlinked slips.
  auto performer = [](std::vector<UnicodeString> subs, const UnicodeString& caption) {
    TVirtualListItem* item = New<TVirtualListItem>();
    item->SetVal(caption, subs);
    const TColor c = frame_rows::PerformerFontColor(item);
    item->Free();
    return LongWord(c);
  };
  std::vector<UnicodeString> subs(15, u"");
  subs[10] = u"0";
  subs[11] = u"2";
  EXPECT_EQ(performer(subs, u"5"), 0xFFFFFFu);
  subs[11] = u"0";  // no songs: half way to black, 127.5 rounded to even
  EXPECT_EQ(performer(subs, u"5"), 0x808080u);
  subs[11] = u"2";
  subs[12] = u"1";  // a penalty: half way to red
  EXPECT_EQ(performer(subs, u"5"), 0x8080FFu);
  subs[12] = u"0";
  subs[10] = u"1";  // an unlinked slip: half way to yellow
  EXPECT_EQ(performer(subs, u"5"), 0x80FFFFu);
  subs[1] = u"9:41";  // among the first singers, an odd last digit: 75 % toward black
  EXPECT_EQ(performer(subs, u"2"), LongWord(frame_rows::BlendColor(TColor(0x80FFFF), flv::clBlack, 0.75)));
  subs[1] = u"9:42";
  EXPECT_EQ(performer(subs, u"2"), LongWord(frame_rows::BlendColor(TColor(0x80FFFF), flv::clAqua, 0.75)));
}

// The playing and next marks come from the queue state by the item's position, also when a hidden item
// puts the rows on screen out of step with the positions (row k then shows item k + 1).
TEST(FrameListRowsTest, QueueRowsMarkThePlayingAndNextItemsAlsoBehindAHiddenOne) {
  auto* model = New<TDJSongQueueModel>();
  TPlaybackQueueState state;
  state.PlayingIndex = 2;
  state.NextIndex = 3;
  model->QueueState = &state;
  TFrameList t(0, &TDJSongQueueRowFrame::StaticClass(), model);
  for (const char16_t* title : {u"A", u"B", u"C", u"D"})
    model->AddTrack(UnicodeString(title) + u".mp3", title);
  for (const bool hideFirst : {false, true}) {
    SCOPED_TRACE(hideFirst ? "first item hidden" : "no item hidden");
    t.Item(0)->Hidden = hideFirst;
    t.List->SyncFromVirtual();
    auto frame = [&](LongInt i) { return static_cast<TDJSongQueueRowFrame*>(t.List->FrameOf(t.Item(i))); };
    ASSERT_TRUE(frame(1) && frame(2) && frame(3));
    EXPECT_EQ(frame(2)->VisibleIndex, hideFirst ? 1 : 2);
    EXPECT_EQ(frame(1)->lblQueue->GetCaption(), u"B");
    EXPECT_EQ(frame(1)->GetFrameColor(), TColor(clWindow));
    EXPECT_EQ(frame(2)->lblQueue->GetCaption(), u"\u25B6 C");
    EXPECT_EQ(frame(2)->GetFrameColor(), flv::clBlue);
    EXPECT_EQ(frame(3)->lblQueue->GetCaption(), u"\u2192 D");
    EXPECT_EQ(frame(3)->GetFrameColor(), flv::clYellow);
  }
}

}  // namespace
}  // namespace zp::test
