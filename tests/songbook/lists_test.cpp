// The object's in-memory copies of the catalogue: the song-id index is exact on the name, keeps the
// first song of a key, takes registered songs until the next reload and reloads after its age; the
// artist look-up goes through the master list only when the switch is on; the name statistics are
// kept for their age, rebuilt after it, counted per name and found by the case-insensitive binary
// search even for names the database's collation orders elsewhere.
#include <gtest/gtest.h>

#include <cstdio>

#include "data/rowset/row_set.h"
#include "foundation/strings/string_list_routines.h"
#include "service_fixture.h"

namespace zp::test {
namespace {

class Lists : public ServiceFixture {
 protected:
  void Artist(Int64 id, const std::string& name, const std::string& altname = "NULL", int verified = 0) {
    MasterLink.Execute("INSERT INTO artist (artistid, name, altname, verified) VALUES (" +
                       std::to_string(id) + ", " + MasterLink.Literal(name) + ", " +
                       (altname == "NULL" ? altname : MasterLink.Literal(altname)) + ", " +
                       std::to_string(verified) + ")");
  }
  void SongRow(Int64 id, Int64 artist, const std::string& name, const std::string& altname = "NULL",
               int verified = 0) {
    MasterLink.Execute("INSERT INTO song (songid, artistid, name, altname, verified) VALUES (" +
                       std::to_string(id) + ", " + std::to_string(artist) + ", " + MasterLink.Literal(name) +
                       ", " + (altname == "NULL" ? altname : MasterLink.Literal(altname)) + ", " +
                       std::to_string(verified) + ")");
  }
  // The count of the name in the list found as the statistics' users find it; -1 when not found.
  static Int64 CountOf(const IPtr<IHolder<TStringList>>& list, const std::vector<Int64>& counts,
                       const UnicodeString& name) {
    const Int64 i = BinarySearchStringList(list->o(), name, true);
    return i < 0 ? -1 : counts[static_cast<size_t>(i)];
  }
};

TEST_F(Lists, TheSongIndexIsExactKeepsTheFirstOfAKeyAndTakesRegisteredSongsUntilAReload) {
  Artist(750001, "Ram Artist");
  SongRow(750101, 750001, "Ram Song");
  SongRow(750102, 750001, "Ram Twin");
  SongRow(750103, 750001, "Ram Twin");
  EXPECT_EQ(Q->RAM_LookupExistingSongID(750001, u"Ram Song"), 750101);
  EXPECT_EQ(Q->RAM_LookupExistingSongID(750001, u"ram song"), -1);
  EXPECT_EQ(Q->RAM_LookupExistingSongID(750001, u"Ram Song "), -1);
  EXPECT_EQ(Q->RAM_LookupExistingSongID(750002, u"Ram Song"), -1);
  // Of two songs with the same key, the one first in the name-ordered list.
  TSERowSet* list = Q->NeedMasterSongList()->o();
  Int64 firstTwin = -1;
  for (Int64 y = 0; y < list->GetRowCount() && firstTwin < 0; ++y)
    if (list->GetValuesByFieldName(u"name", y).AsString() == u"Ram Twin")
      firstTwin = list->GetValuesByFieldName(u"songid", y).AsInt64();
  EXPECT_EQ(Q->RAM_LookupExistingSongID(750001, u"Ram Twin"), firstTwin);

  Q->RegisterMasterSong(750001, u"Ram New", 750199);
  Q->RegisterMasterSong(750001, u"Ram New", 750198);
  Q->RegisterMasterSong(750001, u"Ram Song", 750197);
  EXPECT_EQ(Q->RAM_LookupExistingSongID(750001, u"Ram New"), 750199);
  EXPECT_EQ(Q->RAM_LookupExistingSongID(750001, u"Ram Song"), 750101);
  // Within its age the list is not read again.
  const size_t reads = Statements(u"from song order by name").size();
  Q->NeedMasterSongList();
  EXPECT_EQ(Statements(u"from song order by name").size(), reads);

  // After its age the list and its index are reloaded: the registration is gone until the database
  // holds the song.
  Q->MasterSongListLoadedAt -= TzpVospaBase::MasterSongListLifeMs + 1;
  EXPECT_EQ(Q->RAM_LookupExistingSongID(750001, u"Ram New"), -1);
  EXPECT_EQ(Statements(u"from song order by name").size(), reads + 1);
  SongRow(750104, 750001, "Ram New");
  Q->MasterSongListLoadedAt -= TzpVospaBase::MasterSongListLifeMs + 1;
  EXPECT_EQ(Q->RAM_LookupExistingSongID(750001, u"Ram New"), 750104);
}

TEST_F(Lists, AnObjectWithoutAnIndexNeitherRegistersNorFinds) {
  Q->RegisterMasterSong(750001, u"Ram Never", 750299);
  EXPECT_EQ(Q->MasterSongIndex, nullptr);
}

TEST_F(Lists, TheArtistLookUpReadsTheMasterListOnlyWithTheSwitchOn) {
  Artist(760001, "Local Artist", "Local Alias");
  for (const UnicodeString& name : {UnicodeString(u"Local Artist"), UnicodeString(u"Local Alias"),
                                    UnicodeString(u"no such local artist")})
    EXPECT_EQ(Q->ArtistNameToIDLocal(name), Q->ArtistNameToID(name));
  EXPECT_EQ(Q->ArtistNameToIDLocal(u"Local Alias"), -1);
  EXPECT_EQ(Q->MasterArtistList, nullptr);

  Q->UseMemoryLookups = true;
  EXPECT_EQ(Q->ArtistNameToIDLocal(u"Local Artist"), 760001);
  EXPECT_EQ(Q->ArtistNameToIDLocal(u"Local Alias"), 760001);
  EXPECT_EQ(Q->ArtistNameToIDLocal(u"no such local artist"), -1);
  // A name the list does not hold falls back to the database, which has it now.
  Artist(760002, "Local Later");
  EXPECT_EQ(Q->ArtistNameToIDLocal(u"Local Later"), 760002);
  EXPECT_EQ(Statements(u"from artist order by name").size(), 1u);
}

TEST_F(Lists, TheStatisticsAreCountedKeptForTheirAgeAndFoundForAccentedNames) {
  Artist(770001, "Stat Artist", "Stat Alias", 1);
  Artist(770002, "Stat Artist", "NULL", 0);
  Artist(770003, "\xc3\x91stat Artist", "NULL", 1);  // Ñ: the collation orders it with the N's
  SongRow(770101, 770001, "Stat Song", "Stat Song Alt", 1);
  SongRow(770102, 770002, "Stat Song", "NULL", 0);
  SongRow(770103, 770003, "\xc3\x89stat Song", "NULL", 1);  // É
  SongRow(770104, 770003, "Stat Song", "Stat Song Alt", 0);

  TLogCapture log(u"fetching");
  auto h = Q->NeedSongAndArtistStats();
  TSongAndArtistStats* st = h->o();
  EXPECT_EQ(log.Lines().size(), 8u);
  EXPECT_EQ(CountOf(st->SongNames, st->SongNameCounts, u"stat song"), 3);
  EXPECT_EQ(CountOf(st->SongNamesVerified, st->SongNameCountsVerified, u"Stat Song"), 1);
  EXPECT_EQ(CountOf(st->SongAltNames, st->SongAltNameCounts, u"Stat Song Alt"), 2);
  EXPECT_EQ(CountOf(st->SongAltNamesVerified, st->SongAltNameCountsVerified, u"Stat Song Alt"), 1);
  EXPECT_EQ(CountOf(st->ArtistNames, st->ArtistNameCounts, u"Stat Artist"), 2);
  EXPECT_EQ(CountOf(st->ArtistNamesVerified, st->ArtistNameCountsVerified, u"Stat Artist"), 1);
  EXPECT_EQ(CountOf(st->ArtistAltNames, st->ArtistAltNameCounts, u"Stat Alias"), 1);
  EXPECT_EQ(CountOf(st->ArtistAltNamesVerified, st->ArtistAltNameCountsVerified, u"Stat Alias"), 1);
  EXPECT_EQ(CountOf(st->SongNames, st->SongNameCounts, UTF8ToString("\xc3\x89stat Song")), 1);
  EXPECT_EQ(
      CountOf(st->ArtistNamesVerified, st->ArtistNameCountsVerified, UTF8ToString("\xc3\x91stat Artist")), 1);
  // Every list holds its names in the order its binary search expects, each with its count.
  for (auto [list, counts] : {std::pair{&st->SongNames, &st->SongNameCounts},
                              std::pair{&st->ArtistAltNames, &st->ArtistAltNameCounts}}) {
    ASSERT_EQ(static_cast<size_t>((*list)->o()->GetCount()), counts->size());
    for (NativeInt i = 1; i < (*list)->o()->GetCount(); ++i)
      EXPECT_LE(CompareText((*list)->o()->GetStrings(i - 1), (*list)->o()->GetStrings(i)), 0);
  }

  // Kept within its age: the same object, no query.
  const size_t reads = Statements(u"count(*) from").size();
  EXPECT_EQ(Q->NeedSongAndArtistStats()->o(), st);
  EXPECT_EQ(Statements(u"count(*) from").size(), reads);
  // After its age a new one is built while the holder of the old one keeps reading it.
  SongRow(770105, 770001, "Stat Song", "NULL", 1);
  Q->SongAndArtistStatsBuiltAt -= TzpVospaBase::SongAndArtistStatsLifeMs + 1;
  auto fresh = Q->NeedSongAndArtistStats();
  EXPECT_NE(fresh->o(), st);
  EXPECT_EQ(CountOf(fresh->o()->SongNames, fresh->o()->SongNameCounts, u"Stat Song"), 4);
  EXPECT_EQ(CountOf(st->SongNames, st->SongNameCounts, u"Stat Song"), 3);
}

// ---- lists with quality grades ----

class GradedLists : public Lists {
 protected:
  void Grade(const std::string& type, const std::string& name, int q) {
    MasterLink.Execute("INSERT INTO quality (nametyp, name, quality) VALUES ('" + type + "', " +
                       MasterLink.Literal(name) + ", " + std::to_string(q) + ")");
  }
  static std::string Column(TSERowSet* rs, const char16_t* field) {
    std::string out;
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      const Variant v = rs->GetValuesByFieldName(field, y);
      out += (y ? "," : "") + (v.IsNull() ? std::string("NULL") : StringToUTF8(v.AsString()));
    }
    return out;
  }
};

TEST_F(GradedLists, GradesComeInBatchesOf250AndMatchTheirNamesAsTheGradeTableDoes) {
  for (int i = 0; i < 251; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Gradeb %03d", i);
    Artist(800000 + i, name);
  }
  Grade("artist", "Gradeb 000", 4);
  Grade("artist", "gradeb 250", 5);  // another case: the grade table's collation matches it
  Grade("song", "Gradeb 001", 3);    // a song's grade is not an artist's
  const size_t before = Statements(u"from quality where nametyp='artist' and name in").size();
  auto h = Q->GetArtistList(u"Gradeb%", {}, false);
  TSERowSet* rs = h->o();
  ASSERT_EQ(rs->GetRowCount(), 251);
  EXPECT_EQ(Statements(u"from quality where nametyp='artist' and name in").size(), before + 2);
  EXPECT_EQ(rs->GetFieldDef(0)->Name, u"quality");
  EXPECT_EQ(rs->GetValuesByFieldName(u"quality", 0).AsInt64(), 4);
  EXPECT_EQ(rs->GetValuesByFieldName(u"quality", 1).AsInt64(), 0);
  EXPECT_EQ(rs->GetValuesByFieldName(u"quality", 250).AsInt64(), 5);

  auto joined = Q->GetArtistList(u"Gradeb 00%", {}, true);
  EXPECT_EQ(Column(joined->o(), u"quality"), "4,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL");
  EXPECT_EQ(Column(Q->GetArtistListFilterQuality({4, 5}, u"Gradeb%", {})->o(), u"name"),
            "Gradeb 000,Gradeb 250");
  EXPECT_EQ(Q->GetArtistListFilterQuality({}, u"Gradeb%", {})->o()->GetRowCount(), 0);
  EXPECT_EQ(Q->GetQualityOf(u"artist", u"Gradeb 000"), 4);
  EXPECT_EQ(Q->GetQualityOf(u"artist", u"Gradeb 001"), 0);
  EXPECT_EQ(Q->GetQualityOf(u"song", u"Gradeb 001"), 3);
}

TEST_F(GradedLists, PatternsBooksAndTheGradeList) {
  Artist(810001, "Gz Name One", "Other Alias");
  Artist(810002, "Hz Holder", "Gzq Alias");
  Artist(810003, "Gz Unfiled");
  SongRow(810101, 810001, "Gz Book Song");
  SongRow(810102, 810001, "Gz Book Song Two");
  SongRow(810103, 810003, "Gz Loose Song");
  for (const char* b : {"810901", "810902"})
    MasterLink.Execute(std::string("INSERT IGNORE INTO book (bookid, name) VALUES (") + b + ", 'b')");
  MasterLink.Execute(
      "INSERT INTO booksong (bookid, songid) VALUES (810901, 810101), (810902, 810101), "
      "(810902, 810102)");
  Grade("artist", "Gz Name One", 2);
  Grade("artist", "Gz Nobody Carries", 2);
  Grade("song", "Gz Book Song", 1);
  // Two characters: names only; three: alternative names too.
  const std::string two = Column(Q->GetArtistList(u"G%", {}, false)->o(), u"artistid");
  EXPECT_NE(two.find("810001"), std::string::npos);
  EXPECT_EQ(two.find("810002"), std::string::npos);
  EXPECT_EQ(Column(Q->GetArtistList(u"Gz%", {}, false)->o(), u"artistid"), "810001,810003,810002");
  // An artist with songs in both books comes once; one without songs in them not at all.
  EXPECT_EQ(Column(Q->GetArtistList(u"Gz%", {810901, 810902}, false)->o(), u"artistid"), "810001");
  EXPECT_EQ(Column(Q->GetArtistList(u"Gz%", {810901, 810902}, false)->o(), u"quality"), "2");

  auto songs = Q->GetSongList(u"Gz%Song", {810902}, false);
  EXPECT_EQ(Column(songs->o(), u"name"), "Gz Book Song");
  EXPECT_EQ(Column(songs->o(), u"artist"), "Gz Name One");
  EXPECT_EQ(Column(songs->o(), u"quality"), "1");
  EXPECT_EQ(Column(Q->GetSongList(u"Gz%", {810902}, false)->o(), u"name"), "Gz Book Song,Gz Book Song Two");
  EXPECT_EQ(Column(Q->GetSongList(u"Gz L%", {}, true)->o(), u"quality"), "NULL");

  // A graded name that no artist carries is never listed; cnt counts the songs of the artists.
  auto grades = Q->GetQualityList(u"artist", u"Gz%", 1, 3);
  EXPECT_EQ(Column(grades->o(), u"name"), "Gz Name One");
  EXPECT_EQ(Column(grades->o(), u"cnt"), "2");
  EXPECT_EQ(Q->GetQualityList(u"artist", u"Gz%", 3, 5)->o()->GetRowCount(), 0);
}

// ---- failures, on databases of their own (no schema: the tables are made by hand) ----

using ListFailures = SongbookFixture;

TEST_F(ListFailures, AFailedBuildOrReloadKeepsWhatWasThere) {
  TzpQuandrel* z = Start();
  MasterLink.Execute(
      "CREATE TABLE song (songid BIGINT PRIMARY KEY, artistid BIGINT, name VARCHAR(255), altname "
      "VARCHAR(255), verified TINYINT DEFAULT 0)");
  MasterLink.Execute(
      "CREATE TABLE artist (artistid BIGINT PRIMARY KEY, name VARCHAR(255), altname "
      "VARCHAR(255), verified TINYINT DEFAULT 0)");
  MasterLink.Execute("INSERT INTO artist VALUES (1, 'Fail Artist', NULL, 1)");
  MasterLink.Execute("INSERT INTO song VALUES (11, 1, 'Fail Song', NULL, 1)");
  auto first = z->NeedSongAndArtistStats();
  const Int64 builtAt = z->SongAndArtistStatsBuiltAt;
  EXPECT_EQ(z->RAM_LookupExistingSongID(1, u"Fail Song"), 11);
  const Int64 loadedAt = z->MasterSongListLoadedAt;

  // One of the eight queries fails: the build raises and the previous statistics stay.
  MasterLink.Execute("ALTER TABLE artist DROP COLUMN altname");
  z->SongAndArtistStatsBuiltAt -= TzpVospaBase::SongAndArtistStatsLifeMs + 1;
  const Int64 agedAt = z->SongAndArtistStatsBuiltAt;
  EXPECT_NE(MessageOf([&] { z->NeedSongAndArtistStats(); }), u"<no exception>");
  EXPECT_EQ(z->SongAndArtistStatsH->o(), first->o());
  EXPECT_EQ(z->SongAndArtistStatsBuiltAt, agedAt);
  EXPECT_NE(builtAt, 0);

  // A failed reload of the song list leaves its time, so the next need tries again.
  MasterLink.Execute("RENAME TABLE song TO song_gone");
  z->MasterSongListLoadedAt = loadedAt - TzpVospaBase::MasterSongListLifeMs - 1;
  EXPECT_NE(MessageOf([&] { z->RAM_LookupExistingSongID(1, u"Fail Song"); }), u"<no exception>");
  EXPECT_EQ(z->MasterSongListLoadedAt, loadedAt - TzpVospaBase::MasterSongListLifeMs - 1);
  MasterLink.Execute("RENAME TABLE song_gone TO song");
  EXPECT_EQ(z->RAM_LookupExistingSongID(1, u"Fail Song"), 11);
  EXPECT_GT(z->MasterSongListLoadedAt, loadedAt - TzpVospaBase::MasterSongListLifeMs - 1);
}

}  // namespace
}  // namespace zp::test
