// The Library tab's book list and book actions against a fake station: loading (no books, the
// selection kept by id, a late load dropped, refusals and failures), the card texts and colours on the
// software renderer's pixels, the menu opened by a right click or the "…" button, the cloud-sync
// block, the card menu's items for each kind of book, and the actions (rename, merge, delete, owner,
// stop using a folder, the folder changes and their restart).
#include "library_panel_fixture.h"

#include <cstdlib>
#include <fstream>

#include "gui/controls/theme.h"

namespace zp::test {
namespace {

// Each test fills the fields of the fake station, opens the panel, drives it through its handlers,
// menu items or simulated clicks, and compares the status line, the panel's fields and the calls
// the fake recorded. Slow work does not run at once: the panel puts it in Queue as a pair, a
// reading or saving step and a finishing step, and RunAll works the queue off. What is checked
// before RunAll is therefore the state while an action is pending, and what is checked after it is
// the result. Book ids and source numbers are different things: the fake's counts, owner changes
// and removed folders go by source number, its renames, merges and hidden books by book id.
class LibraryPanelTest : public LibraryPanelFixture {};

// ---- loading ----

TEST_F(LibraryPanelTest, LoadsBooksKeepsTheSelectionByIdAndDropsALateLoad) {
  Open();
  EXPECT_EQ(Panel->BookList->GetItemIndex(), -1);
  EXPECT_EQ(Status(), u"No books yet. Choose your karaoke folder, or add a folder or USB drive.");
  EXPECT_FALSE(StatusIsError());

  // The third argument of Book is the source number that Counts is keyed by: 0 finds 40 songs and
  // 3 finds 12. The cloud book has -1, meaning no folder here, so its local count stays -1.
  Fake.Books = {Book(10, u"House", 0, u"/k/"), Book(11, u"Drive", 3, u"/media/usb/"), Book(12, u"Cloud", -1)};
  Fake.Counts = {{0, 40}, {3, 12}};
  Panel->RefreshClick();
  EXPECT_EQ(Status(), u"Looking up your books...");
  RunAll();
  EXPECT_EQ(Status(), u"");
  EXPECT_EQ(Panel->BookList->GetItemIndex(), 0);
  // LocalCounts runs parallel to the books, one entry per row in the same order.
  EXPECT_EQ(Panel->LocalCounts, (std::vector<LongInt>{40, 12, -1}));

  // The selected book moves to another row: it stays selected.
  Panel->BookList->SetItemIndex(1);
  Fake.Books = {Book(12, u"Cloud", -1), Book(11, u"Drive", 3, u"/media/usb/")};
  Panel->LoadBooks();
  RunAll();
  EXPECT_EQ(Panel->BookList->GetItemIndex(), 1);
  // Gone: the first card is selected. A status that was not "Looking up" stays.
  Panel->SetStatus(u"Renamed.", false);
  Fake.Books = {Book(12, u"Cloud", -1)};
  Panel->LoadBooks();
  RunAll();
  EXPECT_EQ(Panel->BookList->GetItemIndex(), 0);
  EXPECT_EQ(Status(), u"Renamed.");

  // Two loads: the first one's answer comes last and is dropped.
  Fake.Books = {Book(1, u"Old", -1)};
  Panel->LoadBooks();
  Fake.Books = {Book(2, u"New A", -1), Book(3, u"New B", -1)};
  Panel->LoadBooks();
  // A second load queues its own job beside the first instead of replacing it. The assertion also
  // guards the front() that follows, which must not run on an empty queue.
  ASSERT_EQ(Queue.size(), 2u);
  // The pair is moved out before pop_front destroys its element, so that its two halves can be run
  // by hand at different times.
  auto first = std::move(Queue.front());
  Queue.pop_front();
  first.first();  // the old answer is read while the books are still the old ones...
  RunAll();
  first.second();  // ...and its finishing step comes after the newer load's
  ASSERT_EQ(Panel->Books.size(), 2u);
  EXPECT_EQ(Panel->Books[0].Name, u"New A");
}

TEST_F(LibraryPanelTest, RefusalsAndFailuresOfTheLoadKeepTheCards) {
  Fake.Books = {Book(10, u"House", 0, u"/k/")};
  Fake.Counts = {{0, 40}};
  Open();
  struct TCase {
    const char16_t *refusal, *failure, *count;
    const char16_t* status;
    LongInt local;
  };
  // One row for each way a load can go wrong. A refusal is shown word for word; a read that throws
  // shows a general sentence and not its own text; a failed count is no error at all, but the
  // count becomes -1 instead of keeping the old 40.
  for (const TCase& c : {
           TCase{u"ZeltoPlayer is still starting up. Try again in a moment.", u"", u"",
                 u"ZeltoPlayer is still starting up. Try again in a moment.", 40},
           TCase{u"", u"connection reset", u"",
                 u"Your books could not be read right now. Check that this computer is on the internet.", 40},
           TCase{u"", u"", u"catalogue gone", u"", -1},
       }) {
    Fake.Counts = {{0, 40}};
    // All three fields are written in every round, so a failure set by one row cannot leak into
    // the next.
    Fake.BooksRefusal = c.refusal;
    Fake.BooksFailure = c.failure;
    Fake.CountFailure = c.count;
    // Without this the message of the second row would still stand when the third expects an empty
    // status.
    Panel->SetStatus(u"", false);
    Panel->LoadBooks();
    RunAll();
    EXPECT_EQ(Status(), c.status);
    EXPECT_EQ(StatusIsError(), !UnicodeString(c.status).empty());
    // In all three cases the card is still there, and the count of row 0 may be asked for only
    // then.
    ASSERT_EQ(Panel->Books.size(), 1u);
    EXPECT_EQ(Panel->LocalCount(0), c.local) << StringToUTF8(c.status);
  }
}

TEST_F(LibraryPanelTest, ReloadsWhenTheSongSourcesChangeButNotWhileBusy) {
  Open();
  // Opening the panel already reads the books, so the test counts from here and not from zero.
  const LongInt reads = Fake.BookReads;
  // The version has not changed since the panel opened, so the timer queues nothing.
  Panel->RefreshTimer();
  EXPECT_TRUE(Queue.empty());
  Fake.Version = 2;
  // While the panel is busy neither the timer nor a station change may queue a load, although the
  // version is already new.
  Panel->Busy = true;
  Panel->RefreshTimer();
  Panel->StationChanged();
  EXPECT_TRUE(Queue.empty());
  Panel->Busy = false;
  // The change that came during the busy time is not lost: the next timer call still sees a
  // version it has not loaded, and reads once.
  Panel->RefreshTimer();
  RunAll();
  EXPECT_EQ(Fake.BookReads, reads + 1);
  // A station change reloads even though the version is the same as at the last load.
  Panel->StationChanged();
  RunAll();
  EXPECT_EQ(Fake.BookReads, reads + 2);
}

// ---- the cards ----

TEST_F(LibraryPanelTest, CardTextsForEachKindOfBook) {
  TStationBook cloud = Book(5, u"Cloud songs", -1);
  // The false says that the folder is not here now. With Removable set the card says "not plugged
  // in", without it "folder not found".
  TStationBook usb = Book(6, u"Party drive", 4, u"/media/usb/", false);
  usb.Removable = true;
  // The last argument is the owner's number. 7 comes out as "Yours"; 9 has a name and gives
  // "Kim's"; 12 has no name and falls back to "Another DJ's".
  TStationBook extra = Book(7, u"Extra", 8, u"/songs/extra/", false, 7);
  TStationBook house = Book(8, u"House", 0, u"", true, 9);
  house.OwnerName = u"Kim";
  TStationBook other = Book(9, u"Other", 2, u"/x/", true, 12);
  Fake.SignedIn = true;
  Fake.Books = {cloud, usb, extra, house, other};
  Open();
  struct TCase {
    LongInt row;
    const char16_t *kind, *whose, *folder, *push;
  };
  // No counts were given to the fake, so the two books whose folder is not reported as gone show
  // "counting". The cloud book and the absent folders have their own texts, which come before the
  // count.
  for (const TCase& c : {
           TCase{0, u"CLOUD ONLY", u"Shared: everyone at this computer", u"No folder on this computer",
                 u"nothing on this computer to push"},
           TCase{1, u"USB DRIVE", u"Shared: everyone at this computer",
                 u"Folder /media/usb  (not plugged in)", u"the folder is not here: nothing to push"},
           TCase{2, u"EXTRA FOLDER", u"Yours", u"Folder /songs/extra  (folder not found)",
                 u"the folder is not here: nothing to push"},
           TCase{3, u"THIS COMPUTER'S KARAOKE FOLDER", u"Kim's", u"No folder chosen",
                 u"counting the songs on this computer..."},
           TCase{4, u"EXTRA FOLDER", u"Another DJ's", u"Folder /x",
                 u"counting the songs on this computer..."},
       }) {
    const TStationBook& b = Panel->Books[size_t(c.row)];
    EXPECT_EQ(TLibraryPanel::KindText(b), c.kind);
    EXPECT_EQ(Panel->WhoseText(b), c.whose);
    EXPECT_EQ(TLibraryPanel::FolderText(b), c.folder);
    // Only the wording matters here, so PushText gets no theme; it has to cope with a null one.
    TZDColor colour = 0;
    EXPECT_EQ(Panel->PushText(b, Panel->LocalCount(c.row), nullptr, colour), c.push) << c.row;
  }
}

TEST_F(LibraryPanelTest, PushAndPullLinesWithTheirColours) {
  Open();
  TZDTheme* theme = Panel->BookList->GetTheme();
  ASSERT_NE(theme, nullptr);
  // Dim and accent come from the theme, while the green is a fixed colour that a change of theme
  // does not touch.
  const TZDColor dim = theme->Colors[ztcTextDim], accent = theme->Colors[ztcAccent], green = 0xFF6BCB77u;
  TStationBook b = Book(1, u"Songs", 2, u"/s/");
  struct TCase {
    LongInt local;
    Int64 files;
    const char16_t* text;
    TZDColor colour;
  };
  // The last part is local songs minus pushed files: 80 - 50 leaves 30 to push, in the accent
  // colour, and 1 - 1 leaves nothing, so "up to date" in green. Files of -1 means the cloud has
  // not answered yet, so no difference is worked out and the line is dim.
  for (const TCase& c : {
           TCase{80, 50, u"80 songs on this computer  \u00B7  50 pushed  \u00B7  30 to push", accent},
           TCase{1, 1, u"1 song on this computer  \u00B7  1 pushed  \u00B7  up to date", green},
           TCase{0, -1, u"0 songs on this computer  \u00B7  checking the cloud...", dim},
           TCase{12345, 1000, u"12,345 songs on this computer  \u00B7  1,000 pushed  \u00B7  11,345 to push",
                 accent},
       }) {
    b.Files = c.files;
    TZDColor colour = 0;
    EXPECT_EQ(Panel->PushText(b, c.local, theme, colour), c.text);
    EXPECT_EQ(colour, c.colour) << c.local;
  }
  struct TPull {
    Int64 songs, waiting, unmatched;
    const char16_t* text;
    TZDColor colour;
  };
  // Songs of -1 again stands for no answer yet. Green needs at least one song and nothing left
  // open: an empty book is dim, and so is one of 2,500 songs with 3 waiting and 1 unmatched. Parts
  // that are zero are left out of the text.
  for (const TPull& c : {
           TPull{-1, 0, 0, u"checking the cloud...", dim},
           TPull{1, 0, 0, u"1 song in the cloud book (what singers find)", green},
           TPull{0, 0, 0, u"0 songs in the cloud book (what singers find)", dim},
           TPull{2500, 3, 1,
                 u"2,500 songs in the cloud book (what singers find)  \u00B7  3 still being matched  \u00B7  "
                 u"1 not "
                 u"matched to a song",
                 dim},
       }) {
    b.Songs = c.songs;
    b.Waiting = c.waiting;
    b.Unmatched = c.unmatched;
    TZDColor colour = 0;
    EXPECT_EQ(Panel->PullText(b, theme, colour), c.text);
    EXPECT_EQ(colour, c.colour) << c.songs;
  }
}

// Pixels of exactly that colour inside the rectangle of the surface.
LongInt CountColour(TGuiSurfaceFixture& s, TZDColor colour, LongInt x0, LongInt y0, LongInt x1, LongInt y1) {
  LongInt n = 0;
  // The right and lower bounds are not included, and the mask drops the alpha byte. Pixels at the
  // smoothed edges of letters are blends and do not match, so the callers ask for "more than 10"
  // and not for an exact number.
  for (LongInt y = y0; y < y1; ++y)
    for (LongInt x = x0; x < x1; ++x)
      if ((s.PixelAt(x, y) & 0xFFFFFFu) == (colour & 0xFFFFFFu)) ++n;
  return n;
}

TEST_F(LibraryPanelTest, CardsOnTheRenderersPixels) {
  TStationBook usb = Book(6, u"Party drive", 4, u"/media/usb/", false);
  usb.Removable = true;
  TStationBook done = Book(7, u"House", 0, u"/k/");
  // One file pushed against one local song makes the push line green. With Songs at 0 the pull
  // line is dim, so the green found on this card can only come from the push line.
  done.Files = 1;
  done.Songs = 0;
  Fake.Books = {usb, done};
  Fake.Counts = {{0, 1}};
  Open();
  Panel->BookList->SetItemIndex(1);
  Surface->Surface->Render();
  TZDTheme* theme = Panel->BookList->GetTheme();
  ASSERT_NE(theme, nullptr);
  // Row r's card: list top 150 + 2 + 122 r; the folder line at card top + 36..56, the push line at + 62..84.
  auto rowTop = [](LongInt r) { return 150 + 2 + 122 * r + 4; };
  // rowTop gives 156 for row 0 and 278 for row 1, so the folder lines are searched at y 192 to 212
  // and 314 to 334. Only the drive that is not plugged in has its folder line in this colour.
  EXPECT_GT(CountColour(*Surface, 0xFFFF7A5Cu, 110, rowTop(0) + 36, 700, rowTop(0) + 56), 10);
  EXPECT_EQ(CountColour(*Surface, 0xFFFF7A5Cu, 110, rowTop(1) + 36, 700, rowTop(1) + 56), 0);
  // The same for the push lines, at y 340 to 362 for row 1 and 218 to 240 for row 0, where the
  // absent folder leaves nothing to push.
  EXPECT_GT(CountColour(*Surface, 0xFF6BCB77u, 190, rowTop(1) + 62, 900, rowTop(1) + 84), 10);
  EXPECT_EQ(CountColour(*Surface, 0xFF6BCB77u, 190, rowTop(0) + 62, 900, rowTop(0) + 84), 0);
  // The selected card is filled in the selection colour (laid over the list's input colour by its
  // alpha), the other in the face colour.
  const TZDColor sel = theme->Colors[ztcSelection], input = theme->Colors[ztcInput];
  // The top byte of the selection colour is its opacity: 255 would hide the input colour
  // completely, 0 would leave it unchanged.
  const Single alpha = Single(sel >> 24) / 255.0f;
  const TZDColor got = Surface->PixelAt(700, rowTop(1) + 100);
  // Blue, green and red are mixed one by one as input * (1 - alpha) + selection * alpha. The
  // tolerance of 2 allows for the renderer's rounding.
  for (int shift : {0, 8, 16}) {
    const Single want = Single((input >> shift) & 0xFF) * (1 - alpha) + Single((sel >> shift) & 0xFF) * alpha;
    EXPECT_NEAR(Single((got >> shift) & 0xFF), want, 2.0f) << shift;
  }
  EXPECT_EQ(Surface->PixelAt(700, rowTop(0) + 100) & 0xFFFFFFu, theme->Colors[ztcFace] & 0xFFFFFFu);
  // Its accent outline runs along the card's top edge.
  EXPECT_GT(CountColour(*Surface, theme->Colors[ztcAccent], 600, rowTop(1) - 1, 800, rowTop(1) + 2), 50);
}

TEST_F(LibraryPanelTest, RightClickOrTheMenuButtonOpensTheMenuALeftClickOnlySelects) {
  Fake.Books = {Book(1, u"A", -1), Book(2, u"B", -1), Book(3, u"C", -1)};
  Open();
  TBookList* list = Panel->BookList;
  const TZDRect row1 = list->ItemRect(1);
  // ItemRect counts from the list's own corner, while clicks count from the surface's. The list
  // sits at 14, 150, so these are added to every point below.
  const Single x = 14 + (row1.Left + row1.Right) / 2, y = 150 + row1.Top + 60;
  Surface->Click(x, y);
  EXPECT_EQ(list->GetItemIndex(), 1);
  // 0 means that no menu has been opened for a book yet.
  EXPECT_EQ(Panel->MenuBook.BookID, 0);

  // Row 1 is selected at this point, so the right click has to move the selection as well as open
  // the menu for the book under the pointer.
  Surface->Surface->MouseDown(zmbRight, 14 + 300, 150 + list->ItemRect(2).Top + 60, {});
  Surface->Surface->MouseUp(zmbRight, 14 + 300, 150 + list->ItemRect(2).Top + 60, {});
  EXPECT_EQ(list->GetItemIndex(), 2);
  EXPECT_EQ(Panel->MenuBook.BookID, 3);

  const TZDRect button = TBookList::MenuButtonRect(list->ItemRect(0));
  Surface->Click(14 + (button.Left + button.Right) / 2, 150 + (button.Top + button.Bottom) / 2);
  EXPECT_EQ(list->GetItemIndex(), 0);
  EXPECT_EQ(Panel->MenuBook.BookID, 1);
  EXPECT_NE(Item({u"Rename..."}), nullptr);
}

TEST_F(LibraryPanelTest, CloudStatusTakesTheDetailWithAProgress) {
  // Make without Open is enough here: the captions checked first are those the panel is built
  // with.
  Make();
  EXPECT_EQ(Panel->CloudStatus->GetCaption(), u"Cloud sync: waiting to start");
  EXPECT_FALSE(Panel->CloudDetail->Visible);
  EXPECT_FALSE(Panel->CloudProgress->Visible);
  struct TCase {
    const char16_t *a, *b;
    Double pa, pb;
    const char16_t* detail;
    Double bar;  // -1: hidden
  };
  // The text that has a progress wins, and the first one wins if both have: 70 beats 25, but -1
  // loses to 25. With no progress on either side the first text is shown without a bar, and with
  // no text the detail line is hidden too.
  for (const TCase& c : {
           TCase{u"", u"Reading 40 of 100", -1, 40, u"Reading 40 of 100", 40},
           TCase{u"Checking videos", u"Reading", -1, 25, u"Reading", 25},
           TCase{u"Checking videos", u"Reading", 70, 25, u"Checking videos", 70},
           TCase{u"Checking videos", u"", -1, -1, u"Checking videos", -1},
           TCase{u"", u"", -1, -1, u"", -1},
       }) {
    Panel->SetCloudStatus(u"Cloud sync: up to date", c.a, c.b, c.pa, c.pb);
    EXPECT_EQ(Panel->CloudStatus->GetCaption(), u"Cloud sync: up to date");
    EXPECT_EQ(Panel->CloudDetail->GetCaption(), c.detail);
    EXPECT_EQ(Panel->CloudDetail->Visible, !UnicodeString(c.detail).empty());
    EXPECT_EQ(Panel->CloudProgress->Visible, c.bar >= 0);
    if (c.bar >= 0) {
      EXPECT_FLOAT_EQ(Panel->CloudProgress->GetPosition(), Single(c.bar));
    }
  }
  // Both clicks reach their callback once. The status line holds the text of the sync because that
  // was clicked last.
  Panel->PushNowClick();
  Panel->SyncNowClick();
  EXPECT_EQ(Pushes, 1);
  EXPECT_EQ(Syncs, 1);
  EXPECT_EQ(Status(), u"Bringing the cloud libraries down to this computer...");
}

// ---- the card menu ----

TEST_F(LibraryPanelTest, AnotherDJsBookShowsWhyAndOffersOnlyItsImports) {
  Fake.Books = {Book(1, u"Theirs", 3, u"/s/", true, 40), Book(2, u"Mine", 4, u"/m/", false, 7)};
  // Locked goes by book id and gives the reason shown as the menu's first item. OwnerToMine goes
  // by source number, hence the 3.
  Fake.Locked = {{1, u"That book is another DJ's & theirs to change."}};
  Fake.OwnerToMine = {{3, true}};
  Open();
  Panel->BookMenu(0);
  lcl::TMenuItem* first = Panel->Menu->Items(0);
  // A single & in a menu caption marks the shortcut letter and is not drawn, so the panel doubles
  // it.
  EXPECT_EQ(first->Caption, u"That book is another DJ's && theirs to change.");
  EXPECT_FALSE(first->Enabled);
  // The forbidden items stay in the menu and are only disabled. Importing needs just the folder,
  // which is here, so it stays enabled.
  for (const char16_t* caption : {u"Rename...", u"Merge into", u"Delete book"})
    EXPECT_FALSE(Item({caption})->Enabled);
  EXPECT_TRUE(Item({u"Import files..."})->Enabled);
  EXPECT_TRUE(Item({u"Import a folder..."})->Enabled);
  // The other book's folder is not here: its import items say so and are disabled.
  Panel->BookMenu(1);
  EXPECT_TRUE(Item({u"Rename..."})->Enabled);
  EXPECT_EQ(Item({u"Import files...   (the folder is not here)"})->Enabled, false);
  EXPECT_EQ(Item({u"Open the folder"})->Enabled, false);
  // The only other book may not be changed: no target to merge into or move to.
  EXPECT_FALSE(Item({u"Merge into"})->Enabled);
  // A submenu without targets still gets one disabled line that says why, instead of opening
  // empty.
  EXPECT_EQ(Captions(Item({u"Merge into"})),
            (std::vector<UnicodeString>{u"No other book of yours to merge into"}));
  EXPECT_FALSE(Item({u"Delete book", u"Move its songs into"})->Enabled);
  EXPECT_FALSE(
      Item({u"Delete book", u"Move its songs into", u"No other book of yours to move them into"})->Enabled);
}

TEST_F(LibraryPanelTest, MenuItemsForTheKaraokeFolderACloudBookAndAmpersands) {
  Fake.Books = {Book(1, u"House", 0, u"/k/"), Book(2, u"Rock & Roll", -1), Book(3, u"Drive", 5, u"/d/")};
  Fake.OwnerToMine = {{5, true}};
  Open();
  Panel->BookMenu(0);
  // Source 0 is this computer's karaoke folder: its book cannot be deleted together with its
  // songs, and its folder can be changed but not dropped.
  EXPECT_FALSE(Item({u"Delete book", u"Delete it and its songs"})->Enabled);
  EXPECT_NE(Item({u"Change the folder (this computer's karaoke folder)..."}), nullptr);
  EXPECT_EQ(Item({u"Stop using this folder here..."}), nullptr);
  // The book itself is not among its own targets. The id behind each name tells books of the same
  // name apart.
  EXPECT_EQ(Captions(Item({u"Merge into"})),
            (std::vector<UnicodeString>{u"Rock && Roll   (#2)", u"Drive   (#3)"}));
  Panel->BookMenu(1);
  // A cloud book has no "Open the folder" item at all, whereas a book whose folder is merely
  // absent keeps a disabled one.
  EXPECT_FALSE(Item({u"Import files...   (no folder on this computer)"})->Enabled);
  EXPECT_EQ(Item({u"Open the folder"}), nullptr);
  EXPECT_TRUE(Item({u"Delete book", u"Delete it and its songs"})->Enabled);
  Panel->BookMenu(2);
  EXPECT_TRUE(Item({u"Make this book mine"})->Enabled);
  EXPECT_NE(Item({u"Stop using this folder here..."}), nullptr);
  Item({u"Open the folder"})->Click();
  EXPECT_EQ(Fake.Opened, (std::vector<UnicodeString>{u"/d/"}));
}

// ---- the actions ----

TEST_F(LibraryPanelTest, RenameSavesTheTrimmedNameAndAnEmptyNameIsRefusedInRed) {
  Fake.Books = {Book(1, u"House", 0, u"/k/"), Book(2, u"Party", 3, u"/p/")};
  Open();
  // Choose takes a row, not an id: row 1 holds the book with id 2, and the panel remembers the id.
  Choose(1, {u"Rename..."});
  EXPECT_EQ(Panel->RenameBookID, 2);
  EXPECT_TRUE(Panel->RenameEdit->Visible);
  EXPECT_EQ(Panel->RenameEdit->GetText(), u"Party");
  Panel->RenameEdit->SetText(u"  Party Night ");
  Panel->SaveNameClick();
  EXPECT_FALSE(Panel->RenameEdit->Visible);
  // Saving is only queued so far. Until RunAll has finished it, the panel is busy and its other
  // buttons are disabled.
  EXPECT_TRUE(Panel->Busy);
  EXPECT_FALSE(Panel->AddFolderButton->Enabled);
  RunAll();
  EXPECT_EQ(Fake.Renamed, (std::vector<std::pair<Int64, UnicodeString>>{{2, u"Party Night"}}));
  EXPECT_EQ(Status(), u"Renamed to \"Party Night\", here and in the cloud.");
  EXPECT_FALSE(Panel->Busy);

  const LongInt reads = Fake.BookReads;
  Choose(1, {u"Rename..."});
  // Three spaces are trimmed to an empty name, which is refused.
  Panel->RenameEdit->SetText(u"   ");
  Panel->SaveNameClick();
  RunAll();
  EXPECT_EQ(Status(), u"Give the book a name.");
  EXPECT_TRUE(StatusIsError());
  EXPECT_EQ(Fake.BookReads, reads + 1);  // the list is read again
}

TEST_F(LibraryPanelTest, TheRenameBoxFollowsItsCardAndHidesWhenTheCardScrollsAway) {
  // Eight cards of 122 pixels make 976, enough for the list to scroll; with only a few books the
  // bar could not move to 3.
  for (LongInt i = 1; i <= 8; ++i) Fake.Books.push_back(Book(i, u"Book " + IntToStr(i), -1));
  Open();
  Choose(1, {u"Rename..."});
  ASSERT_TRUE(Panel->RenameEdit->Visible);
  const Single top = Panel->RenameEdit->Top;
  // The box sits 8 pixels below the top of its card; 150 is the list's own top on the panel.
  EXPECT_FLOAT_EQ(top, 150 + Panel->BookList->ItemRect(1).Top + 8);
  // One step of the bar is one whole card, so the box moves up by 122. The timer is what puts it
  // back in line after scrolling.
  Panel->BookList->Bar()->SetPosition(1);
  Panel->RefreshTimer();
  EXPECT_TRUE(Panel->RenameEdit->Visible);
  EXPECT_FLOAT_EQ(Panel->RenameEdit->Top, top - 122);
  Panel->BookList->Bar()->SetPosition(3);
  Panel->RefreshTimer();
  EXPECT_FALSE(Panel->RenameEdit->Visible);
  // Selecting another book ends the typing.
  Panel->BookList->Bar()->SetPosition(0);
  Panel->BookList->SetItemIndex(4);
  // 0 means that no rename is open.
  EXPECT_EQ(Panel->RenameBookID, 0);
}

TEST_F(LibraryPanelTest, MergeAndMoveAskFirstAndDeletingAUsbBookForgetsItsSource) {
  TStationBook usb = Book(3, u"Drive", 6, u"/media/usb/");
  usb.Removable = true;
  Fake.Books = {Book(1, u"House", 0, u"/k/"), Book(2, u"Cloud", -1), usb};
  Open();
  Choose(2, {u"Merge into", u"House   (#1)"});
  // Choosing the item only asks: the question stands in the status line, the button takes the verb
  // as its caption, and nothing is sent until it is clicked.
  EXPECT_EQ(
      Status(),
      u"Merge \"Drive\" into \"House\"? Its songs go there, in the cloud, and \"Drive\" is deleted (hidden: "
      u"nothing is erased). Its folder feeds \"House\" from now on.");
  EXPECT_TRUE(Panel->AskOk->Visible);
  EXPECT_EQ(Panel->AskOk->GetCaption(), u"Merge");
  Panel->AskCancelClick();
  EXPECT_FALSE(Panel->AskOk->Visible);
  EXPECT_TRUE(Fake.Merged.empty());

  Choose(1, {u"Delete book", u"Move its songs into", u"House   (#1)"});
  EXPECT_EQ(
      Status(),
      u"Delete \"Cloud\" and move its songs into \"House\"? Nothing is erased from the cloud: a deleted book "
      u"is only hidden.");
  Panel->AskOkClick();
  RunAll();
  // Deleting a book but keeping its songs is done as a merge, recorded as from 2 into 1. The
  // earlier question left nothing behind because it was cancelled.
  EXPECT_EQ(Fake.Merged, (std::vector<std::pair<Int64, Int64>>{{2, 1}}));
  EXPECT_EQ(Status(), u"\"Cloud\" is deleted; its songs are in \"House\".");

  Choose(2, {u"Delete book", u"Delete it and its songs"});
  EXPECT_EQ(
      Status(),
      u"Delete \"Drive\" and its songs? Its folder (/media/usb) is no longer used here; the files stay. "
      u"Nothing is erased from the cloud: a deleted book is only hidden.");
  Panel->AskOkClick();
  RunAll();
  // Two calls with two different numbers: book id 3 is hidden in the cloud, and source 6 is
  // dropped on this computer.
  EXPECT_EQ(Fake.Hidden, (std::vector<Int64>{3}));
  EXPECT_EQ(Fake.RemovedHere, (std::vector<LongInt>{6}));
  EXPECT_EQ(Status(), u"\"Drive\" is deleted.");
}

TEST_F(LibraryPanelTest, OwnerChangeSignedOutOnlySignsInAndSignedInSaves) {
  Fake.Books = {Book(1, u"Drive", 5, u"/d/")};
  Fake.OwnerToMine = {{5, true}};
  Fake.SignedIn = false;
  Open();
  Panel->BookMenu(0);
  ASSERT_NE(Item({u"Sign in to make this book mine"}), nullptr);
  EXPECT_TRUE(Item({u"Sign in to make this book mine"})->Enabled);
  Item({u"Sign in to make this book mine"})->Click();
  EXPECT_EQ(Fake.SignIns, 1);
  EXPECT_TRUE(Fake.Owners.empty());
  EXPECT_TRUE(Queue.empty());  // still signed out: no reload

  // The menu is built anew each time it opens, so after signing in the same place offers the
  // change itself and not the sign-in.
  Fake.SignedIn = true;
  Choose(0, {u"Make this book mine"});
  RunAll();
  // The owner is saved for source 5, not for book id 1.
  EXPECT_EQ(Fake.Owners, (std::vector<std::pair<LongInt, bool>>{{5, true}}));
  EXPECT_EQ(Status(), u"\"Drive\" is yours now. Only you can use it, when you are signed in.");
}

TEST_F(LibraryPanelTest, StopUsingAFolderAndAddingOne) {
  TStationBook usb = Book(2, u"Drive", 5, u"/media/usb/");
  usb.Removable = true;
  Fake.Books = {usb};
  Open();
  Choose(0, {u"Stop using this folder here..."});
  EXPECT_EQ(Status(),
            u"Stop using /media/usb on this computer? Nothing is deleted. The songs stay on the USB drive. "
            u"Its book "
            u"\"Drive\" stays in the cloud.");
  Panel->AskOkClick();
  RunAll();
  EXPECT_EQ(Fake.RemovedHere, (std::vector<LongInt>{5}));
  EXPECT_EQ(Status(), u"/media/usb is no longer used on this computer. Nothing was deleted.");

  // Folders holds what the folder dialog will answer.
  Fake.Folders = {u"/home/dj/karaoke"};
  Panel->AddFolderButton->OnClick(Panel->AddFolderButton);
  // The panel adds the closing slash before it hands the folder on. The answer is in the status
  // line without RunAll, and the panel must not be left busy after a refusal.
  EXPECT_EQ(Fake.AddedFolders, (std::vector<UnicodeString>{u"/home/dj/karaoke/"}));
  EXPECT_EQ(Status(), u"That folder is already this computer's karaoke folder.");
  EXPECT_TRUE(StatusIsError());
  EXPECT_FALSE(Panel->Busy);
}

// "Open the folder" hands the book's folder to the desktop's file manager through the process layer:
// xdg-open (a fake first on PATH records its argument) gets exactly the folder.
TEST_F(LibraryPanelTest, OpenTheFolderRunsTheFileManagerOnTheBooksFolder) {
  const fs::path bin = MakeTempDir("opener"), log = bin / "opened.txt";
  // The script writes each argument on a line of its own. The stream is a temporary that closes at
  // the end of this statement, so the script is complete before anything runs it.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" << log.string() << "\"\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // A std::string may not be built from a null pointer, which getenv returns when the variable is
  // not set.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  // The destructor restores PATH even when the assertion at the end leaves the test early; later
  // tests in the same process would otherwise find the fake.
  struct TPutBack {
    std::string Path;
    ~TPutBack() { setenv("PATH", Path.c_str(), 1); }
  } putBack{path};
  // The space in the name matters: a path split at the space would arrive as two arguments and
  // give two lines in the log.
  const fs::path songs = Dir / "Party songs";
  fs::create_directories(songs);
  Fake.Books = {Book(20, u"Party Book", 3, U(songs) + u"/")};
  RealOpener = true;
  Open();
  Choose(0, {u"Open the folder"});
  const std::string want = songs.string() + "/\n";
  // The file manager runs as a process of its own, so the log is polled. Until the script has
  // written it, the file reads as empty and the wait goes on; an extra argument would never match.
  ASSERT_TRUE(WaitUntil([&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {}) == want;
  }));
}

TEST_F(LibraryPanelTest, AFolderChangeOffersARestartThatStaysClickableAndAFailedOneOffersNone) {
  Fake.Books = {Book(1, u"House", 0, u"/k/")};
  Open();
  Fake.Folders = {U(Dir)};
  Choose(0, {u"Change the folder (this computer's karaoke folder)..."});
  EXPECT_EQ(Fake.FolderTitles.back(), u"Where are your karaoke files?");
  EXPECT_EQ(Status(), u"Saving the folder...");
  RunAll();
  // The folder is saved with a closing slash, but shown in the status line without it.
  EXPECT_EQ(Fake.FolderChanges, (std::vector<std::pair<UnicodeString, UnicodeString>>{{U(Dir) + u"/", u""}}));
  EXPECT_EQ(Status(),
            u"The folder is now " + U(Dir) + u". ZeltoPlayer restarts to load your library from it.");
  EXPECT_EQ(Panel->AskOk->GetCaption(), u"Restart now");
  // Another action makes the panel busy: the restart stays clickable.
  Panel->Busy = true;
  // Busy is set by hand here, and only UpdateButtons carries it over to the buttons.
  Panel->UpdateButtons();
  EXPECT_TRUE(Panel->AskOk->Enabled);
  EXPECT_FALSE(Panel->AddFolderButton->Enabled);
  Panel->AskOkClick();
  EXPECT_EQ(Restarts, 1);
  // No action is really running that would clear the flag at its end.
  Panel->Busy = false;

  // The filler folder cannot be saved: the error in red, and no restart.
  Fake.FolderFailure = u"the settings file is read-only";
  Fake.Folders = {U(Dir)};
  Panel->VideoFolderClick();
  EXPECT_EQ(Fake.FolderTitles.back(), u"Where is your filler music? (music videos, or just audio)");
  RunAll();
  EXPECT_EQ(Status(), u"The folder was not saved: the settings file is read-only");
  EXPECT_TRUE(StatusIsError());
  EXPECT_FALSE(Panel->AskOk->Visible);
  EXPECT_FALSE(Panel->Busy);
}

TEST_F(LibraryPanelTest, ABookChangeThatFailsIsReportedAndTheListReloaded) {
  Fake.Books = {Book(1, u"House", 0, u"/k/"), Book(2, u"Party", 3, u"/p/")};
  Open();
  // The call is replaced after the panel has opened, so the first load works and only the merge
  // throws, at the moment its queued job runs.
  Panel->Calls.MergeBook = [](Int64, Int64) { throw Exception(u"socket closed"); };
  Choose(1, {u"Merge into", u"House   (#1)"});
  Panel->AskOkClick();
  // Taken after the click but before RunAll, so the one extra read is the reload that follows the
  // failure.
  const LongInt reads = Fake.BookReads;
  RunAll();
  EXPECT_EQ(
      Status(),
      u"That could not be done right now. Check that this computer is on the internet, then try again.");
  EXPECT_TRUE(StatusIsError());
  EXPECT_EQ(Fake.BookReads, reads + 1);
  // A menu does not open while an action runs.
  Panel->Busy = true;
  // The items of the menu used above are removed first; a count of 0 then proves that BookMenu
  // added none.
  Panel->ClearMenu();
  Panel->BookMenu(0);
  EXPECT_EQ(Panel->Menu->Count(), 0);
}

}  // namespace
}  // namespace zp::test
