/*
 * Supplies the path, file, lock and clock helpers on which a cloud file cache rests. A finished
 * temporary file is synced, renamed into place and followed by a sync of its folder, and both
 * syncs and renames pass through a replaceable hook. Process-wide state (the hook, the claimed
 * file ids, the foreign-copy map) is reached under locks, while the clock is anchored once and
 * then advanced by the ticker. Folder walks share one listing routine that hands each entry and
 * its status to a callback, and deletion, size totals and archive searches are built on it.
 */
#include "library/cloud/cloud_routines.h"

#include <unicode/ustring.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/base/utf.h"
#include "foundation/config/name_value_list.h"
#include "foundation/platform/atomic_file.h"
#include "foundation/platform/directory_reader.h"
#include "foundation/strings/date_calc.h"
#include "library/cloud/cloud_internal.h"
#include "library/cloud/cloud_source.h"

namespace zp {

namespace cloud {

// Returns false only when the folder cannot be opened. Each entry is looked up relative to the
// open folder, and callbacks can test IsLink on the status they get.
bool ListFolder(const std::string& folder,
                const std::function<void(const std::string& name, const fsys::TFileStatus& st)>& f) {
  fsys::TDirectoryReader reader(folder);
  if (!reader.IsOpen()) return false;
  fsys::TDirectoryEntry e;
  while (reader.Next(e)) {
    const std::string name = e.Name;
    if (name == "." || name == "..") continue;
    fsys::TFileStatus st;
    if (!fsys::StatAt(reader.Handle(), e.Name, false, st)) continue;  // gone meanwhile
    f(name, st);
  }
  return true;
}

// Returns the extension with its dot, from the last dot of the last path part: "a.tar.gz" gives
// ".gz", and "a.b/c" gives nothing because its dot lies before the slash. A name such as
// ".complete" is returned whole, which IsCacheMarker relies on.
UnicodeString ExtOf(UnicodeStringView name) {
  const size_t slash = name.find_last_of(u"/\\");
  const size_t dot = name.rfind(u'.');
  if (dot == UnicodeStringView::npos || (slash != UnicodeStringView::npos && dot < slash)) return u"";
  return UnicodeString(name.substr(dot));
}

UnicodeString Join(UnicodeStringView folder, UnicodeStringView name) {
  UnicodeString out(folder);
  if (out.empty() || out.back() != u'/') out += u'/';
  out += name;
  return out;
}

UnicodeString UnicodeLower(UnicodeStringView s) {
  if (s.empty()) return u"";
  UErrorCode err = U_ZERO_ERROR;
  // Lower-casing can lengthen a string, so a little spare room lets one call do in the common
  // case.
  UnicodeString out(s.size() + 8, u'\0');
  int32_t n =
      u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                   reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), "", &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(n), u'\0');
    // ICU returns at once when the error code already holds a failure, so it must be reset before
    // the second call, which uses the length reported by the first.
    err = U_ZERO_ERROR;
    n = u_strToLower(reinterpret_cast<UChar*>(out.data()), n, reinterpret_cast<const UChar*>(s.data()),
                     static_cast<int32_t>(s.size()), "", &err);
  }
  // An exactly filled buffer yields only a "not terminated" warning, which U_FAILURE does not
  // count. A real failure falls back to the simpler LowerCase.
  if (U_FAILURE(err)) return LowerCase(s);
  out.resize(static_cast<size_t>(n));
  return out;
}

void CloudLog(UnicodeStringView text) {
  Log(text);
}

}  // namespace cloud

using namespace cloud;

// ---- path rules ----

UnicodeString CloudMetadataPath(UnicodeStringView root, Int64 fileID) {
  // The upper bound keeps CLOUD_PARAM_ID_BASE + fileID below twice the base, the range that
  // CloudFileIDFromMetadataPath accepts. Id 12345 lands in the folder "metadata/12/".
  if (fileID < 1 || fileID >= CLOUD_PARAM_ID_BASE) throw ECloudLibrary(u"Invalid cloud metadata ID");
  UnicodeString out(root);
  if (out.empty() || (out.back() != u'/' && out.back() != u'\\')) out += u'/';
  return out + u"metadata/" + IntToStr(fileID / 1000) + u"/" + IntToStr(CLOUD_PARAM_ID_BASE + fileID) +
         u".params";
}

Int64 CloudFileIDFromMetadataPath(UnicodeStringView path) {
  UnicodeString name = CloudNameOf(path);
  // CloudNameOf splits at "/" only, so a path written with backslashes is cut here.
  const size_t bs = name.find_last_of(u'\\');
  if (bs != UnicodeString::npos) name = name.substr(bs + 1);
  const size_t dot = name.rfind(u'.');
  if (dot != UnicodeString::npos) name.resize(dot);
  // Eighteen digits stay below the Int64 limit of about 9.2e18, so the sum below cannot overflow.
  if (name.empty() || name.size() > 18) return 0;
  Int64 n = 0;
  for (WideChar c : name) {
    if (c < u'0' || c > u'9') return 0;
    n = n * 10 + (c - u'0');
  }
  // The base itself is excluded because it would stand for id 0, which is not a valid file id.
  if (n > CLOUD_PARAM_ID_BASE && n < 2 * CLOUD_PARAM_ID_BASE) return n - CLOUD_PARAM_ID_BASE;
  return 0;
}

// Both "Dir\Song.mp3" and "Dir/Song.mp3" give "Song.mp3". A name that ends in a separator has an
// empty leaf and raises.
UnicodeString CloudLeaf(UnicodeStringView name) {
  UnicodeString s(name);
  for (WideChar& c : s)
    if (c == u'\\') c = u'/';
  const size_t slash = s.rfind(u'/');
  UnicodeString leaf = slash == UnicodeString::npos ? s : s.substr(slash + 1);
  if (leaf.empty() || leaf == u"." || leaf == u".." || leaf.find(u'\0') != UnicodeString::npos)
    throw ECloudLibrary(u"Invalid cloud filename");
  return leaf;
}

UnicodeString CloudKey(UnicodeStringView hash, UnicodeStringView name) {
  UnicodeString leaf;
  try {
    leaf = CloudLeaf(name);
  } catch (const ECloudLibrary&) {
    // An invalid name still yields a key, so callers need not handle an exception. For a valid
    // one, hash "AB" and name "Dir/Song.MP3" give "ab|song.mp3".
    leaf = UnicodeString(name);
  }
  return LowerCase(hash) + u"|" + UnicodeLower(leaf);
}

// ---- publication ----

namespace {
std::mutex gFileHookLock;
TCloudFileHook gFileHook;

// Returns a copy, so the hook runs outside the lock and may itself call SetCloudFileHook without a
// deadlock.
TCloudFileHook CurrentHook() {
  std::lock_guard g(gFileHookLock);
  return gFileHook;
}

// On POSIX systems a rename is sure to survive a crash only once the folder holding the name is
// synced too. A path without a folder part syncs the current folder.
bool SyncFolderOf(const std::string& path) {
  const auto parent = std::filesystem::path(path).parent_path().string();
  const int fd = fsys::Open(parent.empty() ? "." : parent, fsys::ofRead | fsys::ofDirectory);
  if (fd < 0) return false;
  const bool ok = CloudSyncHandle(fd, parent);
  fsys::Close(fd);
  return ok;
}

// The hook receives the old name. When it refuses, the rename is not tried and the caller sees an
// ordinary failure.
bool HookedRename(const std::string& from, const std::string& to) {
  return CloudFileOpAllowed(cfoRename, from) && fsys::Rename(from, to);
}
}  // namespace

void SetCloudFileHook(TCloudFileHook hook) {
  std::lock_guard g(gFileHookLock);
  gFileHook = std::move(hook);
}

bool CloudFileOpAllowed(TCloudFileOp op, const std::string& path) {
  const TCloudFileHook hook = CurrentHook();
  return !hook || hook(op, path);
}

bool CloudSyncHandle(int fd, const std::string& path) {
  return CloudFileOpAllowed(cfoSync, path) && fsys::Sync(fd);
}

// If syncing or renaming fails, the temporary file is left where it is, so its removal is up to
// the caller.
void CommitFile(UnicodeStringView temp, UnicodeStringView final) {
  const std::string t = CloudOS(temp), f = CloudOS(final), previous = f + ".previous";
  const UnicodeString finalText(final);
  // The data reaches the disk before its name does, so a crash never leaves a published file that is
  // shorter than it was when it was published.
  const int fd = fsys::Open(t, fsys::ofRead);
  if (fd < 0) throw ECloudLibrary(u"Cannot publish cache file " + finalText);
  const bool synced = CloudSyncHandle(fd, t);
  fsys::Close(fd);
  if (!synced) throw ECloudLibrary(u"Cannot publish cache file " + finalText);
  if (!HookedRename(t, f)) {
    // With no file at the target, moving an old one aside cannot help, so the first failure is
    // final.
    if (!fsys::Exists(f)) throw ECloudLibrary(u"Cannot publish cache file " + finalText);
    // An old ".previous" is cleared first so that it cannot stand in the way of the rename.
    fsys::Unlink(previous);
    if (!HookedRename(f, previous)) throw ECloudLibrary(u"Cannot replace cache file " + finalText);
    if (!HookedRename(t, f)) {
      // Puts the old file back before raising. This bypasses the hook, so a hook that refuses
      // renames does not also block the restore.
      fsys::Rename(previous, f);
      throw ECloudLibrary(u"Cannot publish cache file " + finalText);
    }
    fsys::Unlink(previous);
  }
  // A failure here raises although the new file already stands under its final name.
  if (!SyncFolderOf(f)) throw ECloudLibrary(u"Cannot publish cache file " + finalText);
}

void CloudAtomicText(UnicodeStringView path, UnicodeStringView text) {
  // Different spellings of one path, such as "a/./b" and "a/b", must give the same lock name. The
  // normalisation is purely textual and does not resolve symbolic links.
  const std::string abs = std::filesystem::absolute(CloudOS(path)).lexically_normal().string();
  TNamedHold hold(u"cloud-cache-publish:" + LowerCase(UTF8ToString(abs)));
  WriteFileAtomic(path, StringToUTF8(text));
}

UnicodeString FileStamp(UnicodeStringView path) {
  fsys::TFileStatus st;
  if (!fsys::Stat(CloudOS(path), st)) return u"";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.9f", CloudFileTime(st.Modified));
  return IntToStr(st.Size) + u"@" + UTF8ToString(buf);
}

// ---- claims ----

namespace {
std::set<Int64>* gDownloading = nullptr;  // guarded by "cloud-cache-downloads"
}

// Claims do not nest: a thread that claims an id it already holds waits on itself. Each successful
// claim needs one ReleaseAsset, also when the download fails.
void ClaimAsset(Int64 fileID) {
  for (;;) {
    {
      TNamedHold hold(kDownloadsLock);
      if (!gDownloading) gDownloading = new std::set<Int64>();
      // Insertion tests and marks in one step under the lock, so two threads cannot both win the
      // same id.
      if (gDownloading->insert(fileID).second) return;
    }
    // The wait happens after the hold's scope has ended, since ReleaseAsset needs the same lock to
    // free the id.
    Sleep(20);
  }
}

// Removes the id whoever claimed it, so only the claimant should call this. An id that is not
// claimed is ignored.
void ReleaseAsset(Int64 fileID) {
  TNamedHold hold(kDownloadsLock);
  if (gDownloading) gDownloading->erase(fileID);
}

// ---- shared routines ----

bool IsTransientCloudError(UnicodeStringView message) {
  // The texts are matched with letter case anywhere in the message, so added detail does no harm,
  // but rewording one of these messages where it is raised changes the answer here.
  for (UnicodeStringView s : {u"Socket error", u"KVNX Error", u"Invalid cloud chunk", u"returned no data"})
    if (message.find(s) != UnicodeStringView::npos) return true;
  return false;
}

// Either a nonzero "CloudFileID" or a set "PlaybackCached" is enough; a null list means no.
bool PlaybackUsesCache(TNameValuePairList* params) {
  if (!params) return false;
  return params->GetItemEx(u"CloudFileID", Int64(0)) != 0 || params->GetItemEx(u"PlaybackCached", false);
}

// The extension comes from the given name, not from the path, so the stored file may be called
// something else. A file that cannot be opened or holds fewer than 12 bytes is not judged and
// passes.
void CheckCloudAudioContainer(UnicodeStringView path, UnicodeStringView name) {
  if (LowerCase(ExtOf(name)) != u".mp3") return;
  const int fd = fsys::Open(CloudOS(path), fsys::ofRead);
  if (fd < 0) return;
  char head[12];
  Int64 got = 0;
  // One read may deliver fewer bytes than asked for, so reading goes on until 12 are there or the
  // file ends or fails.
  while (got < 12) {
    const Int64 n = fsys::Read(fd, head + got, 12 - got);
    if (n <= 0) break;
    got += n;
  }
  fsys::Close(fd);
  if (got == 12 && std::string_view(head + 4, 4) == "ftyp")
    throw ECloudLibrary(u"Cloud audio identity mismatch: MP4 container supplied as " + UnicodeString(name));
}

namespace {
std::map<Int64, Int64>* gForeignCopies = nullptr;  // guarded by "cloud-foreign-copies"
// Ids whose use has been logged. It is kept when a new map is installed, so an id is logged once
// per process.
std::set<Int64>* gForeignCopiesUsed = nullptr;
}  // namespace

// The new map is built before the lock and the old one freed after it, so readers wait only for a
// pointer swap.
void SetCloudCopiesOfForeignIDs(std::map<Int64, Int64> map) {
  auto* fresh = new std::map<Int64, Int64>(std::move(map));
  std::map<Int64, Int64>* old;
  {
    TNamedHold hold(u"cloud-foreign-copies");
    old = gForeignCopies;
    gForeignCopies = fresh;
  }
  delete old;
}

// Returns 0 when the id is out of range, no map is installed or the map has no entry. The copy is
// taken under the lock because the map may be replaced and deleted right afterwards.
Int64 CloudCopyOfForeignID(Int64 id) {
  if (id <= 0 || id >= CLOUD_PARAM_ID_BASE) return 0;
  Int64 copy = 0;
  bool first = false;
  {
    TNamedHold hold(u"cloud-foreign-copies");
    if (!gForeignCopies) return 0;
    const auto it = gForeignCopies->find(id);
    if (it == gForeignCopies->end()) return 0;
    copy = it->second;
    if (!gForeignCopiesUsed) gForeignCopiesUsed = new std::set<Int64>();
    first = gForeignCopiesUsed->insert(id).second;
  }
  // Logging waits until the lock is released, so it does not hold up other lookups.
  if (first)
    CloudLog(u"[CLOUD] karaoke song #" + IntToStr(id) + u" is another computer's: playing its cloud copy #" +
             IntToStr(copy));
  return copy;
}

// ---- clock ----

namespace {
// The whole part is the local date and the fraction the time of day: 18:00 is 64800 of 86400
// seconds, or 0.75. A time that cannot be converted gives 0.
TDateTime LocalDayNumber(Int64 seconds, Int64 nanoseconds) {
  std::tm local{};
  if (!fsys::LocalCalendarTime(seconds, local)) return 0;
  TDateTime d = 0;
  if (!datecalc::TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, d)) return 0;
  return d + (local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
              static_cast<double>(nanoseconds) / 1e9) /
                 86400.0;
}
}  // namespace

namespace {
// One moment written three ways: local day number, nanoseconds since the Unix epoch and ticker
// value. CloudNow and CloudNowFileTime agree because both measure from it.
struct TAnchor {
  TDateTime Wall;
  Int64 UnixNs;
  Int64 Tick;
};
const TAnchor& ClockAnchor() {
  // Initialised once on first use, which C++ makes thread-safe. Later changes to the system clock
  // do not move the cache's time.
  static const TAnchor anchor = [] {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const Int64 ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return TAnchor{LocalDayNumber(ns / 1000000000, ns % 1000000000), ns, GetTicker()};
  }();
  return anchor;
}
}  // namespace

TDateTime CloudNow() {
  const TAnchor& a = ClockAnchor();
  // The ticker counts milliseconds, 86,400,000 to a day, so 43,200,000 ticks after the anchor add
  // 0.5.
  return a.Wall + static_cast<double>(GetTicker() - a.Tick) / 86400000.0;
}

fsys::TFileTime CloudNowFileTime() {
  const TAnchor& a = ClockAnchor();
  const Int64 ns = a.UnixNs + (GetTicker() - a.Tick) * 1000000;
  return {ns / 1000000000, ns % 1000000000};
}

TDateTime CloudFileTime(const fsys::TFileTime& t) {
  return LocalDayNumber(t.Seconds, t.Nanoseconds);
}

// ---- files ----

std::string CloudOS(UnicodeStringView path) {
  return StringToUTF8(path);
}

bool CloudFileExists(UnicodeStringView path) {
  fsys::TFileStatus st;
  return fsys::Stat(CloudOS(path), st) && !st.IsDirectory();
}

bool CloudFolderExists(UnicodeStringView path) {
  fsys::TFileStatus st;
  return fsys::Stat(CloudOS(path), st) && st.IsDirectory();
}

Int64 CloudFileSize(UnicodeStringView path) {
  fsys::TFileStatus st;
  if (!fsys::Stat(CloudOS(path), st) || st.IsDirectory()) return -1;
  return st.Size;
}

bool CloudDeleteFile(UnicodeStringView path) {
  return fsys::Unlink(CloudOS(path));
}

void CloudForceFolders(UnicodeStringView folder) {
  std::error_code ec;
  // The error code is not examined; the check below decides, so a folder that already exists or
  // was just made by another thread counts as success.
  std::filesystem::create_directories(CloudOS(folder), ec);
  if (!CloudFolderExists(folder)) throw ECloudLibrary(u"Cannot create cache folder " + UnicodeString(folder));
}

// "a/b/c" gives "a/b", while both "/c" and "c" give an empty string; ExtractedSibling stops
// climbing on that.
UnicodeString CloudFolderOf(UnicodeStringView path) {
  const size_t slash = path.rfind(u'/');
  return slash == UnicodeStringView::npos ? UnicodeString() : UnicodeString(path.substr(0, slash));
}

UnicodeString CloudNameOf(UnicodeStringView path) {
  const size_t slash = path.rfind(u'/');
  return UnicodeString(slash == UnicodeStringView::npos ? path : path.substr(slash + 1));
}

std::string CloudReadBytes(UnicodeStringView path) {
  const int fd = fsys::Open(CloudOS(path), fsys::ofRead);
  if (fd < 0) throw EFOpenError(u"Cannot open file \"" + UnicodeString(path) + u"\".");
  std::string out;
  char buf[65536];
  for (;;) {
    // A negative count is an error and zero the end of the file. The descriptor is closed before
    // raising, as nothing else owns it.
    const Int64 n = fsys::Read(fd, buf, sizeof buf);
    if (n < 0) {
      fsys::Close(fd);
      throw EReadError(u"Cannot read file \"" + UnicodeString(path) + u"\".");
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  fsys::Close(fd);
  return out;
}

UnicodeString CloudReadText(UnicodeStringView path) {
  std::string bytes = CloudReadBytes(path);
  // Drops a UTF-8 byte-order mark, which would otherwise become the first character of the text.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return UTF8ToString(bytes);
}

// ---- folder walks ----

bool IsCacheMarker(UnicodeStringView name) {
  const UnicodeString ext = LowerCase(ExtOf(name));
  return ext == u".receipt" || ext == u".verified" || ext == u".complete" || ext == u".uploaded" ||
         ext == u".lastused";
}

namespace {
// Deletes what one pass of DeleteCacheTree takes; false when the folder cannot be listed.
bool DeletePass(const std::string& folder, int pass) {
  return ListFolder(folder, [&](const std::string& name, const fsys::TFileStatus& st) {
    const std::string path = folder + "/" + name;
    if (st.IsDirectory()) {
      // Subfolders are emptied and removed in the first pass, each with its own three passes, so
      // that the parent can go at the end.
      if (pass == 1) DeleteCacheTree(UTF8ToString(path));
      return;
    }
    const bool marker = IsCacheMarker(UTF8ToString(name));
    // Passes 1 and 3 match when the name is no marker, pass 2 when it is one.
    if ((pass == 2) == marker) fsys::Unlink(path);  // a link is removed itself, never followed
  });
}
}  // namespace

void DeleteCacheTree(UnicodeStringView folder) {
  const std::string f = CloudOS(folder);
  fsys::TFileStatus st;
  // LinkStat looks at the path itself, so a link to a folder is neither entered nor removed.
  if (!fsys::LinkStat(f, st) || !st.IsDirectory()) return;
  for (int pass = 1; pass <= 3; ++pass)
    if (!DeletePass(f, pass)) break;
  // The result is not reported, so a caller that must know whether the folder is gone has to look
  // for itself.
  fsys::RemoveDir(f);
}

namespace {
// Links add nothing, and a folder that cannot be listed counts as 0, so the total can be lower
// than the real use.
Int64 BytesBelow(const std::string& folder) {
  Int64 total = 0;
  ListFolder(folder, [&](const std::string& name, const fsys::TFileStatus& st) {
    if (st.IsDirectory())
      total += BytesBelow(folder + "/" + name);
    else if (!st.IsLink())
      total += st.Size;
  });
  return total;
}

void FindMember(const std::string& folder, UnicodeStringView leaf, UnicodeString& found) {
  ListFolder(folder, [&](const std::string& name, const fsys::TFileStatus& st) {
    const std::string path = folder + "/" + name;
    if (st.IsLink()) return;  // never followed out of the archive's tree
    // Permissions come before the descent, since an archive may have created a folder its owner
    // cannot list.
    fsys::ChangePathPermissions(path, st.IsDirectory() ? 0700 : 0600);
    if (st.IsDirectory()) {
      FindMember(path, leaf, found);
      return;
    }
    if (!SameText(UnicodeLower(UTF8ToString(name)), UnicodeLower(leaf))) return;
    // The search goes on after a hit, and found is shared by the whole recursion, so a second
    // match in another subfolder is noticed too.
    if (!found.empty()) throw ECloudLibrary(u"Ambiguous file in cloud archive: " + UnicodeString(leaf));
    found = UTF8ToString(path);
  });
}
}  // namespace

Int64 FolderBytes(UnicodeStringView folder) {
  return BytesBelow(CloudOS(folder));
}

UnicodeString FindArchiveMember(UnicodeStringView folder, UnicodeStringView leaf) {
  UnicodeString found;
  // Trailing slashes are removed so that the returned path has no doubled one; a lone "/" is kept.
  std::string f = CloudOS(folder);
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  FindMember(f, leaf, found);
  return found;
}

// Climbs from the member to the nearest folder named "extracted-" plus a key. From
// "/c/extracted-ab12/disc/a.cdg" it reaches "/c/extracted-ab12" with the key "ab12". An invalid
// leaf or two matches raise, as in CloudLeaf and FindArchiveMember.
UnicodeString ExtractedSibling(UnicodeStringView member, UnicodeStringView leaf) {
  UnicodeString dir = CloudFolderOf(member);
  for (;;) {
    const UnicodeString name = CloudNameOf(dir);
    if (name.rfind(u"extracted-", 0) == 0) {
      const UnicodeString key = name.substr(10);
      const UnicodeString complete = Join(dir, u".complete");
      if (!CloudFileExists(complete)) return u"";
      UnicodeString stored;
      try {
        stored = Trim(CloudReadText(complete));
      } catch (const Exception&) {
        return u"";
      }
      // The marker must hold the folder's own key; a missing, unreadable or differing one makes
      // the extraction count as incomplete.
      if (!SameText(stored, key)) return u"";
      return FindArchiveMember(dir, CloudLeaf(leaf));
    }
    const UnicodeString parent = CloudFolderOf(dir);
    if (parent.empty() || parent == dir) return u"";
    dir = parent;
  }
}

}  // namespace zp
