/*
 * Keeps one process-wide list of song sources in memory and mirrors it to the application
 * settings. Lookups and edits mostly go through Locked, which takes the lock, loads the list on
 * first use and runs the operation on it; AddSongSource does these steps by hand. An edit of
 * stored fields rewrites the whole list through SaveLocked, which also moves the version counter,
 * while a change of the online flag alone moves the counter without writing. The marker functions
 * work on a text file in the source folder and touch neither the list nor its lock.
 */
#include "library/sources/song_sources.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/paths.h"
#include "foundation/streams/text_files.h"

namespace zp {

namespace {

// A position in List is also the position in the settings keys, so removing an entry shifts the
// keys of those after it at the next save. A source is identified by its id, not by its position.
struct TRegistry {
  std::recursive_mutex Lock;  // the registry lock; never taken twice by one operation
  std::vector<TSongSource> List;
  bool Loaded = false;
  std::atomic<LongInt> Version{0};
};

// The static is built on the first call, so the registry does not depend on the order in which the
// program's globals are initialised.
TRegistry& Reg() {
  static TRegistry r;
  return r;
}

// An entry with an empty root counts as offline without the file system being asked.
bool FolderExists(const UnicodeString& root) {
  return !root.empty() && DirectoryExists(root);
}

// The setting as a number; 0 when absent or not a number.
Int64 SettingInt(const UnicodeString& key) {
  Int64 v = 0;
  return TryStrToInt64(Trim(APGet(key, u"")), v) ? v : 0;
}

// Reads the "True" and "False" that SaveLocked writes, in either case, and also numbers: "1" and
// "-1" are true, while "0", other text and an absent setting are false.
bool SettingBool(const UnicodeString& key) {
  const UnicodeString v = Trim(APGet(key, u""));
  if (SameText(v, u"true")) return true;
  if (SameText(v, u"false")) return false;
  Int64 n = 0;
  return TryStrToInt64(v, n) && n != 0;
}

// Reads positions 0 to n-1. An absent, zero or negative count gives no turn of the loop and so an
// empty list. The caller holds the lock.
void LoadLocked(TRegistry& r) {
  if (r.Loaded) return;
  r.Loaded = true;
  r.List.clear();
  const Int64 n = SettingInt(u"song_sources");
  for (Int64 i = 0; i < n; ++i) {
    const LongInt pos = static_cast<LongInt>(i);
    TSongSource s;
    s.id = static_cast<LongInt>(SettingInt(SongSourceKey(pos, u"id")));
    s.root = NormRoot(APGet(SongSourceKey(pos, u"root"), u""));
    s.serial = static_cast<LongWord>(SettingInt(SongSourceKey(pos, u"serial")));
    s.bookid = SettingInt(SongSourceKey(pos, u"bookid"));
    s.ownerid = SettingInt(SongSourceKey(pos, u"ownerid"));
    s.owner = APGet(SongSourceKey(pos, u"owner"), u"");
    s.name = APGet(SongSourceKey(pos, u"name"), u"");
    s.removable = SettingBool(SongSourceKey(pos, u"removable"));
    s.online = FolderExists(s.root);
    // Entries without a positive id and book are dropped, since id 0 means "no source" in the
    // answers. If position 1 of three is dropped, the third entry becomes index 1 and the next
    // save writes it under that position.
    if (s.id > 0 && s.bookid > 0) r.List.push_back(std::move(s));
  }
}

// Rewrites each entry at its current position. Keys past the new count are not touched: after
// going from three entries to two, the old fields of position 2 may remain, but the load stops at
// the count and ignores them. The caller holds the lock.
void SaveLocked(TRegistry& r) {
  APBegin();
  try {
    APPut(u"song_sources", IntToStr(static_cast<Int64>(r.List.size())));
    for (size_t i = 0; i < r.List.size(); ++i) {
      const TSongSource& s = r.List[i];
      const LongInt pos = static_cast<LongInt>(i);
      APPut(SongSourceKey(pos, u"id"), IntToStr(s.id));
      APPut(SongSourceKey(pos, u"root"), s.root);
      // Widened to Int64 so that an unsigned serial with its top bit set is written as a positive
      // number; the cast in LoadLocked turns it back into the same serial.
      APPut(SongSourceKey(pos, u"serial"), IntToStr(static_cast<Int64>(s.serial)));
      APPut(SongSourceKey(pos, u"bookid"), IntToStr(s.bookid));
      APPut(SongSourceKey(pos, u"ownerid"), IntToStr(s.ownerid));
      APPut(SongSourceKey(pos, u"owner"), s.owner);
      APPut(SongSourceKey(pos, u"name"), s.name);
      APPut(SongSourceKey(pos, u"removable"), s.removable ? u"True" : u"False");
    }
  } catch (...) {
    // APBegin needs its APEnd on the failing path too; the error then goes on to the caller and
    // the version counter stays where it was.
    APEnd();
    throw;
  }
  APEnd();
  ++r.Version;
}

// The index holds only while the lock is held and the list is not changed.
LongInt IndexOfLocked(const TRegistry& r, LongInt id) {
  for (size_t i = 0; i < r.List.size(); ++i)
    if (r.List[i].id == id) return static_cast<LongInt>(i);
  return -1;
}

// The first n code units of a and b equal with ASCII letters compared without case.
bool SameTextPrefix(UnicodeStringView text, UnicodeStringView prefix) {
  // A text shorter than the prefix fails at once, so "/media/usb" is not inside the root
  // "/media/usb/".
  return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// The rule of SongSourceForPath and SongSourceOfPath: the index of the winner, or -1.
LongInt ContainingLocked(const TRegistry& r, UnicodeStringView path) {
  const UnicodeString p = Trim(path);
  if (p.empty()) return -1;
  LongInt best = -1;
  for (size_t i = 0; i < r.List.size(); ++i) {
    const TSongSource& s = r.List[i];
    // An empty root would be a prefix of every path, hence the skip. The roots' trailing slash
    // keeps "/media/usb2/a.mp3" out of "/media/usb/".
    if (s.root.empty() || !SameTextPrefix(p, s.root)) continue;
    if (best < 0) {
      best = static_cast<LongInt>(i);
      continue;
    }
    const TSongSource& b = r.List[static_cast<size_t>(best)];
    // Depth comes before the online flag: for "/m/songs/x.mp3" the root "/m/songs/" beats "/m/"
    // even when it is offline. Two roots of equal length that both start the path are the same
    // folder apart from case, so only then does the online flag decide, and otherwise the earlier
    // entry stays.
    if (s.root.size() > b.root.size() || (s.root.size() == b.root.size() && s.online && !b.online))
      best = static_cast<LongInt>(i);
  }
  return best;
}

// The plain auto return type hands results out as values, so an operation cannot leak a reference
// into the list past the lock. Since the load comes first, whichever operation runs first reads
// the settings.
template <class F>
auto Locked(F&& f) {
  TRegistry& r = Reg();
  std::lock_guard g(r.Lock);
  LoadLocked(r);
  return f(r);
}

UnicodeString MarkerPath(UnicodeStringView folder) {
  return NormRoot(folder) + SongSourceMarkerName;
}

}  // namespace

// Position 2 and field "root" give "song_source.2.root". Positions count from 0 and are unrelated
// to the source's id.
UnicodeString SongSourceKey(LongInt position, UnicodeStringView field) {
  return u"song_source." + IntToStr(position) + u"." + UnicodeString(field);
}

// Works on the text of the path, so the folder need not exist: "/media/usb/../usb/songs" becomes
// "/media/usb/songs/". Applying it to its own result changes nothing, which lets callers normalise
// a root again without harm.
UnicodeString NormRoot(UnicodeStringView path) {
  const UnicodeString t = Trim(path);
  if (t.empty()) return t;
  std::error_code ec;
  std::filesystem::path p(StringToUTF8(t));
  std::filesystem::path abs = std::filesystem::absolute(p, ec);
  // Without a current folder to build on, the path is used as given, so the result may then stay
  // relative.
  if (ec) abs = p;
  UnicodeString out = UTF8ToString(abs.lexically_normal().string());
  // The slash is added only when missing, so "/" stays "/". The prefix test in ContainingLocked
  // relies on it.
  if (out.empty() || out.back() != u'/') out += u'/';
  return out;
}

// The copy is made under the lock, so a caller can walk it while other threads edit the registry;
// it does not follow later changes.
std::vector<TSongSource> SongSources() {
  return Locked([](TRegistry& r) { return r.List; });
}

bool FindSongSource(LongInt id, TSongSource& source) {
  source = TSongSource{};
  return Locked([&](TRegistry& r) {
    const LongInt i = IndexOfLocked(r, id);
    if (i < 0) return false;
    source = r.List[static_cast<size_t>(i)];
    return true;
  });
}

bool SongSourceByBookID(Int64 bookID, TSongSource& source) {
  source = TSongSource{};
  if (bookID < 1) return false;
  return Locked([&](TRegistry& r) {
    for (const TSongSource& s : r.List)
      if (s.bookid == bookID) {
        source = s;
        return true;
      }
    return false;
  });
}

bool SongSourceBySerial(LongWord serial, TSongSource& source) {
  source = TSongSource{};
  // Serial 0 means unknown and several entries may carry it, so a match on it would pick an
  // unrelated source.
  if (serial == 0) return false;
  return Locked([&](TRegistry& r) {
    for (const TSongSource& s : r.List)
      if (s.serial == serial) {
        source = s;
        return true;
      }
    return false;
  });
}

LongInt SongSourceForPath(UnicodeStringView path) {
  return Locked([&](TRegistry& r) {
    const LongInt i = ContainingLocked(r, path);
    return i < 0 ? 0 : r.List[static_cast<size_t>(i)].id;
  });
}

bool SongSourceOfPath(UnicodeStringView path, TSongSource& source) {
  source = TSongSource{};
  return Locked([&](TRegistry& r) {
    const LongInt i = ContainingLocked(r, path);
    if (i < 0) return false;
    source = r.List[static_cast<size_t>(i)];
    return true;
  });
}

// The search for the book and the insertion share one hold of the lock, so two callers registering
// the same new book cannot both append an entry.
LongInt AddSongSource(UnicodeStringView root, Int64 bookID, Int64 ownerID, const UnicodeString& ownerName,
                      const UnicodeString& name, bool removable) {
  TRegistry& r = Reg();
  LongInt id = 0;
  {
    std::lock_guard g(r.Lock);
    LoadLocked(r);
    for (TSongSource& s : r.List)
      if (s.bookid == bookID) {
        // The entry keeps its id when its folder moves, so whatever is stored by id, such as the
        // scan stamp, stays with it.
        s.root = NormRoot(root);
        s.serial = VolumeSerialOf(root);
        s.online = FolderExists(s.root);
        SaveLocked(r);
        return s.id;
      }
    // One above the highest id in use: 1, 2 and 5 give 6, and an empty list gives 1. When the
    // highest entry has been removed, its number can be given out again.
    for (const TSongSource& s : r.List) id = std::max(id, s.id);
    ++id;
    TSongSource s;
    s.id = id;
    s.root = NormRoot(root);
    s.serial = VolumeSerialOf(root);
    s.bookid = bookID;
    s.ownerid = ownerID;
    s.owner = ownerName;
    s.name = name;
    s.removable = removable;
    s.online = FolderExists(s.root);
    r.List.push_back(s);
    SaveLocked(r);
  }
  Log(u"zpSongSources: source " + IntToStr(id) + u" \"" + name + u"\" at " + UnicodeString(root) +
      u", book " + IntToStr(bookID) + u", owner " + IntToStr(ownerID));
  return id;
}

// The whole record is replaced, the online flag included. A caller should start from a recent
// copy, since an old one would put back values changed in the meantime.
void UpdateSongSource(const TSongSource& source) {
  Locked([&](TRegistry& r) {
    const LongInt i = IndexOfLocked(r, source.id);
    if (i < 0) return;
    TSongSource& s = r.List[static_cast<size_t>(i)];
    s = source;
    s.root = NormRoot(source.root);
    SaveLocked(r);
  });
}

// Only the list and its settings change; the folder and its marker file stay, so the folder can
// still be recognised as the same book.
void RemoveSongSource(LongInt id) {
  const bool removed = Locked([&](TRegistry& r) {
    const LongInt i = IndexOfLocked(r, id);
    if (i < 0) return false;
    r.List.erase(r.List.begin() + i);
    SaveLocked(r);
    return true;
  });
  if (removed) Log(u"zpSongSources: source " + IntToStr(id) + u" removed from this computer");
}

void SetSongSourceOnline(LongInt id, bool online, UnicodeStringView root) {
  Locked([&](TRegistry& r) {
    const LongInt i = IndexOfLocked(r, id);
    if (i < 0) return;
    TSongSource& s = r.List[static_cast<size_t>(i)];
    const bool changed = s.online != online;
    s.online = online;
    if (!root.empty()) {
      const UnicodeString n = NormRoot(root);
      // A root that differs only in case keeps its stored spelling and causes no write.
      if (SameText(n, s.root)) {
        if (changed) ++r.Version;
      } else {
        // SaveLocked moves the counter, which covers a changed online flag as well, so it is not
        // moved a second time here.
        s.root = n;
        SaveLocked(r);
      }
    } else if (changed) {
      ++r.Version;
    }
  });
}

void RefreshSongSourcesOnline() {
  Locked([](TRegistry& r) {
    for (TSongSource& s : r.List) {
      const bool online = FolderExists(s.root);
      if (online != s.online) {
        s.online = online;
        // Moves once per flipped entry, so two drives pulled out add 2. Readers should test
        // whether the counter differs, not by how much.
        ++r.Version;
      }
    }
  });
}

// The online test comes before the owner test, so even the owner is refused while the folder is
// away. For an online source owned by user 7, user 7 gets true, while user 8 and nobody signed in
// (0) get false.
bool SongSourceUsable(LongInt sourceID, Int64 userID) {
  if (sourceID <= 0) return true;
  TSongSource s;
  if (!FindSongSource(sourceID, s)) return false;
  if (!s.online) return false;
  if (s.ownerid == 0) return true;
  if (userID <= 0) return false;
  return s.ownerid == userID;
}

bool SongSourceIsPersonal(LongInt id) {
  if (id <= 0) return false;
  TSongSource s;
  return FindSongSource(id, s) && s.ownerid > 0;
}

// A path outside all sources gives id 0, which SongSourceIsPersonal answers with false.
bool PathIsPersonalSource(UnicodeStringView path) {
  return SongSourceIsPersonal(SongSourceForPath(path));
}

bool ReadSongSourceMarker(UnicodeStringView folder, Int64& bookID, Int64& ownerID, UnicodeString& ownerName,
                          UnicodeString& name) {
  bookID = 0;
  ownerID = 0;
  ownerName.clear();
  name.clear();
  const UnicodeString file = MarkerPath(folder);
  if (!FileExistsEx(file)) return false;
  IPtr<IHolder<TStringList>> lines;
  try {
    lines = LoadFileAsStringListH(file);
  } catch (const std::exception&) {
    return false;
  }
  bool haveBook = false, haveOwnerID = false, haveOwner = false, haveName = false;
  TStringList* l = lines->o();
  for (NativeInt i = 0; i < l->GetCount(); ++i) {
    const UnicodeString line = l->GetStrings(i);
    // Cut at the first equals sign, so "name=A=B" gives the name "A=B". Lines without one, such as
    // the marker's opening remark, are passed over.
    const size_t eq = line.find(u'=');
    if (eq == UnicodeString::npos) continue;
    const UnicodeString key = Trim(UnicodeStringView(line).substr(0, eq));
    const UnicodeString value = Trim(UnicodeStringView(line).substr(eq + 1));
    Int64 n = 0;
    // The first line of each key wins, even when its number cannot be read: "bookid=x" followed by
    // "bookid=5" leaves the book at 0.
    if (SameText(key, u"bookid") && !haveBook) {
      haveBook = true;
      bookID = TryStrToInt64(value, n) ? n : 0;
    } else if (SameText(key, u"ownerid") && !haveOwnerID) {
      haveOwnerID = true;
      ownerID = TryStrToInt64(value, n) ? n : 0;
    } else if (SameText(key, u"owner") && !haveOwner) {
      haveOwner = true;
      ownerName = value;
    } else if (SameText(key, u"name") && !haveName) {
      haveName = true;
      name = value;
    }
  }
  // The owner and name may be filled although no book was found, so callers must go by the result.
  return bookID > 0;
}

UnicodeString SongSourceMarkerText(Int64 bookID, Int64 ownerID, const UnicodeString& ownerName,
                                   const UnicodeString& name) {
  return u"# ZeltoPlayer: the karaoke songs in this folder are one song book. Keep this file with them.\n"
         u"bookid=" +
         IntToStr(bookID) + u"\nname=" + name + u"\nownerid=" + IntToStr(ownerID) + u"\nowner=" + ownerName +
         u"\n";
}

void WriteSongSourceMarker(UnicodeStringView folder, Int64 bookID, Int64 ownerID,
                           const UnicodeString& ownerName, const UnicodeString& name) {
  // A folder that is gone (a drive pulled out) is not made again: the marker belongs on the drive.
  const UnicodeString root = NormRoot(folder);
  // An empty root is refused because MarkerPath would then name a file in the current folder.
  if (root.empty() || !DirectoryExists(root))
    throw EFCreateError(u"Cannot create file \"" + root + SongSourceMarkerName +
                        u"\": the folder does not exist");
  // Replaced atomically: a drive pulled out in the middle leaves the old marker or the new one, never
  // a cut one (a cut marker would make the folder look new and give its songs a second book).
  WriteFileAtomic(MarkerPath(folder), StringToUTF8(SongSourceMarkerText(bookID, ownerID, ownerName, name)));
}

LongInt SongSourcesVersion() {
  return Locked([](TRegistry& r) { return r.Version.load(); });
}

// Takes the lock directly, since Locked would first load the list that is about to be dropped.
void ResetSongSourcesForTest() {
  TRegistry& r = Reg();
  std::lock_guard g(r.Lock);
  r.List.clear();
  r.Loaded = false;
  r.Version = 0;
}

}  // namespace zp
