// Singer editing: the singer-name rows of the New Slip page as the host types (separators open rows,
// leading blanks go, five rows at most, Backspace and Enter move between rows, the controls below move
// down by a row step each), the editing page each mode shows, and on the stand-in back end renaming a
// singer and setting a slip's file, whose back-end write runs in background work.
#include "gui/lcl/input_query.h"
#include "gui/lcl/list_helpers.h"
#include "gui/lcl/list_helpers_db.h"
#include "karaoke_store_fixture.h"

namespace zp::test {
namespace {

class NewSlipRowsTest : public KaraokeTest {
 protected:
  TfrmZUZIzidaVuvid* SlipPage() {
    // A loaded catalogue: the Karaoke tab, and so its edits, are enabled and take the keys.
    MainWindowHooks().CatalogueKaraokeLoadState = [](TKaraokeLoadInfo& info) {
      info.State = klsReady;
      return true;
    };
    Fill({MakePerformer(1, u"Ann", 30, {{11, 0}})});
    auto* w = Window();
    w->btnNewSlipClick(w);
    return w;
  }
  // The name edit that has the keys (edPerformerName or one of the rows), nullptr for another control.
  static TZDEdit* Focused(TfrmZUZIzidaVuvid* w) {
    if (w->edPerformerName->GetFocused()) return w->edPerformerName;
    for (TZDEdit* e : w->edPartnerNames)
      if (e->GetFocused()) return e;
    return nullptr;
  }
  // Types the text key by key into whichever name edit has the keys.
  static void Type(TfrmZUZIzidaVuvid* w, const UnicodeString& text) {
    for (char16_t ch : text) {
      TZDEdit* e = Focused(w);
      ASSERT_NE(e, nullptr);
      e->InsertText(UnicodeString(1, ch));
    }
  }
  static std::vector<UnicodeString> Rows(TfrmZUZIzidaVuvid* w) {
    std::vector<UnicodeString> out{w->edPerformerName->GetText()};
    for (LongInt k = 0; k < w->FPartnerCount; ++k) out.push_back(w->edPartnerNames[size_t(k)]->GetText());
    return out;
  }
};

TEST_F(NewSlipRowsTest, TypedSeparatorsOpenRowsOneNameEachAndLeadingBlanksGo) {
  struct TCase {
    const char16_t* Typed;
    std::vector<UnicodeString> Rows;
    std::vector<UnicodeString> Names;
  };
  for (const TCase& c : {
           TCase{u" Ann", {u"Ann"}, {u"Ann"}},
           TCase{u"Ann and Bob", {u"Ann", u"Bob"}, {u"Ann", u"Bob"}},
           TCase{u"+Ann", {u"Ann"}, {u"Ann"}},
           TCase{u"Ann & Bob, Cy", {u"Ann", u"Bob", u"Cy"}, {u"Ann", u"Bob", u"Cy"}},
           TCase{u"Ann +", {u"Ann", u""}, {u"Ann"}},
       }) {
    SCOPED_TRACE(StringToUTF8(c.Typed));
    auto* w = SlipPage();
    Type(w, c.Typed);
    EXPECT_EQ(Rows(w), c.Rows);
    EXPECT_EQ(w->NewSlipSingerNames(), c.Names);
    if (c.Rows.size() == 1) {
      EXPECT_EQ(w->edPerformerName->Caret(), LongInt(w->edPerformerName->GetText().size()));
    }
    w->Free();
  }
}

TEST_F(NewSlipRowsTest, PastedNamesFillAtMostFiveRowsAndThenAPlusStaysInTheText) {
  auto* w = SlipPage();
  w->edPerformerName->SetText(u"A+B&C,D and E+F+G");
  EXPECT_EQ(Rows(w), (std::vector<UnicodeString>{u"A", u"B", u"C", u"D", u"E", u"F+G"}));
  EXPECT_EQ(w->FPartnerCount, 5);
  w->edPerformerName->SetSelection(1, 0);
  w->edPerformerName->InsertText(u"+");
  EXPECT_EQ(w->edPerformerName->GetText(), u"A+");
  EXPECT_EQ(w->FPartnerCount, 5);
}

TEST_F(NewSlipRowsTest, BackspaceInAnEmptyRowRemovesItAndEnterMovesOnToTheSong) {
  auto* w = SlipPage();
  // Enter in the name with no rows goes to the song.
  Word key = ZDKeyReturn;
  w->SingerNameKeyDown(w->edPerformerName, key, {});
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(w->edSong->GetFocused());
  w->edPerformerName->SetText(u"Ann+Bob+Cy+");
  ASSERT_EQ(Rows(w), (std::vector<UnicodeString>{u"Ann", u"Bob", u"Cy", u""}));
  // Enter in row 0 goes to row 1.
  key = ZDKeyReturn;
  w->SingerNameKeyDown(w->edPartnerNames[0], key, {});
  EXPECT_TRUE(w->edPartnerNames[1]->GetFocused());
  // Backspace in the empty row 2 of three removes it and puts the caret at the end of row 1.
  key = ZDKeyBackspace;
  w->SingerNameKeyDown(w->edPartnerNames[2], key, {});
  EXPECT_EQ(key, 0);
  EXPECT_EQ(Rows(w), (std::vector<UnicodeString>{u"Ann", u"Bob", u"Cy"}));
  EXPECT_TRUE(w->edPartnerNames[1]->GetFocused());
  EXPECT_EQ(w->edPartnerNames[1]->Caret(), 2);
  EXPECT_FALSE(w->edPartnerNames[2]->Visible);
  // Backspace in a row that holds a name is the edit's own.
  key = ZDKeyBackspace;
  w->SingerNameKeyDown(w->edPartnerNames[1], key, {});
  EXPECT_EQ(key, ZDKeyBackspace);
  EXPECT_EQ(w->FPartnerCount, 2);
}

TEST_F(NewSlipRowsTest, TheControlsBelowTheRowsMoveDownOneRowStepPerExtraSinger) {
  auto* w = SlipPage();
  ASSERT_FALSE(w->FNewSlipRows.empty());
  std::vector<Single> before;
  for (TZDControl* c : w->FNewSlipRows) before.push_back(c->Top);
  w->edPerformerName->SetText(u"Ann + Bob + Cy");
  ASSERT_EQ(w->FPartnerCount, 2);
  for (size_t k = 0; k < w->FNewSlipRows.size(); ++k)
    EXPECT_EQ(w->FNewSlipRows[k]->Top, before[k] + 68) << StringToUTF8(w->FNewSlipRows[k]->GetName());
  EXPECT_EQ(w->edPartnerNames[1]->Top, w->edPerformerName->Top + 68);
  EXPECT_EQ(w->lblPartnerNames[1]->Top, w->lblNewSlip->Top + 68);
  EXPECT_TRUE(w->lblPartnerNames[1]->Visible);
  EXPECT_FALSE(w->lblPartnerNames[2]->Visible);
  // Clearing the page puts everything back.
  w->btnClearPerformerClick(w);
  for (size_t k = 0; k < w->FNewSlipRows.size(); ++k) EXPECT_EQ(w->FNewSlipRows[k]->Top, before[k]);
  EXPECT_FALSE(w->edPartnerNames[0]->Visible);
}

TEST_F(KaraokeTest, EachEditModeShowsItsPageAndNoneShowsTheDetailsPanel) {
  Fill({MakePerformer(1, u"Ann", 30, {{11, 0}})});
  auto* w = Window();
  w->SelectRotationRow(0);
  EXPECT_FALSE(w->tabPerformerEdit->Visible);
  EXPECT_TRUE(w->panPerformerDetails->Visible);
  w->btnAddDifferentClick(w);
  EXPECT_TRUE(w->tabPerformerEdit->Visible);
  EXPECT_FALSE(w->panPerformerDetails->Visible);
  EXPECT_EQ(w->tabPerformerEdit->GetTabIndex(), 0);
  EXPECT_EQ(LinesWith(u"SLIP-SEARCH: peAddToPerformer auto-search srch=\"\"").size(), 1u);
  w->SetPerformerEditMode(peFilesForSongID, u"x");
  EXPECT_EQ(w->tabPerformerEdit->GetActivePage(), w->tabFileAssociations);
  w->SetPerformerEditMode(peNone, u"");
  EXPECT_FALSE(w->tabPerformerEdit->Visible);
  EXPECT_TRUE(w->panPerformerDetails->Visible);
}

// ---- on the stand-in back end ----

TEST_F(KaraokeStoreTest, RenamingASingerAndSettingASlipsFileAreStoredInTheBackground) {
  ThreeSingers();
  auto* w = Window(Store.Rot);
  Reload(w);
  w->SelectRotationRow(1);
  {
    lcl::SetInputQueryResponder([](const lcl::TInputQueryInfo& i) {
      EXPECT_EQ(i.Value, u"Bob");
      return lcl::TInputQueryAnswer{u"OK", u"Bobby"};
    });
    w->ChangeName1Click(w);
    ASSERT_TRUE(Settle(w));
    lcl::SetInputQueryResponder(nullptr);
  }
  EXPECT_EQ(One("SELECT displayname FROM liveperformer WHERE perfid=2"), "Bobby");
  EXPECT_EQ(RowNames(w)[1], u"Bobby");
  // Enter in the display name stores the selected slip's name as typed.
  w->SelectRotationRow(1);
  w->SelectSongRow(0);
  w->edAddcustomName->SetText(u"B-man");
  WideChar enter = 13;
  w->EdAddCustomNameKeyPress(w, enter);
  EXPECT_EQ(enter, 0);
  ASSERT_TRUE(Settle(w));
  EXPECT_EQ(One("SELECT customdisplayname FROM liveperformersong WHERE slipid=20"), "B-man");

  // "Set File" reads "paramfileid" of the row picked in the file association list on its page, which
  // shows a row set as the association look-up's finishing step does: a text that is no number does
  // nothing.
  TZDListView* files = w->lvFileAssociations;
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->Parent, w->tabFileAssociations);
  auto show = [&](const char16_t* paramFileID) {
    TDBHolder db = Store.Rot->NeedRWH(nrLiveShow, 0);
    auto rows = db->o()->ReadQueryH(UnicodeString(u"SELECT ") + paramFileID +
                                    u" AS paramfileid, 'x.mp4' AS filename");
    lcl::ZDSyncRowSetToListView(rows->o(), files);
    files->SetItemIndex(0);
  };
  show(u"'abc'");
  EXPECT_EQ(lcl::ListViewGetSelectedColumnValue(files, u"filename"), u"x.mp4");
  w->SelectRotationRow(LongInt(w->vlvRotation->IndexOfColumnValue(u"perfid", u"2")));
  w->SelectSongRow(0);
  w->TouchButton3Click(w);
  EXPECT_FALSE(w->HasLazyWork());
  EXPECT_EQ(One("SELECT paramfileid FROM liveperformersong WHERE slipid=20"), "802");
  // A number: the slip takes the file at once and the back end gets it from the background step.
  show(u"955");
  w->SelectSongRow(0);
  w->TouchButton3Click(w);
  {
    auto l = Store.Rot->LockI();
    EXPECT_EQ(Store.Rot->FindExistingPerformerByPerfIDP(2)->Songs[0].ParamFileID, 955);
  }
  ASSERT_TRUE(Settle(w));
  EXPECT_TRUE(
      WaitUntil([&] { return One("SELECT paramfileid FROM liveperformersong WHERE slipid=20") == "955"; }));
}

}  // namespace
}  // namespace zp::test
