// The catalogue's name look-ups and the artist/song swap test on a database the schema upgrade built:
// spellings in any letter case, counts of names and alternative names, finding an artist by an
// alternative name, finding or adding an artist (once, however many threads ask), the swap counts with
// the database forms and with the name statistics, and the names allowed to be both artist and song.
#include <gtest/gtest.h>

#include <atomic>

#include "data/rowset/row_set.h"
#include "foundation/commands/anon_command.h"
#include "foundation/platform/paths.h"
#include "foundation/strings/string_list.h"
#include "service_fixture.h"

namespace zp::test {
namespace {

class NameLookups : public ServiceFixture {
 protected:
  void Artist(Int64 id, const std::string& name, const std::string& altname = "", int verified = 0) {
    MasterLink.Execute("INSERT INTO artist (artistid, name, altname, verified) VALUES (" +
                       std::to_string(id) + ", " + MasterLink.Literal(name) + ", " +
                       (altname.empty() ? std::string("NULL") : MasterLink.Literal(altname)) + ", " +
                       std::to_string(verified) + ")");
  }
  void SongRow(Int64 id, Int64 artist, const std::string& name, int verified = 0) {
    MasterLink.Execute("INSERT INTO song (songid, artistid, name, verified) VALUES (" + std::to_string(id) +
                       ", " + std::to_string(artist) + ", " + MasterLink.Literal(name) + ", " +
                       std::to_string(verified) + ")");
  }
};

TEST_F(NameLookups, SpellingsInAnyLetterCaseComeFromTheCatalogue) {
  Artist(811001, "LOOKUP Caps Act", "Caps Alias");
  SongRow(811101, 811001, "Lookup Night Fall");
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local switch on" : "local switch off");
    Q->UseMemoryLookups = local;
    EXPECT_EQ(Q->ExistingArtistExactAnyCase(u"lookup caps act"), u"LOOKUP Caps Act");
    EXPECT_EQ(Q->ExistingArtistExactAnyCase(u"Lookup Caps Act  "), u"LOOKUP Caps Act");
    EXPECT_EQ(Q->ExistingArtistExactAnyCase(u"Lookup Nobody"), u"");
    EXPECT_EQ(Q->ExistingArtistExactAnyCaseOrSame(u"lookup CAPS act"), u"LOOKUP Caps Act");
    EXPECT_EQ(Q->ExistingArtistExactAnyCaseOrSame(u"Lookup Nobody"), u"Lookup Nobody");
    for (const char16_t* song : {u"lookup night FALL", u"Lookup Nightfall", u"Lookup Night Fall"})
      EXPECT_EQ(Q->__ExistingSongExactAnyCaseLocal(song), Q->__ExistingSongExactAnyCase(song));
    EXPECT_EQ(Q->__ExistingSongExactAnyCaseLocal(u"LOOKUP NIGHT FALL"), u"Lookup Night Fall");
    EXPECT_EQ(Q->__ExistingSongExactAnyCaseOrSame(u"lookup night fall"), u"Lookup Night Fall");
    EXPECT_EQ(Q->__ExistingSongExactAnyCaseOrSameLocal(u"Lookup Nightfall"), u"Lookup Nightfall");
  }
}

TEST_F(NameLookups, CountsTellNoneFromSomeByNameOrAlternativeName) {
  Artist(812001, "Count Vela", "Count Alias", 1);
  Artist(812002, "Count Plain");
  SongRow(812101, 812001, "Count Song", 1);
  SongRow(812102, 812001, "Count Song");
  SongRow(812103, 812001, "Count Unverified");
  struct Case {
    bool Artist, Verified;
    const char16_t *Name, *Alt;
    bool Some;
  } cases[] = {
      {true, false, u"count vela", u"", true},        {true, false, u"Count Alias", u"", true},
      {true, false, u"Count Nobody", u"", false},     {true, false, u"Count Nobody", u"count plain", true},
      {true, true, u"Count Plain", u"", false},       {true, true, u"Count Alias", u"", true},
      {false, false, u"count song", u"", true},       {false, true, u"Count Unverified", u"", false},
      {false, false, u"Count Unverified", u"", true}, {false, false, u"Count Missing", u"", false},
  };
  for (bool local : {false, true}) {
    Q->UseMemoryLookups = local;
    for (const Case& c : cases) {
      SCOPED_TRACE(StringToUTF8(c.Name) + (local ? " (local)" : " (database)"));
      const Int64 n = c.Artist ? Q->__CountExistingArtistExactAnyCaseLocal(c.Verified, c.Name, c.Alt)
                               : Q->__CountExistingSongExactAnyCaseLocal(c.Verified, c.Name);
      EXPECT_EQ(n > 0, c.Some);
    }
  }
  // An empty alternative counts the name alone (the query then names it twice).
  Q->UseMemoryLookups = false;
  Server.ClearRequests();
  EXPECT_EQ(Q->__CountExistingArtistExactAnyCase(false, u"Count Plain", u""), 1);
  ASSERT_EQ(Statements(u"count(*) from artist").size(), 1u);
  EXPECT_EQ(
      Statements(u"count(*) from artist")[0],
      u"select count(*) from artist where  ((name) = ('Count Plain') or  (altname) = ('Count Plain') or "
      u"(name) = ('Count Plain') or  (altname) = ('Count Plain')) limit 1");
}

TEST_F(NameLookups, FindMatchingArtistAndFindOrAddArtist) {
  Artist(813003, "Match Twin");
  Artist(813002, "Match Twin");
  Artist(813010, "Match Main", "Match Other Name");
  TRecordMatch m = Q->FindMatchingArtist(u"match other name");
  EXPECT_EQ(m.id, 813010);
  EXPECT_EQ(m.name, u"match other name");
  EXPECT_EQ(Q->FindMatchingArtist(u"Match Nobody").id, -1);
  // An existing name: the lowest id, nothing written.
  Server.ClearRequests();
  EXPECT_EQ(Q->FindOrAddArtist(u"match twin", u"band"), 813002);
  EXPECT_TRUE(Statements(u"insert").empty());
  // A new name is added once, with its abbreviation as the alternative name.
  const Int64 id = Q->FindOrAddArtist(u"Match Singing and Dancing", u"band");
  EXPECT_GT(id, 0);
  EXPECT_EQ(
      Cells("select concat(name,'|',altname,'|',classification,'|',verified,'|',shard) from artist where "
            "artistid=" +
            std::to_string(id)),
      "Match Singing and Dancing|Match Sinin & Dancin|band|0|" + std::to_string(id));
  EXPECT_EQ(Q->FindOrAddArtist(u"MATCH SINGING AND DANCING", u"band"), id);
}

TEST_F(NameLookups, ThreadsAddingOneNewNameAtOnceMakeOneArtist) {
  std::vector<Int64> ids(8, 0);
  std::vector<TAnonymousFunctionCommand*> commands;
  for (size_t i = 0; i < ids.size(); ++i)
    commands.push_back(InlineProc(TProc([this, &ids, i] {
      ids[i] = Q->FindOrAddArtist(i % 2 ? u"Racing Newcomer" : u"racing newcomer ", u"");
    })));
  for (TAnonymousFunctionCommand* c : commands) {
    c->WaitFor(-1);
    c->Free();
  }
  for (Int64 id : ids) EXPECT_EQ(id, ids[0]);
  EXPECT_EQ(Cells("select count(*) from artist where name='racing newcomer'"), "1");
}

TEST_F(NameLookups, SwappedWhenTheArtistLooksLikeASongAndTheSongLikeAnArtist) {
  // "Swap Midnight Train": three verified songs, no artist. "Swap Vela Quint": two verified artists, no
  // song. "Swap Even": one verified song and one verified artist.
  Artist(814001, "Swap Host", "", 1);
  for (Int64 i = 0; i < 3; ++i) SongRow(814101 + i, 814001, "Swap Midnight Train", 1);
  Artist(814002, "Swap Vela Quint", "", 1);
  Artist(814003, "Swap Vela Quint", "", 1);
  Artist(814004, "Swap Even", "", 1);
  SongRow(814110, 814001, "Swap Even", 1);
  SongRow(814111, 814001, "Swap Lonely Song", 0);
  struct Case {
    const char16_t *Art, *Song;
    bool Swapped;
  } cases[] = {
      {u"Swap Midnight Train", u"Swap Vela Quint", true},
      {u"swap midnight train", u"SWAP VELA QUINT", true},
      // the artist counts take the part before "&"
      {u"Swap Midnight Train", u"Swap Vela Quint & Friends", true},
      {u"Swap Midnight Train & Co", u"Swap Vela Quint", false},  // no song is named with the "& Co"
      // only one of the two conditions
      {u"Swap Midnight Train", u"Swap Nobody", false},
      {u"Swap Nobody", u"Swap Vela Quint", false},
      // equal counts on either side
      {u"Swap Even", u"Swap Vela Quint", false},
      {u"Swap Midnight Train", u"Swap Even", false},
      // unverified songs do not count
      {u"Swap Lonely Song", u"Swap Vela Quint", false},
  };
  for (bool local : {false, true}) {
    Q->UseMemoryLookups = local;
    for (const Case& c : cases)
      EXPECT_EQ(Q->ArtAndSongSwapped(c.Art, c.Song), c.Swapped)
          << StringToUTF8(c.Art) << " / " << StringToUTF8(c.Song) << (local ? " (local)" : " (database)");
  }
}

TEST_F(NameLookups, NamesAllowedToBeArtistAndSongAreReadFromTheirFileInAnyLetterCase) {
  EXPECT_FALSE(Q->ArtAndSongSameAllowed(u"Élan Vital"));
  const UnicodeString file = AppDataPath() + u"allowed_art_and_song_same.txt";
  auto* lines = New<TStringList>();
  lines->Add(u"Zebra Heart");
  lines->Add(u"Élan Vital");
  lines->SaveToFile(file);
  lines->Free();
  Q->LoadSongExceptions();
  EXPECT_TRUE(Q->ArtAndSongSameAllowed(u"élan vital"));
  EXPECT_TRUE(Q->ArtAndSongSameAllowed(u"ZEBRA HEART"));
  EXPECT_FALSE(Q->ArtAndSongSameAllowed(u"Zebra"));
  DeleteFile(file);
  Q->LoadSongExceptions();
  EXPECT_FALSE(Q->ArtAndSongSameAllowed(u"Zebra Heart"));
}

}  // namespace
}  // namespace zp::test
