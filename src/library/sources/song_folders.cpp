/*
 * Turns a folder into a registered song source, takes one off again, and holds the tests and texts
 * this needs. Adding runs in two halves: a background task reads the disk and the marker and
 * leaves its findings in a shared record, then a step on the GUI thread reads that record and
 * reports or asks. A folder with a marker is registered in the first half; one without goes
 * through the question and on to MakeSongSource, which starts a second background task. The
 * station and the windows are reached through two records of hooks; a hook may be unset and is
 * tested before it is called.
 */
#include "library/sources/song_folders.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/directory_reader.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/volumes.h"
#include "foundation/threads/managed_thread.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"

namespace zp {

namespace {

// Guards both records below. The getters hand out copies, so a hook runs after the lock is
// released and may itself fetch or replace hooks without a deadlock.
std::mutex GHooksLock;
TSongSourceStationHooks GStation;
TSongFolderWindows GWindows;

UnicodeString Quoted(const UnicodeString& s) {
  return u"\"" + s + u"\"";
}

// Changes only a to z. A letter such as é stays as it is, so two paths that differ in the case of
// such a letter compare as different.
char16_t AsciiUpper(char16_t c) {
  return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// The first n characters of a and b are the same, ASCII letters without regard to case.
bool SamePrefix(UnicodeStringView a, UnicodeStringView b, size_t n) {
  // Keeps the loop inside both strings. With n = 0 the answer is true, so an empty path would
  // match everything; the callers below first rule out an empty path from the settings or the
  // registry.
  if (a.size() < n || b.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Keeps the last remaining character even when it is a separator, so the root "/" does not become
// an empty string.
UnicodeString WithoutTrailingSeparator(UnicodeStringView root) {
  UnicodeString r(root);
  while (r.size() > 1 && r.back() == PathSeparator()) r.pop_back();
  return r;
}

bool ShuttingDown() {
  return ApplicationShutdown.load();
}

// A refusal whose message the user reads: ours or the station's.
bool IsRefusal(const std::exception& e) {
  // The classes are matched by name, so this layer needs no header of the station above it. An
  // exception that is not an Exception, such as std::bad_alloc, gives a null pointer here and
  // counts as no refusal.
  const auto* x = dynamic_cast<const Exception*>(&e);
  return x && (x->InheritsFromName(u"ESongFolder") || x->InheritsFromName(u"EStation"));
}

// ---- the karaoke walk ----

constexpr LongInt kKaraokeDepth = 8;

// One record serves the whole recursion. Found or TimedOut, once set, ends the walk on every
// level, since each level tests both before its next entry and before its next subfolder.
struct TKaraokeWalk {
  Int64 Start = 0;
  LongInt LimitMs = 0;
  bool Found = false;
  bool TimedOut = false;
};

// A directory listing can name the folder itself and its parent; without this test the walk would
// enter them like subfolders. Names such as "..." or ".songs" are not matched.
bool IsDotName(const char* n) {
  return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0));
}

// Reads one folder to its end before going down, so a song beside the subfolders is found without
// opening any of them. The start folder has depth 0; a folder at depth 7 still hands on its
// subfolders, while one at depth 8 is read but its subfolders are left out.
void WalkKaraoke(const std::string& folder, LongInt depth, TKaraokeWalk& w) {
  std::vector<std::string> folders;
  {
    fsys::TDirectoryReader reader(folder);
    if (!reader.IsOpen()) return;
    fsys::TDirectoryEntry e;
    while (reader.Next(e)) {
      if (w.Found || w.TimedOut) return;
      // The time is tested at each entry and counts from the start of the whole walk, not of this
      // folder.
      if (GetTicker() - w.Start > w.LimitMs) {
        w.TimedOut = true;
        return;
      }
      if (IsDotName(e.Name)) continue;
      fsys::TFileKind kind = e.Kind;
      // The listing may not tell what an entry is. Then its status is read, and an entry whose
      // status cannot be read is skipped.
      if (kind == fsys::fkUnknown) {
        fsys::TFileStatus st;
        if (!fsys::StatAt(reader.Handle(), e.Name, false, st)) continue;
        kind = st.Kind;
      }
      if (kind == fsys::fkDirectory) {
        // A linked folder is never entered (its kind is fkLink): a link loop ends here.
        if (depth < kKaraokeDepth) folders.push_back(folder + "/" + e.Name);
      } else if (kind != fsys::fkLink && IsKaraokeFile(UTF8ToString(e.Name))) {
        w.Found = true;
        return;
      }
    }
  }
  // The folder's reader is closed before its folders are opened.
  for (const std::string& sub : folders) {
    if (w.Found || w.TimedOut) return;
    WalkKaraoke(sub, depth + 1, w);
  }
}

// Adds the folder's marker to the list when it has one.
void CheckMarker(const UnicodeString& folder, std::vector<TFoundMarker>& found) {
  TFoundMarker m;
  if (!ReadSongSourceMarker(folder, m.bookid, m.ownerid, m.owner, m.name)) return;
  m.folder = folder;
  // FindMarkers passes its subfolders without a separator, but source folders are compared as
  // prefixes: "E:\Rock" would also match "E:\Rocky\", "E:\Rock\" does not.
  if (m.folder.empty() || m.folder.back() != PathSeparator()) m.folder += PathSeparator();
  found.push_back(std::move(m));
}

constexpr LongInt kMarkerFolders = 500;
constexpr Int64 kMarkerListMs = 1500;

}  // namespace

void SetSongSourceStationHooks(TSongSourceStationHooks hooks) {
  std::lock_guard g(GHooksLock);
  GStation = std::move(hooks);
}

TSongSourceStationHooks SongSourceStationHooks() {
  std::lock_guard g(GHooksLock);
  return GStation;
}

void SetSongFolderWindows(TSongFolderWindows windows) {
  std::lock_guard g(GHooksLock);
  GWindows = std::move(windows);
}

TSongFolderWindows SongFolderWindows() {
  std::lock_guard g(GHooksLock);
  return GWindows;
}

// ---- folder tests ----

bool Overlaps(UnicodeStringView a, UnicodeStringView b) {
  return SamePrefix(a, b, b.size()) || SamePrefix(b, a, a.size());
}

// Offline sources are passed over, so their old folder path does not block a new one. The overlap
// counts both ways: with "C:\Songs\" online, both "C:\Songs\Rock\" and "C:\" are refused.
UnicodeString FolderTaken(UnicodeStringView root) {
  const UnicodeString karaoke = NormFolder(APGet(u"karaoke_path", u""));
  if (!karaoke.empty() && Overlaps(karaoke, root))
    return u"Those songs are already in this computer's karaoke folder.";
  for (const TSongSource& s : SongSources()) {
    if (!s.online || s.root.empty()) continue;
    if (Overlaps(s.root, root)) return u"Those songs are already on the list: " + Quoted(s.name) + u".";
  }
  return u"";
}

// Works in one direction only, unlike Overlaps: with the karaoke folder "D:\Songs\", the folder
// "D:\" gives true and "D:\Songs\Rock\" gives false on that account.
bool HoldsHouseFolders(UnicodeStringView folder) {
  for (const char16_t* key : {u"karaoke_path", u"media_path"}) {
    const UnicodeString house = NormFolder(APGet(key, u""));
    if (!house.empty() && SamePrefix(house, folder, folder.size())) return true;
  }
  return false;
}

bool IsKaraokeFile(UnicodeStringView fileName) {
  // The last dot decides: "Song.CDG" is a karaoke file, "song.cdg.txt" is not, and neither is a
  // name without a dot.
  const size_t dot = fileName.rfind(u'.');
  if (dot == UnicodeStringView::npos) return false;
  const UnicodeString ext = LowerCase(fileName.substr(dot));
  return ext == u".cdg" || ext == u".mp4" || ext == u".zip" || ext == u".wmv";
}

bool HasKaraokeSongs(UnicodeStringView folder, LongInt limitMs, bool acceptTimeout) {
  TKaraokeWalk w;
  w.Start = GetTicker();
  w.LimitMs = limitMs;
  try {
    std::string path = StringToUTF8(folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    WalkKaraoke(path, 0, w);
  } catch (const std::exception&) {
    // An error ends the walk; what it found so far stands.
  }
  // AddSongFolder passes true for acceptTimeout, so a big or slow drive that gives no answer in
  // time goes on to the question instead of being refused as having no songs.
  return w.Found || (w.TimedOut && acceptTimeout);
}

// The drive root must end in a separator, because the folder names are put right behind it. An
// error on the way is logged, and the markers found up to then are returned.
std::vector<TFoundMarker> FindMarkers(UnicodeStringView driveRoot) {
  std::vector<TFoundMarker> found;
  const UnicodeString root(driveRoot);
  try {
    CheckMarker(root, found);
    std::string path = StringToUTF8(root);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::vector<UnicodeString> folders;
    const Int64 start = GetTicker();
    {
      fsys::TDirectoryReader reader(path);
      fsys::TDirectoryEntry e;
      while (reader.IsOpen() && reader.Next(e)) {
        // Reaching either limit keeps the folders listed so far; the rest of the drive root is not
        // looked at.
        if (LongInt(folders.size()) >= kMarkerFolders || GetTicker() - start > kMarkerListMs) break;
        if (IsDotName(e.Name)) continue;
        fsys::TFileKind kind = e.Kind;
        if (kind == fsys::fkUnknown) {
          fsys::TFileStatus st;
          if (!fsys::StatAt(reader.Handle(), e.Name, false, st)) continue;
          kind = st.Kind;
        }
        if (kind == fsys::fkDirectory) folders.push_back(root + UTF8ToString(e.Name));
      }
    }
    // The markers are read after the listing is closed and outside its time limit, so up to 500
    // reads may still follow.
    for (const UnicodeString& f : folders) CheckMarker(f, found);
  } catch (const std::exception& e) {
    Log(u"SongSourceWatch: looking for song markers on " + root + u": " + ExceptionMessage(e));
  }
  return found;
}

// The book id tells whether the songs are known. A drive that comes back as F: instead of E: keeps
// its source id and only gets the new folder, so the same book is not registered twice.
LongInt AddMarkedSource(const TFoundMarker& marker, bool removable) {
  TSongSource known;
  if (SongSourceByBookID(marker.bookid, known)) {
    SetSongSourceOnline(known.id, true, marker.folder);
    return known.id;
  }
  return AddSongSource(marker.folder, marker.bookid, marker.ownerid, marker.owner, marker.name, removable);
}

// ---- place texts ----

UnicodeString PlaceText(UnicodeStringView root, const UnicodeString& label) {
  // For "E:\" with the label SONGS the text is "SONGS (E:)", without a label "USB drive (E:)". The
  // folder "E:\Rock\" gives "E:\Rock", and the label is not used.
  if (!IsDriveRoot(root)) return WithoutTrailingSeparator(root);
  const UnicodeString drive(root.substr(0, 2));
  if (!label.empty()) return label + u" (" + drive + u")";
  return u"USB drive (" + drive + u")";
}

UnicodeString BookPlace(UnicodeStringView root, const UnicodeString& label) {
  // The separator has to go first, since the file name is what follows the last one: "E:\Rock\"
  // gives "Rock" and would otherwise give nothing.
  if (!IsDriveRoot(root)) return ExtractFileName(WithoutTrailingSeparator(root));
  if (!label.empty()) return label;
  return UnicodeString(root.substr(0, 2));
}

// Differs from BookPlace only for a drive root without a label: "USB drive (E:)" here, the bare
// "E:" there.
UnicodeString SourceName(UnicodeStringView root, const UnicodeString& label) {
  if (!IsDriveRoot(root)) return BookPlace(root, label);
  if (!label.empty()) return label;
  return u"USB drive (" + UnicodeString(root.substr(0, 2)) + u")";
}

// ---- adding and removing ----

void MakeSongSource(const UnicodeString& root, const UnicodeString& bookPlace,
                    const UnicodeString& sourceName, bool mine, bool removable, TSongSourceDone done) {
  struct TResult {
    bool Ok = false;
    UnicodeString Message;
  };
  // The worker fills this record and the finishing step reads it afterwards, so the two share it
  // without a lock.
  auto r = std::make_shared<TResult>();
  InBackground(
      [r, root, bookPlace, sourceName, mine, removable] {
        QuietDriveErrors();
        try {
          // The drive may have been pulled out while the question stood open. The test comes
          // before the station is asked, so no book is made for songs that are gone.
          if (!DirectoryExists(root))
            throw ESongFolder(
                u"The songs are not there any more. If they are on a USB drive, plug it in again.");
          const TSongSourceStationHooks station = SongSourceStationHooks();
          if (!station.NewSourceBook) throw ECritical(u"no station is installed to make a song book");
          Int64 ownerID = 0;
          UnicodeString ownerName;
          const Int64 book = station.NewSourceBook(bookPlace, mine, ownerID, ownerName);
          // A marker that cannot be written, as on a write-protected drive, does not stop the
          // adding: the book exists by now, and the source is still registered with it.
          try {
            WriteSongSourceMarker(root, book, ownerID, ownerName, sourceName);
          } catch (const std::exception& e) {
            Log(u"SongSourceWatch: no marker written in " + root + u": " + ExceptionMessage(e));
          }
          const LongInt id = AddSongSource(root, book, ownerID, ownerName, sourceName, removable);
          // Set as soon as the source is registered, so an exception from the two calls below is
          // only logged and the caller still hears of success.
          r->Ok = true;
          QueueSongSourceScan(id);
          if (station.SourceArrived) station.SourceArrived(id);
        } catch (const std::exception& e) {
          if (r->Ok) {
            // The source is registered; only telling the station failed.
            Log(u"SongSourceWatch: the songs in " + root + u" were set up, but: " + ExceptionMessage(e));
          } else if (IsRefusal(e)) {
            r->Message = ExceptionMessage(e);
          } else {
            // The details go to the log only; the user gets a general text.
            Log(u"SongSourceWatch: the songs in " + root + u" were not set up: " + ExceptionMessage(e));
            r->Message =
                u"These songs could not be set up right now. Check that this computer is on the internet, "
                u"then "
                u"try again.";
          }
        }
      },
      [r, done = std::move(done)] {
        if (ShuttingDown()) return;
        if (done) done(r->Ok, r->Message);
      });
}

void AddSongFolder(const UnicodeString& folder, TSongSourceDone done) {
  const UnicodeString root = NormFolder(folder);
  const UnicodeString reason = root.empty() ? UnicodeString() : FolderTaken(root);
  // These refusals call done before AddSongFolder returns. A folder that normalises to nothing is
  // refused with an empty message.
  if (root.empty() || !reason.empty()) {
    if (done) done(false, reason);
    return;
  }
  struct TLook {
    TFoundMarker Marker;
    bool Marked = false;
    bool HasSongs = false;
    bool Removable = false;
    UnicodeString Label;
    bool Ok = false;
  };
  auto look = std::make_shared<TLook>();
  // ReadSongSourceMarker is not given this field to fill, and AddMarkedSource needs it.
  look->Marker.folder = root;
  InBackground(
      [look, root] {
        QuietDriveErrors();
        TFoundMarker& m = look->Marker;
        try {
          look->Marked = ReadSongSourceMarker(root, m.bookid, m.ownerid, m.owner, m.name);
          // A marker is proof enough and spares the walk through the folder.
          look->HasSongs = look->Marked || HasKaraokeSongs(root, 3000, true);
          look->Removable = IsRemovableDrive(root);
          look->Label = VolumeLabelOf(root);
        } catch (const std::exception& e) {
          // What was learned before the error stays in force: with Marked already true, the adding
          // below still goes on.
          Log(u"SongSourceWatch: looking at " + root + u": " + ExceptionMessage(e));
        }
        // Without a marker the worker ends here, because the question has to be opened on the GUI
        // thread by the finishing step.
        if (!look->Marked) return;
        try {
          // Picking the folder by hand cancels an earlier removal of its book from this computer.
          SetSongBookRemovedHere(m.bookid, false);
          const LongInt id = AddMarkedSource(m, look->Removable);
          // As in MakeSongSource, success means registered; an error in the steps after this is
          // only logged.
          look->Ok = true;
          QueueSongSourceScan(id);
          if (const auto arrived = SongSourceStationHooks().SourceArrived) arrived(id);
        } catch (const std::exception& e) {
          Log(u"SongSourceWatch: " + root + u" (book " + IntToStr(m.bookid) + u") was not added: " +
              ExceptionMessage(e));
        }
      },
      [look, root, done = std::move(done)] {
        if (ShuttingDown()) return;
        if (look->Marked) {
          if (done)
            done(look->Ok,
                 look->Ok ? u"" : u"Those songs could not be added right now. Try again in a moment.");
          return;
        }
        if (!look->HasSongs) {
          if (done)
            done(false,
                 u"There are no karaoke songs in that folder. Choose the folder that has your songs in it.");
          return;
        }
        const auto ask = SongFolderWindows().AskWhoseSongs;
        if (!ask) {
          Log(u"SongSourceWatch: no whose-songs window is installed: " + root + u" was not asked about");
          if (done) done(false, u"");
          return;
        }
        // A folder on a USB drive gets the plain title; the longer one is for the root of a
        // removable drive.
        const UnicodeString title =
            IsDriveRoot(root) && look->Removable ? u"New songs on your USB drive" : u"New songs";
        // The answer may come after this step has returned, so the callback holds its own copies
        // of what it needs, done included.
        const bool removable = look->Removable;
        const UnicodeString label = look->Label;
        ask(title, PlaceText(root, label), u"Cancel", [root, label, removable, done](TWhoseAnswer answer) {
          if (answer == waNotNow) {
            if (done) done(false, u"");
            return;
          }
          // waMine makes the book the DJ's own, waEveryone a shared one. done is handed on and
          // runs when that second task has finished.
          MakeSongSource(root, BookPlace(root, label), SourceName(root, label), answer == waMine, removable,
                         done);
        });
      });
}

void RemoveSongSourceHere(LongInt sourceID, TSongSourceRemoved removed) {
  InBackground(
      [sourceID] {
        try {
          TSongSource s;
          // s keeps the name, book id and folder for the log line and the station after the
          // registry entry is gone. An id that is not registered ends the work here, but removed
          // still runs.
          if (!FindSongSource(sourceID, s)) return;
          // The drive watcher leaves the folder's marker alone from now on.
          SetSongBookRemovedHere(s.bookid, true);
          RemoveSongSource(s.id);
          ForgetSource(s.id);
          Log(u"SongSourceWatch: " + Quoted(s.name) + u" (book " + IntToStr(s.bookid) +
              u") removed from this computer; nothing deleted at " + s.root);
          // The station hears of it last, when the source has already been taken out of the
          // registry.
          if (const auto left = SongSourceStationHooks().SourceLeft) left(s.id, s.bookid);
        } catch (const std::exception& e) {
          Log(u"SongSourceWatch: removing song source " + IntToStr(sourceID) + u": " + ExceptionMessage(e));
        }
      },
      [removed = std::move(removed)] {
        // Runs after a failure too, so it tells the caller that the task has ended, not that the
        // source is gone.
        if (removed) removed();
      });
}

}  // namespace zp
