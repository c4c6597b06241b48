// The Library tab's book menu and book actions: the question strip, the background runner of book
// changes, renaming, merging, deleting, the owner, the folder actions, changing a library folder and
// adding a folder or USB drive.
#include "data/backend/tarn_station.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "gui/controls/buttons.h"
#include "gui/controls/edit.h"
#include "gui/controls/panel_label.h"
#include "gui/host/host_control.h"
#include "gui/host/popup_menu.h"
#include "gui/lcl/menus.h"
#include "player/ui/library_panel.h"

namespace zp {

namespace {

const char16_t Q = u'"';

UnicodeString Quoted(const UnicodeString& s) {
  return UnicodeString(1, Q) + s + UnicodeString(1, Q);
}

}  // namespace

UnicodeString MenuText(const UnicodeString& s) {
  UnicodeString out;
  for (char16_t ch : s) {
    out += ch;
    // The mark is written twice as it is copied, so a book named "Rock & Pop" becomes "Rock &&
    // Pop" and shows a single "&" in the menu.
    if (ch == u'&') out += u'&';
  }
  return out;
}

// ---- the question strip ----

void TLibraryPanel::Ask(const UnicodeString& question, const UnicodeString& okCaption,
                        std::function<void()> action) {
  // An open rename is dropped first, so the name box and a question are not on screen together.
  // The action stored next replaces that of an earlier question still waiting.
  EndRename();
  AskAction = std::move(action);
  AskOk->SetCaption(okCaption);
  AskOk->SetVisible(true);
  AskCancel->SetVisible(true);
  SetStatus(question, false);
  // Set after SetStatus, so the accent colour is what the question ends up with, whatever colour
  // the status call picks.
  StatusLine->TextColor = Palette.Accent;
  Resized();
}

void TLibraryPanel::EndAsk() {
  // The strip counts as open when either its button or the link box is visible; otherwise nothing
  // happens and no new layout is done. The status text is left as it is, so callers that want it
  // gone clear it themselves.
  if (!AskOk->Visible && !UrlEdit->Visible) return;
  AskAction = nullptr;
  AskOk->SetVisible(false);
  AskCancel->SetVisible(false);
  UrlEdit->SetVisible(false);
  Resized();
}

void TLibraryPanel::AskOkClick() {
  // Taken out before EndAsk, which clears AskAction; the action may also call Ask again and store
  // a new one there. The explicit nullptr is needed because a moved-from std::function may still
  // hold something.
  std::function<void()> action = std::move(AskAction);
  AskAction = nullptr;
  // The action reads the link box, so it is read before the strip closes.
  const UnicodeString link = UrlEdit->GetText();
  EndAsk();
  UrlEdit->SetText(link);
  // Cleared before the action runs, so a status or a new question that the action puts up stays on
  // the line.
  SetStatus(u"", false);
  if (action) action();
}

void TLibraryPanel::AskCancelClick() {
  EndAsk();
  SetStatus(u"", false);
}

// ---- book changes in the background ----

void TLibraryPanel::RunBookWork(const UnicodeString& busyText, std::function<void()> work,
                                const UnicodeString& doneText, std::function<void()> afterDone) {
  // Busy goes up on the GUI thread before the work is queued, and the menu and click handlers test
  // it, so a second book change cannot start while this one runs. It comes down again in the
  // finishing step, after success and failure alike.
  Busy = true;
  UpdateButtons();
  SetStatus(busyText, false);
  // Shared by the two lambdas: the work step writes the error and the finishing step reads it.
  // Each lambda holds its own copies of plain captures, so a captured string would not carry the
  // text across. Empty means success.
  auto error = std::make_shared<UnicodeString>();
  Work(
      [work, error, busyText] {
        // A station error is shown to the user in its own words. Any other standard exception goes
        // to the log with its details, and the user gets general advice instead.
        try {
          if (work) work();
        } catch (const EStation& e) {
          *error = ExceptionMessage(e);
        } catch (const std::exception& e) {
          Log(u"Library tab: " + busyText + u" " + ExceptionMessage(e));
          *error =
              u"That could not be done right now. Check that this computer is on the internet, then try "
              u"again.";
        }
      },
      [this, error, doneText, afterDone] {
        Busy = false;
        if (!error->empty()) {
          SetStatus(*error, true);
        } else {
          // afterDone belongs to success only: when the work fails, the error is shown and the
          // follow-up step is skipped. The books are reloaded in both cases.
          SetStatus(doneText, false);
          if (afterDone) afterDone();
        }
        UpdateButtons();
        LoadBooks();
      });
}

// ---- the menu ----

lcl::TMenuItem* TLibraryPanel::AddItem(lcl::TMenuItem* parent, const UnicodeString& caption,
                                       TNotifyEvent onClick, Int64 tag, bool enabled) {
  // The item is created without an owner and attached to parent, and is returned so that the
  // caller can hang a submenu on it. Separators, notes and submenu heads pass an empty onClick.
  // The target rows of BookMenu capture the book id in their handlers and do not depend on Tag.
  lcl::TMenuItem* item = lcl::NewMenuItem(nullptr, caption, std::move(onClick));
  item->Tag = NativeInt(tag);
  item->Enabled = enabled;
  parent->Add(item);
  return item;
}

lcl::TMenuItem* TLibraryPanel::ClearMenu() {
  // Frees the whole previous tree, while rows of an earlier pop-up may still hold pointers to its
  // items; MenuRows guards their clicks for that reason.
  FreeAndNil(Menu);
  Menu = New<lcl::TMenuItem>();
  return Menu;
}

void TLibraryPanel::PopupMenu() {
  TZDHostControl* host = ZDHostOf(this);
  if (!host || !Menu) return;
  // The pointer's place on the surface, in the host window's screen coordinates.
  const TPoint client =
      host->SurfaceToClient(Surface ? TZDPoint{Surface->LastMouseX, Surface->LastMouseY} : TZDPoint{0, 0});
  const TPoint at = host->ClientToScreen(client);
  // Created at the first use and kept; later calls only replace its rows, so a changed menu tree
  // shows up at the next PopupMenu and not before.
  if (!MenuView) MenuView = NewComponent<TZDPopupMenu>(this);
  MenuView->Items = MenuRows(Menu);
  MenuView->SetPopupComponent(host);
  MenuView->Popup(at.X, at.Y);
}

std::vector<TZDPopupMenuItem> TLibraryPanel::MenuRows(lcl::TMenuItem* root) {
  // The menu tree's visible items as the drawn menu shows them: marks, plain captions, and an item
  // with items of its own as a submenu (the pop-up draws its arrow).
  std::vector<TZDPopupMenuItem> rows;
  for (LongInt i = 0; i < root->Count(); ++i) {
    lcl::TMenuItem* item = root->Items(i);
    if (!item->Visible) continue;
    TZDPopupMenuItem row;
    row.Caption = item->IsSeparator() ? UnicodeString(u"-") : lcl::TMainMenuBar::DropDownCaption(item);
    // A submenu head's caption can end in a three-character text arrow, which is cut here because
    // the pop-up draws its own: "Merge into  >" becomes "Merge into".
    if (item->Count() > 0 && row.Caption.ends_with(u"  >")) row.Caption.resize(row.Caption.size() - 3);
    row.Enabled = item->Enabled && !item->IsSeparator();
    if (item->Count() > 0) row.Items = MenuRows(item);
    // Tested on the rows built, not on the item's count: a head with visible children only opens
    // its submenu, while an item without any visible child can be clicked.
    if (row.Items.empty())
      row.OnClick = [item](TObject*) {
        // The row keeps a bare pointer, and ClearMenu may have freed the item by the time the
        // click arrives.
        if (IsLiveObject(item)) item->Click();
      };
    rows.push_back(std::move(row));
  }
  return rows;
}

// SourceID has three ranges throughout the menu: below 0 the book has no folder on this computer,
// 0 is this computer's karaoke folder, and above 0 is an added folder. Importing needs one of the
// last two, online and with a folder path that is not blank.
bool TLibraryPanel::CanImport(const TStationBook& b) const {
  return b.SourceID >= 0 && b.FolderOnline && !Trim(b.Folder).empty();
}

void TLibraryPanel::BookMenu(LongInt index) {
  // The negative test comes before the cast to size_t, which would turn -1 into a huge number.
  if (Busy || index < 0 || size_t(index) >= Books.size()) return;
  EndRename();
  EndAsk();
  // A copy, not a reference into Books: the menu handlers run later and must act on the book that
  // was clicked, even if the list has been reloaded or reordered by then.
  MenuBook = Books[size_t(index)];
  UnicodeString reason;
  const bool canChange = Calls.CanChange(MenuBook, reason);
  const bool canImport = CanImport(MenuBook);
  const TStationBook& b = MenuBook;
  lcl::TMenuItem* root = ClearMenu();
  if (!canChange) AddItem(root, MenuText(reason), {}, 0, false);
  // Says why the import rows are grey. SourceID -1 gives "no folder on this computer"; SourceID 3
  // with its drive unplugged gives "the folder is not here"; a usable folder adds nothing.
  const UnicodeString suffix = b.SourceID < 0 ? u"   (no folder on this computer)"
                               : !canImport   ? u"   (the folder is not here)"
                                              : u"";
  AddItem(
      root, u"Import files..." + suffix, [this](TObject*) { MenuImportFiles(); }, 0, canImport);
  AddItem(
      root, u"Import a folder..." + suffix, [this](TObject*) { MenuImportFolder(); }, 0, canImport);
  AddItem(
      root, u"Import from a URL (YouTube, or a link to a file)..." + suffix,
      [this](TObject*) { MenuImportURL(); }, 0, canImport);
  AddItem(root, u"-", {}, 0, true);
  AddItem(
      root, u"Rename...", [this](TObject*) { MenuRename(); }, 0, canChange);
  lcl::TMenuItem* merge = AddItem(root, u"Merge into", {}, 0, canChange);
  lcl::TMenuItem* del = AddItem(root, u"Delete book", {}, 0, canChange);
  lcl::TMenuItem* move = AddItem(del, u"Move its songs into", {}, 0, true);
  // Greyed for source 0, the karaoke folder: that book can be merged or moved into another one,
  // but not deleted along with its songs.
  AddItem(
      del, u"Delete it and its songs", [this](TObject*) { MenuDeleteOnly(); }, 0, b.SourceID != 0);
  bool anyTarget = false;
  for (const TStationBook& t : Books) {
    if (t.BookID == b.BookID) continue;
    UnicodeString why;
    // A target must be changeable too, since the songs are added to it. Each one that passes is
    // listed under both "Merge into" and "Move its songs into".
    if (!Calls.CanChange(t, why)) continue;
    anyTarget = true;
    const UnicodeString caption = MenuText(t.Name) + u"   (#" + IntToStr(t.BookID) + u")";
    const Int64 id = t.BookID;
    AddItem(
        merge, caption, [this, id](TObject*) { MenuMergeInto(id); }, id, true);
    AddItem(
        move, caption, [this, id](TObject*) { MenuDeleteMoveInto(id); }, id, true);
  }
  // Without a target both submenus get one grey row with the reason, and their heads are disabled
  // as well.
  if (!anyTarget) {
    AddItem(merge, u"No other book of yours to merge into", {}, 0, false);
    AddItem(move, u"No other book of yours to move them into", {}, 0, false);
    merge->Enabled = false;
    move->Enabled = false;
  }
  AddItem(root, u"-", {}, 0, true);
  if (b.SourceID > 0) {
    bool toMine = false;
    const bool possible = Calls.OwnerChange(b.SourceID, toMine);
    const bool signedIn = Calls.SignedIn();
    const bool found = Calls.SourceHere(b.SourceID);
    if (found) {
      const UnicodeString caption = !signedIn && toMine ? u"Sign in to make this book mine"
                                    : !signedIn         ? u"Sign in to share this book"
                                    : toMine            ? u"Make this book mine"
                                                        : u"Share this book with everyone at this computer";
      // Stays enabled while signed out even when the owner cannot change, because the click then
      // starts the sign-in instead of a change.
      AddItem(
          root, caption, [this](TObject*) { MenuOwner(); }, 0, possible || !signedIn);
    }
  }
  if (b.SourceID >= 0 && !Trim(b.Folder).empty())
    AddItem(
        root, u"Open the folder", [this](TObject*) { MenuOpenFolder(); }, 0, b.FolderOnline);
  if (b.SourceID > 0)
    AddItem(
        root, u"Stop using this folder here...", [this](TObject*) { MenuStopFolder(); }, 0, true);
  if (b.SourceID == 0)
    AddItem(
        root, u"Change the folder (this computer's karaoke folder)...",
        [this](TObject*) { MenuChangeKaraokeFolder(); }, 0, true);
  PopupMenu();
}

// ---- renaming ----

void TLibraryPanel::MenuRename() {
  if (Busy) return;
  // Set before PlaceRename, which finds the card to cover by this id.
  RenameBookID = MenuBook.BookID;
  RenameEdit->SetText(MenuBook.Name);
  PlaceRename();
  BookList->Invalidate();
  SetStatus(u"Type the new name, then Enter or Save. It changes in the cloud too.", false);
  // PlaceRename hides the box when the card is scrolled out of view, so the focus moves only to a
  // visible box.
  if (RenameEdit->Visible && RenameEdit->CanFocus()) RenameEdit->SetFocus();
}

void TLibraryPanel::PlaceRename() {
  if (!RenameEdit || !BookList) return;
  LongInt row = -1;
  for (size_t i = 0; i < Books.size(); ++i)
    if (Books[i].BookID == RenameBookID) row = LongInt(i);
  // Id 0 means that no rename is open, and a book missing from the list also hides the controls.
  bool show = RenameBookID >= 1 && row >= 0;
  TZDRect r{};
  if (show) {
    r = BookList->ItemRect(row);
    // The box needs the card's top 40 pixels inside the list. With a list 400 high, a card at 360
    // still shows it, while one at 361 or at -1 hides it. The rename itself stays open, so a later
    // call can show the box again.
    show = r.Top >= 0 && r.Top + 40 <= BookList->Height;
  }
  RenameEdit->SetVisible(show);
  RenameSave->SetVisible(show);
  RenameCancel->SetVisible(show);
  if (!show) return;
  const Single x = BookList->Left + r.Left + 95, y = BookList->Top + r.Top + 8;
  // Half the card less 264, but at least 200: a card 1000 wide gives 236, one 800 wide would give
  // 136 and gets 200. Save follows after a gap of 8, and Cancel 8 after Save, hence w + 96.
  const Single w = std::max<Single>(200, (r.Right - r.Left) * 0.5f - 264);
  RenameEdit->SetBounds(x, y, w, 30);
  RenameSave->SetBounds(x + w + 8, y, 80, 30);
  RenameCancel->SetBounds(x + w + 96, y, 80, 30);
}

void TLibraryPanel::EndRename() {
  if (RenameBookID == 0) return;
  // Zeroed first, because PlaceRename hides the box and its buttons once the id is 0. The typed
  // name is dropped.
  RenameBookID = 0;
  PlaceRename();
  BookList->Invalidate();
}

void TLibraryPanel::BookSelect() {
  if (RenameBookID == 0) return;
  TStationBook b;
  // Clicking the card being renamed keeps the box open; selecting another card, or none, ends the
  // rename.
  if (!Selected(b) || b.BookID != RenameBookID) EndRename();
}

void TLibraryPanel::SaveNameClick() {
  if (Busy || RenameBookID == 0) return;
  // Id and name are read before EndRename, which resets the id.
  const Int64 id = RenameBookID;
  const UnicodeString name = Trim(RenameEdit->GetText());
  EndRename();
  // The background step gets its own copy of the calls and does not touch the panel from the other
  // thread.
  TLibraryTabCalls calls = Calls;
  RunBookWork(
      u"Renaming the book...", [calls, id, name] { calls.RenameBook(id, name); },
      u"Renamed to " + Quoted(name) + u", here and in the cloud.", nullptr);
}

void TLibraryPanel::CancelNameClick() {
  EndRename();
  SetStatus(u"", false);
}

// ---- merging and deleting ----

void TLibraryPanel::AskToMoveSongsInto(Int64 targetID, const TMoveSongsTexts& texts) {
  TStationBook target;
  if (Busy || !BookByID(targetID, target)) return;
  const TStationBook source = MenuBook;
  const UnicodeString note = source.SourceID >= 0 && !Trim(source.Folder).empty()
                                 ? u" Its folder feeds " + Quoted(target.Name) + u" from now on."
                                 : u"";
  const UnicodeString from = Quoted(source.Name), to = Quoted(target.Name);
  TLibraryTabCalls calls = Calls;
  // All texts are built now and captured by value: texts refers to a temporary of the caller that
  // is gone by the time the user answers. The two ids are fixed here as well, so the answer acts
  // on the books named in the question.
  Ask(texts.Question(from, to, note), texts.Button,
      [this, calls, working = texts.Working(from, to), done = texts.Done(from, to), a = source.BookID,
       b = target.BookID] {
        RunBookWork(
            working, [calls, a, b] { calls.MergeBook(a, b); }, done, nullptr);
      });
}

void TLibraryPanel::MenuMergeInto(Int64 targetID) {
  AskToMoveSongsInto(
      targetID, {[](const UnicodeString& from, const UnicodeString& to, const UnicodeString& note) {
                   return u"Merge " + from + u" into " + to + u"? Its songs go there, in the cloud, and " +
                          from + u" is deleted (hidden: nothing is erased)." + note;
                 },
                 u"Merge",
                 [](const UnicodeString& from, const UnicodeString& to) {
                   return u"Merging " + from + u" into " + to + u"...";
                 },
                 [](const UnicodeString& from, const UnicodeString& to) {
                   return from + u" is merged into " + to + u".";
                 }});
}

void TLibraryPanel::MenuDeleteMoveInto(Int64 targetID) {
  // The same MergeBook call as "Merge into"; only the wording differs.
  AskToMoveSongsInto(targetID,
                     {[](const UnicodeString& from, const UnicodeString& to, const UnicodeString& note) {
                        return u"Delete " + from + u" and move its songs into " + to + u"?" + note +
                               u" Nothing is erased from the cloud: a deleted book is only hidden.";
                      },
                      u"Move the songs and delete",
                      [](const UnicodeString& from, const UnicodeString& to) {
                        return u"Moving the songs of " + from + u" into " + to + u"...";
                      },
                      [](const UnicodeString& from, const UnicodeString& to) {
                        return from + u" is deleted; its songs are in " + to + u".";
                      }});
}

void TLibraryPanel::MenuDeleteOnly() {
  if (Busy) return;
  const TStationBook b = MenuBook;
  const UnicodeString note =
      b.SourceID > 0 ? u" Its folder (" + UnSlash(b.Folder) + u") is no longer used here; the files stay."
                     : u"";
  TLibraryTabCalls calls = Calls;
  Ask(u"Delete " + Quoted(b.Name) + u" and its songs?" + note +
          u" Nothing is erased from the cloud: a deleted book is only hidden.",
      u"Delete", [this, calls, b] {
        const Int64 id = b.BookID;
        const LongInt source = b.SourceID;
        // Passed as afterDone, so it runs only once HideBook has succeeded; a failed delete leaves
        // the folder in use.
        std::function<void()> after;
        // The folder stops feeding the hidden book on this computer.
        if (source > 0) after = [calls, source] { calls.RemoveSourceHere(source, [] {}); };
        RunBookWork(
            u"Deleting " + Quoted(b.Name) + u"...", [calls, id] { calls.HideBook(id); },
            Quoted(b.Name) + u" is deleted.", after);
      });
}

// ---- owner and folder ----

void TLibraryPanel::MenuOwner() {
  if (Busy || MenuBook.SourceID <= 0) return;
  if (!Calls.SignedIn()) {
    // The user chooses again from the reloaded menu once signed in; nothing changes now.
    lcl::IFormAlive token = Alive;
    TLibraryTabCalls calls = Calls;
    Calls.SignInThen([this, token, calls] {
      // The sign-in may end after the window has closed, so the token is tested before the panel
      // is touched.
      if (token && token->o()->Alive && calls.SignedIn()) LoadBooks();
    });
    return;
  }
  const TStationBook b = MenuBook;
  // An owner id of 0 or less means that the book is shared, so the change makes it the user's own;
  // any positive id turns it back to shared.
  const bool toMine = b.OwnerID <= 0;
  const LongInt source = b.SourceID;
  TLibraryTabCalls calls = Calls;
  RunBookWork(
      u"Saving...", [calls, source, toMine] { calls.SetSourceOwner(source, toMine); },
      toMine ? Quoted(b.Name) + u" is yours now. Only you can use it, when you are signed in."
             : u"Everyone who uses this computer can use " + Quoted(b.Name) + u" now.",
      nullptr);
}

void TLibraryPanel::MenuOpenFolder() {
  if (!Trim(MenuBook.Folder).empty()) Calls.OpenFolder(MenuBook.Folder);
}

void TLibraryPanel::MenuStopFolder() {
  if (Busy || MenuBook.SourceID <= 0) return;
  const TStationBook b = MenuBook;
  const UnicodeString folder = UnSlash(b.Folder);
  const UnicodeString stay =
      b.Removable ? u"The songs stay on the USB drive." : u"The songs stay in their folder.";
  Ask(u"Stop using " + folder + u" on this computer? Nothing is deleted. " + stay + u" Its book " +
          Quoted(b.Name) + u" stays in the cloud.",
      u"Stop using it", [this, b, folder] {
        // RemoveSourceHere reports through a callback and not by returning, so RunBookWork does
        // not fit, and Busy is raised and lowered here by hand.
        Busy = true;
        UpdateButtons();
        lcl::IFormAlive token = Alive;
        Calls.RemoveSourceHere(b.SourceID, [this, token, folder] {
          if (!token || !token->o()->Alive) return;
          Busy = false;
          UpdateButtons();
          LoadBooks();
          SetStatus(folder + u" is no longer used on this computer. Nothing was deleted.", false);
        });
      });
}

void TLibraryPanel::ChangeLibraryFolder(bool karaoke) {
  if (Busy) return;
  EndAsk();
  UnicodeString chosen;
  // On cancel the method returns before Busy is raised, so there is nothing to undo.
  if (!Calls.PickFolder(karaoke ? u"Where are your karaoke files?"
                                : u"Where is your filler music? (music videos, or just audio)",
                        APGet(karaoke ? u"karaoke_path" : u"media_path", u""), chosen))
    return;
  const UnicodeString folder = Slash(chosen);
  Busy = true;
  UpdateButtons();
  SetStatus(u"Saving the folder...", false);
  auto error = std::make_shared<UnicodeString>();
  TLibraryTabCalls calls = Calls;
  Work(
      [calls, folder, karaoke, error] {
        // A failure is shown, and no restart is offered for a folder that was not saved.
        try {
          // Only one of the two folders is filled: the karaoke choice passes (folder, empty), the
          // filler choice (empty, folder).
          calls.SetLibraryFolders(karaoke ? folder : UnicodeString(), karaoke ? UnicodeString() : folder);
        } catch (const std::exception& e) {
          Log(u"Library tab: the folder was not saved: " + ExceptionMessage(e));
          *error = u"The folder was not saved: " + ExceptionMessage(e);
        }
      },
      [this, folder, error] {
        Busy = false;
        if (!error->empty()) {
          UpdateButtons();
          LoadBooks();
          SetStatus(*error, true);
          return;
        }
        RestartOffered = true;
        UpdateButtons();
        LoadBooks();
        // Asked last, after the reload, so the question is what remains on the status line.
        // Cancelling it closes the strip only; the new folder stays saved.
        Ask(u"The folder is now " + UnSlash(folder) + u". ZeltoPlayer restarts to load your library from it.",
            u"Restart now", [this] {
              if (OnRestart) OnRestart();
            });
        UpdateButtons();
      });
}

void TLibraryPanel::AddClick() {
  if (Busy) return;
  EndAsk();
  UnicodeString folder;
  if (!Calls.PickFolder(u"Where are the songs?", u"", folder)) return;
  Busy = true;
  UpdateButtons();
  SetStatus(u"Looking at the songs in " + UnSlash(folder) + u"...", false);
  lcl::IFormAlive token = Alive;
  Calls.AddFolder(Slash(folder), [this, token](bool added, const UnicodeString& message) {
    // Tested before any member is used, since the window may have closed while the folder was
    // being looked at.
    if (!token || !token->o()->Alive) return;
    Busy = false;
    UpdateButtons();
    LoadBooks();
    if (added)
      SetStatus(u"Added: it has a book of its own now. Its songs show up in a minute or two.", false);
    else
      SetStatus(message, !message.empty());
  });
}

}  // namespace zp
