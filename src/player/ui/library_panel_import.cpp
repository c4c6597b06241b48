// The Library tab's song import: chosen files with their companions, the karaoke songs of a folder
// tree, or one link (a direct file, or a video page yt-dlp downloads), copied or downloaded into the
// book's folder in the background, then the book's song source rescanned.
#include <cerrno>
#include <cstring>
#include <set>
#include <unordered_set>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/files/file_find.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"
#include "gui/controls/buttons.h"
#include "gui/controls/edit.h"
#include "gui/controls/panel_label.h"
#include "audio/media/media_names.h"
#include "player/ui/library_panel.h"

namespace zp {

// The song files a folder import looks for, in lower case with the dot because HasExt compares
// against a lower-cased extension. The audio types are left out on purpose of the walk: an .mp3 is
// taken there only as the companion of a .cdg. The dialog filter in MenuImportFiles is a separate
// list, so a new type has to be added in both.
const char16_t* const SONG_EXT[13] = {u".cdg", u".zip",  u".mp4", u".mkv",  u".avi", u".mov", u".wmv",
                                      u".mpg", u".mpeg", u".m4v", u".webm", u".kfn", u".kar"};
// Audio that can accompany a .cdg, which holds only the graphics of a song. Each of these found
// beside it is taken, not just the first.
const char16_t* const AUDIO_EXT[5] = {u".mp3", u".wma", u".ogg", u".wav", u".m4a"};
// A link whose path ends in one of these is downloaded as it is; for a karaoke import, another
// link is handed to Calls.Fetch.
const char16_t* const DIRECT_EXT[10] = {u".zip", u".mp4", u".mkv",  u".cdg", u".mp3",
                                        u".kfn", u".kar", u".webm", u".avi", u".wmv"};

namespace {

const char16_t Q = u'"';

UnicodeString Quoted(const UnicodeString& s) {
  return UnicodeString(1, Q) + s + UnicodeString(1, Q);
}

// The extension from the last dot of the file-name part, lower-cased; empty when there is none.
UnicodeString LowerExt(UnicodeStringView path) {
  const size_t slash = path.find_last_of(u'/');
  const size_t dot = path.find_last_of(u'.');
  // A dot before the last slash belongs to a folder name: "/a.b/song" has its dot at 2 and its
  // slash at 4, so the result is empty.
  if (dot == UnicodeStringView::npos || (slash != UnicodeStringView::npos && dot < slash)) return u"";
  return LowerCase(path.substr(dot));
}

bool Listed(const std::vector<TImportFile>& files, const UnicodeString& path) {
  for (const TImportFile& f : files)
    if (SameText(f.Src, path)) return true;
  return false;
}

// Drops a source already queued. If song.cdg and song.mp3 are both chosen, the first brings in the
// second as its companion, and the second's own turn adds nothing.
void AddOne(std::vector<TImportFile>& files, const UnicodeString& path, const UnicodeString& destDir) {
  if (Listed(files, path)) return;
  files.push_back({path, Slash(destDir) + ExtractFileName(path)});
}

// Returns -1 for a character that is not a hex digit, which SafeDownloadName uses to leave a stray
// percent sign alone.
int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

// Looks only at the scheme, in either letter case. Leading spaces would fail it, so callers trim
// the text first.
bool IsWebLink(const UnicodeString& link) {
  const UnicodeString l = LowerCase(link);
  return l.starts_with(u"http://") || l.starts_with(u"https://");
}

// Only the path's extension is lower-cased, so the entries in exts must already be lower case and
// start with a dot.
bool HasExt(UnicodeStringView path, std::initializer_list<const char16_t*> exts) {
  const UnicodeString ext = LowerExt(path);
  for (const char16_t* e : exts)
    if (ext == e) return true;
  return false;
}

// Queues a chosen file together with its other half, whichever of the two was chosen. Choosing the
// graphics brings each matching audio file; choosing an audio file brings the graphics but no
// further audio.
void AddWithCompanions(std::vector<TImportFile>& files, const UnicodeString& path,
                       const UnicodeString& destDir) {
  AddOne(files, path, destDir);
  const UnicodeString ext = LowerExt(path);
  // Cut by length from the original path, so the name keeps its letter case: "Song.CDG" gives
  // "Song", and "Song.mp3" is then looked for.
  const UnicodeString base = path.substr(0, path.size() - ext.size());
  if (ext == u".cdg") {
    for (const char16_t* e : AUDIO_EXT)
      if (FileExistsEx(base + e)) AddOne(files, base + e, destDir);
  } else if (HasExt(path, AUDIO_EXT) && FileExistsEx(base + u".cdg")) {
    AddOne(files, base + u".cdg", destDir);
  }
}

// Plans an import without copying anything: it walks the tree with a stack of folders instead of
// recursion and appends source and destination pairs to files. The take callback receives the full
// path and decides on each file; companions are added without asking it.
void WalkImportFolder(const UnicodeString& src, const UnicodeString& dest,
                      const std::function<bool(const UnicodeString& file)>& take,
                      std::vector<TImportFile>& files, bool withCompanions, bool keepTree) {
  const UnicodeString root = Slash(src, u"/"), destRoot = Slash(dest, u"/");
  std::vector<UnicodeString> stack{root};
  std::set<std::pair<QWord, QWord>> seen;
  std::vector<UnicodeString> names, subs;
  std::unordered_set<UnicodeString> here, listed;
  while (!stack.empty()) {
    const UnicodeString folder = stack.back();
    stack.pop_back();
    fsys::TFileStatus st;
    // A folder reached twice under different paths is recognised by device and inode and walked
    // once. When its status cannot be read the check is skipped and the folder is still listed.
    if (fsys::Stat(StringToUTF8(folder), st) && !seen.insert({st.Device, st.Inode}).second) continue;
    // With the tree kept, root "/src/" and folder "/src/a/b/" give "/dest/a/b/" for a destination
    // of "/dest/". Otherwise every file lands directly in "/dest/". The min keeps substr's start
    // within the string.
    const UnicodeString target =
        keepTree ? destRoot + folder.substr(std::min(folder.size(), root.size())) : destRoot;
    names.clear();
    subs.clear();
    here.clear();
    TFindScope scope;
    ResetEasyFind(scope);
    TSearchRec sr;
    while (EasyFindFile(scope, folder + u"*", 0, 0, sr)) {
      if (sr.Name == u"." || sr.Name == u"..") continue;
      if (sr.Attr & attrDirectory) {
        // A link to a folder is not entered: it may lead back up the tree.
        if (!sr.IsLink) subs.push_back(folder + sr.Name + u"/");
        continue;
      }
      names.push_back(sr.Name);
      here.insert(sr.Name);
    }
    CloseEasyFind(scope, sr);
    // The folder's own listing answers which companions exist, so none is looked up on the disk again.
    auto add = [&](const UnicodeString& name) {
      // A song whose graphics and audio are both accepted by take would otherwise be queued twice,
      // once for itself and once as a companion.
      if (listed.insert(LowerCase(folder + name)).second) files.push_back({folder + name, target + name});
    };
    for (const UnicodeString& name : names) {
      if (!take(folder + name)) continue;
      add(name);
      if (!withCompanions) continue;
      const UnicodeString ext = LowerExt(name);
      const UnicodeString base = name.substr(0, name.size() - ext.size());
      if (ext == u".cdg") {
        for (const char16_t* e : AUDIO_EXT)
          if (here.count(base + e)) add(base + e);
      } else if (HasExt(name, AUDIO_EXT) && here.count(base + u".cdg")) {
        add(base + u".cdg");
      }
    }
    // Subfolders wait until this folder's files are queued, so files of one folder stay together
    // in the list, which spares ImportFiles repeated folder creation.
    for (const UnicodeString& s : subs) stack.push_back(s);
  }
}

// Derives a file name from the last part of the link's path, and falls back to "download" plus a
// plain extension when that part cannot serve as a name.
UnicodeString SafeDownloadName(const UnicodeString& link) {
  // Cuts at whichever of the two marks comes first. If neither is present both searches give npos,
  // and the whole link is kept.
  UnicodeString path = link.substr(0, std::min(link.find(u'?'), link.find(u'#')));
  const size_t scheme = path.find(u"://");
  // The search starts after the scheme's own slashes. A link with a host and no path finds no
  // slash, so the host is not taken for a file name.
  const size_t start = scheme == UnicodeString::npos ? 0 : path.find(u'/', scheme + 3);
  UnicodeString segment =
      start == UnicodeString::npos ? UnicodeString() : path.substr(path.find_last_of(u'/') + 1);
  // Percent escapes undone byte by byte, as UTF-8.
  std::string bytes;
  const std::string raw = StringToUTF8(segment);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size() + 0 && HexValue(char16_t(raw[i + 1])) >= 0 &&
        HexValue(char16_t(raw[i + 2])) >= 0) {
      // "%20" gives 2 * 16 + 0 = 32, a space, so "My%20Song.mp4" becomes "My Song.mp4". The bytes
      // are collected first because one character may span several escapes.
      bytes += char(HexValue(char16_t(raw[i + 1])) * 16 + HexValue(char16_t(raw[i + 2])));
      i += 2;
    } else {
      bytes += raw[i];
    }
  }
  UnicodeString name = UTF8ToString(bytes);
  // Checked after decoding, since "%2F" only now has become 2 * 16 + 15 = 47, a slash that would
  // point into another folder.
  bool bad = name.empty() || name == u"." || name == u".." || name.find(u'/') != UnicodeString::npos ||
             name.find(u'\\') != UnicodeString::npos;
  for (char16_t c : name)
    if (c < 0x20) bad = true;
  if (name.size() > 200) bad = true;
  if (!bad) return name;
  const UnicodeString ext = LowerExt(UnicodeString(u"/") + path.substr(path.find_last_of(u'/') + 1));
  // Accepts a dot and one to five lower-case letters or digits: ".mp4" is kept, while an extension
  // still holding a percent sign is dropped.
  bool plainExt = ext.size() > 1 && ext.size() <= 6;
  for (size_t i = 1; i < ext.size(); ++i)
    if (!((ext[i] >= u'a' && ext[i] <= u'z') || (ext[i] >= u'0' && ext[i] <= u'9'))) plainExt = false;
  return u"download" + (plainExt ? ext : UnicodeString());
}

namespace {

UnicodeString ErrnoText() {
  return UTF8ToString(std::strerror(errno));
}

// Copies src to dst through dst + ".part", renamed into place once complete, so a copy that fails
// leaves no file at dst; buffer is reused from file to file.
void CopyImportFile(const UnicodeString& src, const UnicodeString& dst, std::vector<Byte>& buffer) {
  const int in = fsys::Open(StringToUTF8(src), fsys::ofRead);
  if (in < 0) throw Exception(u"cannot open " + src + u": " + ErrnoText());
  const std::string part = StringToUTF8(dst) + ".part";
  const int out = fsys::Open(part, fsys::ofWrite | fsys::ofCreate | fsys::ofTruncate);
  if (out < 0) {
    // Taken before the source is closed, because that call may change errno.
    const UnicodeString why = ErrnoText();
    fsys::Close(in);
    throw Exception(u"cannot create " + dst + u": " + why);
  }
  UnicodeString error;
  for (;;) {
    const Int64 got = fsys::Read(in, buffer.data(), Int64(buffer.size()));
    // A read interrupted by a signal has not failed and is tried again; the write loop does the
    // same.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = u"cannot read " + src + u": " + ErrnoText();
      break;
    }
    if (got == 0) break;
    // A write may take only part of the data: with 1048576 bytes read and 400000 written, the next
    // round offers the remaining 648576. A write of zero bytes counts as an error, so the loop
    // cannot spin forever.
    for (Int64 at = 0; at < got && error.empty();) {
      const Int64 put = fsys::Write(out, buffer.data() + at, got - at);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0)
        error = u"cannot write " + dst + u": " + ErrnoText();
      else
        at += put;
    }
    if (!error.empty()) break;
  }
  fsys::Close(in);
  // A write error may surface only on closing, so the result is checked before the rename. An
  // earlier error keeps its own message.
  if (!fsys::Close(out) && error.empty()) error = u"cannot write " + dst + u": " + ErrnoText();
  if (error.empty() && !fsys::Rename(part, StringToUTF8(dst)))
    error = u"cannot rename into " + dst + u": " + ErrnoText();
  if (!error.empty()) {
    // Removes the partial file; the exception then reaches ImportFiles, which counts and logs it.
    fsys::Unlink(part);
    throw Exception(error);
  }
}

}  // namespace

// Handles each file on its own, so one failure does not stop the rest, and the three counts add up
// to the number of files. The optional done counter rises after each file whatever its outcome, so
// progress always reaches the total.
TImportCounts ImportFiles(const std::vector<TImportFile>& files, std::atomic<LongInt>* done) {
  TImportCounts counts;
  // Files of one folder come one after another: its folders are made once.
  UnicodeString made;
  // One megabyte, 1048576 bytes, allocated once for the whole run.
  std::vector<Byte> buffer(size_t(1) << 20);
  for (const TImportFile& f : files) {
    try {
      // An existing destination is never overwritten; the name alone decides, not the content.
      if (FileExistsEx(f.Dst)) {
        ++counts.Already;
      } else {
        const UnicodeString folder = ExtractFilePath(f.Dst);
        if (folder != made) {
          ForceDirectories(folder);
          made = folder;
        }
        CopyImportFile(f.Src, f.Dst, buffer);
        ++counts.Copied;
      }
    } catch (const std::exception& e) {
      ++counts.Failed;
      Log(u"Library tab: import " + f.Src + u" -> " + f.Dst + u": " + ExceptionMessage(e));
    }
    if (done) done->fetch_add(1);
  }
  return counts;
}

// ---- the menu items ----

void TLibraryPanel::MenuImportFiles() {
  if (Busy || !CanImport(MenuBook)) return;
  // Copied because the dialog and the later steps must go on with the same book even if the
  // MenuBook member changes.
  const TStationBook book = MenuBook;
  const std::vector<UnicodeString> chosen = Calls.PickFiles(
      u"Import songs into " + Quoted(book.Name),
      u"Karaoke "
      u"songs|*.cdg;*.mp3;*.zip;*.mp4;*.mkv;*.avi;*.mov;*.wmv;*.mpg;*.mpeg;*.m4v;*.webm;*.kfn;*.kar|All "
      u"files|*.*",
      u"");
  if (chosen.empty()) return;
  const UnicodeString destDir = Slash(book.Folder) + u"Imported";
  std::vector<TImportFile> files;
  for (const UnicodeString& f : chosen) AddWithCompanions(files, f, destDir);
  RunImport(book, std::move(files), u"", ikKaraoke);
}

void TLibraryPanel::MenuImportFolder() {
  if (Busy || !CanImport(MenuBook)) return;
  const TStationBook book = MenuBook;
  UnicodeString chosen;
  if (!Calls.PickFolder(u"Import a folder of songs into " + Quoted(book.Name), u"", chosen)) return;
  const UnicodeString src = Slash(chosen);
  const UnicodeString own = Slash(book.Folder);
  // The trailing slashes make this match whole folder names only. It also refuses the book's own
  // folder.
  if (LowerCase(src).starts_with(LowerCase(own))) {
    SetStatus(u"That folder is already in " + Quoted(book.Name) + u".", true);
    return;
  }
  // The chosen folder's name becomes a subfolder of the book: "/music/Party/" imported into
  // "/book/" goes to "/book/Party/". The root of a file system has no name, hence the fallback.
  UnicodeString sub = ExtractFileName(UnSlash(src));
  if (sub.empty()) sub = u"Imported";
  const UnicodeString dest = own + sub + u"/";
  Busy = true;
  UpdateButtons();
  SetStatus(u"Looking at the songs in " + UnSlash(src) + u"...", false);
  auto files = std::make_shared<std::vector<TImportFile>>();
  Work(
      [src, dest, files] {
        WalkImportFolder(
            src, dest, [](const UnicodeString& f) { return HasExt(f, SONG_EXT); }, *files, true);
      },
      [this, book, src, files] {
        // RunImport refuses to start while Busy is set, so it is cleared first.
        Busy = false;
        UpdateButtons();
        if (!files->empty())
          RunImport(book, std::move(*files), u"", ikKaraoke);
        else
          SetStatus(u"There are no karaoke songs in " + UnSlash(src) + u".", true);
      });
}

void TLibraryPanel::MenuImportURL() {
  if (Busy || !CanImport(MenuBook)) return;
  const TStationBook book = MenuBook;
  UrlEdit->SetText(u"");
  UrlEdit->SetVisible(true);
  // Runs only once the user confirms, with its own copy of the book chosen when the question was
  // opened.
  Ask(u"Paste a link to import into " + Quoted(book.Name) + u":", u"Download", [this, book] {
    const UnicodeString link = Trim(UrlEdit->GetText());
    if (IsWebLink(link))
      RunImport(book, {}, link, ikKaraoke);
    else
      SetStatus(u"That is not a web link. It starts with http:// or https://.", true);
  });
  UrlEdit->SetVisible(true);
  Resized();
  if (UrlEdit->CanFocus()) UrlEdit->SetFocus();
}

// ---- the engine ----

void TLibraryPanel::RunImport(const TStationBook& book, std::vector<TImportFile> files,
                              const UnicodeString& url, TImportKind kind) {
  // Takes either a list of files or one link; when url is not empty the list is not copied. Busy,
  // set here and cleared in the completion step, keeps a second import from starting.
  if (Busy) return;
  Busy = true;
  UpdateButtons();
  ImportBookName = book.Name;
  // A fresh counter for each run, shared with the background work, which therefore keeps it alive
  // by itself.
  ImportDone = std::make_shared<std::atomic<LongInt>>(0);
  ImportTotal = LongInt(files.size());
  if (!url.empty())
    SetStatus(u"Downloading into " + Quoted(book.Name) + u"... (a video can take a few minutes)", false);
  else
    SetStatus(u"Importing " + LibPlural(Int64(files.size()), u"file", u"files") + u" into " +
                  Quoted(book.Name) + u"...",
              false);
  // Carries the input to the background step and its results back. That step reports through this
  // record and leaves the panel's controls to the completion step.
  struct TRun {
    std::vector<TImportFile> files;
    UnicodeString url, folder, error, downloaded;
    TImportKind kind = ikKaraoke;
    LongInt copied = 0, already = 0, failed = 0;
  };
  auto run = std::make_shared<TRun>();
  run->files = std::move(files);
  run->url = url;
  run->kind = kind;
  // The filler list covers the filler folder's own files only (one folder level): filler downloads go
  // there; a song book's go into its "Imported" folder, which the book's rescan walks.
  run->folder = Slash(book.Folder) + (book.SourceID == -2 ? u"" : u"Imported/");
  auto done = ImportDone;
  // The background step works on this copy, not on the panel's member.
  TLibraryTabCalls calls = Calls;
  Work(
      [run, done, calls] {
        if (!run->url.empty()) {
          try {
            ForceDirectories(run->folder);
            // Without its query, a link ending in "clip.mp4?x=1" is recognised as an .mp4.
            const UnicodeString path = run->url.substr(0, run->url.find(u'?'));
            // Filler imports accept more file types directly than karaoke imports do, because
            // their audio and video tests are added to the list.
            const bool direct =
                HasExt(path, DIRECT_EXT) ||
                (run->kind != ikKaraoke && (IsAudioOnlyMedia(path) || IsFillerVideoMedia(path)));
            if (direct) {
              const UnicodeString target = run->folder + SafeDownloadName(run->url);
              run->downloaded = target;
              if (FileExistsEx(target)) {
                ++run->already;
              } else {
                // Written under a temporary name, so an interrupted download never passes for a
                // finished song and a later try is not told the file already exists.
                calls.Download(run->url, target + u".part");
                if (!RenameFile_Verify(target + u".part", target, 1))
                  throw Exception(u"the download could not be renamed into place");
                ++run->copied;
              }
            } else {
              UnicodeString saved = calls.Fetch(run->url, run->folder, run->kind);
              // Other lists here treat .webm as a video, so an audio-only download is given the
              // audio extension. If the rename fails, the file keeps its name and still counts as
              // downloaded.
              if (run->kind == ikAudio && FileExistsEx(saved) && LowerExt(saved) == u".webm") {
                const UnicodeString weba = ChangeFileExt(saved, u".weba");
                if (RenameFile_Verify(saved, weba, 1)) saved = weba;
              }
              // An empty path or a file that is not there means nothing was saved, even though no
              // exception was thrown.
              if (!saved.empty() && FileExistsEx(saved)) {
                run->downloaded = saved;
                ++run->copied;
              } else {
                run->error = u"Nothing could be downloaded from that link.";
              }
            }
          } catch (const std::exception& e) {
            Log(u"Library tab: import from " + run->url + u": " + ExceptionMessage(e));
            // Kept as text for the completion step, which shows it in the status line.
            run->error = u"Nothing could be downloaded from that link: " + ExceptionMessage(e);
          }
          return;
        }
        const TImportCounts counts = ImportFiles(run->files, done.get());
        run->copied = counts.Copied;
        run->already = counts.Already;
        run->failed = counts.Failed;
      },
      [this, run, book] {
        // Done before the error test, so the buttons come back after a failed import too.
        Busy = false;
        ImportTotal = 0;
        UpdateButtons();
        if (!run->error.empty()) {
          SetStatus(run->error, true);
          return;
        }
        UnicodeString message;
        if (!run->url.empty()) {
          const UnicodeString name = ExtractFileName(run->downloaded);
          // Without an error a link has either been saved or found in place, so a count below one
          // means it was already there.
          message = run->copied < 1 ? name + u" is already in " + Quoted(book.Name) + u"."
                                    : u"Downloaded " + name + u" into " + Quoted(book.Name) + u".";
        } else {
          message = u"Imported " + LibPlural(run->copied, u"file", u"files") + u" into " + Quoted(book.Name);
          // With 3 copied, 1 already there and 2 failed, the text gives the 3 files, then the 1 in
          // brackets, then the 2 after a semicolon.
          if (run->already > 0)
            message += u" (" + LibPlural(run->already, u"file was", u"files were") + u" already there)";
          if (run->failed > 0)
            message += u"; " + LibPlural(run->failed, u"file", u"files") + u" could not be copied";
          message += u".";
        }
        // A rescan is requested only when something new arrived. It goes ahead even if other files
        // failed.
        if (run->copied > 0) {
          message += book.SourceID == -2
                         ? u" They are in the filler list in a moment."
                         : u" Looking for the new songs now: they go into the book in a minute or two.";
          if (OnScan) OnScan(book.SourceID);
        }
        SetStatus(message, run->failed > 0);
      });
}

// Reads the counter that ImportFiles raises in the background. RunImport must have created it
// first, since the pointer is not tested here. A link import has a total of 0, so this wording
// suits file imports only.
void TLibraryPanel::ShowImportProgress() {
  SetStatus(u"Importing into " + Quoted(ImportBookName) + u": " + LibNum(ImportDone->load()) + u" of " +
                LibPlural(ImportTotal, u"file", u"files") + u"...",
            false);
}

}  // namespace zp
