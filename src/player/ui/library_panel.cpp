// The Library tab's panel: its children and layout, the cloud-sync block, the status line, loading the
// book list in the background, the one-second timer, and drawing the book cards.
#include "player/ui/library_panel.h"

#include <algorithm>

#include "data/backend/tarn_station.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/platform/paths.h"
#include "gui/controls/buttons.h"
#include "gui/controls/edit.h"
#include "gui/controls/panel_label.h"
#include "gui/controls/theme.h"
#include "gui/controls/value_controls.h"
#include "gui/core/colors_geometry.h"
#include "gui/host/popup_menu.h"
#include "gui/lcl/application.h"
#include "gui/lcl/menus.h"

namespace zp {

namespace {

constexpr TZDColor kWarnColour = 0xFFFF7A5Cu;
constexpr TZDColor kGoodColour = 0xFF6BCB77u;
const char16_t* const kLooking = u"Looking up your books...";
const char16_t* const kDot = u"\u00B7";

}  // namespace

UnicodeString LibNum(Int64 n) {
  // The sign is taken off first so that it does not count as a digit; otherwise -123 would come
  // out as "-,123". For 1234567 a comma goes in where 6 and then 3 digits remain, which gives
  // 1,234,567.
  const bool negative = n < 0;
  UnicodeString digits = IntToStr(negative ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += u',';
    out += digits[i];
  }
  return negative ? u"-" + out : out;
}

UnicodeString LibPlural(Int64 n, const UnicodeString& one, const UnicodeString& many) {
  // Only exactly 1 takes the singular, so zero reads "0 songs".
  return n == 1 ? u"1 " + one : LibNum(n) + u" " + many;
}

// ---- the card list ----

TZDRect TBookList::MenuButtonRect(const TZDRect& r) {
  // Measured from the whole item rectangle, not from the inset card. MouseDown and DrawBook both
  // call this, so the area that reacts is the area drawn, 44 wide and 28 high.
  return ZDRect(r.Right - 59, r.Top + 12, r.Right - 15, r.Top + 40);
}

void TBookList::MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) {
  const LongInt index = ItemAt(y);
  if (index >= 0 && OnBookMenu) {
    const TZDRect r = MenuButtonRect(ItemRect(index));
    const bool onButton = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
    // The right button opens the menu anywhere on a card, the left one only on the menu button.
    // The row is selected before the handler runs, and the inherited handling is skipped; other
    // presses go on to it.
    if (button == zmbRight || (button == zmbLeft && onButton)) {
      SetItemIndex(index);
      OnBookMenu(index);
      return;
    }
  }
  inherited::MouseDown(button, x, y, shift);
}

// ---- the panel ----

TLibraryPanel::~TLibraryPanel() {
  // Setup creates both without handing them an owner, so they are freed here. The timer's callback
  // captures this panel and must not outlive it.
  FreeAndNil(Ticker);
  FreeAndNil(Menu);
}

void TLibraryPanel::BeginDetach() {
  // From here on the finishing steps still queued by Work do nothing. The checks for null cover a
  // panel that is detached without Setup having run.
  if (Alive) Alive->o()->Alive = false;
  if (Ticker) Ticker->SetEnabled(false);
  // The entry carries the same panel pointer and number as the one added in Setup; the callback is
  // left empty because function objects cannot be compared.
  if (Calls.RemoveListener) Calls.RemoveListener(TStationListener{this, 1, {}});
  inherited::BeginDetach();
}

bool TLibraryPanel::IsAlive() const {
  return Alive && Alive->o()->Alive;
}

void TLibraryPanel::Work(std::function<void()> work, std::function<void()> finish) {
  // The finishing step runs only while the panel lives (and, through the form, the window).
  lcl::IFormAlive token = Alive;
  // The token is captured by value, so the flag can still be read after the panel is gone. Reading
  // the Alive member instead would go through the destroyed panel.
  auto guarded = [token, finish] {
    if (token && token->o()->Alive && finish) finish();
  };
  // A RunWork callback, when set, takes the place of the form's background runner. With neither it
  // nor a form, both steps are dropped and finish is never called.
  if (RunWork) {
    RunWork(std::move(work), std::move(guarded));
    return;
  }
  if (OwnerForm)
    OwnerForm->LazyWorkWhileOpen(std::move(work), std::move(guarded), lcl::TWorkOptions{lcl::woNeverCancel});
}

TZDLabel* TLibraryPanel::NewLabel(LongInt fontSize, bool bold) {
  auto* l = NewControl<TZDLabel>(this);
  l->SetCaption(u"");
  l->FontSize = fontSize;
  if (bold) l->FontStyle.Include(zfsBold);
  // Labels start out wrapped and aligned to the top; Setup centres the ones that share a row with
  // buttons.
  l->WordWrap = true;
  l->VAlign = zvaTop;
  return l;
}

TZDButton* TLibraryPanel::NewButton(const UnicodeString& caption, TZDNotifyEvent onClick) {
  auto* b = NewControl<TZDButton>(this);
  b->SetCaption(caption);
  b->OnClick = std::move(onClick);
  return b;
}

void TLibraryPanel::Setup(lcl::TfrmVUR2Oduz* form, TLibraryNotify onRestart, TLibraryNotify onSyncNow,
                          TLibraryNotify onPushNow, TLibraryScan onScan) {
  OwnerForm = form;
  OnRestart = std::move(onRestart);
  OnSyncNow = std::move(onSyncNow);
  OnPushNow = std::move(onPushNow);
  OnScan = std::move(onScan);
  // Must come before the listener is added below and before any load, as both use members of Calls
  // without checking them.
  FillDefaultCalls();
  // Created before anything can call Work, which copies this token into its finishing step.
  auto* token = New<lcl::TFormAlive>();
  token->Alive = true;
  Alive = MakeHolder(token);

  CloudHeading = NewLabel(12, true);
  CloudHeading->SetCaption(u"CLOUD SYNC");
  CloudStatus = NewLabel(13, false);
  CloudDetail = NewLabel(12, false);
  CloudProgress = NewControl<TZDProgressBar>(this);
  CloudProgress->Min = 0;
  CloudProgress->Max = 100;
  PushButton = NewButton(u"\u2191  Push now", [this](TZDControl*) { PushNowClick(); });
  PushButton->Hint = u"Send the files in your folders up to their books now";
  SyncButton = NewButton(u"\u2193  Sync now", [this](TZDControl*) { SyncNowClick(); });
  SyncButton->Hint = u"Bring the cloud libraries down to this computer now";
  RefreshButton = NewButton(u"Refresh", [this](TZDControl*) { RefreshClick(); });
  BooksHeading = NewLabel(12, true);
  BooksHeading->SetCaption(u"MY BOOKS  \u00B7  each folder on this computer feeds one book in the cloud");
  BooksHeading->VAlign = zvaCenter;
  AddFolderButton = NewButton(u"Add a folder or USB drive...", [this](TZDControl*) { AddClick(); });
  BookList = NewControl<TBookList>(this);
  // Tied to the fixed offsets in DrawBook: 4 off at the top and bottom leaves a card 114 high, and
  // its last text row ends at 110. Change the two together.
  BookList->SetItemHeight(122);
  BookList->OnDrawItem = [this](TZDControl* sender, TZDCanvas* canvas, LongInt index, const TZDRect& r,
                                bool selected,
                                bool hot) { DrawBook(sender, canvas, index, r, selected, hot); };
  BookList->OnSelect = [this](TZDControl*) { BookSelect(); };
  BookList->OnBookMenu = [this](LongInt index) { BookMenu(index); };
  FillerLine = NewLabel(12, false);
  FillerLine->VAlign = zvaCenter;
  FillerChangeButton = NewButton(u"Change...", [this](TZDControl*) { VideoFolderClick(); });
  FillerChangeButton->Hint = u"Choose the folder with your filler music: music videos, or just audio";
  FillerImportButton = NewButton(u"Import...", [this](TZDControl*) { FillerImportClick(); });
  FillerImportButton->Hint =
      u"Bring songs into your filler music: video or audio files, a folder, or a link (as a music video, or "
      u"audio only)";
  NoVideoLine = NewLabel(12, false);
  NoVideoLine->VAlign = zvaCenter;
  NoVideoChangeButton = NewButton(u"Change...", [this](TZDControl*) { NoVideoClick(); });
  NoVideoChangeButton->Hint =
      u"What the screens show for a song with no video: a visualization, the rotation, or stand-in videos";
  RenameEdit = NewControl<TZDEdit>(this);
  RenameEdit->OnEnterKey = [this](TZDControl*) { SaveNameClick(); };
  RenameSave = NewButton(u"Save", [this](TZDControl*) { SaveNameClick(); });
  RenameCancel = NewButton(u"Cancel", [this](TZDControl*) { CancelNameClick(); });
  StatusLine = NewLabel(13, false);
  StatusLine->VAlign = zvaCenter;
  AskOk = NewButton(u"OK", [this](TZDControl*) { AskOkClick(); });
  AskCancel = NewButton(u"Cancel", [this](TZDControl*) { AskCancelClick(); });
  UrlEdit = NewControl<TZDEdit>(this);
  UrlEdit->Placeholder = u"https://www.youtube.com/watch?v=...   or a link to a .zip / .mp4 / .cdg file";
  UrlEdit->OnEnterKey = [this](TZDControl*) { AskOkClick(); };
  // Hidden before the Resized call at the end, because the layout of the bottom row depends on
  // whether UrlEdit and AskOk are visible.
  for (TZDControl* c :
       std::initializer_list<TZDControl*>{RenameEdit, RenameSave, RenameCancel, AskOk, AskCancel, UrlEdit})
    c->SetVisible(false);

  Menu = New<lcl::TMenuItem>();

  Ticker = New<lcl::TTimer>();
  Ticker->SetInterval(1000);
  Ticker->OnTimer = [this](TObject*) { RefreshTimer(); };
  Ticker->SetEnabled(true);
  Calls.AddListener(TStationListener{this, 1, [this] { StationChanged(); }});

  PaletteChanged();
  // A negative progress on both lines keeps the bar hidden until there is something to measure.
  SetCloudStatus(u"Cloud sync: waiting to start", u"", u"", -1, -1);
  UpdateButtons();
  Resized();
}

void TLibraryPanel::Shown() {
  LoadBooks();
}

void TLibraryPanel::PaletteChanged() {
  // A copy is kept because PushText and PullText fall back on it when they are given no theme.
  Palette = gZeltoPalette;
  for (TZDLabel* l : {CloudHeading, BooksHeading})
    if (l) l->TextColor = Palette.Accent;
  for (TZDLabel* l : {CloudDetail, FillerLine, NoVideoLine})
    if (l) l->TextColor = Palette.TextDim;
  Invalidate();
}

void TLibraryPanel::SetStatus(const UnicodeString& text, bool isError) {
  // Messages that arrive before Setup has made the label are dropped.
  if (!StatusLine) return;
  StatusLine->SetCaption(text);
  StatusLine->TextColor = isError ? kWarnColour : 0;
  StatusLine->Invalidate();
}

void TLibraryPanel::UpdateButtons() {
  if (!AddFolderButton) return;
  for (TZDButton* b :
       {AddFolderButton, FillerChangeButton, FillerImportButton, NoVideoChangeButton, RenameSave})
    b->SetEnabled(!Busy);
  // While the panel is busy, OK stays usable only if RestartOffered is set, so that the offer can
  // still be answered.
  AskOk->SetEnabled(!Busy || RestartOffered);
}

void TLibraryPanel::Resized() {
  inherited::Resized();
  // Sizes that arrive before Setup has made the labels are ignored; Setup ends with its own call,
  // which catches up.
  if (!CloudHeading || !StatusLine) return;
  const Single W = Width, H = Height, C = W - 28;
  // The 414 is three buttons of 130, two gaps of 8 between them and one more before the first.
  // With W at 1000 the labels are 558 wide and end at 572, and the push button starts at 580.
  const Single cw = std::max<Single>(200, C - 414);
  CloudHeading->SetBounds(14, 14, cw, 16);
  CloudStatus->SetBounds(14, 34, cw, 38);
  CloudDetail->SetBounds(14, 74, cw, 18);
  CloudProgress->SetBounds(14, 94, cw, 6);
  RefreshButton->SetBounds(W - 14 - 130, 30, 130, 34);
  SyncButton->SetBounds(W - 14 - 2 * 130 - 8, 30, 130, 34);
  PushButton->SetBounds(W - 14 - 3 * 130 - 16, 30, 130, 34);
  AddFolderButton->SetBounds(W - 14 - 270, 110, 270, 32);
  BooksHeading->SetBounds(14, 110, std::max<Single>(100, C - 278), 32);
  // The list begins at 150 and ends 4 above the filler row: with H at 700 it is 428 high and ends
  // at 578, the row starts at 582. Very low panels still get 60.
  BookList->SetBounds(14, 150, C, std::max<Single>(60, H - 272));
  FillerImportButton->SetBounds(W - 262, H - 118, 120, 30);
  FillerChangeButton->SetBounds(W - 134, H - 118, 120, 30);
  FillerLine->SetBounds(14, H - 118, std::max<Single>(100, C - 256), 30);
  NoVideoChangeButton->SetBounds(W - 134, H - 82, 120, 30);
  NoVideoLine->SetBounds(14, H - 82, std::max<Single>(100, C - 128), 30);
  AskCancel->SetBounds(W - 144, H - 40, 130, 32);
  AskOk->SetBounds(W - 372, H - 40, 220, 32);
  // The status text and the link box share the space left of the OK button. With W at 1000 the
  // text takes 239.2, the box runs from 261.2 to 612 and OK starts at 628.
  if (UrlEdit->Visible) {
    const Single v = std::min<Single>(420, 0.4f * (W - 402));
    StatusLine->SetBounds(14, H - 42, v, 36);
    UrlEdit->SetBounds(22 + v, H - 40, std::max<Single>(160, C - v - 382), 32);
  } else {
    StatusLine->SetBounds(14, H - 42, AskOk->Visible ? std::max<Single>(100, W - 402) : C, 36);
  }
  PlaceRename();
}

void TLibraryPanel::SetCloudStatus(const UnicodeString& status, const UnicodeString& detailA,
                                   const UnicodeString& detailB, Double progressA, Double progressB) {
  if (!CloudStatus) return;
  // Captions are set only when they differ, so repeated reports of the same state do not touch the
  // labels.
  if (CloudStatus->GetCaption() != status) CloudStatus->SetCaption(status);
  UnicodeString detail = detailA;
  Double progress = progressA;
  // The first line wins unless it is empty, or has no progress while the second has some. Text and
  // progress switch together: "A" with -1 and "B" with 40 shows "B" and a bar at 40.
  if (detailA.empty() || (progressA < 0 && progressB >= 0)) {
    detail = detailB;
    progress = progressB;
  }
  if (CloudDetail->GetCaption() != detail) CloudDetail->SetCaption(detail);
  CloudDetail->SetVisible(!detail.empty());
  CloudProgress->SetVisible(progress >= 0);
  if (progress >= 0) CloudProgress->SetPosition(Single(progress));
}

bool TLibraryPanel::Selected(TStationBook& book) {
  // Cleared first, so a caller that gets false does not keep an earlier book's data.
  book = {};
  const LongInt i = BookList ? BookList->GetItemIndex() : -1;
  if (i < 0 || size_t(i) >= Books.size()) return false;
  book = Books[size_t(i)];
  return true;
}

bool TLibraryPanel::BookByID(Int64 id, TStationBook& book) {
  for (const TStationBook& b : Books)
    if (b.BookID == id) {
      book = b;
      return true;
    }
  return false;
}

LongInt TLibraryPanel::LocalCount(LongInt index) const {
  // -1 stands for "not counted", which PushText tells apart from a true count of 0.
  return index >= 0 && size_t(index) < LocalCounts.size() ? LocalCounts[size_t(index)] : -1;
}

void TLibraryPanel::LoadBooks() {
  Loaded = true;
  // Taken before the work starts: if the sources change while the books are being read,
  // RefreshTimer sees a different version and loads again.
  SourcesVersion = Calls.SourcesVersion();
  // Numbers the loads so that answers may arrive in any order. If load 2 starts while load 1 runs,
  // the answer of 1 no longer matches and is discarded, errors included.
  const LongInt generation = ++LoadGeneration;
  // With cards already on screen the reload is silent and they stay until the answer comes.
  if (Books.empty()) SetStatus(kLooking, false);
  struct TResult {
    std::vector<TStationBook> books;
    std::vector<LongInt> ids, counts;
    UnicodeString error;
  };
  // Shared by both steps: the worker fills it, the finishing step reads it afterwards. Together
  // with the copy of Calls it keeps the worker from touching the panel, which may close meanwhile.
  auto result = std::make_shared<TResult>();
  TLibraryTabCalls calls = Calls;
  Work(
      [result, calls] {
        // The message of an EStation is shown to the user as it is; other exceptions go to the log
        // and the user gets a general text.
        try {
          result->books = calls.Books();
        } catch (const EStation& e) {
          result->error = ExceptionMessage(e);
          return;
        } catch (const std::exception& e) {
          Log(u"Library tab: the books could not be read: " + ExceptionMessage(e));
          result->error =
              u"Your books could not be read right now. Check that this computer is on the internet.";
          return;
        }
        // Books without a folder have a negative SourceID and are not counted. The position in ids
        // is what links a count to its source later.
        for (const TStationBook& b : result->books)
          if (b.SourceID >= 0) result->ids.push_back(b.SourceID);
        if (result->ids.empty()) return;
        try {
          calls.CountPlaces(result->ids, result->counts);
        } catch (const std::exception& e) {
          Log(u"Library tab: songs not counted: " + ExceptionMessage(e));
          // A failed count does not fail the load: with no counts the cards still appear and their
          // local count stays at -1.
          result->counts.clear();
        }
      },
      [this, result, generation] {
        // A later load started meanwhile: its answer wins.
        if (generation != LoadGeneration) return;
        // The old books, counts and rows are left in place, so a failed refresh does not empty the
        // list.
        if (!result->error.empty()) {
          SetStatus(result->error, true);
          return;
        }
        TStationBook was;
        // Has to be read before Books is replaced, since the selected row is only an index into
        // the old vector.
        const bool hadSelection = Selected(was);
        Books = std::move(result->books);
        // Counts are matched by SourceID because ids skips cloud-only books. Sources 0, -1, 5 give
        // ids 0, 5; counts 10, 20 then become 10, -1, 20.
        LocalCounts.assign(Books.size(), -1);
        for (size_t j = 0; j < Books.size(); ++j)
          for (size_t i = 0; i < result->ids.size(); ++i)
            if (result->ids[i] == Books[j].SourceID && i < result->counts.size())
              LocalCounts[j] = result->counts[i];
        // One row per book in the order of Books; drawing, selection and the menu all use the row
        // number as the index into that vector.
        TZDStrings* items = BookList->GetItems();
        items->BeginUpdate();
        items->Clear();
        for (const TStationBook& b : Books) items->Add(b.Name);
        items->EndUpdate();
        // Falls back to the first book when the one selected before is gone, and to no selection
        // when the list is empty.
        LongInt select = Books.empty() ? -1 : 0;
        if (hadSelection)
          for (size_t i = 0; i < Books.size(); ++i)
            if (Books[i].BookID == was.BookID) {
              select = LongInt(i);
              break;
            }
        BookList->SetItemIndex(select);
        BookList->Invalidate();
        // Only the waiting text is replaced, so a message set by another action meanwhile stays
        // readable.
        if (StatusLine->GetCaption() == kLooking) {
          if (Books.empty())
            SetStatus(u"No books yet. Choose your karaoke folder, or add a folder or USB drive.", false);
          else
            SetStatus(u"", false);
        }
        TStationBook renamed;
        // An open rename survives the reload if its book is still there, at whatever row it now
        // has; otherwise the editor is closed.
        if (RenameBookID >= 1 && BookByID(RenameBookID, renamed))
          PlaceRename();
        else
          EndRename();
        UpdateButtons();
      });
  ShowFillerLines();
}

void TLibraryPanel::RefreshTimer() {
  if (RenameBookID > 0) PlaceRename();
  if (Busy && ImportTotal > 0) ShowImportProgress();
  // LoadBooks stores the new version, so one change causes one load. While Busy the versions stay
  // different, and the load starts on the first tick after that ends.
  if (Loaded && !Busy && Calls.SourcesVersion() != SourcesVersion) LoadBooks();
}

void TLibraryPanel::StationChanged() {
  // Before the first load there are no cards to renew; Shown fetches the books then.
  if (Loaded && !Busy) LoadBooks();
}

void TLibraryPanel::SyncNowClick() {
  if (OnSyncNow) OnSyncNow();
  SetStatus(u"Bringing the cloud libraries down to this computer...", false);
}

void TLibraryPanel::PushNowClick() {
  if (OnPushNow) OnPushNow();
  SetStatus(u"Pushing your folders' files up to their books... Refresh in a minute to see the counts.",
            false);
}

void TLibraryPanel::RefreshClick() {
  if (Busy) return;
  // Set here because LoadBooks shows this text only for an empty list; its finishing step then
  // clears it again.
  SetStatus(kLooking, false);
  LoadBooks();
}

// ---- the cards ----

UnicodeString TLibraryPanel::WhoseText(const TStationBook& b) {
  // Checked from shared to foreign: an unowned book is never compared with the signed-in user, and
  // the last text serves for owners without a name.
  if (b.OwnerID <= 0) return u"Shared: everyone at this computer";
  if (Calls.SignedInAs && Calls.SignedInAs(b.OwnerID)) return u"Yours";
  if (!b.OwnerName.empty()) return b.OwnerName + u"'s";
  return u"Another DJ's";
}

UnicodeString TLibraryPanel::KindText(const TStationBook& b) {
  // The sign of SourceID carries the kind: 0 is the karaoke folder, a negative value has no folder
  // here, a positive one is an added folder or drive.
  if (b.SourceID == 0) return u"THIS COMPUTER'S KARAOKE FOLDER";
  if (b.SourceID < 0) return u"CLOUD ONLY";
  return b.Removable ? u"USB DRIVE" : u"EXTRA FOLDER";
}

UnicodeString TLibraryPanel::FolderText(const TStationBook& b) {
  if (b.SourceID < 0) return u"No folder on this computer";
  if (Trim(b.Folder).empty()) return u"No folder chosen";
  UnicodeString s = u"Folder " + UnSlash(b.Folder);
  if (!b.FolderOnline) s += b.Removable ? u"  (not plugged in)" : u"  (folder not found)";
  return s;
}

UnicodeString TLibraryPanel::PushText(const TStationBook& b, LongInt local, TZDTheme* theme,
                                      TZDColor& colour) {
  // The colour is an output and is dim for all the early answers; only "to push" and "up to date"
  // change it.
  colour = theme ? theme->Colors[ztcTextDim] : Palette.TextDim;
  const UnicodeString sep = UnicodeString(u"  ") + kDot + u"  ";
  if (b.SourceID < 0) return u"nothing on this computer to push";
  if (!b.FolderOnline) return u"the folder is not here: nothing to push";
  // Negative numbers mean "not known yet" and must be caught here and for Files below, or they
  // would be printed as counts.
  if (local < 0) return u"counting the songs on this computer...";
  const UnicodeString here = LibPlural(local, u"song", u"songs") + u" on this computer";
  if (b.Files < 0) return here + sep + u"checking the cloud...";
  UnicodeString s = here + sep + LibNum(b.Files) + u" pushed";
  // With 1200 songs here and 1150 files pushed the line ends in "50 to push". Equal or more files
  // in the cloud than here counts as up to date.
  if (b.Files < local) {
    colour = theme ? theme->Colors[ztcAccent] : Palette.Accent;
    return s + sep + LibNum(local - b.Files) + u" to push";
  }
  colour = kGoodColour;
  return s + sep + u"up to date";
}

UnicodeString TLibraryPanel::PullText(const TStationBook& b, TZDTheme* theme, TZDColor& colour) {
  // The good colour needs at least one song and none waiting, so an empty book and an unknown
  // count stay dim. Unmatched songs do not affect it.
  colour =
      b.Waiting == 0 && b.Songs > 0 ? kGoodColour : (theme ? theme->Colors[ztcTextDim] : Palette.TextDim);
  if (b.Songs < 0) return u"checking the cloud...";
  const UnicodeString sep = UnicodeString(u"  ") + kDot + u"  ";
  UnicodeString s = LibPlural(b.Songs, u"song", u"songs") + u" in the cloud book (what singers find)";
  if (b.Waiting > 0) s += sep + LibNum(b.Waiting) + u" still being matched";
  if (b.Unmatched > 0) s += sep + LibNum(b.Unmatched) + u" not matched to a song";
  return s;
}

void TLibraryPanel::DrawBook(TZDControl*, TZDCanvas* canvas, LongInt index, const TZDRect& rect,
                             bool selected, bool hot) {
  if (index < 0 || size_t(index) >= Books.size()) return;
  TZDTheme* theme = BookList->GetTheme();
  if (!theme) return;
  const TStationBook& b = Books[size_t(index)];
  const LongInt local = LocalCount(index);
  const TZDRect card = ZDRect(rect.Left + 3, rect.Top + 4, rect.Right - 3, rect.Bottom - 4);
  // Selection takes precedence over hover. The inset of the card leaves a gap of 8 between
  // neighbours.
  canvas->FillRoundRect(card, 6, theme->Colors[selected ? ztcSelection : hot ? ztcFaceHover : ztcFace]);
  if (selected) canvas->FrameRoundRect(card, 6, theme->Colors[ztcAccent], 1.5f);
  const Single midY = (card.Top + card.Bottom) / 2;
  DrawBookIcon(canvas, ZDRect(card.Left + 14, midY - 43, card.Left + 14 + 64, midY + 43), theme,
               b.SourceID < 0);
  const Single x0 = card.Left + 96;
  // The upper line is split in the middle: the name is cut off there, and the kind and owner are
  // right-aligned up to 12 before the menu button.
  const Single mid = x0 + (card.Right - 14 - x0) / 2;
  const TZDTextFlags line{ztfSingleLine, ztfEllipsis};
  const TZDRect menu = TBookList::MenuButtonRect(rect);
  canvas->FillRoundRect(menu, 5, theme->Colors[ztcFaceDown]);
  canvas->FrameRoundRect(menu, 5, theme->Colors[ztcBorder], 1);
  if (TZDFont* font = BookList->ThemeFont(16, TZDFontStyles{zfsBold}))
    canvas->DrawText(font, u"\u2026", menu, theme->Colors[ztcText], zhaCenter, zvaCenter, {ztfSingleLine});
  if (TZDFont* font = BookList->ThemeFont(11, TZDFontStyles{zfsBold}))
    canvas->DrawText(font, KindText(b) + u"   " + kDot + u"   " + WhoseText(b),
                     ZDRect(mid, card.Top + 10, menu.Left - 12, card.Top + 30), theme->Colors[ztcAccent],
                     zhaRight, zvaCenter, line);
  // The name is left out while this book is being renamed, so that it does not show behind the
  // edit box.
  if (RenameBookID != b.BookID)
    if (TZDFont* font = BookList->ThemeFont(17, TZDFontStyles{zfsBold}))
      canvas->DrawText(font, b.Name, ZDRect(x0, card.Top + 6, mid, card.Top + 32), theme->Colors[ztcText],
                       zhaLeft, zvaCenter, line);
  TZDFont* small = BookList->ThemeFont(13, {});
  TZDFont* smallBold = BookList->ThemeFont(13, TZDFontStyles{zfsBold});
  if (small) {
    // The warning colour is for a folder that should be here and is not; a cloud-only book has
    // none to miss.
    const TZDColor folderColour =
        b.SourceID >= 0 && !b.FolderOnline ? kWarnColour : theme->Colors[ztcTextDim];
    canvas->DrawText(small, FolderText(b) + u"     \u21C4     cloud book #" + IntToStr(b.BookID),
                     ZDRect(x0, card.Top + 36, card.Right - 14, card.Top + 56), folderColour, zhaLeft,
                     zvaCenter, line);
    // Filled in by the two calls below, which therefore have to precede the drawing.
    TZDColor pushColour = 0, pullColour = 0;
    const UnicodeString push = PushText(b, local, theme, pushColour);
    const UnicodeString pull = PullText(b, theme, pullColour);
    if (smallBold) {
      canvas->DrawText(smallBold, u"\u2191 PUSH", ZDRect(x0, card.Top + 62, x0 + 80, card.Top + 84),
                       theme->Colors[ztcText], zhaLeft, zvaCenter, line);
      canvas->DrawText(smallBold, u"\u2193 PULL", ZDRect(x0, card.Top + 88, x0 + 80, card.Top + 110),
                       theme->Colors[ztcText], zhaLeft, zvaCenter, line);
    }
    canvas->DrawText(small, push, ZDRect(x0 + 84, card.Top + 62, card.Right - 14, card.Top + 84), pushColour,
                     zhaLeft, zvaCenter, line);
    canvas->DrawText(small, pull, ZDRect(x0 + 84, card.Top + 88, card.Right - 14, card.Top + 110), pullColour,
                     zhaLeft, zvaCenter, line);
  }
}

void TLibraryPanel::DrawBookIcon(TZDCanvas* canvas, const TZDRect& r, TZDTheme* theme, bool dimmed) {
  const TZDColor face = theme->Colors[ztcFace], text = theme->Colors[ztcText];
  const TZDColor accent = theme->Colors[ztcAccent];
  const TZDColor black = 0xFF000000u, white = 0xFFFFFFFFu;
  // A cloud-only book gets a greyish base instead of the accent, and the cover shades below are
  // mixed from it.
  const TZDColor base = dimmed ? ZDColorLerp(theme->Colors[ztcTextDim], face, 0.35f) : accent;
  const TZDColor cover = ZDColorLerp(base, black, 0.45f);
  const TZDColor pages = ZDColorLerp(text, face, 0.12f);
  const Single L = r.Left, T = r.Top, R = r.Right, B = r.Bottom;
  // The cover ends 7 before the right edge and 6 before the bottom, which leaves the page block
  // visible there. Painting goes from back to front, so the cover hides the inner parts of the
  // page lines.
  const Single cr = R - 7, cb = B - 6;
  // The page block behind the cover, with its page edges.
  canvas->FillRoundRect(ZDRect(L + 7, T + 5, R, B), 3, pages);
  for (int k = 1; k <= 4; ++k)
    canvas->Line(L + 10, B - 1 - 2.5f * Single(k), R - 2, B - 1 - 2.5f * Single(k),
                 ZDColorLerp(pages, black, 0.25f), 1);
  for (int k = 1; k <= 3; ++k)
    canvas->Line(R - 1 - 2.5f * Single(k), T + 8, R - 1 - 2.5f * Single(k), B - 3,
                 ZDColorLerp(pages, black, 0.18f), 1);
  // The cover with its sheen, spine line and outline.
  canvas->FillRoundRect(ZDRect(L, T, cr, cb), 4, cover);
  // The sheen starts 10 in from the left, so the darker cover colour remains as the spine.
  canvas->FillRectVGradient(ZDRect(L + 10, T + 1, cr - 1, cb - 1), ZDColorLerp(base, white, 0.12f),
                            ZDColorLerp(base, black, 0.15f));
  canvas->Line(L + 10, T + 2, L + 10, cb - 2, ZDColorLerp(base, white, 0.35f), 1);
  canvas->FrameRoundRect(ZDRect(L, T, cr, cb), 4, ZDColorLerp(cover, black, 0.3f), 1);
  // The label and the title lines.
  canvas->FillRoundRect(ZDRect(L + 17, T + 14, cr - 8, T + 30), 2, ZDColorLerp(pages, base, 0.15f));
  canvas->Line(L + 19, T + 22, cr - 10, T + 22, cover, 1.5f);
  canvas->Line(L + 17, T + 40, cr - 8, T + 40, ZDColorLerp(base, white, 0.45f), 1.5f);
  canvas->Line(L + 17, T + 47, cr - 18, T + 47, ZDColorLerp(base, white, 0.45f), 1.5f);
  // The ribbon, notched at its end.
  const Single x = cr - 18;
  canvas->FillRect(ZDRect(x, T - 2, x + 9, T + 20), ZDColorLerp(pages, accent, 0.5f));
  // The notch is a triangle in the cover colour painted over the ribbon, its tip 5 above the
  // ribbon's end; it has to come after the ribbon.
  canvas->FillTriangle(x, T + 20, x + 9, T + 20, x + 4.5f, T + 15, cover);
}

}  // namespace zp
