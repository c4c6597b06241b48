#include "library/catalogue/cloud_cache_limit.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/tick_count.h"
#include "foundation/commands/anon_command.h"
#include "foundation/config/app_params.h"
#include "foundation/objects/named_locks.h"
#include "library/catalogue/catalogue_ids.h"
#include "library/cloud/cloud_routines.h"

namespace zp {

namespace {

constexpr Int64 kGB = Int64(1) << 30;

using THold = TNamedLockHold;

// Under "cloud-cache-trim-state".
TCloudCacheTrim GCloudCacheTrim;
UnicodeString GCloudCacheTrimRoot;
TDateTime GCloudCacheTrimAt = 0;

std::atomic<LongInt> GCloudCacheTrimming{0};

// The check's clock and its last look (the GUI thread's timer only; the lock guards the seam).
std::mutex GClockLock;
std::function<TDateTime()> GClock;
TDateTime GCloudCacheCheckedAt = 0;

// Under "cloud-backup-started".
std::vector<Int64> GBackupStartedFor;

TDateTime CheckNow() {
  std::function<TDateTime()> clock;
  {
    std::lock_guard g(GClockLock);
    clock = GClock;
  }
  return clock ? clock() : CloudNow();
}

UnicodeString GBText(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return UTF8ToString(buf);
}

void RunInBackground(std::function<void()> work) {
  TAnonymousFunctionCommand::CreateInline(std::move(work), false, true);
}

}  // namespace

Int64 CloudCacheLimitGB() {
  return std::max<Int64>(0, APGet(u"cloud_cache_max_gb", Int64(20)));
}

void SetCloudCacheLimitGB(Int64 gb) {
  APPut(u"cloud_cache_max_gb", IntToStr(std::max<Int64>(0, gb)));
  const UnicodeString root = CloudCacheRoot();
  RunInBackground([root] {
    try {
      Sleep(1500);
      // Read again, so the last stored value wins when the field changed several times.
      SetCloudCacheMaxBytes(CloudCacheLimitGB() * kGB);
      TCloudLibraryCache cache(root, 0, nullptr);
      cache.MakeRoom(0);
    } catch (const std::exception& e) {
      zp::Log(u"[CACHE] limit change failed: " + ExceptionMessage(e));
    }
  });
}

void TrimCloudCache() {
  LongInt idle = 0;
  if (!GCloudCacheTrimming.compare_exchange_strong(idle, 1)) return;
  try {
    const UnicodeString root = CloudCacheRoot();
    SetCloudCacheMaxBytes(CloudCacheLimitGB() * kGB);
    RunInBackground([root] {
      try {
        TCloudLibraryCache cache(root, 0, nullptr);
        StoreCloudCacheTrim(root, cache.TrimMedia());
      } catch (const std::exception& e) {
        zp::Log(u"[CACHE] scan failed: " + ExceptionMessage(e));
      }
      GCloudCacheTrimming.exchange(0);
    });
  } catch (...) {
    GCloudCacheTrimming.exchange(0);
    throw;
  }
}

bool CloudCacheTrimming() {
  return GCloudCacheTrimming.load() != 0;
}

void CheckCloudCache() {
  const TDateTime now = CheckNow();
  {
    std::lock_guard g(GClockLock);
    if (GCloudCacheCheckedAt == 0) {
      GCloudCacheCheckedAt = now;
      return;
    }
    if (now - GCloudCacheCheckedAt < 1.0 / 1440) return;
    GCloudCacheCheckedAt = now;
  }
  Int64 bytes = 0;
  if (!CloudCacheTrimming() && !CloudCacheUsage(CloudCacheRoot(), bytes)) TrimCloudCache();
}

UnicodeString CloudCacheStatusText(bool known, Int64 bytes, Int64 limitGB, bool trimming, bool scanned,
                                   Int64 freed) {
  if (!known) return trimming ? u"Measuring the cache..." : u"Measured shortly after startup";
  UnicodeString text = GBText("Using %.1f GB", static_cast<double>(bytes) / static_cast<double>(kGB));
  if (limitGB <= 0) {
    text += u" (no limit)";
  } else {
    text += u" of " + IntToStr(limitGB) + u" GB";
    if (bytes > limitGB * kGB) text += u". Over only by songs in use or waiting to upload";
  }
  if (scanned && freed >= kGB / 10)
    text += GBText(". Last scan freed %.1f GB", static_cast<double>(freed) / static_cast<double>(kGB));
  if (trimming) text += u". Rescanning...";
  return text;
}

UnicodeString CloudCacheStatus() {
  Int64 bytes = 0;
  const bool known = CloudCacheUsage(CloudCacheRoot(), bytes);
  bool scanned = false;
  Int64 freed = 0;
  {
    THold hold(u"cloud-cache-trim-state");
    scanned = GCloudCacheTrimAt != 0;
    freed = GCloudCacheTrim.Freed;
  }
  return CloudCacheStatusText(known, bytes, CloudCacheLimitGB(), CloudCacheTrimming(), scanned, freed);
}

void StoreCloudCacheTrim(const UnicodeString& root, const TCloudCacheTrim& trim) {
  THold hold(u"cloud-cache-trim-state");
  GCloudCacheTrim = trim;
  GCloudCacheTrimRoot = root;
  GCloudCacheTrimAt = CloudNow();
}

bool FirstBackupFor(Int64 userID) {
  THold hold(u"cloud-backup-started");
  if (std::find(GBackupStartedFor.begin(), GBackupStartedFor.end(), userID) != GBackupStartedFor.end())
    return false;
  GBackupStartedFor.push_back(userID);
  return true;
}

void SetCloudCacheCheckClock(std::function<TDateTime()> clock) {
  {
    std::lock_guard g(GClockLock);
    GClock = std::move(clock);
    GCloudCacheCheckedAt = 0;
  }
  THold hold(u"cloud-backup-started");
  GBackupStartedFor.clear();
}

}  // namespace zp
