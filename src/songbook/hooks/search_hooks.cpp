/*
 * Connects the player's search hooks to the updater and the pooled look-up service by filling in
 * copies of the hook tables and setting them back, which keeps hooks installed by others. The
 * lambdas fetch the updater or service at each call, so they hold on to no search model. Releasing
 * the updater is a separate, later step.
 */
#include "songbook/hooks/search_hooks.h"

#include "data/backend/kj_session.h"
#include "data/backend/tarn_station.h"
#include "foundation/config/app_params.h"
#include "library/catalogue/examine_levels.h"
#include "show/rotation/rotation.h"
#include "show/station/station.h"
#include "songbook/search_updater.h"
#include "songbook/quandrel.h"

namespace zp {

namespace {

IPtr<IHolder<TSERowSet>> ResolveParamFile(Int64 bookID, Int64 paramFileID) {
  return NeedZP()->o()->ResolveSongIDParamFileID(bookID, paramFileID);
}

}  // namespace

void InstallSongBookSearch() {
  TStationHooks h = StationHooks();
  h.SearchSetBookID = [](Int64 bookID) { GSearch()->SetBookID(bookID); };
  h.SearchDontUntilNeeded = [] { return GSearch()->DontUntilNeeded.load(); };
  h.SearchIsReady = [] { return GSearch()->IsReady(); };
  h.SearchKJ = [](const std::vector<Int64>& bookIDs, const UnicodeString& text,
                  const std::function<UnicodeString(Int64)>& checksum) {
    return GSearch()->Need()->o()->SearchKJ(bookIDs, text, checksum);
  };
  h.FlagSearchForReview = [](Int64 bookID, const UnicodeString& phrase) {
    GSearch()->Need()->o()->FlagSearchForReview(bookID, phrase);
  };
  h.ResolveSongIDParamFileID = &ResolveParamFile;
  SetStationHooks(std::move(h));

  // Only a rotation that exists by now receives the look-up, so it has to be created before this
  // call.
  if (TzpRotation* r = ROTATION) r->ResolveSongIDParamFileID = &ResolveParamFile;
  // The book id is read at each call, so a later sign-in is followed.
  SetResolveSongIDParamFileID(
      [](Int64 paramFileID) { return ResolveParamFile(KJSess.BookID(), paramFileID); });

  TTarnHooks t = GetTarnHooks();
  t.GetFilesForSongID = [](Int64 songID, Int64 bookID) {
    return NeedZP()->o()->GetFilesForSongID(songID, bookID);
  };
  SetTarnHooks(std::move(t));
}

// The settings are applied before the hold is lifted, so the updater does not start with the old
// ones.
void ReleaseSongBookSearch(Int64 bookID) {
  TKSearchUpdater* u = GSearch();
  // Both settings are off unless the machine's settings turn them on.
  u->OnlyOnce = APGet(u"search_only_once", false);
  u->IngestEnabled = APGet(u"search_ingest_enabled", false);
  u->SetDontUntilNeeded(false);
  u->SetBookID(bookID);
}

}  // namespace zp
