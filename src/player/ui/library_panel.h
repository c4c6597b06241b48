// The Library tab (unit "LibraryTab"): the user's song books, one card per book with its folder on
// this computer, its owner and its push and pull state, under the cloud-sync block and above the
// filler-music and songs-without-video lines; the status strip at the bottom doubles as the question
// strip. Books are read, book changes made and songs imported as the window's background work, so the
// GUI thread never waits on the back end or the disk.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "gui/controls/control.h"
#include "gui/controls/list_box.h"
#include "gui/controls/zelto_brand.h"
#include "gui/lcl/form_app_base.h"
#include "library/sources/song_folders.h"
#include "library/sources/song_places.h"
#include "library/sources/song_sources.h"
#include "show/station/station_books.h"

namespace zp {

class TZDLabel;
class TZDButton;
class TZDEdit;
class TZDProgressBar;
class TZDPopupMenu;
struct TZDPopupMenuItem;

namespace lcl {
class TTimer;
class TMenuItem;
}  // namespace lcl

using TLibraryNotify = std::function<void()>;
using TLibraryScan = std::function<void(LongInt sourceID)>;
using TBookMenuEvent = std::function<void(LongInt index)>;

// How a link that is not a direct file is fetched.
enum TImportKind { ikKaraoke, ikMusicVideo, ikAudio };

struct TImportFile {
  UnicodeString Src, Dst;
};

// Files a folder import takes by themselves, the audio that travels with a .cdg, and the link endings
// downloaded as plain files.
extern const char16_t* const SONG_EXT[13];
extern const char16_t* const AUDIO_EXT[5];
extern const char16_t* const DIRECT_EXT[10];

// True when the lower-cased extension of path (from its last dot) is one of exts.
bool HasExt(UnicodeStringView path, std::initializer_list<const char16_t*> exts);
template <size_t N>
bool HasExt(UnicodeStringView path, const char16_t* const (&exts)[N]) {
  for (const char16_t* e : exts)
    if (HasExt(path, {e})) return true;
  return false;
}
// Adds a song file and its companions: a .cdg brings its audio partners, an audio file its .cdg; a file
// already listed (letter case ignored) is not added twice.
void AddWithCompanions(std::vector<TImportFile>& files, const UnicodeString& path,
                       const UnicodeString& destDir);
// The files under src (a folder with a trailing delimiter) that take decides on, each with its target
// under dest mirroring the tree. Symbolic links to folders are not entered and a folder reached twice
// (the same device and inode) is walked once, so a link to an ancestor never loops.
// With keepTree false every file goes straight into dest (the filler list covers one folder level).
void WalkImportFolder(const UnicodeString& src, const UnicodeString& dest,
                      const std::function<bool(const UnicodeString& file)>& take,
                      std::vector<TImportFile>& files, bool withCompanions, bool keepTree = true);
struct TImportCounts {
  LongInt Copied = 0, Already = 0, Failed = 0;
};
// Copies each file to its target in order (its folders made first); a target that exists is left alone
// and counted as already there; a failure is counted, logged, and the next file follows. done (when
// given) is incremented after each file.
TImportCounts ImportFiles(const std::vector<TImportFile>& files, std::atomic<LongInt>* done);
// The name a direct download is saved under: the link's last path segment without its query,
// percent-decoding undone; "download" + the extension when that is empty, ".", "..", or holds a path.
UnicodeString SafeDownloadName(const UnicodeString& link);
// True for a link that begins with http:// or https:// (letter case ignored).
bool IsWebLink(const UnicodeString& link);
// GET link into file: redirects followed (http and https only), "User-Agent: ZeltoPlayer", 200 only.
void LibraryDownload(const UnicodeString& link, const UnicodeString& file);
// n with "," every three digits, whatever the locale.
UnicodeString LibNum(Int64 n);
// "1 " + one, else LibNum(n) + " " + many.
UnicodeString LibPlural(Int64 n, const UnicodeString& one, const UnicodeString& many);
// s with every "&" doubled, so a menu shows it instead of taking it as an accelerator mark.
UnicodeString MenuText(const UnicodeString& s);

// What the tab asks of the station, the song-source watcher, the disk and the displays. Empty members
// are filled with the real ones by Setup; tests fill them with fakes first.
struct TLibraryTabCalls {
  std::function<std::vector<TStationBook>()> Books;
  std::function<void(const std::vector<LongInt>& ids, std::vector<LongInt>& counts)> CountPlaces;
  std::function<bool(const TStationBook& book, UnicodeString& why)> CanChange;
  std::function<void(Int64 id, const UnicodeString& name)> RenameBook;
  std::function<void(Int64 from, Int64 to)> MergeBook;
  std::function<void(Int64 id)> HideBook;
  std::function<void(LongInt sourceID, bool mine)> SetSourceOwner;
  std::function<bool()> SignedIn;
  std::function<bool(Int64 userID)> SignedInAs;
  std::function<void(std::function<void()> then)> SignInThen;
  // Whether the owner of the song source may change (false when the source is not found).
  std::function<bool(LongInt sourceID, bool& toMine)> OwnerChange;
  std::function<void(LongInt sourceID, std::function<void()> removed)> RemoveSourceHere;
  // Whether the song source is registered on this computer.
  std::function<bool(LongInt sourceID)> SourceHere;
  std::function<void(const UnicodeString& folder, TSongSourceDone done)> AddFolder;
  std::function<void(const UnicodeString& karaoke, const UnicodeString& media)> SetLibraryFolders;
  std::function<LongInt()> SourcesVersion;
  std::function<void(const TStationListener&listener)> AddListener, RemoveListener;
  // The folder in the file manager.
  std::function<void(const UnicodeString& folder)> OpenFolder;
  // A folder picker: false on cancel.
  std::function<bool(const UnicodeString& title, const UnicodeString& start, UnicodeString& folder)>
      PickFolder;
  // Files picked in an open dialog (empty on cancel).
  std::function<std::vector<UnicodeString>(const UnicodeString& title, const UnicodeString& filter,
                                           const UnicodeString& start)>
      PickFiles;
  // One existing file (the stand-in video); empty when the dialog was cancelled.
  std::function<UnicodeString(const UnicodeString& title, const UnicodeString& filter,
                              const UnicodeString& start)>
      PickFile;
  // A direct download: GET link (redirects to http/https only, "User-Agent: ZeltoPlayer") into file.
  std::function<void(const UnicodeString& link, const UnicodeString& file)> Download;
  // The yt-dlp downloads into a folder; the saved file's path, empty when none.
  std::function<UnicodeString(const UnicodeString& link, const UnicodeString& folder, TImportKind kind)>
      Fetch;
  // Tells the displays the no-video mode; false when there is no display link.
  std::function<bool()> Announce;
};

class TBookList : public TZDListBox {
  ZP_CLASS(TBookList, TZDListBox)
 public:
  void MouseDown(TZDMouseButton button, Single x, Single y, TZDShiftState shift) override;
  // An item's rectangle to the rectangle of its card's "…" button.
  static TZDRect MenuButtonRect(const TZDRect& r);
  TBookMenuEvent OnBookMenu;
};

class TLibraryPanel : public TZDControl {
  ZP_CLASS(TLibraryPanel, TZDControl)
 public:
  ~TLibraryPanel() override;
  void BeginDetach() override;
  void Resized() override;

  // ---- panel and book list ----
  void Setup(lcl::TfrmVUR2Oduz* form, TLibraryNotify onRestart, TLibraryNotify onSyncNow,
             TLibraryNotify onPushNow, TLibraryScan onScan);
  void Shown();
  void PaletteChanged();
  void SetCloudStatus(const UnicodeString& status, const UnicodeString& detailA, const UnicodeString& detailB,
                      Double progressA, Double progressB);
  void SetStatus(const UnicodeString& text, bool isError);
  void LoadBooks();
  bool Selected(TStationBook& book);
  bool BookByID(Int64 id, TStationBook& book);
  void UpdateButtons();
  TZDLabel* NewLabel(LongInt fontSize, bool bold);
  TZDButton* NewButton(const UnicodeString& caption, TZDNotifyEvent onClick);
  void SyncNowClick();
  void PushNowClick();
  void RefreshClick();
  void RefreshTimer();
  void StationChanged();
  void DrawBook(TZDControl* control, TZDCanvas* canvas, LongInt index, const TZDRect& rect, bool selected,
                bool hot);
  void DrawBookIcon(TZDCanvas* canvas, const TZDRect& r, TZDTheme* theme, bool dimmed);
  UnicodeString WhoseText(const TStationBook& b);
  static UnicodeString KindText(const TStationBook& b);
  static UnicodeString FolderText(const TStationBook& b);
  // The card's push line and its colour (theme colours given), and the pull line and its colour.
  UnicodeString PushText(const TStationBook& b, LongInt localCount, TZDTheme* theme, TZDColor& colour);
  UnicodeString PullText(const TStationBook& b, TZDTheme* theme, TZDColor& colour);
  LongInt LocalCount(LongInt index) const;

  // ---- book menu and book actions ----
  void Ask(const UnicodeString& question, const UnicodeString& okCaption, std::function<void()> action);
  void EndAsk();
  void AskOkClick();
  void AskCancelClick();
  void RunBookWork(const UnicodeString& busyText, std::function<void()> work, const UnicodeString& doneText,
                   std::function<void()> afterDone);
  lcl::TMenuItem* AddItem(lcl::TMenuItem* parent, const UnicodeString& caption, TNotifyEvent onClick,
                          Int64 tag, bool enabled);
  // Empties the menu (a new root) and shows it (its items as the pop-up; a submenu opens beside).
  lcl::TMenuItem* ClearMenu();
  void PopupMenu();
  // Shows the items of root as the pop-up of that depth at a screen point (a row with items opens the
  // next depth beside it).
  static std::vector<TZDPopupMenuItem> MenuRows(lcl::TMenuItem* root);
  bool CanImport(const TStationBook& b) const;
  void BookMenu(LongInt index);
  void MenuRename();
  void PlaceRename();
  void EndRename();
  void SaveNameClick();
  void CancelNameClick();
  void BookSelect();
  void MenuMergeInto(Int64 target);
  void MenuDeleteMoveInto(Int64 target);
  // The texts of a move of the card's songs into another book: the question (with the names quoted and
  // the note on the book's folder), its button, and the status while it runs and when it is done.
  struct TMoveSongsTexts {
    std::function<UnicodeString(const UnicodeString&, const UnicodeString&, const UnicodeString&)> Question;
    UnicodeString Button;
    std::function<UnicodeString(const UnicodeString&, const UnicodeString&)> Working, Done;
  };
  // Asks, then moves the card's songs into book targetID in the background (a merge, or a delete that
  // keeps the songs).
  void AskToMoveSongsInto(Int64 targetID, const TMoveSongsTexts& texts);
  void MenuDeleteOnly();
  void MenuOwner();
  void MenuOpenFolder();
  void MenuStopFolder();
  void MenuChangeKaraokeFolder() { ChangeLibraryFolder(true); }
  void ChangeLibraryFolder(bool karaoke);
  void AddClick();

  // ---- song import ----
  void MenuImportFiles();
  void MenuImportFolder();
  void MenuImportURL();
  void RunImport(const TStationBook& book, std::vector<TImportFile> files, const UnicodeString& url,
                 TImportKind kind);
  void ShowImportProgress();

  // ---- filler music and songs without video ----
  void ShowFillerLines();
  bool FillerBook(TStationBook& book);
  void VideoFolderClick() { ChangeLibraryFolder(false); }
  void FillerImportClick();
  void FillerImportFiles();
  void FillerImportFolder();
  void FillerImportURL(TImportKind kind);
  void FillerAudioToggle();
  void NoVideoClick();
  void NoVideoMode(LongInt tag);
  void NoVideoChooseFile();
  void NoVideoChooseFolder();
  void SetNoVideoMode(const UnicodeString& mode);

  lcl::TfrmVUR2Oduz* OwnerForm = nullptr;
  lcl::IFormAlive Alive;
  TLibraryNotify OnRestart, OnSyncNow, OnPushNow;
  TLibraryScan OnScan;
  TZDLabel *CloudHeading = nullptr, *BooksHeading = nullptr, *CloudStatus = nullptr, *CloudDetail = nullptr;
  TZDLabel *FillerLine = nullptr, *NoVideoLine = nullptr, *StatusLine = nullptr;
  TZDProgressBar* CloudProgress = nullptr;
  TZDButton *PushButton = nullptr, *SyncButton = nullptr, *RefreshButton = nullptr,
            *AddFolderButton = nullptr;
  TZDButton *FillerChangeButton = nullptr, *FillerImportButton = nullptr, *NoVideoChangeButton = nullptr;
  TBookList* BookList = nullptr;
  TZDEdit* RenameEdit = nullptr;
  TZDButton *RenameSave = nullptr, *RenameCancel = nullptr, *AskOk = nullptr, *AskCancel = nullptr;
  TZDEdit* UrlEdit = nullptr;
  // The one menu the panel fills (its root item's children) and the pop-up showing it, its items with
  // items of their own as submenus.
  lcl::TMenuItem* Menu = nullptr;
  TZDPopupMenu* MenuView = nullptr;
  lcl::TTimer* Ticker = nullptr;
  std::vector<TStationBook> Books;
  std::vector<LongInt> LocalCounts;
  bool Loaded = false;
  bool Busy = false;
  LongInt LoadGeneration = 0;
  LongInt SourcesVersion = 0;
  TStationBook MenuBook;
  Int64 RenameBookID = 0;
  std::function<void()> AskAction;
  bool RestartOffered = false;
  UnicodeString ImportBookName;
  std::shared_ptr<std::atomic<LongInt>> ImportDone = std::make_shared<std::atomic<LongInt>>(0);
  LongInt ImportTotal = 0;
  TZeltoPalette Palette;

  TLibraryTabCalls Calls;
  // Runs a background step and then its finishing step on the GUI thread (the owner form's while-open
  // lazy work unless set; tests queue them).
  std::function<void(std::function<void()> work, std::function<void()> finish)> RunWork;

 private:
  void Work(std::function<void()> work, std::function<void()> finish);
  void FillDefaultCalls();
  bool IsAlive() const;
};

}  // namespace zp
