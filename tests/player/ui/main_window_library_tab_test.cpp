// The main window's Library tab: the page "Library" made at start-up with its panel, shown through the
// library side's ShowLibraryTab (which loads the books as the window's background work), fed the cloud
// status through the window's hook, and its Restart now reaching the program's relaunch request.
#include "gui/controls/panel_label.h"
#include "gui/controls/tab_control.h"
#include "gui/host/popup_menu.h"
#include "main_window_fixture.h"
#include "player/ui/library_panel.h"

namespace zp::test {
namespace {

TEST_F(MainWindowTest, TheLibraryTabShowsTheBooksAndTheCloudStatusAndAsksForARelaunch) {
  auto* w = Make();
  w->Show();
  ASSERT_NE(w->LibraryPage, nullptr);
  ASSERT_NE(w->LibraryPanel, nullptr);
  EXPECT_EQ(w->LibraryPage->GetName(), u"tabLibrary");
  TLibraryPanel* panel = w->LibraryPanel;
  LongInt reads = 0;
  panel->Calls.Books = [&reads] {
    ++reads;
    TStationBook b;
    b.BookID = 5;
    b.Name = u"House";
    b.SourceID = -1;
    return std::vector<TStationBook>{b};
  };
  w->ShowLibraryTab();
  EXPECT_EQ(w->tabControlMain->GetActivePage(), w->LibraryPage);
  ASSERT_TRUE(lcl::test::PumpUntil([&] { return panel->Books.size() == 1; })) << LogTail();
  EXPECT_GE(reads, 1);
  EXPECT_EQ(panel->BookList->GetItemIndex(), 0);

  ASSERT_TRUE(w->LibraryPanelSetCloudStatus);
  w->LibraryPanelSetCloudStatus(u"Cloud sync: 3 of 10", u"", u"Reading", -1, 30);
  EXPECT_EQ(panel->CloudStatus->GetCaption(), u"Cloud sync: 3 of 10");
  EXPECT_EQ(panel->CloudDetail->GetCaption(), u"Reading");

  // A right click on the card pops its menu up; a row with items opens the next depth beside it.
  panel->BookList->MouseDown(zmbRight, 200, panel->BookList->ItemRect(0).Top + 60, {});
  ASSERT_FALSE(panel->MenuViews.empty());
  TZDPopupMenu* top = panel->MenuViews[0];
  EXPECT_TRUE(top->Showing());
  auto row = [](TZDPopupMenu* m, const UnicodeString& caption) -> TZDPopupMenuItem* {
    for (TZDPopupMenuItem& i : m->Items)
      if (i.Caption.find(caption) != UnicodeString::npos) return &i;
    return nullptr;
  };
  ASSERT_NE(row(top, u"Rename..."), nullptr);
  ASSERT_NE(row(top, u"Delete book"), nullptr);
  row(top, u"Delete book")->OnClick(nullptr);
  ASSERT_GE(panel->MenuViews.size(), 2u);
  EXPECT_TRUE(panel->MenuViews[1]->Showing());
  ASSERT_NE(row(panel->MenuViews[1], u"Move its songs into"), nullptr);
  row(panel->MenuViews[1], u"Move its songs into")->OnClick(nullptr);
  ASSERT_GE(panel->MenuViews.size(), 3u);
  ASSERT_NE(row(panel->MenuViews[2], u"No other book of yours to move them into"), nullptr);
  EXPECT_FALSE(row(panel->MenuViews[2], u"No other book of yours to move them into")->Enabled);
  panel->MenuViews[2]->Close();

  std::vector<bool> relaunch;
  w->SetRelaunchRequested = [&relaunch](bool requested) { relaunch.push_back(requested); };
  ASSERT_TRUE(panel->OnRestart);
  panel->OnRestart();
  ASSERT_FALSE(relaunch.empty());
  EXPECT_TRUE(relaunch.front());
}

}  // namespace
}  // namespace zp::test
