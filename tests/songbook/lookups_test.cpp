// The catalogue look-ups on a database the schema upgrade built: names to ids under the collation and
// byte for byte, literals that hold quotes and backslashes, the artist's songs in their forms, the
// credited artists of a song and the songs of an act with its other names and featured appearances.
#include <gtest/gtest.h>

#include <map>

#include "data/rowset/row_set.h"
#include "service_fixture.h"

namespace zp::test {
namespace {

// The helpers write rows straight to the master with SQL, so a look-up under test never depends on
// the service's own insert code. Each test keeps to its own block of ids, 71xxxx to 74xxxx, and
// treats the id ending in 9999 as absent.
class Lookups : public ServiceFixture {
 protected:
  // An empty altname is stored as NULL, not as an empty string; the credits test below relies on
  // that.
  void Artist(Int64 id, const std::string& name, const std::string& altname = "") {
    MasterLink.Execute("INSERT INTO artist (artistid, name, altname) VALUES (" + std::to_string(id) + ", " +
                       MasterLink.Literal(name) + ", " +
                       (altname.empty() ? std::string("NULL") : MasterLink.Literal(altname)) + ")");
  }
  void SongRow(Int64 id, Int64 artist, const std::string& name) {
    MasterLink.Execute("INSERT INTO song (songid, artistid, name) VALUES (" + std::to_string(id) + ", " +
                       std::to_string(artist) + ", " + MasterLink.Literal(name) + ")");
  }
  // The statement goes out as written, so names placed in it must already be quoted.
  void Exec(const std::string& sql) { MasterLink.Execute(sql); }
  // Joins one field's values in row order, so a single string comparison checks the values, their
  // order and the number of rows. NULL is spelled out to keep it apart from an empty text.
  static std::string Column(TSERowSet* rs, const char16_t* field) {
    std::string out;
    for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
      const Variant v = rs->GetValuesByFieldName(field, y);
      out += (y ? "," : "") + (v.IsNull() ? std::string("NULL") : StringToUTF8(v.AsString()));
    }
    return out;
  }
  static std::string Joined(const std::vector<UnicodeString>& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + StringToUTF8(v[i]);
    return out;
  }
};

TEST_F(Lookups, NamesAndIdsUnderTheCollationAndByteForByte) {
  Artist(710001, "LOOKUP CAPS");
  // The twins go in with the higher id first; the exact look-up must still answer 710002, the
  // lower one.
  Artist(710003, "Lookup Twin");
  Artist(710002, "Lookup Twin");
  // The stored name holds one backslash. Were it lost to escaping, two blanks would remain and the
  // last case below, which expects no match, would find this artist.
  Artist(710004, "Lookup O'Brien \\ Sons");
  SongRow(710101, 710001, "Lookup Song");
  struct Case {
    UnicodeString Name;
    // The two look-ups report a miss differently: -1 under the collation, 0 for the exact one. A 0
    // in ByCollation is only this table's mark for "either twin".
    Int64 ByCollation, Exact;
  } cases[] = {
      {u"no such lookup artist", -1, 0},   {u"lookup caps", 710001, 0},
      {u"LOOKUP CAPS", 710001, 710001},    {u"Lookup Twin", 0 /* either */, 710002},
      {u"  LOOKUP CAPS ", 710001, 710001}, {u"Lookup O'Brien \\ Sons", 710004, 710004},
      {u"Lookup O'Brien  Sons", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUTF8(c.Name));
    const Int64 id = Q->ArtistNameToID(c.Name);
    if (c.ByCollation == 0)
      EXPECT_TRUE(id == 710002 || id == 710003);
    else
      EXPECT_EQ(id, c.ByCollation);
    EXPECT_EQ(Q->GetArtistIDByExactName(c.Name), c.Exact);
  }
  EXPECT_EQ(Q->ArtistIDToName(710004), u"Lookup O'Brien \\ Sons");
  EXPECT_EQ(Q->ArtistIDToName(719999), u"");
  EXPECT_EQ(Q->SongIDToName(710101), u"Lookup Song");
  EXPECT_EQ(Q->SongIDToName(719999), u"");
  EXPECT_EQ(Q->GetArtistRec(710001)->o()->GetRowCount(), 1);
  EXPECT_EQ(Q->GetArtistRec(719999)->o()->GetRowCount(), 0);
  EXPECT_EQ(Q->GetSongRec(719999)->o()->GetRowCount(), 0);
  auto ex = Q->GetSongRecEx(710101);
  ASSERT_EQ(ex->o()->GetRowCount(), 1);
  // Positions are checked as well as names, since reading by field name would not notice swapped
  // columns.
  EXPECT_EQ(ex->o()->GetFieldDef(0)->Name, u"artistname");
  EXPECT_EQ(ex->o()->GetFieldDef(1)->Name, u"songname");
  EXPECT_EQ(Column(ex->o(), u"artistname"), "LOOKUP CAPS");
  EXPECT_EQ(Column(ex->o(), u"songname"), "Lookup Song");
  auto sa = Q->GetSongAndArtist(710101);
  EXPECT_EQ(Column(sa->o(), u"artistname"), "LOOKUP CAPS");
}

TEST_F(Lookups, AnArtistsSongsFromTheCatalogueTheFilingsAndTheRawBooks) {
  Artist(720001, "Songs Artist");
  Artist(720002, "Other Songs Artist");
  SongRow(720101, 720001, "Zed Song");
  SongRow(720102, 720001, "Alpha Song");
  // The same title under another artist must stay out of the first artist's lists, yet count in
  // the search by song name.
  SongRow(720103, 720002, "Alpha Song");
  Book(720901);
  Book(720902);
  // The filed titles "Alpha" and "Zed" differ from the catalogue's, so the expected "Alpha Song"
  // and "Zed Song" show that names come from the song rows.
  Exec(
      "INSERT INTO filings (bookid, songid, artist, song) VALUES (720901, 720102, 'Songs Artist', 'Alpha'), "
      "(720902, 720102, 'Songs Artist', 'Alpha Song'), (720901, 720101, 'Songs Artist', 'Zed'), "
      "(720902, 720103, 'Other', 'Alpha Song')");
  Exec(
      "INSERT INTO raw_book (bookid, artist, song) VALUES (720901, 'Songs Artist FU', 'b raw'), "
      "(720902, 'Songs Artist FU', 'a raw'), (720901, 'Someone Else FU', 'c raw')");
  EXPECT_EQ(Joined(Q->GetArtistSongs(720001)), "Alpha Song,Zed Song");
  EXPECT_TRUE(Q->GetArtistSongs(729999).empty());
  // A song filed in two books comes twice.
  EXPECT_EQ(Joined(Q->GetArtistSongsFU(Int64(720001))), "Alpha Song,Alpha Song,Zed Song");
  // The argument's type picks the overload: an id goes through the filings, a text matches the raw
  // books' artist, here despite its leading blank.
  EXPECT_EQ(Joined(Q->GetArtistSongsFU(UnicodeString(u" Songs Artist FU"))), "a raw,b raw");

  auto with = Q->GetArtistsWithSongName(u"alpha song");
  EXPECT_EQ(Column(with->o(), u"artistid"), "720001,720002");
  // cnt follows the filings, not the songs: 720102 is filed twice and 720103 once, giving "2,1".
  EXPECT_EQ(Column(with->o(), u"cnt"), "2,1");
}

TEST_F(Lookups, TheCreditedArtistsOfASongWithAndWithoutItsOwnArtist) {
  Artist(730001, "Feat Main");
  Artist(730002, "Feat Beta", "Beta Alt");
  Artist(730003, "Feat Alpha");
  SongRow(730101, 730001, "Feat Song");
  Exec(
      "INSERT INTO feat (songid, artistid, ranking, relation) VALUES (730101, 730001, 1, 'm'), "
      "(730101, 730002, 2, 'ft'), (730101, 730003, 2, 'ft')");
  auto all = Q->GetFeatsOfSong(730101, false);
  // Both guests have ranking 2, so the name breaks the tie: Alpha (730003) precedes Beta (730002)
  // despite its higher id.
  EXPECT_EQ(Column(all->o(), u"name"), "Feat Main,Feat Alpha,Feat Beta");
  EXPECT_EQ(Column(all->o(), u"altname"), "NULL,NULL,Beta Alt");
  auto others = Q->GetFeatsOfSong(730101, true);
  EXPECT_EQ(Column(others->o(), u"artistid"), "730003,730002");
  EXPECT_EQ(Q->GetFeatsOfSong(739999, true)->o()->GetRowCount(), 0);
}

TEST_F(Lookups, TheSongsOfAnActOnceEachByTheReducedName) {
  Artist(740001, "Act");
  Artist(740002, "Act Aka");       // aka, linked from the act
  Artist(740003, "Act Aka Back");  // aka, linked to the act
  Artist(740004, "Act Host");      // features the act
  Artist(740005, "Act Stranger");
  SongRow(740101, 740001, "Don't Stop");
  SongRow(740102, 740002, "Aka Song");
  SongRow(740103, 740003, "B.C. Song");
  SongRow(740104, 740004, "Host Song");
  SongRow(740105, 740005, "Credited Song");
  // Shares its artist with "Credited Song" but has no credit, so it must stay out: a credit brings
  // in that song alone.
  SongRow(740106, 740005, "Stranger Only");
  SongRow(740107, 740001, "dont stop");
  Exec(
      "INSERT INTO feata (artistid, fartistid, relation) VALUES (740001, 740002, 'aka'), "
      "(740003, 740001, 'aka'), (740004, 740001, 'ft')");
  // Own song crediting the act too, and a stranger's song crediting an aka name.
  Exec("INSERT INTO feat (songid, artistid, ranking) VALUES (740101, 740001, 1), (740105, 740002, 2)");
  // Must exist before the call, so that the lines logged by it are captured.
  TLogCapture log;
  auto h = Q->GetSongsOfArtist(740001);
  TSERowSet* rs = h->o();
  // Seven songs less "Stranger Only" make six. The count is checked separately because the map
  // below, keyed by name, would hide a song returned twice.
  EXPECT_EQ(rs->GetRowCount(), 6);
  std::map<std::string, std::string> feat;
  for (Int64 y = 0; y < rs->GetRowCount(); ++y)
    feat[StringToUTF8(rs->GetValuesByFieldName(u"SongName", y).AsString())] =
        StringToUTF8(rs->GetValuesByFieldName(u"feat", y).AsString());
  // feat is 0 for the act's own songs, 1 for those of its aka names and 2 for featured or credited
  // ones. "Don't Stop" is both own and credited, and comes once, as 0.
  EXPECT_EQ(feat, (std::map<std::string, std::string>{{"Aka Song", "1"},
                                                      {"B.C. Song", "1"},
                                                      {"Credited Song", "2"},
                                                      {"Don't Stop", "0"},
                                                      {"Host Song", "2"},
                                                      {"dont stop", "0"}}));
  // Reduced names: "bc song" before "credited song"; the two "dont stop" compare equal.
  const std::string order = Column(rs, u"SongName");
  EXPECT_TRUE(order == "Aka Song,B.C. Song,Credited Song,Don't Stop,dont stop,Host Song" ||
              order == "Aka Song,B.C. Song,Credited Song,dont stop,Don't Stop,Host Song")
      << order;
  // The first row, "Aka Song", must carry its own artist, "Act Aka"; with the act's name instead,
  // the text would start "Act,".
  EXPECT_EQ(Column(rs, u"ArtistName").substr(0, 6), "Act Ak");
  bool logged = false;
  for (const UnicodeString& l : log.Lines())
    logged = logged || l.find(u"feata where artistid=740001") != UnicodeString::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(Q->GetSongsOfArtist(749999)->o()->GetRowCount(), 0);
}

}  // namespace
}  // namespace zp::test
