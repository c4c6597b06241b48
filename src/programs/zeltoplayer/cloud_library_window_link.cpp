// The main window's side of the cloud library's hooks: the catalogue's second and the Settings tab's
// cloud cache limit, trim and status, and its cloud sync worker count.
#include "library/catalogue/cloud_cache_limit.h"
#include "player/ui/main_window.h"
#include "programs/zeltoplayer/cloud_library_link.h"

namespace zp {

void InstallCloudLibraryWindowHooks(TMainWindowHooks& hooks) {
  hooks.CatalogueSecond = &CloudLibrarySecond;
  hooks.CloudCacheLimitGB = [] { return CloudCacheLimitGB(); };
  hooks.SetCloudCacheLimitGB = [](Int64 gb) { SetCloudCacheLimitGB(gb); };
  hooks.TrimCloudCache = [] { TrimCloudCache(); };
  hooks.CloudCacheStatus = [] { return CloudCacheStatus(); };
  hooks.CloudSyncThreads = &CloudLibrarySyncThreads;
  hooks.SetCloudSyncThreads = &SetCloudLibrarySyncThreads;
}

void InstallCloudLibraryLink() {
  InstallCloudLibraryWindowHooks(MainWindowHooks());
  InstallCloudLibraryJukeboxHooks();
}

}  // namespace zp
