/*
 * Keeps one process-wide set of callbacks behind a mutex and makes cloud sources through it.
 * Callers copy the set under the lock and run the copy after the lock is released, so a hook may
 * itself read or replace the set without a deadlock. MakeCatalogueCloudSource raises until a
 * MakeSource hook has been set.
 */
#include "library/catalogue/cloud_sync_source.h"

#include <mutex>

#include "data/backend/kj_session.h"
#include "library/catalogue/catalogue_cloud_source.h"
#include "library/catalogue/dj_catalogue.h"

namespace zp {

namespace {

std::mutex GHooksLock;
TCatalogueCloudHooks GHooks;

}  // namespace

TCatalogueCloudHooks GetCatalogueCloudHooks() {
  std::lock_guard g(GHooksLock);
  return GHooks;
}

void SetCatalogueCloudHooks(TCatalogueCloudHooks hooks) {
  std::lock_guard g(GHooksLock);
  GHooks = std::move(hooks);
}

std::unique_ptr<TCloudLibrarySource> MakeCatalogueCloudSource(bool signedIn) {
  // The session is checked before the hooks, so a signed-out caller gets the sign-in message even
  // when nothing is installed.
  if (signedIn && KJSess.SessionID() <= 0) throw ECloudLibrary(u"Sign in to load cloud libraries");
  const TCatalogueCloudHooks hooks = GetCatalogueCloudHooks();
  if (!hooks.MakeSource) throw ECloudLibrary(u"The catalogue's cloud source is not installed");
  std::unique_ptr<TCloudLibrarySource> source = hooks.MakeSource(signedIn);
  if (!source) throw ECloudLibrary(u"The catalogue's cloud source is not installed");
  return source;
}

void SetCatalogueUploadOwner(TCloudLibrarySource& source, Int64 owner) {
  const TCatalogueCloudHooks hooks = GetCatalogueCloudHooks();
  if (hooks.SetDefaultUploadOwner) hooks.SetDefaultUploadOwner(source, owner);
}

void InstallCatalogueCloudHooks(TzpDJCatalogue* catalogue) {
  TCatalogueCloudHooks hooks;
  // A null catalogue is looked up when a source is made, not here, so the hooks can be set before
  // the catalogue exists.
  hooks.MakeSource = [catalogue](bool signedIn) -> std::unique_ptr<TCloudLibrarySource> {
    return std::make_unique<TCatalogueCloudSource>(catalogue ? catalogue : DJCatalogue(), !signedIn);
  };
  hooks.SetDefaultUploadOwner = [](TCloudLibrarySource& source, Int64 owner) {
    // For a source of another class the cast gives null and the call does nothing.
    if (auto* s = dynamic_cast<TCatalogueCloudSource*>(&source)) s->DefaultUploadOwner = owner;
  };
  hooks.PersonalLibraries = [](TCloudLibrarySource& source) {
    auto* s = dynamic_cast<TCatalogueCloudSource*>(&source);
    return s ? s->PersonalLibraries() : std::vector<Int64>{};
  };
  hooks.SnapshotReadyAssets = [](TCloudLibrarySource& source, Int64 whid) {
    if (auto* s = dynamic_cast<TCatalogueCloudSource*>(&source)) s->SnapshotReadyAssets(whid);
  };
  SetCatalogueCloudHooks(std::move(hooks));
}

}  // namespace zp
