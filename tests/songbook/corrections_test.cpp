// The corrections store and the corrected names on a database the schema upgrade built: which rows the
// store loads, the load shared by callers that wait for it, the reload once the store is 30 minutes old
// on the object's clock (a failed reload keeps the old answers and is retried), and the corrected artist
// and song names of raw names with their import-status bits.
#include <gtest/gtest.h>

#include <set>

#include "data/backend/song_names.h"
#include "foundation/commands/anon_command.h"
#include "foundation/objects/named_locks.h"
#include "mangled_names.h"
#include "songbook/curation/corrections.h"
#include "service_fixture.h"

namespace zp::test {
namespace {

constexpr TDateTime kMinute = 1.0 / 1440;

class Corrections : public ServiceFixture {
 protected:
  void Artist(Int64 id, const std::string& name) {
    MasterLink.Execute("INSERT INTO artist (artistid, name) VALUES (" + std::to_string(id) + ", " +
                       MasterLink.Literal(name) + ")");
  }
  // A row of table correction; artist 0 writes NULL (a rule of no artist).
  void Rule(const std::string& kind, Int64 artist, const std::string& in, const std::string& out, bool left,
            bool right, int approved = 1) {
    static Int64 cid = 9100000;
    static Int64 order = 0;
    MasterLink.Execute(
        "INSERT INTO correction (chdate, dtf, shard, cid, tbl, fixin, fixout, approved, artistid, leftWild, "
        "rightWild, deny, rando) VALUES (CURDATE(), " +
        std::to_string(47000 + ++order) + ", 0, " + std::to_string(++cid) + ", " + MasterLink.Literal(kind) +
        ", " + MasterLink.Literal(in) + ", " + MasterLink.Literal(out) + ", " + std::to_string(approved) +
        ", " + (artist ? std::to_string(artist) : std::string("NULL")) + ", " + (left ? "1" : "0") + ", " +
        (right ? "1" : "0") + ", 0, rand())");
  }
  std::set<std::string> ArtistFixins() {
    std::set<std::string> out;
    auto store = Q->NeedCorrections();
    for (NativeInt i = 0; i <= store->o()->GetHighArt(); ++i)
      out.insert(StringToUTF8(store->o()->GetArtCorection(i).fixin));
    return out;
  }
  std::set<std::string> SongRules() {
    std::set<std::string> out;
    auto store = Q->NeedCorrections();
    for (NativeInt i = 0; i <= store->o()->GetHighSong(); ++i) {
      const TSongCorrection c = store->o()->GetSongCorrection(i);
      out.insert(StringToUTF8(c.artistname + u":" + c.fixin));
    }
    return out;
  }
  // Waits for the store's background load to end, if one runs.
  void WaitForLoad() {
    TAnonymousFunctionCommand* c;
    {
      auto lock = Q->LockI();
      c = Q->correctionsLoad;
    }
    if (c) c->WaitForEnd(-1);
  }
  bool Loading() {
    auto lock = Q->LockI();
    return Q->correctionsLoad != nullptr;
  }
};

// Puts table correction aside for a test and brings it back however the test ends.
struct TTableAside {
  standin::TMariaDBLink& Link;
  explicit TTableAside(standin::TMariaDBLink& link) : Link(link) {
    Link.Execute("RENAME TABLE correction TO correction_aside");
  }
  ~TTableAside() {
    Link.Execute("DROP TABLE IF EXISTS correction");
    Link.Execute("RENAME TABLE correction_aside TO correction");
  }
};

TEST_F(Corrections, TheStoreLoadsTheApprovedRulesOfTheArtistAndSongKinds) {
  Artist(821001, "Store Vela");
  Artist(821002, "Store Gone");
  Rule("artist", 0, "|s |", "", false, true);
  Rule("artist", 0, "|x", "Store Empty In", false, false);
  Rule("artist_auto", 0, "Store Auto", "A", false, false);
  Rule("artist_auto_auto", 0, "Store Twice Auto", "A", false, false);
  Rule("artist", 0, "Store Unapproved", "A", false, false, 0);
  Rule("song", 821001, "Store Song", "S", false, false);
  Rule("song_auto", 821001, "Store Song Auto", "S", false, false);
  Rule("song_auto_auto", 821001, "Store Song Twice", "S", false, false);
  Rule("song", 0, "Store Song Of Nobody", "S", false, false);
  Rule("song", 821002, "Store Song Of Gone", "S", false, false);
  Rule("song_change_artist", 821001, "Store Moved::::Store Gone", "Store Vela", false, false);
  // Deleting the artist sets its rules' artist to NULL.
  MasterLink.Execute("DELETE FROM artist WHERE artistid=821002");
  const std::set<std::string> artists = ArtistFixins(), songs = SongRules();
  EXPECT_TRUE(artists.count("s "));  // the wrapping "|" is removed, the blank kept
  EXPECT_TRUE(artists.count(""));    // "|" and one more character: nothing left
  EXPECT_TRUE(artists.count("Store Auto"));
  EXPECT_FALSE(artists.count("Store Twice Auto"));
  EXPECT_FALSE(artists.count("Store Unapproved"));
  EXPECT_TRUE(songs.count("Store Vela:Store Song"));
  EXPECT_TRUE(songs.count("Store Vela:Store Song Auto"));
  EXPECT_FALSE(songs.count("Store Vela:Store Song Twice"));
  for (const std::string& s : songs) {
    EXPECT_EQ(s.find("Store Song Of"), std::string::npos) << s;
    EXPECT_EQ(s.find("Store Moved"), std::string::npos) << s;
  }
  // The upgraded schema's own seeded song rules have no artist: they are not loaded either.
  EXPECT_NE(Cells("select count(*) from correction where tbl='song' and artistid is null and cid < 9100000"),
            "0");
  EXPECT_EQ(songs.size(), 2u);
}

TEST_F(Corrections, AnEmptyTableGivesEmptyListsAndAFailedLoadKeepsTheStore) {
  Q->LoadCorrectionsSynchronous();
  const auto before = Q->NeedCorrections();
  {
    TTableAside aside(MasterLink);
    MasterLink.Execute("CREATE TABLE correction LIKE correction_aside");
    Q->LoadCorrectionsSynchronous();
    auto empty = Q->NeedCorrections();
    EXPECT_NE(empty->o(), before->o());
    EXPECT_EQ(empty->o()->GetHighArt(), -1);
    EXPECT_EQ(empty->o()->GetHighSong(), -1);
    MasterLink.Execute("DROP TABLE correction");
    EXPECT_ANY_THROW(Q->LoadCorrectionsSynchronous());
    EXPECT_EQ(Q->NeedCorrections()->o(), empty->o());
  }
}

TEST_F(Corrections, CallersThatComeBeforeTheFirstLoadShareIt) {
  Server.ClearRequests();
  IPtr<IHolder<TCorrections>> got[2];
  TAnonymousFunctionCommand* callers[2];
  {
    // The load waits on the lock that makes loads run one at a time; both callers come meanwhile.
    TNamedLockHold hold(u"syncloadcorrections");
    for (int i = 0; i < 2; ++i)
      callers[i] = InlineProc(TProc([this, &got, i] { got[i] = Q->NeedCorrections(); }));
    ASSERT_TRUE(WaitUntil([this] { return Loading(); }));
  }
  for (TAnonymousFunctionCommand* c : callers) {
    c->WaitFor(-1);
    c->Free();
  }
  ASSERT_TRUE(got[0] && got[1]);
  EXPECT_EQ(got[0]->o(), got[1]->o());
  EXPECT_EQ(Statements(u"from correction c join artist a").size(), 1u);
}

TEST_F(Corrections, ANewRuleTakesEffectOnceTheStoreIsThirtyMinutesOldAndAFailedReloadKeepsTheOldOne) {
  Artist(823001, "Cycle Vela");
  const auto first = Q->NeedCorrections();
  EXPECT_EQ(Q->GetCorrectedArtist(u"Cycle Old Name"), u"Cycle Old Name");
  Rule("artist", 0, "Cycle Old Name", "Cycle New Name", false, false);
  Rule("song", 823001, "Cycle Song Typo", "Cycle Song", false, false);
  // 29 minutes on: the store is fresh, nothing loads.
  Now += 29 * kMinute;
  EXPECT_EQ(Q->CheckLoadCorrections()->o(), first->o());
  EXPECT_FALSE(Loading());
  EXPECT_EQ(Q->GetCorrectedArtist(u"Cycle Old Name"), u"Cycle Old Name");
  // 30 minutes on: one reload starts; meanwhile the old store serves.
  Now += kMinute;
  EXPECT_FALSE(Q->CheckLoadCorrections());
  EXPECT_TRUE(Loading());
  EXPECT_EQ(Q->NeedCorrections()->o(), first->o());
  WaitForLoad();
  EXPECT_EQ(Q->GetCorrectedArtist(u"Cycle Old Name"), u"Cycle New Name");
  Int64 status = 0;
  EXPECT_EQ(Q->GetCorrectedSong(u"Cycle Vela", u"Cycle Song Typo", status), u"Cycle Song");
  EXPECT_EQ(status, TzpVospaBase::StatusCorrected);
  const auto second = Q->NeedCorrections();
  EXPECT_NE(second->o(), first->o());
  // A reload that fails keeps the store it would have replaced...
  {
    TTableAside aside(MasterLink);
    Now += 31 * kMinute;
    EXPECT_FALSE(Q->CheckLoadCorrections());
    WaitForLoad();
    EXPECT_EQ(Q->NeedCorrections()->o(), second->o());
    EXPECT_EQ(Q->GetCorrectedArtist(u"Cycle Old Name"), u"Cycle New Name");
  }
  // ...and is tried again a minute later, not 30.
  Rule("artist", 0, "Cycle New Name", "Cycle Newest Name", false, false);
  Now += 0.5 * kMinute;
  EXPECT_EQ(Q->CheckLoadCorrections()->o(), second->o());
  EXPECT_FALSE(Loading());
  Now += 0.6 * kMinute;
  EXPECT_FALSE(Q->CheckLoadCorrections());
  WaitForLoad();
  EXPECT_EQ(Q->GetCorrectedArtist(u"Cycle Old Name"), u"Cycle Newest Name");
}

TEST_F(Corrections, ALoadThatNeverRanHoldsOffNothing) {
  // A load command that completed without running its load (as at shutdown), with no store yet...
  const auto noLoad = [this] {
    TAnonymousFunctionCommand* idle = InlineProc(TProc([] {}));
    idle->WaitFor(-1);
    auto lock = Q->LockI();
    Q->correctionsLoad = idle;
    Q->correctionsLoadResult = std::make_shared<TCorrectionsLoadResult>();
    Q->correctionsLoadedAt = Now;
  };
  noLoad();
  // ...does not keep the first caller waiting: a new load starts at once.
  const auto store = Q->NeedCorrections();
  ASSERT_TRUE(store);
  // With a store, such a load is retried a minute later instead of 30.
  noLoad();
  EXPECT_EQ(Q->CheckLoadCorrections()->o(), store->o());
  EXPECT_FALSE(Loading());
  Now += 1.1 * kMinute;
  EXPECT_FALSE(Q->CheckLoadCorrections());
  WaitForLoad();
  EXPECT_NE(Q->NeedCorrections()->o(), store->o());
}

TEST_F(Corrections, RawNamesComeBackInTheCatalogueSpellingWithTheStatusOfWhatChanged) {
  Artist(825001, "Corr Vela Quint");
  Artist(825002, "Corr Other");
  Artist(825010, "Corr Main Act");
  Artist(825011, "Corr Alias");
  MasterLink.Execute(
      "INSERT INTO feata (chdate, dtf, shard, artistid, fartistid, ranking, relation) VALUES "
      "(CURDATE(), 46000, 825010, 825010, 825011, 0, 'aka')");
  MasterLink.Execute(
      "INSERT INTO song (songid, artistid, name) VALUES (825101, 825001, 'Corr Night Fall'), "
      "(825102, 825001, 'Corr Harbor, The')");
  Rule("artist", 0, "Christmas/", "", true, false);
  Rule("song", 825001, ".mp3", "", false, true);
  Rule("song", 825001, "Corr Bad Title", "", false, false);
  Rule("song", 825002, "Corr Night Fall", "Other Fall", false, false);
  const UnicodeString radio = CorrectSongNameBruteForce(u"Corr Tide (Radio Edit)");
  ASSERT_NE(radio, u"Corr Tide (Radio Edit)");
  constexpr Int64 repaired = TzpVospaBase::StatusRepaired, snapped = TzpVospaBase::StatusSnapped,
                  corrected = TzpVospaBase::StatusCorrected, emptied = TzpVospaBase::StatusEmptyName;
  struct SongCase {
    const char16_t* Artist;
    UnicodeString Raw;
    Int64 In;
    UnicodeString Want;
    Int64 Status;
  } songs[] = {
      {u"Corr Vela Quint", u"corr night fall", 0, u"Corr Night Fall", snapped},
      {u"Corr Vela Quint", u"Corr Night Fall1", 0, u"Corr Night Fall", repaired},
      {u"Corr Vela Quint", u"Corr Harbor", 0, u"Corr Harbor, The", snapped},
      {u"Corr Vela Quint", u"Corr Tide (Radio Edit)", 0, radio, snapped},
      {u"Corr Vela Quint", u"Corr Unknown.mp3", 0, u"Corr Unknown", corrected},
      {u"Corr Vela Quint", u"Corr Bad Title", 0, u"", corrected | emptied},
      {u"Corr Vela Quint", u"Corr Untouched", 0, u"Corr Untouched", TzpVospaBase::StatusUnchanged},
      {u"Corr Vela Quint", u"Corr Untouched", 0x4, u"Corr Untouched", 0x4},
      {u"Corr Vela Quint", Mangle(u"Corré Song", 1), 0, u"Corré Song", repaired},
      {u"Corr Other", u"Corr Unknown.mp3", 0, u"Corr Unknown.mp3", TzpVospaBase::StatusUnchanged},
      {u"Corr Other", u"Corr Night Fall", 0, u"Other Fall", corrected},
      {u"", u"Corr Unknown.mp3", 0, u"Corr Unknown", corrected},
  };
  for (bool local : {false, true}) {
    Q->UseMemoryLookups = local;
    for (const SongCase& c : songs) {
      SCOPED_TRACE(StringToUTF8(c.Artist) + " / " + StringToUTF8(c.Raw) + (local ? " (local)" : ""));
      Int64 status = c.In;
      EXPECT_EQ(StringToUTF8(Q->GetCorrectedSong(c.Artist, c.Raw, status)), StringToUTF8(c.Want));
      EXPECT_EQ(status, c.Status);
    }
  }
  struct ArtistCase {
    UnicodeString Raw, Want;
    std::vector<std::string> Told;
  } artists[] = {
      {u"Christmas/Corr Vela Quint",
       u"Corr Vela Quint",
       {"Christmas/-> = Corr Vela Quint", "Corr Vela Quint-aka->Corr Vela Quint = Corr Vela Quint"}},
      {u"Corr Alias", u"Corr Main Act", {"Corr Alias-aka->Corr Main Act = Corr Main Act"}},
      {u"Corr Vela Quint Christmas/", u"Corr Vela Quint Christmas/", {}},
      {Mangle(u"Corré Nobody", 2), u"Corré Nobody", {}},
  };
  for (const ArtistCase& c : artists) {
    SCOPED_TRACE(StringToUTF8(c.Raw));
    std::vector<std::string> told;
    EXPECT_EQ(StringToUTF8(Q->GetCorrectedArtist(c.Raw,
                                                 [&](const UnicodeString& what, const UnicodeString& value) {
                                                   told.push_back(StringToUTF8(what + u" = " + value));
                                                 })),
              StringToUTF8(c.Want));
    EXPECT_EQ(told, c.Told);
  }
}

}  // namespace
}  // namespace zp::test
