/*
 * Lists the places songs come from, counts the songs in the sources and tells whether a place may
 * change owner. The catalogue and the station are reached through hooks that are tested first; a
 * missing one leaves the count or the owner unknown, or makes the answer no.
 */
#include "library/sources/song_places.h"

#include "foundation/base/exceptions.h"
#include "foundation/base/log.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/platform/paths.h"
#include "library/sources/song_folders.h"
#include "library/sources/song_sources.h"
#include "library/sources/watcher_state.h"

namespace zp {

std::vector<TSongPlace> SongPlaces() {
  std::vector<TSongPlace> places;
  TSongPlace house;
  house.SourceID = 0;
  house.Name = u"This computer's karaoke folder";
  house.RootFolder = Trim(APGet(u"karaoke_path", u""));
  // Set without looking at the disk; CountSongPlaces is what tests the folder.
  house.Present = true;
  places.push_back(std::move(house));
  for (const TSongSource& s : SongSources()) {
    TSongPlace p;
    p.SourceID = s.id;
    p.Name = s.name;
    p.RootFolder = s.root;
    p.OwnerUserID = s.ownerid;
    p.OwnerName = s.owner;
    p.Present = s.online;
    p.Removable = s.removable;
    places.push_back(std::move(p));
  }
  return places;
}

void CountSongPlaces(const std::vector<LongInt>& sourceIDs, std::vector<LongInt>& counts,
                     bool& karaokeFolderPresent, bool& ownerKnown, Int64& ownerID, UnicodeString& ownerName) {
  const UnicodeString karaoke = Trim(APGet(u"karaoke_path", u""));
  // A karaoke folder that is not set counts as present, so it is not reported as missing.
  karaokeFolderPresent = karaoke.empty() || DirectoryExists(karaoke);
  const TSongSourceCatalogueHooks catalogue = SongSourceCatalogueHooks();
  const bool ready = catalogue.LoadStage && catalogue.KaraokeCountForSource && catalogue.LoadStage() > 1;
  // -1 means not counted. It stays for all sources while the catalogue is not ready, and for a
  // single source when counting it raised; the others are still counted.
  counts.assign(sourceIDs.size(), -1);
  if (ready) {
    for (size_t i = 0; i < sourceIDs.size(); ++i) {
      try {
        counts[i] = catalogue.KaraokeCountForSource(sourceIDs[i]);
      } catch (const std::exception& e) {
        Log(u"SongSources: counting the songs of source " + IntToStr(sourceIDs[i]) + u": " +
            ExceptionMessage(e));
      }
    }
  }
  ownerID = 0;
  ownerName.clear();
  ownerKnown = false;
  try {
    const auto houseOwner = SongSourceStationHooks().HouseOwner;
    if (!houseOwner) throw ECritical(u"no station is installed to ask");
    ownerID = houseOwner(ownerName);
    ownerKnown = true;
  } catch (const std::exception& e) {
    // The hook may have filled the name before it raised, so both values are cleared again.
    ownerID = 0;
    ownerName.clear();
    Log(u"SongSources: whose songs this computer's karaoke folder holds: " + ExceptionMessage(e));
  }
}

// The karaoke folder (id 0) is refused. A shared place, owner 0, can become the signed-in DJ's
// own; a place of user 7 can become shared only while user 7 is signed in. makesMine has a meaning
// only when the answer is true.
bool SongPlaceOwnerChange(const TSongPlace& place, bool& makesMine) {
  makesMine = true;
  if (place.SourceID <= 0) return false;
  const TSongSourceStationHooks station = SongSourceStationHooks();
  if (place.OwnerUserID <= 0) return station.SignedIn && station.SignedIn();
  if (!station.SignedInAs || !station.SignedInAs(place.OwnerUserID)) return false;
  makesMine = false;
  return true;
}

}  // namespace zp
