// The Library tab's two lines under the book list: the filler music (its folder, imports into it as a
// pseudo-book, and whether audio-only songs count) and what the screens show for a song without a
// video (the visualization, the rotation, or stand-in videos).
#include "audio/media/media_names.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "gui/controls/edit.h"
#include "gui/controls/panel_label.h"
#include "gui/lcl/menus.h"
#include "player/ui/library_panel.h"

namespace zp {

namespace {

// Builds the pattern part of a file dialog filter: an entry ".mkv" becomes "*.mkv;". Each pattern
// ends in a semicolon, the last one too, so callers can put the next "|" section straight after
// it.
UnicodeString VideoPatterns(bool withAudio) {
  UnicodeString s;
  for (const char16_t* e : FILLER_VIDEO_EXT) s += UnicodeString(u"*") + e + u";";
  if (withAudio)
    for (const char16_t* e : AUDIO_ONLY_EXT) s += UnicodeString(u"*") + e + u";";
  return s;
}

// A setting never stored counts as true. It is read again on each call, so the caption, the menu
// tick and the folder import follow the latest toggle.
bool FillerAudio() {
  return APGet(u"filler_audio", true);
}

}  // namespace

// Rebuilds both captions from the stored settings alone, so a method that changes a setting must
// store it before calling this. It does nothing until both labels exist.
void TLibraryPanel::ShowFillerLines() {
  if (!FillerLine || !NoVideoLine) return;
  const UnicodeString kind = FillerAudio() ? u"music videos and audio" : u"music videos only";
  const UnicodeString folder = Trim(APGet(u"media_path", u""));
  // The switch that turns filler videos off wins even when a folder is still stored.
  if (APGet(u"no_filler_videos", false) || folder.empty())
    FillerLine->SetCaption(u"Filler music: none on this computer.");
  else
    FillerLine->SetCaption(u"Filler music (" + kind + u", not a song book):   Folder " + UnSlash(folder) +
                           u"     \u21C4     cloud library \"Music Videos\"");
  // Only "info" and "standin" are told apart below. Another value, or none, reads as the
  // visualization, as in the NoVideoClick menu.
  const UnicodeString mode = LowerCase(APGet(u"novideo_mode", u"visual"));
  const UnicodeString standin = Trim(APGet(u"standin_video", u""));
  UnicodeString line = u"Songs without a video: ";
  if (mode == u"info") {
    line += u"the screens show the rotation";
  } else if (mode != u"standin") {
    line += u"the built-in visualizer shows a visualization";
  } else if (!standin.empty()) {
    line += u"a stand-in video from " + UnSlash(standin);
    if (!FileExistsEx(standin) && !DirectoryExists(standin))
      line += u"  (not found: the visualization meanwhile)";
  } else {
    line += u"stand-in videos (none chosen yet: the visualization meanwhile)";
  }
  NoVideoLine->SetCaption(line);
}

// Describes the filler folder as a book so that RunImport can treat it like a song book. The
// source ID -2 marks it: RunImport then puts downloads in the folder itself instead of
// "Imported/", and OnScan receives the same number. The book is filled in even when the result is
// false; true means a folder is set, filler is not switched off and the folder exists now.
bool TLibraryPanel::FillerBook(TStationBook& book) {
  book = {};
  book.Name = u"your filler music";
  book.Folder = Trim(APGet(u"media_path", u""));
  book.SourceID = -2;
  book.FolderOnline =
      !book.Folder.empty() && !APGet(u"no_filler_videos", false) && DirectoryExists(book.Folder);
  return book.FolderOnline;
}

// Builds the menu afresh on each click, after closing a rename or question still open. Without a
// usable folder the import items are shown disabled under a line saying what to do first. The
// import handlers check FillerBook again, since the folder can disappear while the menu is open.
void TLibraryPanel::FillerImportClick() {
  if (Busy) return;
  EndRename();
  EndAsk();
  TStationBook filler;
  const bool usable = FillerBook(filler);
  lcl::TMenuItem* root = ClearMenu();
  if (!usable) AddItem(root, u"Choose the filler music folder first (Change...)", {}, 0, false);
  AddItem(
      root, u"Import songs (music videos or audio files)...", [this](TObject*) { FillerImportFiles(); }, 0,
      usable);
  AddItem(
      root, u"Import a folder...", [this](TObject*) { FillerImportFolder(); }, 0, usable);
  AddItem(
      root, u"Import from a URL: the music video...", [this](TObject*) { FillerImportURL(ikMusicVideo); }, 0,
      usable);
  AddItem(
      root, u"Import from a URL: audio only (no video)...", [this](TObject*) { FillerImportURL(ikAudio); }, 0,
      usable);
  AddItem(root, u"-", {}, 0, true);
  // The tick shows the stored state, and clicking the item reverses it through FillerAudioToggle.
  AddItem(
      root, u"Take audio-only songs (no video needed)", [this](TObject*) { FillerAudioToggle(); }, 0, true)
      ->Checked = FillerAudio();
  PopupMenu();
}

void TLibraryPanel::FillerImportFiles() {
  TStationBook filler;
  if (Busy || !FillerBook(filler)) return;
  const std::vector<UnicodeString> chosen =
      Calls.PickFiles(u"Import songs into your filler music",
                      u"Music videos and audio|" + VideoPatterns(true) + u"|All files|*.*", u"");
  if (chosen.empty()) return;
  // Into the filler folder itself: the filler list is built from its files, one folder level.
  const UnicodeString dest = Slash(filler.Folder);
  std::vector<TImportFile> files;
  // Only the file name is kept, so two chosen files with the same name get one destination.
  // ImportFiles copies the first and counts the second as already there.
  for (const UnicodeString& f : chosen) files.push_back({f, dest + ExtractFileName(f)});
  RunImport(filler, std::move(files), u"", ikMusicVideo);
}

void TLibraryPanel::FillerImportFolder() {
  TStationBook filler;
  if (Busy || !FillerBook(filler)) return;
  UnicodeString chosen;
  if (!Calls.PickFolder(u"Import a folder of music videos or audio into your filler music", u"", chosen))
    return;
  const UnicodeString src = Slash(chosen);
  const UnicodeString own = Slash(filler.Folder);
  // Both paths end in a slash, so only whole folder names match: "/a/music2/" does not start with
  // "/a/music/". The filler folder itself is refused as well as its subfolders, and letter case is
  // ignored.
  if (LowerCase(src).starts_with(LowerCase(own))) {
    SetStatus(u"That folder is already in your filler music.", true);
    return;
  }
  // The songs of the whole tree go into the filler folder itself, where the filler list looks (one
  // folder level); a name already there is counted as already there.
  const UnicodeString dest = own;
  // Read once here and captured by value, so the whole walk uses one answer.
  const bool takeAudio = FillerAudio();
  Busy = true;
  UpdateButtons();
  SetStatus(u"Looking at the songs in " + UnSlash(src) + u"...", false);
  // Shared by the two closures: the first fills the list, the second reads it after the walk has
  // ended.
  auto files = std::make_shared<std::vector<TImportFile>>();
  Work(
      [src, dest, files, takeAudio] {
        // The two false arguments turn off companions and the subfolder tree, so "/src/a/x.mp4" is
        // planned as x.mp4 directly in the filler folder.
        WalkImportFolder(
            src, dest, [takeAudio](const UnicodeString& f) { return IsFillerSongFile(f, takeAudio); }, *files,
            false, false);
      },
      [this, filler, src, files] {
        // Must come before RunImport, which returns at once while Busy is set.
        Busy = false;
        UpdateButtons();
        if (!files->empty())
          RunImport(filler, std::move(*files), u"", ikMusicVideo);
        else
          SetStatus(u"There are no music videos or audio files in " + UnSlash(src) + u".", true);
      });
}

// Only opens the question; the download starts when the user confirms it. The closure keeps its
// own copies of the book and the kind, so a folder changed meanwhile does not redirect this
// import.
void TLibraryPanel::FillerImportURL(TImportKind kind) {
  TStationBook filler;
  if (Busy || !FillerBook(filler)) return;
  UrlEdit->SetText(u"");
  UrlEdit->SetVisible(true);
  Ask(kind == ikAudio ? u"Paste a link: its audio alone (no video) goes into your filler music:"
                      : u"Paste a link: its music video goes into your filler music:",
      u"Download", [this, filler, kind] {
        const UnicodeString link = Trim(UrlEdit->GetText());
        if (IsWebLink(link))
          RunImport(filler, {}, link, kind);
        else
          SetStatus(u"That is not a web link. It starts with http:// or https://.", true);
      });
  // Set again after Ask, so the edit is visible before the layout is redone and the focus is
  // requested.
  UrlEdit->SetVisible(true);
  Resized();
  if (UrlEdit->CanFocus()) UrlEdit->SetFocus();
}

// Stores the reversed value first, because ShowFillerLines reads the setting back. The rescan
// request comes last, so whatever handles it finds the new value in place.
void TLibraryPanel::FillerAudioToggle() {
  const bool on = !FillerAudio();
  APPut(u"filler_audio", on ? u"True" : u"False");
  ShowFillerLines();
  if (on)
    SetStatus(u"Audio-only songs are filler songs too: looking for them now.", false);
  else
    SetStatus(u"Audio-only songs are left out of the filler list (nothing is deleted).", false);
  if (OnScan) OnScan(-2);
}

void TLibraryPanel::NoVideoClick() {
  if (Busy) return;
  EndRename();
  EndAsk();
  const UnicodeString mode = LowerCase(APGet(u"novideo_mode", u"visual"));
  const UnicodeString standin = Trim(APGet(u"standin_video", u""));
  lcl::TMenuItem* root = ClearMenu();
  AddItem(root, u"For a song with no video, the screens show:", {}, 0, false);
  // Items sharing a group index form one radio group, so the three modes exclude each other.
  auto radio = [](lcl::TMenuItem* item, bool ticked) {
    item->RadioItem = true;
    item->GroupIndex = 1;
    item->Checked = ticked;
  };
  // Ticked for each value other than the two named ones, so an unknown stored mode still shows one
  // choice.
  radio(AddItem(
            root, u"A visualization (the built-in visualizer; another one shows its own scene)",
            [this](TObject*) { NoVideoMode(1); }, 1, true),
        mode != u"info" && mode != u"standin");
  radio(AddItem(
            root, u"The rotation and the sign-up code", [this](TObject*) { NoVideoMode(2); }, 2, true),
        mode == u"info");
  radio(AddItem(
            root,
            standin.empty() ? UnicodeString(u"Stand-in videos (choose a file or a folder below)")
                            : u"Stand-in videos:  " + MenuText(UnSlash(standin)),
            [this](TObject*) { NoVideoMode(3); }, 3, !standin.empty()),
        mode == u"standin");
  AddItem(root, u"-", {}, 0, true);
  AddItem(
      root, u"Stand-in: one video file...", [this](TObject*) { NoVideoChooseFile(); }, 0, true);
  AddItem(
      root, u"Stand-in: a folder of videos (a different one each song)...",
      [this](TObject*) { NoVideoChooseFolder(); }, 0, true);
  PopupMenu();
}

// The tags are those of the three radio items. 2 and 3 are tested, and another value falls to
// "visual".
void TLibraryPanel::NoVideoMode(LongInt tag) {
  SetNoVideoMode(tag == 2 ? u"info" : tag == 3 ? u"standin" : u"visual");
}

void TLibraryPanel::NoVideoChooseFile() {
  const UnicodeString standin = Trim(APGet(u"standin_video", u""));
  const UnicodeString chosen =
      Calls.PickFile(u"A video to show for songs with no video of their own",
                     u"Videos|" + VideoPatterns(false) + u"|All files|*.*",
                     standin.empty() ? UnicodeString() : ExtractFilePath(UnSlash(standin)));
  if (chosen.empty()) return;
  // Stored before SetNoVideoMode, which reads the path back for the caption and the status. A
  // cancelled dialog has returned by now with both settings untouched.
  APPut(u"standin_video", chosen);
  SetNoVideoMode(u"standin");
}

void TLibraryPanel::NoVideoChooseFolder() {
  const UnicodeString standin = Trim(APGet(u"standin_video", u""));
  UnicodeString chosen;
  if (!Calls.PickFolder(u"A folder of videos to show for songs with no video of their own", standin, chosen))
    return;
  APPut(u"standin_video", Slash(chosen));
  SetNoVideoMode(u"standin");
}

// The one way the mode is changed: store it, redraw the lines, tell the screens, then report.
// Storing comes first because the later steps read the setting.
void TLibraryPanel::SetNoVideoMode(const UnicodeString& mode) {
  APPut(u"novideo_mode", mode);
  ShowFillerLines();
  // The display link reads the stored mode and tells the screens "info" or "visual".
  try {
    // A failure here is only logged, since the choice is already stored. The false returned when
    // no server runs is ignored.
    Calls.Announce();
  } catch (const std::exception& e) {
    Log(u"Library tab: the screens were not told: " + ExceptionMessage(e));
  }
  if (mode != u"standin") {
    SetStatus(mode == u"info" ? u"Songs with no video: the screens show the rotation."
                              : u"Songs with no video: the built-in visualizer shows a visualization.",
              false);
    return;
  }
  const UnicodeString standin = Trim(APGet(u"standin_video", u""));
  if (!standin.empty() && DirectoryExists(standin)) {
    // The count only chooses the message. With an empty folder the mode stays "standin" and the
    // user is warned.
    const Int64 n = Int64(ListVideos(Slash(standin)).size());
    if (n > 0)
      SetStatus(u"Songs with no video show one of " + LibPlural(n, u"video", u"videos") + u" from " +
                    UnSlash(standin) + u", from the next song loaded on.",
                false);
    else
      SetStatus(u"There are no videos in " + UnSlash(standin) + u".", true);
  } else if (!standin.empty() && FileExistsEx(standin)) {
    SetStatus(u"Songs with no video show " + ExtractFileName(standin) + u", from the next song loaded on.",
              false);
  } else {
    SetStatus(u"Choose a stand-in video file or folder (Change...).", true);
  }
}

}  // namespace zp
