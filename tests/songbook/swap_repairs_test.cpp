// The artist and song swap repairs on the upgraded schema: the artist-name rewrites and their corrections,
// one reversed song turned into a raw entry of its book and deleted with its cascade, the bulk scrub that
// moves a reversed song to the verified artist named exactly like its title, and the songs named like
// their artists deleted in batches of 250 through the cascade, the allowed names kept.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/strings/string_list.h"
#include "songbook/matching/swap_repairs.h"
#include "upkeep_fixture.h"

namespace zp::test {
namespace {

class SwapRepairs : public UpkeepFixture {};

TEST_F(SwapRepairs, ArtistNameRewritesSubmitTheirCorrections) {
  const Int64 a = Artist("Rs Larkspurs The"), b = Artist("Rs Solo");
  const struct {
    Int64 Id;
    bool Comma;
    const char16_t* Want;
  } cases[] = {{a, false, u"Rs Larkspurs The"},
               {a, true, u"Rs, Larkspurs The"},
               {b, true, u"Rs, Solo"},
               {NewId(), true, u""},
               {NewId(), false, u""}};
  for (const auto& c : cases) {
    const std::string before = Cells("SELECT COUNT(*) FROM correction");
    const UnicodeString got = c.Comma ? Q->QuickCommaByID(c.Id, false) : Q->QuickReverseByID(c.Id, false);
    EXPECT_EQ(got, c.Want);
    const std::string name = Cell(MasterLink, "SELECT name FROM artist WHERE artistid=" + N(c.Id));
    if (got.empty()) {
      EXPECT_EQ(Cells("SELECT COUNT(*) FROM correction"), before);
      continue;
    }
    EXPECT_EQ(Cells("SELECT tbl, fixout, approved FROM correction WHERE fixin=" + MasterLink.Literal(name) +
                    " AND fixout=" + MasterLink.Literal(StringToUTF8(got))),
              "artist_auto|" + StringToUTF8(got) + "|0");
  }
  EXPECT_EQ(quandrel::QuickReverse(u"Rs Any Name", true), u"Rs Any Name");
  EXPECT_EQ(Q->QuickComma(u"Rs Any Name"), u"Rs Any Name");
  // Applied now, the artist takes the new name.
  EXPECT_EQ(Q->QuickCommaByID(b, true), u"Rs, Solo");
  EXPECT_EQ(Cell(MasterLink, "SELECT name FROM artist WHERE artistid=" + N(b)), "Rs, Solo");
}

TEST_F(SwapRepairs, AReversedSongBecomesARawEntryOfOneOfItsBooksAndGoesWithItsCascade) {
  const Int64 b1 = NewBook(), b2 = NewBook();
  const Int64 song = SongOf(Artist("Rs Midnight Train"), "Rs Della Ray");
  InBook(b1, song);
  InBook(b2, song);
  const Int64 impid = Filing(b1, song);
  Q->QuickArtAndSongReverseByID(song, true);
  EXPECT_EQ(Cells("SELECT tbl, fixin, fixout, approved FROM correction WHERE fixin='Rs Midnight Train'"),
            "song_art_reverse_auto|Rs Midnight Train|Rs Della Ray|1");
  EXPECT_EQ(Cells("SELECT COUNT(*), MIN(artist), MIN(song), SUM(bookid IN (" + List({b1, b2}) +
                  ")) FROM raw_book WHERE artist='Rs Della Ray'"),
            "1|Rs Della Ray|Rs Midnight Train|1");
  EXPECT_EQ(Cells("SELECT (SELECT COUNT(*) FROM song WHERE songid=" + N(song) +
                  "), (SELECT COUNT(*) FROM booksong WHERE songid=" + N(song) +
                  "), (SELECT COUNT(*) FROM feat WHERE songid=" + N(song) +
                  "), (SELECT COUNT(*) FROM filings WHERE impid=" + N(impid) + ")"),
            "0|0|0|0");
  // A song no book carries is left alone.
  const Int64 loose = SongOf(Artist("Rs Loose"), "Rs Loose Song");
  Q->ApplyArtAndSongReversal(loose);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM song WHERE songid=" + N(loose)), "1");
}

TEST_F(SwapRepairs, AReversedSongMovesToTheVerifiedArtistNamedExactlyLikeItsTitle) {
  // The artists' names are titles of verified songs, the titles names of verified artists.
  const Int64 host = Artist("Rs Verified Host");
  SongOf(host, "Rs Blue Canyon", 1);
  SongOf(host, "Rs Red Mesa", 1);
  const Int64 lookalike = Artist("Rs Mxra Quill");
  const Int64 target = Artist("Rs M_ra Quill"), mara = Artist("Rs Mara Quill");
  const Int64 wrong1 = NewId(), wrong2 = NewId();
  MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + N(wrong1) +
                     ", 'Rs Blue Canyon', 0), (" + N(wrong2) + ", 'Rs Red Mesa', 0)");
  const Int64 s1 = SongOf(wrong1, "Rs M_ra Quill"), s2 = SongOf(wrong2, "Rs Mara Quill");
  Q->ScrubSongsWhereArtAndSongReversed();
  EXPECT_EQ(Cells("SELECT artistid, name FROM song WHERE songid IN (" + List({s1, s2}) + ") ORDER BY songid"),
            N(target) + "|Rs Blue Canyon;" + N(mara) + "|Rs Red Mesa");
  EXPECT_EQ(LoggedCount("SWAPPING!Rs Blue Canyon - Rs M_ra Quill"), 1u);
  (void)lookalike;
}

TEST_F(SwapRepairs, SongsNamedLikeTheirArtistsGoInBatchesThroughTheCascadeTheAllowedKept) {
  const Int64 book = NewBook();
  std::vector<Int64> songs;
  std::string artists, rows, links;
  for (int i = 0; i < 600; ++i) {
    const Int64 a = NewId(), s = NewId();
    const std::string name = "'Rs Same " + std::to_string(i) + "'";
    artists += std::string(i ? "," : "") + "(" + N(a) + ", " + name + ", 0)";
    rows += std::string(i ? "," : "") + "(" + N(s) + ", " + name + ", " + N(a) + ", 0)";
    links += std::string(i ? "," : "") + "(NOW(), 1, " + N(s) + ", " + N(book) + ", " + N(s) + ", NOW(), 1)";
    songs.push_back(s);
  }
  MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES " + artists);
  MasterLink.Execute("INSERT INTO song (songid, name, artistid, verified) VALUES " + rows);
  MasterLink.Execute("INSERT INTO booksong VALUES " + links);
  const Int64 selfTitled = SongOf(Artist("Rs Selftitled"), "Rs Selftitled");
  InBook(book, selfTitled);
  FilingAs(book, selfTitled, NewId(), "Rs Selftitled", "Rs Selftitled");
  FilingAs(book, songs[0], NewId(), "Rs Same 0", "Rs Same 0");
  TStringList* allowed = New<TStringList>();
  Q->AllowedArtAndSongSame = MakeHolder(allowed);
  allowed->SetCaseSensitive(false);
  allowed->Add(u"rs selftitled");
  allowed->SetSorted(true);

  // Songs named like their artists that earlier tests left count too.
  const Int64 named = std::stoll(Cell(MasterLink,
                                      "SELECT COUNT(*) FROM song s JOIN artist a ON "
                                      "s.artistid=a.artistid WHERE s.name=a.name")) -
                      1;
  std::vector<size_t> want;
  for (Int64 left = named; left > 0; left -= 250)
    want.push_back(static_cast<size_t>(std::min<Int64>(left, 250)));
  Server.ClearRequests();
  Q->FixRecordsWhereArtAndSongSame();
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM song WHERE songid IN (" + List(songs) + ")"), "0");
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM booksong WHERE bookid=" + N(book)), "1");
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM feat WHERE songid IN (" + List(songs) + ")"), "0");
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM filings WHERE bookid=" + N(book)), "1");
  EXPECT_EQ(Cells("SELECT name FROM song WHERE songid=" + N(selfTitled)), "Rs Selftitled");
  // Batches of 250 ids (three for these 600 alone), each mirrored to the column store in one statement
  // per table.
  std::vector<size_t> batches;
  for (const UnicodeString& s : Statements(u"alter table feat_n on cluster sar delete where songid in ("))
    batches.push_back(static_cast<size_t>(std::count(s.begin(), s.end(), u',')) + 1);
  EXPECT_EQ(batches, want);
  EXPECT_EQ(Statements(u"delete from song where songid=").size(), static_cast<size_t>(named));
}

}  // namespace
}  // namespace zp::test
