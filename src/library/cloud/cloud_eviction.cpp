// The eviction index: the cache's media groups with their sizes and last use, kept in memory for one
// cache root, and the eviction of the least recently used groups when the cache passes its limit.
// Groups used within the last hour and groups holding the source of a queued upload stay.
#include <atomic>
#include <map>
#include <memory>
#include <set>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/name_value_list.h"
#include "foundation/strings/date_calc.h"
#include "library/cloud/cloud_cache.h"
#include "library/cloud/cloud_internal.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

using namespace cloud;

namespace {

// Smaller groups stay out of the map when a scan or Admit would add them, so they are not eviction
// candidates, though their bytes still count in GIndexTotal.
constexpr Int64 kIndexMinGroup = 1048576;
using TGroupMap = std::map<UnicodeString, TCloudCacheGroup>;
using TUploadMap = std::map<UnicodeString, UnicodeString>;

// All guarded by "cloud-cache-index".
std::atomic<Int64> CloudCacheMaxBytes{0};
UnicodeString GIndexRoot;
// Null until the first TrimMedia finishes its walk; until then nothing is evicted. Keys are
// lower-cased group paths.
std::unique_ptr<TGroupMap> GIndexGroups;
std::unique_ptr<TUploadMap> GIndexUploads;
Int64 GIndexTotal = 0;
// Bytes admitted while a scan runs; TrimMedia adds them to what it measured, because its result
// replaces the old total.
Int64 GIndexLate = 0;
bool GIndexScanning = false;
TDateTime GIndexWarnedAt = 0;

UnicodeString StripSeparator(UnicodeStringView root) {
  UnicodeString r(root);
  while (r.size() > 1 && (r.back() == u'/' || r.back() == u'\\')) r.pop_back();
  return r;
}

UnicodeString DateTimeText(TDateTime t) {
  return datecalc::FormatDateTimePattern(u"yyyy-mm-dd hh:nn:ss", t);
}

}  // namespace

void SetCloudCacheMaxBytes(Int64 bytes) {
  TNamedHold hold(kIndexLock);
  CloudCacheMaxBytes = bytes;
}

Int64 GetCloudCacheMaxBytes() {
  return CloudCacheMaxBytes.load();
}

bool CloudCacheUsage(UnicodeStringView root, Int64& bytes) {
  TNamedHold hold(kIndexLock);
  if (GIndexGroups && SameText(StripSeparator(GIndexRoot), StripSeparator(root))) {
    bytes = GIndexTotal;
    return true;
  }
  bytes = 0;
  return false;
}

// Gives the folder that is evicted as one unit, or empty for a path outside the three media trees.
// With Root "/c", "/c/media/7/42/a.mp3" has its third separator at offset 10 of the relative part
// and gives "/c/media/7/42"; a path that ends at the group folder itself, with no further
// separator, gives empty.
UnicodeString TCloudLibraryCache::MediaGroup(UnicodeStringView path) const {
  const UnicodeString prefix = Root + u"/";
  if (path.size() <= prefix.size() || !SameText(path.substr(0, prefix.size()), prefix)) return u"";
  const UnicodeStringView rel = path.substr(prefix.size());
  int depth;
  if (SameText(rel.substr(0, 6), u"media/"))
    depth = 3;
  else if (SameText(rel.substr(0, 8), u"derived/") || SameText(rel.substr(0, 6), u"local/"))
    depth = 2;
  else
    return u"";
  size_t at = 0;
  for (int n = 0; n < depth; ++n) {
    at = rel.find(u'/', n == 0 ? 0 : at + 1);
    if (at == UnicodeStringView::npos) return u"";
  }
  return prefix + UnicodeString(rel.substr(0, at));
}

void TCloudLibraryCache::MarkUsed(UnicodeStringView path) {
  const UnicodeString group = MediaGroup(path);
  if (group.empty() || !CloudFolderExists(group)) return;
  const std::string mark = CloudOS(group + u"/.lastused");
  const int fd = fsys::Open(mark, fsys::ofWrite | fsys::ofCreate | fsys::ofTruncate);
  if (fd >= 0) fsys::Close(fd);
  // The mark's time is the cache's clock, which a rescan reads back as the group's last use.
  const fsys::TFileTime now = CloudNowFileTime();
  fsys::SetTimes(mark, now, now);
  // The mark on the disk is written even when there is no index yet, so a use before the first
  // scan still counts once Measure takes the newest file time.
  TNamedHold hold(kIndexLock);
  if (!GIndexGroups) return;
  const auto it = GIndexGroups->find(LowerCase(group));
  if (it != GIndexGroups->end()) it->second.LastUsed = CloudNow();
}

void TCloudLibraryCache::Admit(UnicodeStringView path, Int64 bytes) {
  const UnicodeString group = MediaGroup(path);
  if (group.empty()) return;
  bool matched = false;
  {
    TNamedHold hold(kIndexLock);
    // Counted apart from the total below, since the scan in progress will replace that total.
    if (GIndexScanning) GIndexLate += bytes;
    if (GIndexGroups && SameText(GIndexRoot, Root)) {
      matched = true;
      GIndexTotal += bytes;
      const UnicodeString key = LowerCase(group);
      const auto it = GIndexGroups->find(key);
      if (it != GIndexGroups->end()) {
        it->second.Bytes += bytes;
        it->second.LastUsed = CloudNow();
      } else if (bytes >= kIndexMinGroup) {
        (*GIndexGroups)[key] = TCloudCacheGroup{group, bytes, CloudNow()};
      }
    }
  }
  // Only the indexed root can be trimmed here. A group just admitted to the map has a fresh
  // LastUsed, so the hour's grace keeps it.
  if (matched) MakeRoom(0);
}

void TCloudLibraryCache::TrackUpload(UnicodeStringView ticket, UnicodeStringView path, bool add) {
  const UnicodeString group = MediaGroup(path);
  if (group.empty()) return;
  TNamedHold hold(kIndexLock);
  if (!GIndexUploads) return;
  if (add)
    (*GIndexUploads)[LowerCase(ticket)] = LowerCase(group);
  else
    GIndexUploads->erase(LowerCase(ticket));
}

// Evicts the least recently used groups until bytes more would fit; a limit below 1 means no
// limit. When no group may go it returns without an error, so the caller's write can still pass
// the limit. With limit 100, total 90 and bytes 20, evicting a group of 15 leaves 75, and 75 + 20
// fits.
void TCloudLibraryCache::MakeRoom(Int64 bytes) {
  const Int64 limit = CloudCacheMaxBytes.load();
  if (limit < 1) return;
  TNamedHold hold(kIndexLock);
  if (!GIndexGroups || !SameText(GIndexRoot, Root) || GIndexTotal + bytes <= limit) return;
  const TDateTime now = CloudNow();
  // TDateTime counts days, so 1/24 is one hour.
  const TDateTime cutoff = now - 1.0 / 24.0;
  std::set<UnicodeString> protectedGroups;
  if (GIndexUploads)
    for (const auto& [ticket, group] : *GIndexUploads) protectedGroups.insert(group);
  while (GIndexTotal + bytes > limit) {
    auto victim = GIndexGroups->end();
    for (auto it = GIndexGroups->begin(); it != GIndexGroups->end(); ++it) {
      if (it->second.LastUsed >= cutoff || protectedGroups.count(it->first)) continue;
      if (victim == GIndexGroups->end() || it->second.LastUsed < victim->second.LastUsed) victim = it;
    }
    if (victim == GIndexGroups->end()) {
      // 1/144 of a day is ten minutes: the warning is held back that long, as downloads and
      // admissions can come through here often.
      if (now - GIndexWarnedAt > 1.0 / 144.0) {
        GIndexWarnedAt = now;
        CloudLog(u"[CACHE] over limit by " + IntToStr(GIndexTotal + bytes - limit) +
                 u" bytes: everything left is in use or awaiting upload");
      }
      return;
    }
    const TCloudCacheGroup g = victim->second;
    // Taken out of the map before the delete, so a group that cannot be deleted is not chosen
    // again and the loop ends. Its bytes then stay in the total, because its folder is still
    // there.
    GIndexGroups->erase(victim);
    DeleteCacheTree(g.Path);
    fsys::TFileStatus st;
    if (fsys::LinkStat(CloudOS(g.Path), st)) {
      CloudLog(u"[CACHE] evict failed (in use?) " + g.Path);
      continue;
    }
    GIndexTotal -= g.Bytes;
    CloudLog(u"[CACHE] evicted " + g.Path + u" bytes=" + IntToStr(g.Bytes) + u" last_used=" +
             DateTimeText(g.LastUsed));
  }
}

namespace {

// One rescan's work: the new maps and the measured bytes.
struct TScan {
  TDateTime Stale = 0;
  Int64 Measured = 0;
  Int64 TmpFreed = 0;
  TGroupMap Groups;
  TUploadMap Uploads;
  const TCloudLibraryCache* Cache = nullptr;

  void ReadTickets(const std::string& folder) {
    ListFolder(folder, [&](const std::string& name, const fsys::TFileStatus& st) {
      const std::string path = folder + "/" + name;
      if (st.IsDirectory()) {
        ReadTickets(path);
        return;
      }
      if (st.IsLink() || ExtOf(UTF8ToString(name)) != u".upload") return;
      const UnicodeString ticket = UTF8ToString(path);
      try {
        TNVList list = NewNVList();
        list->LoadFromString(CloudReadText(ticket), false);
        const UnicodeString group = Cache->MediaGroup(list->GetItemEx(u"Path", u""));
        if (!group.empty()) Uploads[LowerCase(ticket)] = LowerCase(group);
      } catch (const std::exception& e) {
        CloudLog(u"[CACHE] unreadable upload ticket " + ticket + u": " + ExceptionMessage(e));
      }
    });
  }

  // Adds up one group, sub-folders included, and takes its newest file time, that of ".lastused"
  // among them, as LastUsed. A ".tmp" file older than Stale is deleted and goes into TmpFreed
  // instead of Bytes; a younger one may belong to a download still running, so it is kept and
  // counted.
  void Measure(const std::string& folder, TCloudCacheGroup& group) {
    bool removedTmp = false;
    ListFolder(folder, [&](const std::string& name, const fsys::TFileStatus& st) {
      const std::string path = folder + "/" + name;
      if (st.IsLink()) return;  // never followed, never counted
      if (st.IsDirectory()) {
        Measure(path, group);
        return;
      }
      const TDateTime time = CloudFileTime(st.Modified);
      if (LowerCase(ExtOf(UTF8ToString(name))) == u".tmp" && time < Stale) {
        if (fsys::Unlink(path)) {
          TmpFreed += st.Size;
          removedTmp = true;
        }
        return;
      }
      group.Bytes += st.Size;
      if (time > group.LastUsed) group.LastUsed = time;
    });
    if (removedTmp) fsys::RemoveDir(folder);  // only when nothing is left
  }

  // Goes down to the group level: depth 2 under "media", 1 under "derived" and "local".
  // MediaGroup's 3 and 2 also count the top folder, so both name the same groups.
  void Collect(const std::string& folder, int depth) {
    ListFolder(folder, [&](const std::string& name, const fsys::TFileStatus& st) {
      if (!st.IsDirectory()) return;
      const std::string path = folder + "/" + name;
      if (depth >= 2) {
        Collect(path, depth - 1);
        return;
      }
      TCloudCacheGroup g;
      g.Path = UTF8ToString(path);
      Measure(path, g);
      Measured += g.Bytes;
      if (g.Bytes >= kIndexMinGroup) Groups[LowerCase(g.Path)] = g;
    });
  }
};

}  // namespace

// Rebuilds the index from the disk, then evicts down to the limit. The walk runs without the index
// lock, so other threads can go on admitting and marking; the swap of the maps and the eviction
// hold it. The outer lock keeps two scans of one root apart.
TCloudCacheTrim TCloudLibraryCache::TrimMedia() {
  TNamedHold trimHold(u"cloud-cache-trim:" + Root);
  {
    TNamedHold hold(kIndexLock);
    GIndexScanning = true;
    GIndexLate = 0;
  }
  TScan scan;
  scan.Cache = this;
  scan.Stale = CloudNow() - 1.0;
  const std::string root = CloudOS(Root);
  try {
    scan.ReadTickets(root + "/outbox");
    scan.Collect(root + "/media", 2);
    scan.Collect(root + "/derived", 1);
    scan.Collect(root + "/local", 1);
  } catch (...) {
    // The flag is cleared on failure too, or Admit would go on adding to GIndexLate. The earlier
    // index stays in use.
    TNamedHold hold(kIndexLock);
    GIndexScanning = false;
    throw;
  }
  TCloudCacheTrim result;
  Int64 notedTotal;
  {
    TNamedHold hold(kIndexLock);
    GIndexGroups = std::make_unique<TGroupMap>(std::move(scan.Groups));
    GIndexUploads = std::make_unique<TUploadMap>(std::move(scan.Uploads));
    GIndexTotal = scan.Measured + GIndexLate;
    GIndexLate = 0;
    GIndexScanning = false;
    // Set before MakeRoom, which does nothing when the index belongs to another root.
    GIndexRoot = Root;
    const auto notedCount = static_cast<LongInt>(GIndexGroups->size());
    notedTotal = GIndexTotal;
    MakeRoom(0);  // the index lock is re-entrant for this thread
    result.Evicted = notedCount - static_cast<LongInt>(GIndexGroups->size());
    result.Bytes = GIndexTotal;
  }
  // Stale temporary files were not in the measured total, so they are added: 10 freed that way and
  // a total brought from 500 to 420 give 90.
  result.Freed = scan.TmpFreed + notedTotal - result.Bytes;
  CloudLog(u"[CACHE] scan root=" + Root + u" bytes=" + IntToStr(result.Bytes) + u" limit=" +
           IntToStr(CloudCacheMaxBytes.load()) + u" evicted=" + IntToStr(result.Evicted) + u" freed=" +
           IntToStr(result.Freed));
  return result;
}

}  // namespace zp
