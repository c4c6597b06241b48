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

  // A right click on the card pops its menu up; a row with items opens them as a submenu beside it.
  panel->BookList->MouseDown(zmbRight, 200, panel->BookList->ItemRect(0).Top + 60, {});
  TZDPopupMenu* top = panel->MenuView;
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->Showing());
  auto row = [](TZDPopupMenu* m, const UnicodeString& caption) -> LongInt {
    for (size_t i = 0; i < m->Items.size(); ++i)
      if (m->Items[i].Caption.find(caption) != UnicodeString::npos) return LongInt(i);
    return -1;
  };
  ASSERT_GE(row(top, u"Rename..."), 0);
  const LongInt del = row(top, u"Delete book");
  ASSERT_GE(del, 0);
  EXPECT_FALSE(top->Items[size_t(del)].Caption.ends_with(u">")) << "the pop-up draws the submenu's arrow";
  // Another computer's book: its book items are disabled and open nothing.
  EXPECT_FALSE(top->Items[size_t(del)].Enabled);
  top->OpenSubmenu(del);
  EXPECT_EQ(top->Submenu(), nullptr);
  top->Close();
  // A book that may be changed: "Delete book" opens beside its row, and "Move its songs into" (no other
  // book to move them into) holds its disabled line.
  panel->Calls.CanChange = [](const TStationBook&, UnicodeString&) { return true; };
  panel->BookList->MouseDown(zmbRight, 200, panel->BookList->ItemRect(0).Top + 60, {});
  ASSERT_TRUE(top->Showing());
  top->OpenSubmenu(row(top, u"Delete book"));
  TZDPopupMenu* second = top->Submenu();
  ASSERT_NE(second, nullptr);
  const LongInt move = row(second, u"Move its songs into");
  ASSERT_GE(move, 0);
  const TZDPopupMenuItem& moveRow = second->Items[size_t(move)];
  EXPECT_FALSE(moveRow.Enabled);
  ASSERT_EQ(moveRow.Items.size(), 1u);
  EXPECT_NE(moveRow.Items[0].Caption.find(u"No other book of yours to move them into"), UnicodeString::npos);
  EXPECT_FALSE(moveRow.Items[0].Enabled);
  top->Close();
  EXPECT_FALSE(second->Showing());

  std::vector<bool> relaunch;
  w->SetRelaunchRequested = [&relaunch](bool requested) { relaunch.push_back(requested); };
  ASSERT_TRUE(panel->OnRestart);
  panel->OnRestart();
  ASSERT_FALSE(relaunch.empty());
  EXPECT_TRUE(relaunch.front());
}

}  // namespace
}  // namespace zp::test
