// The duplicate song-name sweep and the song title scrub on the schema UpgradeDB makes, through the
// stand-in on the tests' private MariaDB server, each beside a reference run in the same program:
// - MergeDuplicateSongNames over a catalogue of 1,000,000 songs (10,000 artists of 100 songs, loaded with
//   LOAD DATA once, not timed) holding 10,000 duplicate pairs, each duplicate in a book, filed once and
//   a favourite; the reference finds the same pairs with one grouping query and folds them with
//   set-based statements through the mariadb client, column-store copies brought up to date as ours;
// - ScrubSongTitle of a song whose artist has 1,000 filings under 10 spellings and 20 book songs; the
//   reference reads the same two row sets and counts the titles in a hash map.
// Each iteration builds its duplicates first (not timed).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/backend/song_names.h"
#include "data/rowset/row_set.h"
#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/songbook_standin.h"
#include "support/test_env.h"

namespace zp {
namespace {

std::string N(Int64 v) {
  return std::to_string(v);
}

// Joins the ids at positions from up to but not including to. A to beyond the end is clipped to
// the vector's size, so callers can step in fixed batches: List({7,8,9}, 1, 5) gives "8,9". An
// empty range gives an empty string, which would make an invalid "in ()" in SQL.
std::string List(const std::vector<Int64>& ids, size_t from = 0, size_t to = SIZE_MAX) {
  std::string r;
  for (size_t i = from; i < ids.size() && i < to; ++i) r += (i > from ? "," : "") + N(ids[i]);
  return r;
}

// Song ids are a*1000+i, so kSongsPerArtist must not exceed 1000 or the ids of neighbouring
// artists would collide. The highest loaded id is 10000*1000+99 = 10,000,099.
constexpr Int64 kArtists = 10000, kSongsPerArtist = 100, kPairs = 10000;

// One instance serves all the benchmarks here, so rows added by one stay visible to the next.
struct TSweepBackEnd : bench::TSongbookStandIn {
  // A direct link to the master database, used for set-up, for the checks and by the reference
  // runs.
  standin::TMariaDBLink My;
  // Starts far above the highest catalogue id, so ids handed out later never meet loaded ones. The
  // reference also relies on this: it keeps min(songid) of a pair, which is then the catalogue's
  // song and not the duplicate.
  Int64 Next = 50000000;
  Int64 Book = 0, Fan = 0;
  TSweepBackEnd() {
    Z->UpgradeDB();
    Server.FreshInstall = false;
    test::TMariaDBInstance::Shared().Connect(My, Master);
    // The catalogue: artists 1..kArtists, song a*1000+i the i-th of artist a, all verified.
    const std::string dir = test::MakeTempDir("sweep").string();
    {
      // The enclosing block closes both streams, which flushes them, before the client reads the
      // files.
      std::ofstream artists(dir + "/artist.tsv"), songs(dir + "/song.tsv");
      for (Int64 a = 1; a <= kArtists; ++a) {
        artists << a << "\tSweep Artist " << a << "\t1\n";
        for (Int64 i = 0; i < kSongsPerArtist; ++i)
          songs << a * 1000 + i << "\tSweep Song " << a << " " << i << "\t" << a << "\t1\t1\n";
      }
    }
    // LOCAL makes the client send the files, which is why RunClient passes --local-infile=1.
    if (!RunClient("LOAD DATA LOCAL INFILE '" + dir +
                   "/artist.tsv' INTO TABLE artist (artistid, name, verified);\n"
                   "LOAD DATA LOCAL INFILE '" +
                   dir +
                   "/song.tsv' INTO TABLE song (songid, name, artistid, "
                   "verified, dtf);\n"))
      throw std::runtime_error("the catalogue did not load");
    Book = Id();
    My.Execute("INSERT INTO book (bookid, name) VALUES (" + N(Book) + ", 'Sweep Book')");
    Fan = Id();
    My.Execute("INSERT INTO user (userid, email, nickname) VALUES (" + N(Fan) + ", 'fan@zelto.test', 'fan')");
  }
  Int64 Id() { return ++Next; }
  // Runs the script through the mariadb client; false when it failed.
  bool RunClient(const std::string& script) {
    auto& server = test::TMariaDBInstance::Shared();
    const std::string path = (test::MakeTempDir("sweep") / "script.sql").string();
    // The temporary stream is destroyed at the end of this statement, so the script is complete on
    // disk before the client opens it.
    std::ofstream(path) << "SET NAMES utf8mb4;\nUSE `" << Master << "`;\n" << script;
    const std::string command = "mariadb --no-defaults --local-infile=1 --socket=" + server.Socket() +
                                " -u " + server.User() + " < " + path + " > /dev/null 2>&1";
    // In batch mode the client stops at the first failing statement and exits with a non-zero
    // status. Its messages are discarded, so the returned false is the only sign of a failure.
    return std::system(command.c_str()) == 0;
  }
  // kPairs duplicates (the survivor's name in lower case, unverified, newer), each in the book, filed
  // once and a favourite of the fan; their survivors.
  std::vector<Int64> Duplicates() {
    std::vector<Int64> survivors;
    std::string songs, books, filings, favourites;
    for (Int64 k = 0; k < kPairs; ++k) {
      // With kPairs equal to kArtists every artist gets one duplicate: k=123 gives artist 124,
      // song 23, survivor 124023. If kPairs were raised, k=10000 would come back to artist 1 but
      // with i = (7+10000) % 100 = 7 instead of 0, so a further round starts on other songs.
      const Int64 a = 1 + k % kArtists, i = (k / kArtists * 7 + k) % kSongsPerArtist;
      survivors.push_back(a * 1000 + i);
      const Int64 id = Id(), impid = Id();
      const std::string sep = k ? "," : "";
      // The name differs from the survivor's only in case, so the reference's grouping by name
      // pairs them only under a collation that ignores case.
      songs += sep + "(" + N(id) + ",'sweep song " + N(a) + " " + N(i) + "'," + N(a) + ",0,2)";
      books += sep + "(now(),1," + N(Book) + "," + N(Book) + "," + N(id) + ",now(),1)";
      filings +=
          sep + "(now(),1," + N(Book) + "," + N(Book) + "," + N(id) + ",'a','entry'," + "1," + N(impid) + ")";
      favourites += sep + "(" + N(Fan) + "," + N(id) + ")";
    }
    // One multi-row insert per table saves a round trip per row; raising kPairs lengthens each
    // statement, which must stay below the server's max_allowed_packet.
    My.Execute("INSERT INTO song (songid, name, artistid, verified, dtf) VALUES " + songs);
    // There is no column list, so the values built above must follow the table's column order
    // exactly.
    My.Execute("INSERT INTO booksong VALUES " + books);
    My.Execute(
        "INSERT INTO filings (chdate, dtf, shard, bookid, songid, artist, song, importstatus, impid) "
        "VALUES " +
        filings);
    My.Execute("INSERT INTO favorite (userid, songid) VALUES " + favourites);
    return survivors;
  }
  bool NoDuplicateLeft() {
    // Only the duplicates are inserted with verified=0, so a zero count means all of them are
    // gone. The second count joins to song, so a favourite still naming a deleted song is not
    // counted; the full kPairs is reached only when every favourite was moved to its survivor.
    return My.Query("SELECT COUNT(*) FROM song WHERE verified=0").Rows[0][0].value_or("") == "0" &&
           My.Query("SELECT COUNT(*) FROM favorite f JOIN song s ON s.songid=f.songid WHERE f.userid=" +
                    N(Fan))
                   .Rows[0][0]
                   .value_or("") == N(kPairs);
  }
};

// Built on first use, so a run that selects none of these benchmarks doesn't load the catalogue.
std::unique_ptr<TSweepBackEnd> gBackEnd;

TSweepBackEnd& BackEnd() {
  if (!gBackEnd) gBackEnd = std::make_unique<TSweepBackEnd>();
  return *gBackEnd;
}

void BM_MergeDuplicateSongNames(benchmark::State& state) {
  TSweepBackEnd& b = BackEnd();
  for (auto _ : state) {
    state.PauseTiming();
    // The previous round's favourites now sit on the same survivors and would distort the count in
    // NoDuplicateLeft.
    b.My.Execute("DELETE FROM favorite WHERE userid=" + N(b.Fan));
    b.Duplicates();
    state.ResumeTiming();
    const Int64 n = b.Z->MergeDuplicateSongNames(0);
    state.PauseTiming();
    if (n != kPairs || !b.NoDuplicateLeft()) state.SkipWithError("duplicates are left");
    state.ResumeTiming();
  }
}
// Real time is used because much of the work happens in the server's process, which this process's
// CPU time would miss. The iteration count is fixed because each one needs a long untimed set-up.
BENCHMARK(BM_MergeDuplicateSongNames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The column-store copies of the songs made again from the master, as ours does after the fold.
std::string MirrorScript(TSweepBackEnd& b, const std::vector<Int64>& songs) {
  std::string out;
  // Batches of 250 keep the id lists short: 10,000 ids make 40 batches of seven statements each.
  for (size_t at = 0; at < songs.size(); at += 250) {
    const std::string ids = List(songs, at, at + 250);
    out += "select songid from song where songid in (" + ids + ");\n";
    for (const char* t : {"feat", "filings", "booksong"}) {
      // Deleting first removes copies of rows that have left the song. For a folded duplicate the
      // select then finds nothing, so only the delete takes effect. The "select *" needs both
      // tables to have the same column order.
      out += "delete from `" + b.CH + "`." + t + "_n where songid in (" + ids + ");\n";
      out +=
          "replace into `" + b.CH + "`." + t + "_n select * from " + t + " where songid in (" + ids + ");\n";
    }
  }
  return out;
}

void BM_MergeDuplicateSongNamesThroughTheMariaDBClient(benchmark::State& state) {
  TSweepBackEnd& b = BackEnd();
  for (auto _ : state) {
    state.PauseTiming();
    b.My.Execute("DELETE FROM favorite WHERE userid=" + N(b.Fan));
    std::vector<Int64> survivors = b.Duplicates();
    // Keeps each survivor once, so that no copy is refreshed twice should several duplicates share
    // one.
    std::sort(survivors.begin(), survivors.end());
    survivors.erase(std::unique(survivors.begin(), survivors.end()), survivors.end());
    const std::string dtf = "46000.5";
    // The temporary table belongs to the client's session, so the whole fold must run in one
    // script, and the next iteration can create it again. Favourites that "update ignore" skips on
    // a key clash remain on the duplicate, and the delete after it removes them.
    std::string q =
        "create temporary table pairs (dup bigint primary key, survivor bigint, key (survivor)) "
        "engine=memory;\n"
        "insert into pairs select s.songid, g.survivor from song s join (select artistid, name, min(songid) "
        "as "
        "survivor from song group by artistid, name having count(*) > 1) g on s.artistid=g.artistid and "
        "s.name=g.name and s.songid<>g.survivor;\n"
        "start transaction;\n"
        "update ignore favorite f join pairs p on f.songid=p.dup set f.songid=p.survivor;\n"
        "delete f from favorite f join pairs p on f.songid=p.dup;\n";
    // Rows skipped here on a key clash stay on the duplicate until the deletes further down.
    for (const char* t : {"booksong", "feat", "raw_file"})
      q += std::string("update ignore ") + t + " x join pairs p on x.songid=p.dup set x.dtf=" + dtf +
           ",x.songid=p.survivor;\n";
    // Without "ignore", a key clash here stops the client before the commit, and RunClient returns
    // false.
    for (const char* t : {"filings", "raw_file_match2"})
      q += std::string("update ") + t + " x join pairs p on x.songid=p.dup set x.dtf=" + dtf +
           ",x.songid=p.survivor;\n";
    q += "update raw_book_file f join raw_file_match2 m on m.filename=f.filename join pairs p on "
         "m.songid=p.dup "
         "set f.dtf=" +
         dtf + ",f.impid=-1;\n";
    // The song rows go last, after the rows that refer to them.
    for (const char* t : {"feat", "raw_file", "raw_file_match2", "filings", "booksong", "song"})
      q += std::string("delete x from ") + t + " x join pairs p on x.songid=p.dup;\n";
    q += "commit;\n";
    std::vector<Int64> dups;
    for (const auto& row : b.My.Query("SELECT songid FROM song WHERE verified=0").Rows)
      dups.push_back(std::stoll(row[0].value_or("0")));
    q += MirrorScript(b, survivors) + MirrorScript(b, dups);
    state.ResumeTiming();
    // The timed part includes starting the client process and its connection, while building the
    // script is left out.
    const bool ok = b.RunClient(q);
    state.PauseTiming();
    if (!ok || !b.NoDuplicateLeft()) state.SkipWithError("the client's fold failed");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MergeDuplicateSongNamesThroughTheMariaDBClient)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

struct TScrubScene {
  Int64 Artist = 0, Song = 0;
};

TScrubScene ScrubScene(TSweepBackEnd& b) {
  // The ids belong to the current back end, so this cached scene holds only while gBackEnd is not
  // rebuilt. A Song of 0 means it hasn't been made yet.
  static TScrubScene made;
  if (made.Song) return made;
  made.Artist = b.Id();
  made.Song = b.Id();
  b.My.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + N(made.Artist) +
               ", 'Scrub Artist', 1)");
  b.My.Execute("INSERT INTO song (songid, name, artistid, verified) VALUES (" + N(made.Song) +
               ", 'Night Fall', " + N(made.Artist) + ", 1)");
  // The loop below picks i % 10, so the array must keep ten entries; each spelling gets 100 of the
  // 1,000 filings.
  const char* spellings[] = {"Night Fall", "Nightfall",  "Night Fall (Live)", "Night-Fall", "Night Falls",
                             "Nite Fall",  "night fall", "Night  Fall",       "Night Fal",  "NightFall"};
  std::string filings, books;
  for (int i = 0; i < 1000; ++i)
    filings += (i ? "," : "") + std::string("(now(),1,") + N(b.Book) + "," + N(b.Book) + "," + N(made.Song) +
               ",'Scrub Artist','" + spellings[i % 10] + "',1," + N(b.Id()) + ")";
  b.My.Execute(
      "INSERT INTO filings (chdate, dtf, shard, bookid, songid, artist, song, importstatus, impid) VALUES " +
      filings);
  for (int i = 0; i < 20; ++i) {
    const Int64 book = b.Id();
    b.My.Execute("INSERT INTO book (bookid, name) VALUES (" + N(book) + ", 'Scrub Book')");
    books += (i ? "," : "") + std::string("(now(),1,") + N(book) + "," + N(book) + "," + N(made.Song) +
             ",now(),1)";
  }
  b.My.Execute("INSERT INTO booksong VALUES " + books);
  b.Z->NeedCorrections();
  return made;
}

void BM_ScrubSongTitle(benchmark::State& state) {
  TSweepBackEnd& b = BackEnd();
  // Made before the loop, so the inserts and the NeedCorrections call stay off the clock.
  const TScrubScene s = ScrubScene(b);
  for (auto _ : state) {
    Double certainty = 0;
    if (b.Z->ScrubSongTitle(s.Artist, s.Song, certainty) != u"Night Fall") state.SkipWithError("wrong title");
  }
}
BENCHMARK(BM_ScrubSongTitle)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The two reads of the scrub, through the mariadb client's link (direct) or the service's own
// connection (the stand-in), and the titles counted in a hash map.
template <bool direct>
void BM_ScrubSongTitleHashMapCount(benchmark::State& state) {
  TSweepBackEnd& b = BackEnd();
  const TScrubScene s = ScrubScene(b);
  for (auto _ : state) {
    UnicodeString best;
    // The title has to remain the last column of both queries, because the direct branch reads it
    // with row.back().
    for (const std::string& q :
         {"select 0 as cnt, a.name as artistname,  a.artistid as artistid, bs.songid as songid,  bs.song as "
          "songname  from artist a  join song s on (a.artistid=s.artistid)  join filings bs on "
          "(s.songid=bs.songid)  where s.artistid=" +
              N(s.Artist) + " order by songid, bs.song",
          "select 0 as cnt, bs.bookid, s.songid as songid,  s.name as songname  from booksong bs  join song "
          "s "
          "on bs.songid=s.songid  where s.artistid=" +
              N(s.Artist) + " order by songid"}) {
      std::unordered_map<UnicodeString, Int64> counts;
      if (direct) {
        for (const auto& row : b.My.Query(q).Rows)
          ++counts[CorrectSongNameBruteForce(UTF8ToString(row.back().value_or("")))];
      } else {
        // The row set is only borrowed from the holder, so h must stay in scope while rs is read.
        IPtr<IHolder<TSERowSet>> h = b.Z->NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(UTF8ToString(q));
        TSERowSet* rs = h->o();
        const Integer field = rs->IndexOfField(u"songname");
        for (Int64 y = 0; y < rs->GetRowCount(); ++y)
          ++counts[CorrectSongNameBruteForce(rs->GetValues(field, y).AsString())];
      }
      // Starting at -1 lets the first title win; an empty row set leaves best as it was. Squaring
      // doesn't change the order of positive counts: the 20 equal book-song names give one title
      // with 400. On a tie the title met first stays, and the map's order is unspecified.
      Int64 top = -1;
      for (const auto& [title, n] : counts)
        if (n * n > top) top = n * n, best = title;
    }
    benchmark::DoNotOptimize(best);
  }
}
BENCHMARK(BM_ScrubSongTitleHashMapCount<true>)
    ->Name("BM_ScrubSongTitleHashMapCount/direct")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_ScrubSongTitleHashMapCount<false>)
    ->Name("BM_ScrubSongTitleHashMapCount/through_the_stand_in")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace zp

int main(int argc, char** argv) {
  // Drops the back end explicitly instead of leaving it to static destruction, whose order across
  // source files is not fixed.
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
