#include "programs/zeltoplayer/catalogue_link.h"

#include <memory>
#include <vector>

#include "foundation/config/app_params.h"
#include "library/catalogue/catalogue_ids.h"
#include "library/catalogue/examine_levels.h"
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

// Examine level 103: the song's files into the owner's personal library, or into the shared karaoke
// library of the setting "cloud_karaoke_library_id" (default 1); false when the session is refused or
// no library can be had.
bool SyncExaminedFiles(Int64 owner, Int64 sessionID, const std::vector<UnicodeString>& files,
                       const std::vector<UnicodeString>& checksums) {
  IFileServiceClientHolder holder = NeedFileServiceClient();
  TFileServiceClientEx* client = holder->o();
  if (!client->WHSetSession(sessionID)) return false;
  const Int64 library =
      owner > 0 ? PersonalCloudLibrary(owner)
                : GetExistingCloudLibraryLite(client, APGet(u"cloud_karaoke_library_id", Int64(1)));
  if (library <= 0) return false;
  TCloudSyncerLite syncer(client, sessionID, library);
  return syncer.SyncFiles(files, checksums);
}

// Examine level 104: the params text into the warehouse under the file's name.
bool PutExaminedParamsText(Int64 sessionID, const UnicodeString& name, const UnicodeString& text) {
  IFileServiceClientHolder holder = NeedFileServiceClient();
  TFileServiceClientEx* client = holder->o();
  if (!client->WHSetSession(sessionID)) return false;
  return client->WHPutParamsText(name, text);
}

}  // namespace

void InstallCatalogueHooks() {
  // NeedFileServiceClient raises while the circuit breaker is open or no client connects; the
  // personal library logs that as unavailable and holds off for a minute.
  SetPersonalLibraryClientMaker([] { return std::make_unique<TPoolLibraryClient>(); });
  TExamineCloud cloud;
  cloud.SyncFiles = &SyncExaminedFiles;
  cloud.PutParamsText = &PutExaminedParamsText;
  cloud.TripBreaker = [] { TripFileServiceCircuitBreaker(); };
  SetExamineCloud(std::move(cloud));
}

}  // namespace zp
