// The Karaoke tab on a real X server (run by CTest under xvfb-run with the label "xvfb"): with a rotation
// shown and its first singer selected, the screen shows that singer's row in the selection face with its
// accent bar, and the singer's file-less second slip on the no-file face with its text. Pixels are read
// back from the X server. Elsewhere the suite skips.
#include <gtest/gtest.h>

#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "karaoke_fixture.h"
#include "player/ui/row_painters.h"

// Xlib's macros (None, Bool, Status) come after every other header.
#include "on_screen_window.h"

namespace zp::test {
namespace {

// The label of that name inside the list's row bound to the data index (nullptr when none is bound).
TZDLabel* RowLabelOf(TZDFrameListView* list, LongInt index, const UnicodeString& name) {
  for (LongInt i = 0; i < list->PoolCount(); ++i) {
    TZDListRow* row = list->SlotRow(i);
    if (!row || row->Index != index) continue;
    std::vector<TZDControl*> stack{row};
    while (!stack.empty()) {
      TZDControl* c = stack.back();
      stack.pop_back();
      if (c->GetName() == name) return dynamic_cast<TZDLabel*>(c);
      for (TZDControl* k : c->Children) stack.push_back(k);
    }
  }
  return nullptr;
}

using KaraokeOnScreen = TOnScreenTest;

TEST_F(KaraokeOnScreen, TheSelectedSingerAndItsFileLessSlipShowTheirFaces) {
  APPut(u"LightShowPort", u"0");
  APPut(u"ui_zoom_pct", u"100");
  APPut(u"ui_theme", u"zelto");
  TControllerFixture decks;
  TOwned<TzpRotation> rot(New<TzpRotation>());
  rot->Clock = [] { return KaraokeNow; };
  {
    std::vector<TPerformer> ps{
        MakePerformer(1, u"Ann", 40, {{11, 101, 0, u"Hello", u"Adele"}, {12, 0, 0, u"Jolene", u"Dolly"}}),
        MakePerformer(2, u"Bob", 30, {{21, 102, 0, u"Creep", u"Radiohead"}})};
    auto l = rot->LockI();
    rot->FPerformers = std::move(ps);
  }
  // A loaded catalogue: the Karaoke tab is enabled (a disabled list shows no selection).
  MainWindowHooks().CatalogueKaraokeLoadState = [](TKaraokeLoadInfo& info) {
    info.State = klsReady;
    return true;
  };
  auto* w = lcl::CreateForm<TfrmZUZIzidaVuvid>();
  w->RotationOverride = rot.get();
  w->SetBounds(0, 0, 2174, 1408);
  w->Show();
  w->SetLeftTop(0, 0);
  w->SelectRotationRow(0);
  ASSERT_EQ(w->RotationSelectedIndex(), 0);
  ASSERT_EQ(w->vlvNextPerformerSongs->GetItemCount(), 2);

  const unsigned long selectFace = 0x7A4A12, accent = 0xF4B740, noFile = 0x6A1C24, noFileInk = 0xFF6B6B;
  LongInt face = 0, bar = 0, noFileFace = 0, noFileText = 0;
  UnicodeString fileText;
  GrabUntil(w, 2174, 1408, [&](XImage* shot) {
    const TZDRect list = w->flvRotation->AbsoluteRect();
    const TZDRect row = w->flvRotation->ItemRect(0).Offset(list.Left, list.Top);
    const TZDRect slips = w->flvNextPerformerSongs->AbsoluteRect();
    const TZDRect slip = w->flvNextPerformerSongs->ItemRect(1).Offset(slips.Left, slips.Top);
    face = CountColour(shot, row, selectFace);
    bar = CountColour(shot, TZDRect{row.Left + 1, row.Top + 7, row.Left + 4, row.Bottom - 7}, accent);
    noFileFace = CountColour(shot, slip, noFile);
    // The second line's text, in its colour, in the lower half of the slip's row.
    noFileText = CountColour(shot, TZDRect{slip.Left, slip.Top + slip.Height() / 2, slip.Right, slip.Bottom},
                             noFileInk);
    if (TZDLabel* l = RowLabelOf(w->flvNextPerformerSongs, 1, u"songFile")) fileText = l->GetCaption();
    // Most of the row in the selection face (the labels draw on it), the bar along its height (its
    // rounded ends blend into the face).
    return face > LongInt(row.Width() * row.Height() / 2) && bar >= LongInt(row.Height() - 16) &&
           noFileFace > LongInt(slip.Width() * slip.Height() / 2) && noFileText > 600;
  });
  EXPECT_GT(face, 0) << "selection face";
  EXPECT_GT(bar, 0) << "accent bar";
  EXPECT_GE(bar, LongInt(w->flvRotation->GetRowHeight() - 16));
  EXPECT_GT(noFileFace, 0) << "no-file face";
  EXPECT_EQ(fileText, u"NO FILE CHOSEN - find one, or announce the missing song");
  // Readable, not cut off by its row: a full line of the text lights above a thousand pixels, the line cut
  // to its top rows about a hundred.
  EXPECT_GT(noFileText, 600) << "the no-file line's text on screen";
  const TZDRect list = w->flvRotation->AbsoluteRect();
  const TZDRect row = w->flvRotation->ItemRect(0).Offset(list.Left, list.Top);
  EXPECT_GT(face, LongInt(row.Width() * row.Height() / 2));
  w->Free();
  MainWindowHooks() = {};
}

}  // namespace
}  // namespace zp::test
