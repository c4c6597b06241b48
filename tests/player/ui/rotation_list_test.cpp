// The rotation list of the Karaoke tab and the selected singer, on an in-memory rotation: the singer
// rows' cells, the slip rows, the "ON STAGE" labels, the selected singer's panels and details, the slip
// reorder and the spoken call-outs.
#include "karaoke_fixture.h"
#include "gui/controls/combo_box.h"
#include "player/ui/row_painters.h"

namespace zp::test {
namespace {

TEST_F(KaraokeTest, AnEmptyRotationClearsBothStageLabelsAndHidesTheSingerPanels) {
  auto* w = Window();
  w->lblPerformerOnDeck->SetCaption(u"old");
  w->lblOnDeckPerformerSong->SetCaption(u"old");
  w->UpdateState_KJ();
  EXPECT_EQ(w->lblPerformerOnDeck->GetCaption(), u"");
  EXPECT_EQ(w->lblOnDeckPerformerSong->GetCaption(), u"");
  EXPECT_EQ(w->vlvRotation->GetItemCount(), 0);
  for (TZDControl* c : {static_cast<TZDControl*>(w->ZDPanel1), static_cast<TZDControl*>(w->Panel14),
                        static_cast<TZDControl*>(w->panPerformerDetails)})
    EXPECT_FALSE(c->Visible) << StringToUTF8(c->GetName());
}

TEST_F(KaraokeTest, SingerRowsCarryTheCellsThePainterReadsByPosition) {
  // Ann waits longest, with a file-less second slip; Bob has no slip; the group "Cy" sings as its one
  // member Cy; Dee sings only in the group "Duo".
  Fill({MakePerformer(1, u"Ann", 40, {{11, 101, 0, u"Hello", u"Adele"}, {12, 0, 0, u"Jolene", u"Dolly"}}),
        MakePerformer(2, u"Bob", 30), MakePerformer(3, u"Cy", 20, {{31, 103}}),
        MakePerformer(4, u"Cy", 15, {{41, 104}}), MakePerformer(5, u"Dee", 10),
        MakePerformer(6, u"Duo", 5, {{61, 106}})},
       {TPerformerLink{4, 3, 0}, TPerformerLink{6, 5, 0}});
  auto* w = Window();
  w->UpdateState_KJ();
  TVirtualListView* v = w->vlvRotation;
  auto row = [&](Int64 perfID) {
    const NativeInt i = v->IndexOfColumnValue(u"perfid", IntToStr(perfID));
    EXPECT_GE(i, 0) << perfID;
    return i;
  };
  const NativeInt ann = row(1), bob = row(2), group = row(4), dee = row(5);
  EXPECT_EQ(v->GetItem(ann)->GetCaption(), IntToStr(Int64(ann)));
  EXPECT_EQ(Cell(v, ann, ROT_SONG), u"Hello");
  EXPECT_EQ(Cell(v, ann, ROT_ARTIST), u"Adele");
  EXPECT_EQ(Cell(v, ann, ROT_SONGID), u"1");  // one slip without a file
  EXPECT_EQ(Cell(v, ann, ROT_SONGS), u"2");
  EXPECT_EQ(Cell(v, ann, ROT_NEEDSFILE), u"0");
  EXPECT_EQ(Cell(v, ann, ROT_ONSTAGE), u"False");
  for (NativeInt k : {ROT_SONG, ROT_ARTIST, ROT_USERID, ROT_FILENAME})
    EXPECT_EQ(Cell(v, bob, k), u"****") << k;
  EXPECT_EQ(Cell(v, bob, ROT_SONGS), u"0");
  EXPECT_EQ(Cell(v, bob, ROT_NEEDSFILE), u"0");
  EXPECT_EQ(Cell(v, bob, ROT_KIND), u"");
  // The group whose member text is its own name shows none; it is a group.
  EXPECT_EQ(Cell(v, group, ROT_LINKED), u"");
  EXPECT_EQ(Cell(v, group, ROT_KIND), u"G");
  EXPECT_FALSE(Cell(v, group, ROT_FAIR).empty());
  // Dee sings only in Duo: "sings in", no fairness value, kind "L".
  EXPECT_EQ(Cell(v, dee, ROT_LINKED), u"sings in Duo");
  EXPECT_EQ(Cell(v, dee, ROT_FAIR), u"");
  EXPECT_EQ(Cell(v, dee, ROT_KIND), u"L");
  // The first singer is on the "ON STAGE" strip with its first song.
  EXPECT_EQ(w->lblPerformerOnDeck->GetCaption(), u"Ann");
  EXPECT_EQ(w->lblOnDeckPerformerSong->GetCaption(), u"Ann: Hello - Adele");
  // A first slip without a file needs one.
  {
    auto l = Rot->LockI();
    Rot->FPerformers[size_t(ann)].MoveSongToTop(1);
  }
  w->UpdateState_KJ();
  EXPECT_EQ(Cell(v, row(1), ROT_NEEDSFILE), u"1");
}

TEST_F(KaraokeTest, TheSelectedSingersSlipsShowTheirPitchFileAndIdsAndThePitchBoxIsClamped) {
  struct TCase {
    double Pitch;
    const char16_t* Text;
    LongInt Box;  // the pitch box's item ("-12" .. "+12")
  };
  const TCase cases[] = {{2, u"+2", 14}, {-3, u"-3", 9}, {0, u"0", 12}, {2.5, u"+2", 14}, {14, u"+14", 24}};
  std::vector<TSlipSpec> slips;
  for (size_t i = 0; i < std::size(cases); ++i)
    slips.push_back({Int64(70 + i), Int64(700 + i), cases[i].Pitch});
  slips.push_back({90, 0, 0});
  Fill({MakePerformer(7, u"Eve", 10, slips)});
  auto* w = Window();
  w->SelectRotationRow(0);
  TVirtualListView* s = w->vlvNextPerformerSongs;
  ASSERT_EQ(s->GetItemCount(), NativeInt(slips.size()));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(StringToUTF8(cases[i].Text));
    EXPECT_EQ(s->GetItem(NativeInt(i))->GetCaption(), IntToStr(Int64(i + 1)));
    EXPECT_EQ(Cell(s, NativeInt(i), PSONG_PITCH), cases[i].Text);
    EXPECT_EQ(Cell(s, NativeInt(i), PSONG_SLIPID), IntToStr(Int64(70 + i)));
    EXPECT_EQ(Cell(s, NativeInt(i), PSONG_PARAMFILEID), IntToStr(Int64(700 + i)));
    w->SelectSongRow(LongInt(i));
    w->SubState_UpdatePerformerTab(-1);
    EXPECT_TRUE(w->cbPerformerSongPitch->Enabled);
    EXPECT_EQ(w->cbPerformerSongPitch->GetItemIndex(), cases[i].Box);
  }
  EXPECT_EQ(Cell(s, NativeInt(slips.size() - 1), PSONG_FILENAME), u"Choose file, or announce missing song");
  EXPECT_EQ(w->lblEditingPerformerName->GetCaption(), u"Eve");
  EXPECT_TRUE(w->ZDPanel1->Visible);
  EXPECT_TRUE(w->Panel14->Visible);
}

TEST_F(KaraokeTest, TheDetailsOfTheSelectedSingerTakeThePlaceOfTheEditingPages) {
  Fill({MakePerformer(1, u"Ann", 40, {{11, 101, 0, u"Hello", u"Adele"}}),
        MakePerformer(2, u"Bob", 30, {{21, 0, 0, u"Jolene", u"Dolly"}, {22, 102}})});
  auto* w = Window();
  w->tabPerformerEdit->SetVisible(false);
  const NativeInt bob = (w->UpdateState_KJ(), w->vlvRotation->IndexOfColumnValue(u"perfid", u"2"));
  w->SelectRotationRow(LongInt(bob));
  ASSERT_TRUE(w->panPerformerDetails->Visible);
  EXPECT_FALSE(w->KaraokeBackdrop->Visible);
  EXPECT_EQ(w->lblPerformerDetailsTitle->GetCaption(), u"Bob");
  std::vector<UnicodeString> lines;
  for (TZDLabel* l : w->lblPerformerDetailLines)
    if (l->Visible) lines.push_back(l->GetCaption());
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[0], u"Place in the rotation: 2");
  EXPECT_EQ(lines[1].rfind(u"Fairness: ", 0), 0u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Songs: 2 (1 without a file)"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Next song: Jolene - Dolly"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Times sung: 0 (new singer)"), lines.end());
  // No selection: the details go and the backdrop comes back.
  w->SelectRotationRow(-1);
  w->SubState_UpdatePerformerTab(-1);
  EXPECT_FALSE(w->panPerformerDetails->Visible);
  EXPECT_TRUE(w->KaraokeBackdrop->Visible);
}

TEST_F(KaraokeTest, DraggingASlipMovesItWhereItWasDroppedAndOntoItselfChangesNothing) {
  // Singers not stored in the back end yet (id 0): the move is made in memory only.
  Fill({MakePerformer(0, u"Ann", 10, {{1, 101}, {2, 102}, {3, 103}})});
  auto* w = Window();
  w->SelectRotationRow(0);
  auto slipOrder = [&] {
    std::vector<Int64> ids;
    const std::vector<TPerformer> ps = Rot->PerformersCopy();
    for (const TPerformerSong& s : ps[0].Songs) ids.push_back(s.SlipID);
    return ids;
  };
  TVirtualListView* s = w->vlvNextPerformerSongs;
  // The second song dropped on itself, or just before the next one, stays.
  w->PerformerSongsReordered(w->bindNextPerformerSongs, s->GetItem(1), s->GetItem(1));
  w->PerformerSongsReordered(w->bindNextPerformerSongs, s->GetItem(1), s->GetItem(2));
  EXPECT_EQ(slipOrder(), (std::vector<Int64>{1, 2, 3}));
  // Dropped past the end it goes last, and the list follows with that row selected.
  w->PerformerSongsReordered(w->bindNextPerformerSongs, s->GetItem(1), nullptr);
  EXPECT_EQ(slipOrder(), (std::vector<Int64>{1, 3, 2}));
  EXPECT_EQ(Cell(s, 2, PSONG_SLIPID), u"2");
  EXPECT_EQ(w->SongSelectedIndex(), 2);
  EXPECT_FALSE(w->HasLazyWork());
}

// The control of that name in the list's row bound to the data index (nullptr when none is bound).
TZDControl* InRow(TZDFrameListView* list, LongInt index, UnicodeStringView name) {
  for (LongInt i = 0; i < list->PoolCount(); ++i)
    if (list->SlotRow(i)->Visible && list->SlotRow(i)->Index == index)
      return list->SlotRow(i)->FindByName(name);
  return nullptr;
}

TEST_F(KaraokeTest, TheMoveToTopButtonOfASlipRowMovesThatRowsSlip) {
  // A loaded catalogue: the Karaoke tab, and so its buttons, are enabled.
  MainWindowHooks().CatalogueKaraokeLoadState = [](TKaraokeLoadInfo& info) {
    info.State = klsReady;
    return true;
  };
  Fill({MakePerformer(0, u"Ann", 10, {{1, 101}, {2, 102}, {3, 103}})});
  auto* w = Window();
  w->SelectRotationRow(0);
  TZDControl* top = InRow(w->flvNextPerformerSongs, 2, u"btnKaraokeMoveSongToTop");
  ASSERT_NE(top, nullptr);
  ASSERT_TRUE(top->OnClick);
  ASSERT_NE(ZDListRowOf(top), nullptr);
  EXPECT_EQ(ZDListRowOf(top)->Index, 2);
  EXPECT_EQ(ZDListRowOf(top)->ListView, w->flvNextPerformerSongs);
  top->PerformClick();
  const std::vector<TPerformer> ps = Rot->PerformersCopy();
  ASSERT_EQ(ps[0].Songs.size(), 3u);
  EXPECT_EQ(ps[0].Songs[0].SlipID, 3);
  EXPECT_EQ(w->SongSelectedIndex(), 0);
  EXPECT_EQ(Cell(w->vlvNextPerformerSongs, 0, PSONG_SLIPID), u"3");
}

TEST_F(KaraokeTest, TheCallOutsSpeakOnlyWithTwoSingersOrMore) {
  Fill({MakePerformer(1, u"Ann", 10, {{11, 101}})});
  auto* w = Window();
  w->lblPerformerOnDeckClick(w);
  w->btnSpeakSingerClick(w);
  w->lblThatWasClick(w);
  ASSERT_TRUE(Settle(w));
  EXPECT_TRUE(SpokenTexts().empty());
  Fill({MakePerformer(1, u"Ann", 10, {{11, 101}}), MakePerformer(2, u"Bob", 5, {{21, 102}})});
  w->UpdateState_KJ();
  w->lblPerformerOnDeckClick(w);
  ASSERT_TRUE(Settle(w));
  w->btnSpeakSingerClick(w);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(SpokenTexts(),
            (std::vector<UnicodeString>{u"Ladies and gentlemen... Ann", u"Still looking for Ann"}));
}

TEST_F(KaraokeTest, SelectingBySingerIdAndFocusingTheCurrentSingerSelectTheRightRows) {
  Fill({MakePerformer(1, u"Ann", 40, {{11, 101}, {12, 102}}), MakePerformer(2, u"Bob", 30, {{21, 201}})});
  auto* w = Window();
  w->UpdateState_KJ();
  w->SelectRotationByColumn(u"perfid", u"2");
  EXPECT_EQ(RotationItemPerfID(w->vlvRotation->SelectedItem()), 2);
  EXPECT_EQ(w->lblEditingPerformerName->GetCaption(), u"Bob");
  w->GUI_FocusCurrentPerfomer();
  EXPECT_EQ(w->RotationSelectedIndex(), 0);
  EXPECT_EQ(w->SongSelectedIndex(), 0);
  EXPECT_EQ(w->GetSelectedPerformerSong()->SlipID, 11);
  EXPECT_EQ(w->FinishingPerformerID(), 1);
  EXPECT_EQ(RotationItemPerfID(nullptr), 0);
}

}  // namespace
}  // namespace zp::test
