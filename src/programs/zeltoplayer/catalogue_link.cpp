#include "programs/zeltoplayer/catalogue_link.h"

#include <memory>

#include "library/catalogue/catalogue_ids.h"
#include "library/cloud/cloud_syncer_lite.h"
#include "library/cloud/file_service_pool.h"

namespace zp {

namespace {

// One connected client of the pool, held for one question of the personal library and given back to
// the pool with the holder.
class TPoolLibraryClient final : public IPersonalLibraryClient {
 public:
  TPoolLibraryClient() : FHolder(NeedFileServiceClient()) {}
  bool WHSetSession(Int64 sessionID) override { return FHolder->o()->WHSetSession(sessionID); }
  Int64 GetExistingCloudLibraryLite(Int64 whid) override {
    return zp::GetExistingCloudLibraryLite(FHolder->o(), whid);
  }
  Int64 GetOrCreateOwnedCloudLibraryLite(const UnicodeString& name, Int64 ownerID) override {
    return zp::GetOrCreateOwnedCloudLibraryLite(FHolder->o(), name, ownerID);
  }

 private:
  IFileServiceClientHolder FHolder;
};

}  // namespace

void InstallCatalogueHooks() {
  // NeedFileServiceClient raises while the circuit breaker is open or no client connects; the
  // personal library logs that as unavailable and holds off for a minute.
  SetPersonalLibraryClientMaker([] { return std::make_unique<TPoolLibraryClient>(); });
}

}  // namespace zp
