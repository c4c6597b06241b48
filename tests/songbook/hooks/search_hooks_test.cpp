// The installer of the song book's search: the station's online-search hooks reach the process's search
// updater, and the start-up's release lets it search the signed-in book.
#include <gtest/gtest.h>

#include "data/backend/tarn_station.h"
#include "show/station/station.h"
#include "songbook/hooks/search_hooks.h"
#include "songbook/search_updater.h"

namespace zp::test {
namespace {

TEST(SongBookSearchHooks, TheStationReachesTheUpdaterAndTheReleaseGivesItTheBook) {
  TStationHooks before = StationHooks();
  before.Ticks = [] { return Int64(7); };  // a hook set by another installer stays
  SetStationHooks(before);
  InstallSongBookSearch();
  const TStationHooks h = StationHooks();
  ASSERT_TRUE(h.Ticks);
  EXPECT_EQ(h.Ticks(), 7);
  ASSERT_TRUE(h.SearchSetBookID && h.SearchDontUntilNeeded && h.SearchIsReady && h.SearchKJ &&
              h.FlagSearchForReview && h.ResolveSongIDParamFileID);
  EXPECT_TRUE(GetTarnHooks().GetFilesForSongID != nullptr);

  TKSearchUpdater* u = GSearch();
  ASSERT_NE(u, nullptr);
  // Held back from creation until the start-up releases it; no model yet.
  EXPECT_TRUE(h.SearchDontUntilNeeded());
  EXPECT_FALSE(h.SearchIsReady());
  h.SearchSetBookID(5);
  EXPECT_EQ(u->BookID.load(), 5);
  ReleaseSongBookSearch(9);
  EXPECT_FALSE(h.SearchDontUntilNeeded());
  EXPECT_EQ(u->BookID.load(), 9);
  EXPECT_FALSE(u->OnlyOnce.load());  // both settings are off by default
  EXPECT_FALSE(u->IngestEnabled.load());
  EXPECT_EQ(GSearch(), u);  // one updater per process
}

}  // namespace
}  // namespace zp::test
