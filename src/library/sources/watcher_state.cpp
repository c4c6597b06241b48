/*
 * Holds the shared state of the song-source watch: a queue of sources waiting for a scan, backup
 * marks and push positions, reached through Watched under one lock. That lock exists from
 * WatchInit to WatchFinal; outside that span, operations on the state do nothing and answer a
 * fallback. Scans and backups reach the catalogue through hooks, which are copied out under a lock
 * of their own and called after it is released. A scan stores a stamp of the folder tree in the
 * settings, and SongSourceChanged compares a fresh stamp with it.
 */
#include "library/sources/watcher_state.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/config/app_params.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/objects/shared_object.h"
#include "foundation/platform/directory_reader.h"
#include "foundation/platform/file_system.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/volumes.h"
#include "foundation/threads/gui_queue.h"
#include "library/sources/drive_watcher.h"
#include "library/sources/song_sources.h"

namespace zp {

namespace {

// A source has at most one mark, and its position only rises, because SongSourcePushed looks for
// an existing mark before adding one.
struct TPushMark {
  LongInt SourceID = 0;
  Int64 PushedUpTo = 0;
};

// The state the watcher lock guards.
struct TWatchState {
  // In order of arrival, without duplicates.
  std::vector<LongInt> Queue;
  // Sources whose backup was started and not rearmed since; an id in here blocks another start.
  std::vector<LongInt> BackupMarks;
  std::vector<TPushMark> PushMarks;
};

TWatchState GState;
// The watcher lock; null before the unit starts and after it shut down.
std::atomic<TSharedObject*> GWatchLock{nullptr};

// Runs f(state) under the watcher lock and answers its result; without the lock answers otherwise.
template <class F, class R>
R Watched(F&& f, R otherwise) {
  TSharedObject* lock = GWatchLock.load();
  if (!lock) return otherwise;
  lock->Lock();
  try {
    // R is taken from the fallback argument, not from f. Callers therefore write Int64(0) and not
    // 0, which would cut the result down to int.
    R r = f(GState);
    lock->Unlock();
    return r;
  } catch (...) {
    lock->Unlock();
    throw;
  }
}

// Wraps f so that it has a result to give the other form. That result is dropped, so a caller does
// not learn that f was skipped for want of the lock.
template <class F>
void Watched(F&& f) {
  Watched(
      [&](TWatchState& s) {
        f(s);
        return true;
      },
      false);
}

bool Contains(const std::vector<LongInt>& ids, LongInt id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void Erase(std::vector<LongInt>& ids, LongInt id) {
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

// Separate from the watcher lock, so hooks can be installed before the unit starts.
std::mutex GHooksLock;
TSongSourceCatalogueHooks GHooks;

// Answers a copy, so a long-running hook does not keep others from reading or replacing the hooks.
TSongSourceCatalogueHooks Hooks() {
  std::lock_guard g(GHooksLock);
  return GHooks;
}

// ---- the stamp walk ----

constexpr LongInt kStampDepth = 16;

// An empty tree, or a root that cannot be opened, leaves both at 0 and gives the stamp "0/0".
struct TStampWalk {
  Int64 Count = 0;
  Int64 Newest = 0;
};

// Counts the entries of one folder and walks its folders (never through a link). A folder that cannot
// be opened counts nothing.
void StampFolder(const std::string& folder, LongInt depth, TStampWalk& w) {
  // The root has depth 0, so folders down to depth 16 are listed. A folder at depth 17 is still
  // counted as an entry of its parent, but its contents are not.
  if (depth > kStampDepth) return;
  std::vector<std::string> folders;
  {
    // The folder's reader is closed before its folders are opened: a deep tree holds one open folder.
    fsys::TDirectoryReader reader(folder);
    if (!reader.IsOpen()) return;
    const int fd = reader.Handle();
    fsys::TDirectoryEntry e;
    while (reader.Next(e)) {
      const char* n = e.Name;
      // Skips only "." and ".."; other names that begin with a dot are counted.
      if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
      fsys::TFileStatus st;
      // An entry that went away between the listing and its status is not counted.
      if (!fsys::StatAt(fd, n, false, st)) continue;
      ++w.Count;
      // Seconds and nanoseconds in one number: 2 s and 5 ns give 2000000005.
      const Int64 t = st.Modified.Seconds * 1000000000 + st.Modified.Nanoseconds;
      if (t > w.Newest) w.Newest = t;
      if (st.IsDirectory()) folders.push_back(folder + "/" + n);
    }
  }
  for (const std::string& sub : folders) StampFolder(sub, depth + 1, w);
}

// ---- removed books ----

std::vector<Int64> ParseRemovedBooks(const UnicodeString& text) {
  std::vector<Int64> ids;
  size_t at = 0;
  // Going up to and including the size handles the piece after the last comma, and the step past
  // the end then stops the loop. "12, x,7" gives 12 and 7; an empty text has one empty piece,
  // which is skipped.
  while (at <= text.size()) {
    size_t comma = text.find(u',', at);
    if (comma == UnicodeString::npos) comma = text.size();
    Int64 v = 0;
    if (TryStrToInt64(Trim(UnicodeStringView(text).substr(at, comma - at)), v) && v > 0) ids.push_back(v);
    at = comma + 1;
  }
  return ids;
}

constexpr char16_t kRemovedBooksKey[] = u"song_sources_removed";

void WatchInit() {
  auto* lock = New<TSharedObject>();
  TSharedObject* old = GWatchLock.exchange(lock);
  if (old) old->Free();
}

// The lock is withdrawn before it is taken, so operations that start from here on see null and
// answer their fallback while the state is being cleared.
void WatchFinal() {
  TSharedObject* lock = GWatchLock.exchange(nullptr);
  if (!lock) return;
  // Waits for an operation that took the lock before it was withdrawn.
  lock->Lock();
  GState = {};
  // GWatchLock is already null here, so code called from this point that goes through Watched
  // would be skipped.
  DropDriveWatcherState();
  lock->Unlock();
  lock->Free();
}

}  // namespace

void SetSongSourceCatalogueHooks(TSongSourceCatalogueHooks hooks) {
  std::lock_guard g(GHooksLock);
  GHooks = std::move(hooks);
}

TSongSourceCatalogueHooks SongSourceCatalogueHooks() {
  return Hooks();
}

void InBackground(std::function<void()> work, std::function<void()> finish) {
  TAnonymousFunctionCommand::CreateInline(
      TProc([work = std::move(work), finish = std::move(finish)] {
        try {
          if (work) work();
        } catch (const std::exception& e) {
          Log(u"SongSourceWatch: background work failed: " + ExceptionMessage(e));
        }
        // Runs after failed work too, so finish must not take success for granted.
        if (finish) Queue(finish);
      }),
      false, true);
}

// ---- the scan queue ----

void QueueSongSourceScan(LongInt sourceID) {
  if (sourceID < 1) return;
  Watched([&](TWatchState& s) {
    // A repeated request joins the one already waiting and keeps its place in the queue.
    if (!Contains(s.Queue, sourceID)) s.Queue.push_back(sourceID);
  });
}

std::vector<LongInt> TakeSongSourceScans() {
  // Empties the queue in one step. A source taken here no longer counts as waiting, even while its
  // scan runs, so a new request for it is queued again.
  return Watched([](TWatchState& s) { return std::exchange(s.Queue, {}); }, std::vector<LongInt>{});
}

bool SongSourceScansWaiting() {
  return Watched([](TWatchState& s) { return !s.Queue.empty(); }, false);
}

bool SongSourceScanWaiting(LongInt sourceID) {
  return Watched([&](TWatchState& s) { return Contains(s.Queue, sourceID); }, false);
}

// ---- stamps ----

UnicodeString FolderTreeStamp(UnicodeStringView root) {
  try {
    TStampWalk w;
    // StampFolder puts its own slash between folder and name, so trailing ones are cut; a lone "/"
    // stays.
    std::string folder = StringToUTF8(root);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    StampFolder(folder, 0, w);
    // Three entries, the newest at 2 s and 5 ns, give "3/2000000005". Both parts are needed:
    // deleting an older file from the root may leave the newest time as it was, and editing a file
    // leaves the count.
    return IntToStr(w.Count) + u"/" + IntToStr(w.Newest);
  } catch (const std::exception&) {
    return u"";
  }
}

UnicodeString StampKey(LongInt sourceID) {
  return u"song_source_stamp." + IntToStr(sourceID);
}

LongInt ScanSongSourceNow(LongInt sourceID) {
  TSongSource source;
  if (!FindSongSource(sourceID, source)) return 0;
  // Taken before the scan: a file that arrives while the scan runs makes the next stamp differ and
  // is picked up then. A stamp taken afterwards could include a file that the scan had missed.
  const UnicodeString stamp = FolderTreeStamp(source.root);
  const auto scan = Hooks().ScanSongSource;
  if (!scan) {
    Log(u"SongSourceWatch: source " + IntToStr(sourceID) + u" not scanned: no catalogue is installed");
    return 0;
  }
  // When the scan throws, the stamp below is not stored, so the source still counts as changed if
  // it did before.
  const LongInt made = scan(sourceID);
  // An unchanged stamp is not written again (every write replaces the settings file).
  if (!stamp.empty() && stamp != APGet(StampKey(sourceID), u"")) APPut(StampKey(sourceID), stamp);
  return made;
}

// Doubt counts as changed: an unknown source or a failed stamp gives true, at the price of one
// more scan. A source never scanned has no stored stamp and so differs too.
bool SongSourceChanged(LongInt sourceID) {
  TSongSource source;
  if (!FindSongSource(sourceID, source)) return true;
  const UnicodeString stamp = FolderTreeStamp(source.root);
  if (stamp.empty()) return true;
  return stamp != APGet(StampKey(sourceID), u"");
}

// ---- removed books ----

std::vector<Int64> RemovedBooks() {
  // The lock guards a setting here, not GState. Without the lock the answer is empty, whatever the
  // setting holds.
  return Watched([](TWatchState&) { return ParseRemovedBooks(APGet(kRemovedBooksKey, u"")); },
                 std::vector<Int64>{});
}

// Takes no lock itself. A caller that changes a list it has read must hold the watcher lock across
// both steps, as SetSongBookRemovedHere does.
void SaveRemovedBooks(const std::vector<Int64>& bookIDs) {
  UnicodeString text;
  for (size_t i = 0; i < bookIDs.size(); ++i) {
    if (i > 0) text += u",";
    text += IntToStr(bookIDs[i]);
  }
  APPut(kRemovedBooksKey, text);
}

bool SongBookRemovedHere(Int64 bookID) {
  if (bookID < 1) return false;
  return Watched(
      [&](TWatchState&) {
        const std::vector<Int64> ids = ParseRemovedBooks(APGet(kRemovedBooksKey, u""));
        return std::find(ids.begin(), ids.end(), bookID) != ids.end();
      },
      false);
}

void SetSongBookRemovedHere(Int64 bookID, bool removed) {
  if (bookID < 1) return;
  // The read, the change and the write run under the watcher lock: two writers never lose a change.
  Watched([&](TWatchState&) {
    std::vector<Int64> ids;
    bool was = false;
    for (Int64 id : ParseRemovedBooks(APGet(kRemovedBooksKey, u""))) {
      if (id == bookID)
        was = true;
      else
        ids.push_back(id);
    }
    // Nothing is written when the book already has the wanted state. Otherwise the list is rebuilt
    // from the other ids, so clearing 12 from "12,7,12" leaves "7".
    if (was == removed) return;
    if (removed) ids.push_back(bookID);
    SaveRemovedBooks(ids);
  });
}

// ---- marks ----

bool SongSourceBackupStarted(LongInt sourceID) {
  // Testing and marking are one step under the lock, so of two threads asking at once only one
  // gets false and starts the backup. Without the lock the answer is true, and no backup starts.
  return Watched(
      [&](TWatchState& s) {
        if (Contains(s.BackupMarks, sourceID)) return true;
        s.BackupMarks.push_back(sourceID);
        return false;
      },
      true);
}

void SongSourceBackupRearm(LongInt sourceID) {
  Watched([&](TWatchState& s) { Erase(s.BackupMarks, sourceID); });
}

// The mark set by the first line stays even when the backup fails or no hook is installed; another
// attempt needs SongSourceBackupRearm first.
void StartSongSourceBackup(LongInt sourceID, const UnicodeString& sourceName) {
  if (SongSourceBackupStarted(sourceID)) return;
  const UnicodeString quoted = u"\"" + sourceName + u"\"";
  InBackground([sourceID, quoted] {
    const auto backup = Hooks().BackupSongSource;
    if (!backup) {
      Log(u"SongSources: " + quoted + u" not backed up to the cloud: no catalogue is installed");
      return;
    }
    // Caught here so that the log names the source; the handler in InBackground knows only the
    // error.
    try {
      const LongInt count = backup(sourceID);
      Log(u"SongSources: " + quoted + u" backed up to the cloud: " + IntToStr(count) + u" files");
    } catch (const std::exception& e) {
      Log(u"SongSources: backing up " + quoted + u" failed: " + ExceptionMessage(e));
    }
  });
}

Int64 SongSourcePushedUpTo(LongInt sourceID) {
  return Watched(
      [&](TWatchState& s) {
        for (const TPushMark& m : s.PushMarks)
          if (m.SourceID == sourceID) return m.PushedUpTo;
        return Int64(0);
      },
      Int64(0));
}

void SongSourcePushed(LongInt sourceID, Int64 pushedUpTo) {
  Watched([&](TWatchState& s) {
    for (TPushMark& m : s.PushMarks)
      if (m.SourceID == sourceID) {
        // A late report of an older position does not pull the mark back: 50 followed by 30 stays
        // 50.
        m.PushedUpTo = std::max(m.PushedUpTo, pushedUpTo);
        return;
      }
    s.PushMarks.push_back({sourceID, pushedUpTo});
  });
}

// AddSongSource can give a removed source's number to a new one, which would otherwise inherit the
// old queue entry and marks.
void ForgetSource(LongInt sourceID) {
  Watched([&](TWatchState& s) {
    Erase(s.Queue, sourceID);
    Erase(s.BackupMarks, sourceID);
    s.PushMarks.erase(std::remove_if(s.PushMarks.begin(), s.PushMarks.end(),
                                     [&](const TPushMark& m) { return m.SourceID == sourceID; }),
                      s.PushMarks.end());
  });
}

// ---- drives ----

void QuietDriveErrors() {}

LongInt DriveKind(UnicodeStringView driveRoot) {
  const LongWord mask = DriveMask(driveRoot);
  // The zero test must come first, because __builtin_ctz is undefined for 0. For drive C the mask
  // is 4, its lowest set bit is 2, and 'A' + 2 gives 'C' again.
  if (mask == 0) return 0;
  return DriveKind(static_cast<char16_t>(u'A' + __builtin_ctz(mask)));
}

UnicodeString DriveRootOf(LongInt bit) {
  return DriveLetterRoot(static_cast<char16_t>(u'A' + bit));
}

LongWord DriveMask(UnicodeStringView path) {
  const char16_t c = DriveLetterOf(path);
  // Keeps the shift between 0 and 25, so the bit fits the mask: A gives 1, C gives 4.
  if (c < u'A' || c > u'Z') return 0;
  return LongWord(1) << (c - u'A');
}

// Only the form is tested: three characters, the second a colon and the third the separator. The
// first may be any character.
bool IsDriveRoot(UnicodeStringView path) {
  return path.size() == 3 && path[1] == u':' && path[2] == PathSeparator();
}

// f runs with the lock held; false means that it did not run at all.
bool WithWatcherLock(const std::function<void()>& f) {
  return Watched(
      [&](TWatchState&) {
        f();
        return true;
      },
      false);
}

// Tells only about this moment; shutdown may withdraw the lock right afterwards.
bool WatcherLockExists() {
  return GWatchLock.load() != nullptr;
}

void RegisterUnit_SongSourceWatch() {
  zp::Init().RegisterProcs(u"SongSourceWatch", &WatchInit, &WatchFinal, u"betterobject");
}

}  // namespace zp
