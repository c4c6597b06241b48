// The drawn main menu (bar, drop-downs, submenus, check and radio marks, shortcuts through the form's
// key preview), the open and save file dialogs and the one-line input dialog, answered by their test
// responders.
#include <SDL2/SDL.h>

#include <fstream>

#include "foundation/base/utf.h"
#include "gui/lcl/file_dialog.h"
#include "gui/lcl/form_base.h"
#include "gui/lcl/input_query.h"
#include "gui/lcl/menus.h"
#include "lcl_fixture.h"
#include "support/test_env.h"

namespace zp::lcl::test {
namespace {

// Menus and dialogs are driven here without a person at the screen. The menu tests build a form
// whose item handlers append to Clicks, send it mouse calls or SDL key events, and read what was
// appended. The dialog tests install a responder that receives what the dialog would show and
// returns a button and a text. A refused answer makes the dialog ask again with an error, so one
// Execute can call the responder more than once. Responders are set through free functions and
// outlast a test body, so DialogTest clears them afterwards.
class MenuTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    // A skip in the base SetUp only returns from that function, so this one has to stop itself
    // before it creates a form.
    if (IsSkipped()) return;
    Form = CreateForm<TfrmBase>();
    Form->SetBounds(0, 0, 640, 400);
    Menu = NewComponent<TMainMenu>(Form);
    File = NewMenuItem(Form, u"&File");
    View = NewMenuItem(Form, u"&View");
    Menu->Items()->Add(File);
    Menu->Items()->Add(View);
    ZoomIn = NewMenuItem(Form, u"Zoom &In", [this](TObject*) { Clicks.push_back(u"in"); });
    // Key code 187 is shown as Ctrl+= and answers SDLK_EQUALS in the tests below.
    ZoomIn->ShortCut = CtrlShortCut(187);
    View->Add(ZoomIn);
    // A caption of a single dash makes the item a separator, which still counts as an entry of
    // View.
    View->Add(NewMenuItem(Form, u"-"));
    Theme = NewMenuItem(Form, u"&Theme");
    View->Add(Theme);
    for (int i = 0; i < 3; ++i) {
      // The handler reads the number from the sender's Tag, so it needs no copy of i, which is
      // gone by the time of a click.
      TMenuItem* t = NewMenuItem(Form, u"Palette " + IntToStr(i), [this](TObject* s) {
        Clicks.push_back(u"theme " + IntToStr(static_cast<TMenuItem*>(s)->Tag));
      });
      t->RadioItem = true;
      t->GroupIndex = 7;
      t->Tag = i;
      // Palette 1 alone starts checked; the mark tests rely on it.
      t->Checked = i == 1;
      Theme->Add(t);
    }
    Form->SetMainMenu(Menu);
    Form->Show();
  }
  // A key press as the window system delivers it.
  bool Key(SDL_Keycode sym, Uint16 mod) {
    // Zeroed first, so the fields not set below hold no stray values.
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    // The event names the form's own window, as a real one would.
    e.key.windowID = Form->WindowID();
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return Form->HandleEvent(&e);
  }
  TfrmBase* Form = nullptr;
  TMainMenu* Menu = nullptr;
  TMenuItem *File = nullptr, *View = nullptr, *ZoomIn = nullptr, *Theme = nullptr;
  std::vector<UnicodeString> Clicks;
};

TEST_F(MenuTest, BarDropDownSubmenuAndMarks) {
  TMainMenuBar* bar = Menu->Bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Align, zalTop);
  // CellRect and ItemAt must agree: the centre of cell 1 has to lead back to item 1.
  EXPECT_EQ(bar->ItemAt(bar->CellRect(1).CenterX()), 1);
  // A click on "View" opens its items; the shortcut is shown and the submenu marked.
  bar->MouseDown(zmbLeft, bar->CellRect(1).CenterX(), 5, {});
  ASSERT_TRUE(bar->DropDown()->Showing());
  EXPECT_EQ(bar->DropDownItem(), View);
  const auto& items = bar->DropDown()->Items;
  ASSERT_EQ(items.size(), 3u);
  // The ampersand is dropped and the shortcut text follows after four spaces.
  EXPECT_EQ(items[0].Caption, u"Zoom In    Ctrl+=");
  EXPECT_TRUE(items[1].IsSeparator());
  EXPECT_EQ(items[2].Caption, u"Theme  >");
  // The submenu item opens the palettes, the checked radio item marked.
  items[2].OnClick(bar->DropDown());
  ASSERT_EQ(bar->DropDownItem(), Theme);
  // Fetched again after the click, because the drop-down now lists the entries of Theme and no
  // longer those of View.
  const auto& sub = bar->DropDown()->Items;
  ASSERT_EQ(sub.size(), 3u);
  EXPECT_EQ(sub[0].Caption, u"Palette 0");
  EXPECT_EQ(sub[1].Caption, u"Palette 1");
  EXPECT_FALSE(sub[0].Checked);
  EXPECT_TRUE(sub[1].Checked && sub[1].Radio);
  // The third entry carries Tag 2, so its handler appends "theme 2".
  sub[2].OnClick(bar->DropDown());
  EXPECT_EQ(Clicks, (std::vector<UnicodeString>{u"theme 2"}));
  // A checked plain item, a disabled one.
  ZoomIn->Checked = true;
  // The check mark is no part of the caption, so the text is the same as before the item was
  // checked.
  EXPECT_EQ(TMainMenuBar::DropDownCaption(ZoomIn), u"Zoom In    Ctrl+=");
  // The pop-up menus' items: the captions without their accelerator marks, a checked item marked as
  // checked (its mark drawn), never in its text.
  const std::vector<TZDPopupMenuItem> popup = PopupItemsOf(View);
  ASSERT_EQ(popup.size(), 3u);
  EXPECT_EQ(popup[0].Caption, u"Zoom In");
  EXPECT_TRUE(popup[0].Checked);
  EXPECT_FALSE(popup[0].Radio);
  EXPECT_EQ(popup[2].Caption, u"Theme");
  EXPECT_FALSE(popup[2].Checked);
  // Submenus are carried along as nested Items, so Palette 1 is reached through the entry for
  // Theme.
  EXPECT_EQ(popup[2].Items[1].Caption, u"Palette 1");
  EXPECT_TRUE(popup[2].Items[1].Checked && popup[2].Items[1].Radio);
  // Paths by plain captions.
  EXPECT_EQ(Menu->ItemByPath({u"View", u"Theme", u"Palette 2"}), Theme->Items(2));
  EXPECT_EQ(Menu->ItemByPath({u"View", u"Nothing"}), nullptr);
}

TEST_F(MenuTest, CtrlShortcutsRunBeforeTheControlsAndOnlyWhenEnabled) {
  // The menu takes the key, so the host's own zoom shortcut does not run as well.
  const Double zoom = Form->Host()->GetZoom();
  EXPECT_TRUE(Key(SDLK_EQUALS, KMOD_LCTRL));
  EXPECT_EQ(Clicks, (std::vector<UnicodeString>{u"in"}));
  EXPECT_EQ(Form->Host()->GetZoom(), zoom);
  // Without Ctrl, or with Shift as well, it is not the shortcut.
  Key(SDLK_EQUALS, 0);
  Key(SDLK_EQUALS, KMOD_LCTRL | KMOD_LSHIFT);
  // A disabled item, or one below a disabled parent, does not answer.
  ZoomIn->Enabled = false;
  Key(SDLK_EQUALS, KMOD_LCTRL);
  ZoomIn->Enabled = true;
  View->Enabled = false;
  Key(SDLK_EQUALS, KMOD_LCTRL);
  // Still the one click of the first key press; the four presses after it added nothing.
  EXPECT_EQ(Clicks.size(), 1u);
  EXPECT_EQ(ShortCutToText(CtrlShortCut(189)), u"Ctrl+-");
  EXPECT_EQ(ShortCutToText(CtrlShortCut(48)), u"Ctrl+0");
}

TEST_F(MenuTest, InsertClampsAndFreeingAnItemLeavesItsParent) {
  TMenuItem* help = NewMenuItem(Form, u"&Help");
  // With two items present, 3 is clamped to 2, the place after the last one.
  Menu->Items()->Insert(3, help);  // past the end: appended
  EXPECT_EQ(Menu->Items()->IndexOf(help), 2);
  TMenuItem* first = NewMenuItem(Form, u"&Show");
  // A negative index is clamped to 0, so the item goes to the front.
  Menu->Items()->Insert(-4, first);
  EXPECT_EQ(Menu->Items()->IndexOf(first), 0);
  help->Free();
  // File, View, Show and Help made four; freeing Help also takes it out of the parent's list, with
  // no separate removal.
  EXPECT_EQ(Menu->Items()->Count(), 3);
  EXPECT_EQ(Menu->Items()->Find(u"&Help"), nullptr);
}

TEST(FileFilter, ParsesPairsAndMatchesWithoutRegardToCase) {
  // The text alternates between names and pattern lists at each bar. Semicolons split the patterns
  // only, so the one inside the first name stays.
  const auto f = ParseFileFilter(u"Pictures (*.jpg;*.png)|*.jpg;*.png|All|*.*");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].first, u"Pictures (*.jpg;*.png)");
  EXPECT_EQ(f[0].second, (std::vector<UnicodeString>{u"*.jpg", u"*.png"}));
  EXPECT_TRUE(MatchesFileFilter(u"A.PNG", f[0].second));
  // A pattern has to match the whole name: .png in the middle is not enough.
  EXPECT_FALSE(MatchesFileFilter(u"a.png.txt", f[0].second));
  // The pattern *.* also takes a name without a dot.
  EXPECT_TRUE(MatchesFileFilter(u"anything", f[1].second));
  EXPECT_TRUE(ParseFileFilter(u"").empty());
}

class DialogTest : public FormsTest {
 protected:
  // The responders hold references to locals of the test body, which no longer exist at this
  // point, so they are removed before anything else runs.
  void TearDown() override {
    SetFileDialogResponder(nullptr);
    SetInputQueryResponder(nullptr);
    FormsTest::TearDown();
  }
};

TEST_F(DialogTest, OpenDialogListsMatchingFilesAndRefusesAMissingOne) {
  const auto dir = zp::test::MakeTempDir("filedlg");
  // The temporary stream is closed at the end of the statement, so the file is on disk before the
  // dialog lists the folder.
  std::ofstream(dir / "one.png") << "x";
  std::ofstream(dir / "two.txt") << "x";
  std::filesystem::create_directory(dir / "sub");
  std::vector<TFileDialogInfo> seen;
  SetFileDialogResponder([&](const TFileDialogInfo& i) {
    // Stored before the answer is chosen, so the size is 1 during the first question and 2 during
    // the second.
    seen.push_back(i);
    return seen.size() == 1 ? TFileDialogAnswer{u"OK", u"missing.png"} : TFileDialogAnswer{u"OK", u"one.png"};
  });
  auto* d = NewComponent<TOpenDialog>(nullptr);
  d->Title = u"Pick a picture";
  d->Filter = u"Pictures (*.png)|*.png";
  d->InitialDir = U(dir.string());
  ASSERT_TRUE(d->Execute());
  EXPECT_EQ(d->FileName, U((dir / "one.png").string()));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Title, u"Pick a picture");
  EXPECT_FALSE(seen[0].Save);
  // The filter hides two.txt but does not apply to folders, which are listed separately.
  EXPECT_EQ(seen[0].Files, (std::vector<UnicodeString>{u"one.png"}));
  EXPECT_EQ(seen[0].SubFolders, (std::vector<UnicodeString>{u"sub"}));
  EXPECT_EQ(seen[1].Error, u"No such file: " + U((dir / "missing.png").string()));
  // Cancel leaves the file name alone.
  SetFileDialogResponder([](const TFileDialogInfo&) { return TFileDialogAnswer{u"Cancel", u""}; });
  EXPECT_FALSE(d->Execute());
  EXPECT_EQ(d->FileName, U((dir / "one.png").string()));
  d->Free();
}

TEST(FileFilter, FileNameLinesSplitIntoQuotedNamesOrOneName) {
  const struct {
    const char16_t* Line;
    std::vector<UnicodeString> Names;
  } cases[] = {
      {u"", {}},
      {u"  one.png ", {u"one.png"}},
      {u"my \"odd\" name.png", {u"my \"odd\" name.png"}},  // no leading quote: one name
      {u"\"a b.cdg\" \"a b.mp3\"", {u"a b.cdg", u"a b.mp3"}},
      {u" \"a.cdg\"\"b.zip\"  \"\" \"c.kar", {u"a.cdg", u"b.zip", u"c.kar"}},  // unclosed last quote
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitFileNames(c.Line), c.Names) << U8(c.Line);
    // Joining is checked for lists of two or more names: splitting the joined line must give the
    // same names in the same order.
    if (c.Names.size() > 1) {
      EXPECT_EQ(SplitFileNames(JoinFileNames(c.Names)), c.Names);
    }
  }
}

TEST_F(DialogTest, OpenDialogWithMultipleSelectionTakesSeveralExistingFilesInOrder) {
  const auto dir = zp::test::MakeTempDir("multidlg");
  for (const char* n : {"a.cdg", "a.mp3", "b.zip"}) std::ofstream(dir / n) << "x";
  const UnicodeString folder = U(dir.string());
  std::vector<TFileDialogInfo> seen;
  std::vector<std::vector<UnicodeString>> answers = {
      {u"a.mp3", u"missing.cdg"},      // refused: one name is no file
      {u"b.zip", u"a.cdg", u"b.zip"},  // taken, the name typed twice once
  };
  SetFileDialogResponder([&](const TFileDialogInfo& i) {
    seen.push_back(i);
    // Question n takes answers[n - 1], so the list needs an entry for each question the dialog
    // asks.
    return TFileDialogAnswer{u"OK", JoinFileNames(answers[seen.size() - 1])};
  });
  auto* d = NewComponent<TOpenDialog>(nullptr);
  d->AllowMultiSelect = true;
  d->InitialDir = folder;
  ASSERT_TRUE(d->Execute());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].MultiSelect);
  // One missing name refuses the whole answer; a.mp3 is not taken on its own.
  EXPECT_EQ(seen[1].Error, u"No such file: " + folder + u"/missing.cdg");
  // The typed order is kept and the second b.zip dropped. FileName is the first entry of Files.
  EXPECT_EQ(d->Files, (std::vector<UnicodeString>{folder + u"/b.zip", folder + u"/a.cdg"}));
  EXPECT_EQ(d->FileName, folder + u"/b.zip");

  // Without multiple selection several names are refused and one is taken; Files holds it.
  seen.clear();
  // The responder refers to both vectors, so it stays installed; emptying seen makes it start
  // again at the first answer.
  answers = {{u"a.cdg", u"a.mp3"}, {u"a.mp3"}};
  d->AllowMultiSelect = false;
  ASSERT_TRUE(d->Execute());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].MultiSelect);
  EXPECT_EQ(seen[1].Error, u"Choose one file");
  EXPECT_EQ(d->Files, (std::vector<UnicodeString>{folder + u"/a.mp3"}));
  d->Free();
}

TEST_F(DialogTest, CtrlClicksOnFilesOfAMultipleSelectionDialogAddAndRemoveTheirNames) {
  const auto dir = zp::test::MakeTempDir("pickdlg");
  for (const char* n : {"a.cdg", "a.mp3"}) std::ofstream(dir / n) << "x";
  std::filesystem::create_directory(dir / "sub");
  auto* d = NewComponent<TOpenDialog>(nullptr);
  d->InitialDir = U(dir.string());
  // The form is created directly instead of through Execute, so the test can click in its list
  // between checks.
  auto* form = CreateForm<TFileDialogForm>();
  // A failed ASSERT in here leaves only the lambda, and the test body goes on.
  auto click = [&](const UnicodeString& entry, bool ctrl) {
    TZDListBox* list = form->lstFiles;
    const LongInt i = list->GetItems()->IndexOf(entry);
    ASSERT_GE(i, 0) << U8(entry);
    const TZDRect r = list->ItemRect(i);
    list->MouseDown(zmbLeft, r.CenterX(), r.CenterY(),
                    ctrl ? TZDShiftState{zssLeft, zssCtrl} : TZDShiftState{zssLeft});
  };
  // The multiple pass comes last on purpose of order: the toggle after the loop needs that mode
  // and the two names it leaves in the edit.
  for (bool multi : {false, true}) {
    d->AllowMultiSelect = multi;
    form->Setup(*d, false);
    form->edtName->SetText(u"");
    click(u"a.mp3", true);
    click(u"sub/", true);  // a folder is never picked
    click(u"a.cdg", true);
    click(u"a.cdg", false);  // a plain click is the list's own
    EXPECT_EQ(form->edtName->GetText(), multi ? u"\"a.mp3\" \"a.cdg\"" : u"") << multi;
  }
  // Ctrl on a name that is already present takes it out; the one left keeps its quotes.
  click(u"a.mp3", true);
  EXPECT_EQ(form->edtName->GetText(), u"\"a.cdg\"");
  form->Free();
  d->Free();
}

TEST_F(DialogTest, SaveDialogTakesANewNameAndAddsTheDefaultExtension) {
  const auto dir = zp::test::MakeTempDir("savedlg");
  SetFileDialogResponder([](const TFileDialogInfo& i) {
    EXPECT_TRUE(i.Save);
    return TFileDialogAnswer{u"OK", u"list"};
  });
  auto* d = NewComponent<TSaveDialog>(nullptr);
  d->DefaultExt = u"m3u";
  d->InitialDir = U(dir.string());
  // The file does not exist yet, which a save dialog accepts, and "list" has no extension, so m3u
  // is added.
  ASSERT_TRUE(d->Execute());
  EXPECT_EQ(d->FileName, U((dir / "list.m3u").string()));
  d->Free();
}

TEST_F(DialogTest, InputQueryShowsTheValueAndChangesItOnlyOnOK) {
  TInputQueryInfo seen;
  SetInputQueryResponder([&](const TInputQueryInfo& i) {
    // Copied, because the checks run after the dialog has returned.
    seen = i;
    return TInputQueryAnswer{u"OK", u"Grüße"};
  });
  UnicodeString v = u"old";
  ASSERT_TRUE(InputQueryU(u"Rename", u"New name:", v));
  EXPECT_EQ(seen.Caption, u"Rename");
  EXPECT_EQ(seen.Prompt, u"New name:");
  EXPECT_EQ(seen.Value, u"old");
  EXPECT_EQ(v, u"Grüße");
  SetInputQueryResponder([](const TInputQueryInfo&) { return TInputQueryAnswer{u"Cancel", u"typed"}; });
  EXPECT_FALSE(InputQueryU(u"Rename", u"New name:", v));
  // The text typed before Cancel is thrown away and the value from the first call stays.
  EXPECT_EQ(v, u"Grüße");
}

}  // namespace
}  // namespace zp::lcl::test
