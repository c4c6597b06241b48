#include "library/catalogue/cloud_sync_source.h"

#include <mutex>

#include "data/backend/kj_session.h"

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

}  // namespace zp
