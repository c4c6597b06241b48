// Cascading deletes on the upgraded schema: a song's and an artist's cascade, each rolled back whole by
// a failure injected in the server; the deferred song deletes (the queue's limit, duplicates, a flush at
// destruction); the songs without filings and the orphan sweeps.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "curation_fixture.h"
#include "foundation/base/exceptions.h"

namespace zp::test {
namespace {

class Cascades : public CurationFixture {};

TEST_F(Cascades, ASongGoesWithEverythingThatNamesItOrNothingGoes) {
  const Int64 a = Artist("Cu Cascade One"), guest = Artist("Cu Cascade Guest");
  const Int64 song = SongOf(a, "Harbour Song"), book = NewBook();
  Credit(song, guest, 1);
  InBook(book, song);
  const Int64 impid = Filing(book, song);
  const std::string file = File(book, song);
  const std::string before = Snapshot({song}, {a, guest});
  {
    Injected fail(MasterLink, "booksong", "BEFORE DELETE", "OLD.songid = " + N(song));
    EXPECT_ANY_THROW(Q->DeleteSongCascade(song));
  }
  EXPECT_EQ(Snapshot({song}, {a, guest}), before);
  EXPECT_EQ(Cell(MasterLink, "SELECT impid FROM raw_book_file WHERE filename='" + file + "'"), "5");

  Q->DeleteSongCascade(song);
  EXPECT_EQ(Cells("SELECT (SELECT COUNT(*) FROM song WHERE songid=" + N(song) +
                  "), (SELECT COUNT(*) FROM feat WHERE songid=" + N(song) +
                  "), (SELECT COUNT(*) FROM filings WHERE impid=" + N(impid) +
                  "), (SELECT COUNT(*) FROM booksong WHERE songid=" + N(song) +
                  "), (SELECT COUNT(*) FROM raw_file WHERE filename='" + file +
                  "'), (SELECT COUNT(*) FROM raw_file_match2 WHERE filename='" + file + "')"),
            "0|0|0|0|0|0");
  // The file listed in the book waits for the matcher again.
  EXPECT_EQ(Cell(MasterLink, "SELECT impid FROM raw_book_file WHERE filename='" + file + "'"), "-1");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM artist WHERE artistid IN (" + List({a, guest}) + ")"),
            "2");
}

TEST_F(Cascades, AnArtistGoesWithItsSongsAndCreditsOrNothingGoes) {
  const Int64 a = Artist("Cu Cascade Two"), other = Artist("Cu Cascade Host");
  const Int64 s1 = SongOf(a, "First Light"), s2 = SongOf(a, "Second Light"),
              hosted = SongOf(other, "Duet Night");
  Credit(hosted, a, 1);
  const Int64 book = NewBook();
  InBook(book, s1);
  const Int64 impid = Filing(book, s2);
  const std::string file = File(book, s1);
  const std::string before = Snapshot({s1, s2, hosted}, {a, other});
  {
    Injected fail(MasterLink, "song", "BEFORE DELETE", "OLD.songid = " + N(s2));
    EXPECT_ANY_THROW(Q->DeleteArtistCascade(a));
  }
  EXPECT_EQ(Snapshot({s1, s2, hosted}, {a, other}), before);

  Q->DeleteArtistCascade(a);
  EXPECT_EQ(Cells("SELECT (SELECT COUNT(*) FROM artist WHERE artistid=" + N(a) +
                  "), (SELECT COUNT(*) FROM song WHERE artistid=" + N(a) + " OR songid IN (" +
                  List({s1, s2}) + ")), (SELECT COUNT(*) FROM feat WHERE artistid=" + N(a) +
                  "), (SELECT COUNT(*) FROM filings WHERE impid=" + N(impid) +
                  "), (SELECT COUNT(*) FROM raw_file WHERE filename='" + file + "')"),
            "0|0|0|0|0");
  EXPECT_EQ(Cell(MasterLink, "SELECT impid FROM raw_book_file WHERE filename='" + file + "'"), "-1");
  // The other artist's song stays, without the credit.
  EXPECT_EQ(Cells("SELECT artistid FROM feat WHERE songid=" + N(hosted)), N(other));

  // An artist without songs still loses its credits and its row.
  const Int64 lone = Artist("Cu Cascade Lone");
  Credit(hosted, lone, 2);
  Q->DeleteArtistCascade(lone);
  EXPECT_EQ(Cells("SELECT (SELECT COUNT(*) FROM artist WHERE artistid=" + N(lone) +
                  "), (SELECT COUNT(*) FROM feat WHERE artistid=" + N(lone) + ")"),
            "0|0");
}

TEST_F(Cascades, DeferredDeletesFlushAbove64AndAtDestruction) {
  const Int64 a = Artist("Cu Deferred");
  std::vector<Int64> songs;
  for (int i = 0; i < 66; ++i) songs.push_back(SongOf(a, "Deferred " + std::to_string(i)));
  Server.ClearRequests();
  Q->ProcessDeferredSongDeletes();  // never created: nothing to run
  for (int i = 0; i < 63; ++i) Q->DeleteSongLater(songs[static_cast<size_t>(i)]);
  Q->DeleteSongLater(songs[0]);  // queued twice: 64 ids
  EXPECT_TRUE(Statements(u"delete from song").empty());
  Q->DeleteSongLater(songs[63]);  // the 65th id flushes all
  EXPECT_EQ(Statements(u"delete from song").size(), 1u);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM song WHERE artistid=" + N(a)), "2");
  Q->ProcessDeferredSongDeletes();  // empty: nothing to run
  EXPECT_EQ(Statements(u"delete from song").size(), 1u);

  // The object's own lock held by another thread does not hold the flush up or skip it.
  Q->DeleteSongLater(songs[64]);
  std::promise<void> locked, release;
  std::thread holder([&] {
    Q->Lock();
    locked.set_value();
    release.get_future().wait();
    Q->Unlock();
  });
  locked.get_future().wait();
  Q->ProcessDeferredSongDeletes();
  release.set_value();
  holder.join();
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM song WHERE artistid=" + N(a)), "1");
  // Ids still queued when the object goes are deleted then.
  Q->DeleteSongLater(songs[65]);
  Z.reset();
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM song WHERE artistid=" + N(a)), "0");
}

TEST_F(Cascades, SongsWithoutARealFilingGoAndRealOrphansAreSwept) {
  const Int64 a = Artist("Cu Unfiled"), b = Artist("Cu Unfiled Other");
  const Int64 book = NewBook();
  const Int64 none = SongOf(a, "No Filing"), zero = SongOf(a, "Old Filing"), both = SongOf(a, "Both Filings"),
              matched = SongOf(a, "Matched Only"), elsewhere = SongOf(b, "Other No Filing");
  Filing(book, zero, 0);
  Filing(book, both, 0);
  const Int64 real = Filing(book, both);
  File(book, matched);
  Q->DeleteSongsWithoutFilings(a);
  EXPECT_EQ(Cells("SELECT songid FROM song WHERE songid IN (" + List({none, zero, both, matched, elsewhere}) +
                  ") ORDER BY songid"),
            N(both) + ";" + N(matched) + ";" + N(elsewhere));
  EXPECT_EQ(Cell(MasterLink, "SELECT songid FROM filings WHERE impid=" + N(real)), N(both));

  // A filing whose raw row is missing goes; filings of import id 0 and filings with a raw row stay.
  const Int64 orphan = Filing(book, both), kept = Filing(book, both);
  MasterLink.Execute("INSERT INTO raw_book (bookid, artist, song, impid) VALUES (" + N(book) +
                     ", 'x', 'y', " + N(kept) + ")");
  MasterLink.Execute("INSERT INTO raw_book (bookid, artist, song, impid) VALUES (" + N(book) +
                     ", 'x', 'z', " + N(real) + ")");
  Q->DeleteBSFURecordsNotInRawBook();
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM filings WHERE impid=" + N(orphan)), "0");
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM filings WHERE impid IN (" + List({kept, real}) + ")"), "2");
  EXPECT_EQ(Cells("SELECT COUNT(*) FROM filings WHERE songid=" + N(both) + " AND impid=0"), "1");
}

}  // namespace
}  // namespace zp::test
