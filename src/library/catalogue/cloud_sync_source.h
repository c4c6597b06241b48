// How the catalogue's cloud operations (the local backup, publishing, the library sync, the video
// availability pass) reach the catalogue's cloud source on the file service and the checks that go
// with it. The source itself lives with the file-service code; the program installs these hooks once
// (the library's installer), and the tests install stand-ins of their own.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "foundation/base/types.h"
#include "library/cloud/cloud_source.h"

namespace zp {

class TCloudLibraryCache;
class TzpDJCatalogue;

struct TCatalogueCloudHooks {
  // A new catalogue cloud source. signedIn: the form that needs a session (the caller has already
  // checked that one exists); otherwise the form that also works without one.
  std::function<std::unique_ptr<TCloudLibrarySource>(bool signedIn)> MakeSource;
  // Sets the source's default upload owner (the owner of files whose song folder it cannot tell).
  std::function<void(TCloudLibrarySource& source, Int64 owner)> SetDefaultUploadOwner;
  // The WHIDs of the signed-in user's personal libraries, ascending.
  std::function<std::vector<Int64>(TCloudLibrarySource& source)> PersonalLibraries;
  // Takes one snapshot of the library's ready assets, so the checks after it answer from it.
  std::function<void(TCloudLibrarySource& source, Int64 whid)> SnapshotReadyAssets;
  // The availability text of one cached music-video metadata file ("Cloud ready", …). Unset: the
  // cache's CheckVideoAvailability.
  std::function<UnicodeString(TCloudLibraryCache& cache, const UnicodeString& metadataFile)>
      CheckVideoAvailability;
  // The cloud keys (CloudKey of checksum and file name) of every ready file of the libraries; raises
  // when they cannot be listed. Unset: the catalogue's own back-end query.
  std::function<TCloudKeySet(const std::vector<Int64>& whids)> ListCloudKeys;
};

// A copy of the installed hooks (any thread).
TCatalogueCloudHooks GetCatalogueCloudHooks();
void SetCatalogueCloudHooks(TCatalogueCloudHooks hooks);

// The catalogue's cloud source. signedIn raises "Sign in to load cloud libraries" without a session
// id; without an installed source it raises "The catalogue's cloud source is not installed".
std::unique_ptr<TCloudLibrarySource> MakeCatalogueCloudSource(bool signedIn);
// Sets the default upload owner through the hook (nothing when none is installed).
void SetCatalogueUploadOwner(TCloudLibrarySource& source, Int64 owner);

// Installs the hooks over the catalogue's cloud source on the file service (TCatalogueCloudSource of
// the given catalogue; nullptr: the one catalogue, GDJCatalogue, at each use) and the back end's list
// of ready files. The library's installer calls it.
void InstallCatalogueCloudHooks(TzpDJCatalogue* catalogue = nullptr);

}  // namespace zp
