// Song merges and artist cascades of the song book on the schema UpgradeDB makes, through the stand-in
// on the tests' private MariaDB server, side by side with the same statements sent by the mariadb client
// in one transaction:
// - MergeSongs of a song in 50 books, with 20 filings and 5 guest credits, into a song of the same
//   artist that is already in 10 of those books;
// - DeleteArtistCascade of an artist with 1,000 songs, each credited, in a book and filed once.
// Both sides also bring the column-store copies of the songs up to date afterwards, as the merge does.
// Each iteration builds its scene first (not timed).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/mariadb_bench_env.h"
#include "support/mariadb_instance.h"
#include "support/songbook_standin.h"
#include "support/test_env.h"

namespace zp {
namespace {

std::string N(Int64 v) {
  return std::to_string(v);
}

// Takes the half-open range from..to and clamps it to the vector, so a batch may run past the end:
// 1,000 ids with from 750 and to 1000 give the last 250, and from 0 with to 250 on two ids gives
// both. A range that holds no id gives an empty string, which inside "in (...)" is a syntax error,
// so callers must pass at least one id in range.
std::string List(const std::vector<Int64>& ids, size_t from = 0, size_t to = SIZE_MAX) {
  std::string r;
  for (size_t i = from; i < ids.size() && i < to; ++i) r += (i > from ? "," : "") + N(ids[i]);
  return r;
}

struct TMergeBackEnd : bench::TSongbookStandIn {
  standin::TMariaDBLink My;
  // One counter serves artists, books, songs and filings, so no two rows of any kind share an id.
  // It never goes back, which lets each new scene be inserted beside the rows that earlier
  // iterations left behind.
  Int64 Next = 9000000;
  TMergeBackEnd() {
    // The tables have to exist before any scene is inserted through My.
    Z->UpgradeDB();
    Server.FreshInstall = false;
    test::TMariaDBInstance::Shared().Connect(My, Master);
  }
  Int64 Id() { return ++Next; }
  Int64 Artist() {
    const Int64 id = Id();
    My.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + N(id) + ", 'Bench Artist " + N(id) +
               "', 1)");
    return id;
  }
  // All books go into one INSERT, so n must be at least 1: with 0 the statement would end after
  // VALUES and fail. The same holds for the other builders here that join tuples into one
  // statement.
  std::vector<Int64> Books(int n) {
    std::vector<Int64> ids;
    std::string values;
    for (int i = 0; i < n; ++i) {
      ids.push_back(Id());
      values += (i ? "," : "") + std::string("(") + N(ids.back()) + ", 'Bench Book')";
    }
    My.Execute("INSERT INTO book (bookid, name) VALUES " + values);
    return ids;
  }
  // Songs of the artist with their main-artist credit.
  std::vector<Int64> Songs(Int64 artist, int n, const std::string& name) {
    // The name is pasted between quotes unescaped, so it must not contain a quote. The id is added
    // to it, which keeps the titles of one call distinct.
    std::vector<Int64> ids;
    std::string songs, feats;
    for (int i = 0; i < n; ++i) {
      const Int64 id = Id();
      ids.push_back(id);
      songs +=
          (i ? "," : "") + std::string("(") + N(id) + ", '" + name + " " + N(id) + "', " + N(artist) + ", 0)";
      // The insert into feat names no columns, so the values must keep the table's column order.
      // The first 0 is the ranking of the main artist; guests count from 1.
      feats += (i ? "," : "") + std::string("(now(), 1, ") + N(id) + ", " + N(id) + ", " + N(artist) +
               ", 0, 0, '')";
    }
    My.Execute("INSERT INTO song (songid, name, artistid, verified) VALUES " + songs);
    My.Execute("INSERT INTO feat VALUES " + feats);
    return ids;
  }
  // Only the first n books are used, and n must not exceed books.size(). Calling it for two songs
  // with the same vector makes them overlap from the front: 50 and 10 share books 0 to 9.
  void InBooks(Int64 song, const std::vector<Int64>& books, size_t n) {
    std::string values;
    for (size_t i = 0; i < n; ++i)
      values += (i ? "," : "") + std::string("(now(), 1, ") + N(books[i]) + ", " + N(books[i]) + ", " +
                N(song) + ", now(), 1)";
    My.Execute("INSERT INTO booksong VALUES " + values);
  }
  void Filings(const std::vector<std::pair<Int64, Int64>>& bookAndSong) {
    std::string values;
    for (size_t i = 0; i < bookAndSong.size(); ++i) {
      const Int64 impid = Id();
      values += (i ? "," : "") + std::string("(now(), 1, ") + N(bookAndSong[i].first) + ", " +
                N(bookAndSong[i].first) + ", " + N(bookAndSong[i].second) + ", 'a', 'entry " + N(impid) +
                "', 1, " + N(impid) + ")";
    }
    My.Execute(
        "INSERT INTO filings (chdate, dtf, shard, bookid, songid, artist, song, importstatus, impid) "
        "VALUES " +
        values);
  }
  // SELECT * fills the copies by position, so each _n table must have its columns in the same
  // order as its master table. Call it after the last insert of a scene, or the copies lack the
  // later rows.
  void CopyToColumnStore(const std::vector<Int64>& songs) {
    for (const char* t : {"feat", "filings", "booksong"})
      My.Execute(std::string("REPLACE INTO `") + CH + "`." + t + "_n SELECT * FROM `" + Master + "`." + t +
                 " WHERE songid IN (" + List(songs) + ")");
  }
  // Runs the script through the mariadb client; false when it failed.
  bool RunClient(const std::string& script) {
    auto& server = test::TMariaDBInstance::Shared();
    const std::string path = (test::MakeTempDir("merge") / "script.sql").string();
    // The stream is a temporary that is closed at the end of this statement, so the whole script
    // is on disk before the client reads it. USE lets the script name the master's tables without
    // a database.
    std::ofstream(path) << "SET NAMES utf8mb4;\nUSE `" << Master << "`;\n" << script;
    const std::string command = "mariadb --no-defaults --socket=" + server.Socket() + " -u " + server.User() +
                                " < " + path + " > /dev/null 2>&1";
    // Without --force the client stops at the first failing statement and exits with a non-zero
    // code, so one bad statement makes the whole run false.
    return std::system(command.c_str()) == 0;
  }
};

std::unique_ptr<TMergeBackEnd> gBackEnd;

TMergeBackEnd& BackEnd() {
  // Built on the first call and then shared by the benchmarks. They call this before their timing
  // loop, so the schema upgrade is not measured.
  if (!gBackEnd) gBackEnd = std::make_unique<TMergeBackEnd>();
  return *gBackEnd;
}

struct TMergeScene {
  Int64 Artist = 0, Source = 0, Target = 0;
  // The order matters to the client's script: Books[0] to Books[9] already hold the target, and
  // Guests[i] has ranking i + 1.
  std::vector<Int64> Books, Guests;
};

TMergeScene MergeScene(TMergeBackEnd& b) {
  TMergeScene s;
  s.Artist = b.Artist();
  const std::vector<Int64> songs = b.Songs(s.Artist, 2, "Bench Merge");
  s.Source = songs[0];
  s.Target = songs[1];
  s.Books = b.Books(50);
  b.InBooks(s.Source, s.Books, 50);
  // The overlap makes the merge add 40 books rather than 50: 10 held by both songs plus 40 held by
  // the source alone give the 50 that the checks expect.
  b.InBooks(s.Target, s.Books, 10);
  std::vector<std::pair<Int64, Int64>> filings;
  for (size_t i = 0; i < 20; ++i) filings.push_back({s.Books[i], s.Source});
  b.Filings(filings);
  for (int i = 0; i < 5; ++i) {
    s.Guests.push_back(b.Artist());
    b.My.Execute("INSERT INTO feat VALUES (now(), 1, " + N(s.Source) + ", " + N(s.Source) + ", " +
                 N(s.Guests.back()) + ", " + N(i + 1) + ", 0, 'ft')");
  }
  b.CopyToColumnStore({s.Source, s.Target});
  return s;
}

// The column-store copies of the songs made again from the master, as the merge and the cascade do.
std::string MirrorScript(TMergeBackEnd& b, const std::vector<Int64>& songs, const std::vector<Int64>& gone) {
  // Must run after the master's changes, because it copies what the master holds then. A merged
  // source has no rows left there, so its copies are deleted and none come back.
  std::string out;
  // Works in batches of 250 ids: 1,000 songs take four rounds, the two songs of a merge take one.
  for (size_t at = 0; at < songs.size(); at += 250) {
    const std::string ids = List(songs, at, at + 250);
    out += "select songid from song where songid in (" + ids + ");\n";
    // The same window is cut from both lists, so gone needs at least one id in every window that
    // songs reaches; otherwise the list is empty and the script stops here.
    out += "delete from `" + b.CH + "`.ext_n where songid in (" + List(gone, at, at + 250) + ");\n";
    for (const char* t : {"feat", "filings", "booksong"}) {
      // REPLACE alone would only overwrite or add rows. The delete removes copies whose master row
      // no longer exists.
      out += "delete from `" + b.CH + "`." + t + "_n where songid in (" + ids + ");\n";
      out +=
          "replace into `" + b.CH + "`." + t + "_n select * from " + t + " where songid in (" + ids + ");\n";
    }
  }
  return out;
}

void BM_MergeSongs(benchmark::State& state) {
  TMergeBackEnd& b = BackEnd();
  for (auto _ : state) {
    state.PauseTiming();
    // A merge uses up its source song, so every iteration needs a new pair.
    const TMergeScene s = MergeScene(b);
    state.ResumeTiming();
    b.Z->MergeSongs(s.Source, s.Target);
    state.PauseTiming();
    if (b.My.Query("SELECT COUNT(*) FROM booksong WHERE songid=" + N(s.Target)).Rows[0][0].value_or("") !=
        "50")
      state.SkipWithError("the target is not in every book");
    state.ResumeTiming();
  }
}
// The work is done largely in the server process, which this process's CPU time would miss, hence
// real time. The fixed count also bounds how many untimed scenes are built.
BENCHMARK(BM_MergeSongs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_MergeSongsThroughTheMariaDBClient(benchmark::State& state) {
  TMergeBackEnd& b = BackEnd();
  for (auto _ : state) {
    state.PauseTiming();
    const TMergeScene s = MergeScene(b);
    const std::string src = N(s.Source), tgt = N(s.Target), dtf = "46000.5";
    std::string q = "start transaction;\nselect * from booksong where songid=" + src + ";\n";
    std::string tuples;
    for (size_t i = 0; i < s.Books.size(); ++i) {
      const std::string book = N(s.Books[i]);
      q += "select count(*) as cnt from booksong where songid=" + tgt + " and bookid=" + book + ";\n";
      // The script cannot branch on the counts it reads, so the books to add are fixed here. The
      // 10 must match the number of books MergeScene gives the target; 40 tuples remain.
      if (i >= 10)
        tuples += (tuples.empty() ? "" : ",") + std::string("(now(),") + dtf + "," + book + "," + book + "," +
                  tgt + ",now(),0)";
    }
    q += "insert into booksong values " + tuples + ";\n";
    q += "select distinct artistid, relation from feat where songid=" + src + ";\n";
    q += "select distinct artistid  from feat where songid=" + tgt + ";\n";
    q += "select artistid from song where songid=" + tgt +
         ";\nselect artistid from song where songid=" + src + ";\n";
    std::string feats;
    // Only the guests are copied. The main artist's credit is left out because both songs have the
    // same artist and the target has its own.
    for (size_t i = 0; i < s.Guests.size(); ++i)
      feats += (i ? "," : "") + std::string("(now(),") + dtf + "," + tgt + "," + tgt + "," + N(s.Guests[i]) +
               "," + N(static_cast<Int64>(i) + 1) + ",0,'ft')";
    q += "insert ignore into feat values " + feats + ";\ndelete from feat where songid=" + src + ";\n";
    // IGNORE skips a row whose new songid would collide with an existing key instead of failing
    // the script. Rows left on the source this way are removed by the deletes that follow.
    for (const char* head :
         {"update filings set  dtf=", "update raw_file_match2 set  dtf=", "update ignore feat set  dtf=",
          "update ignore song set  dtf=", "update ignore raw_file set  dtf=",
          "update ignore filings set  dtf=", "update ignore booksong set  dtf="})
      q += std::string(head) + dtf + ",songid=" + tgt + " where songid=" + src + ";\n";
    // The raw_book_file update finds its rows through raw_file_match2, so it must come before the
    // matches are deleted. The song itself goes last.
    for (const std::string& w :
         {std::string("delete from feat where songid="), std::string("delete from raw_file where songid="),
          "update raw_book_file f join raw_file_match2 m on m.filename=f.filename set f.dtf=" + dtf +
              ",f.impid=-1 where m.songid=",
          std::string("delete from raw_file_match2 where songid="),
          std::string("delete from filings where songid="), std::string("delete from booksong where songid="),
          std::string("delete from song where songid=")})
      q += w + src + ";\n";
    q += "commit;\n";
    // The target's credit summary, as the merge rebuilds it.
    q += "select a.artistid as aid,a.name,ranking,badfeat,a.verified from song s join feat f on "
         "s.songid=f.songid "
         "join artist a on f.artistid=a.artistid where a.verified=1 and badfeat=0 and a.artistid<>s.artistid "
         "and "
         "f.songid=" +
         tgt + " order by ranking;\n";
    q += "update song set  dtf=" + dtf + ",featnames='',featids='' where songid=" + tgt + ";\n";
    q += "select ifnull(artistid,0) from song where songid=" + tgt + ";\n";
    // Matches nothing in this scene: the guests have rankings 1 to 5 and the only credit with 0
    // belongs to s.Artist.
    q += "delete from feat where songid=" + tgt + " and ranking=0 and artistid<>" + N(s.Artist) + ";\n";
    q += MirrorScript(b, {s.Source, s.Target}, {s.Source});
    state.ResumeTiming();
    // The timed part includes writing the script file and starting the client, not just the
    // statements.
    const bool ok = b.RunClient(q);
    state.PauseTiming();
    if (!ok ||
        b.My.Query("SELECT COUNT(*) FROM booksong WHERE songid=" + tgt).Rows[0][0].value_or("") != "50")
      state.SkipWithError("the client's merge failed");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MergeSongsThroughTheMariaDBClient)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

struct TCascadeScene {
  Int64 Artist = 0;
  std::vector<Int64> Songs;
};

TCascadeScene CascadeScene(TMergeBackEnd& b) {
  TCascadeScene s;
  s.Artist = b.Artist();
  s.Songs = b.Songs(s.Artist, 1000, "Bench Cascade");
  const std::vector<Int64> books = b.Books(1);
  std::string values;
  std::vector<std::pair<Int64, Int64>> filings;
  // InBooks puts one song into many books; here many songs go into one book, so the tuples are
  // built by hand.
  for (size_t i = 0; i < s.Songs.size(); ++i) {
    values += (i ? "," : "") + std::string("(now(), 1, ") + N(books[0]) + ", " + N(books[0]) + ", " +
              N(s.Songs[i]) + ", now(), 1)";
    filings.push_back({books[0], s.Songs[i]});
  }
  b.My.Execute("INSERT INTO booksong VALUES " + values);
  b.Filings(filings);
  b.CopyToColumnStore(s.Songs);
  return s;
}

void BM_DeleteArtistCascade(benchmark::State& state) {
  TMergeBackEnd& b = BackEnd();
  for (auto _ : state) {
    state.PauseTiming();
    const TCascadeScene s = CascadeScene(b);
    state.ResumeTiming();
    b.Z->DeleteArtistCascade(s.Artist);
    state.PauseTiming();
    // A null count would become an empty string and so also fail the comparison. Only the song
    // table is checked, not the credits, filings or copies.
    if (b.My.Query("SELECT COUNT(*) FROM song WHERE artistid=" + N(s.Artist)).Rows[0][0].value_or("") != "0")
      state.SkipWithError("songs are left");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeleteArtistCascade)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_DeleteArtistCascadeThroughTheMariaDBClient(benchmark::State& state) {
  TMergeBackEnd& b = BackEnd();
  for (auto _ : state) {
    state.PauseTiming();
    const TCascadeScene s = CascadeScene(b);
    const std::string a = N(s.Artist), dtf = "46000.5";
    std::string q = "start transaction;\nselect songid from song where artistid=" + a + " for update;\n";
    // Most of these find their rows by joining song, so song must be deleted after them, and the
    // match deletion must follow the raw_book_file update that joins it. Credits go in two steps:
    // first the artist's own on any song, then those anyone else has on the artist's songs.
    for (const std::string& w :
         {"delete from feat where artistid=" + a,
          "update raw_book_file f join raw_file_match2 m on m.filename=f.filename join song s on "
          "s.songid=m.songid "
          "set f.dtf=" +
              dtf + ",f.impid=-1 where s.artistid=" + a,
          "delete m from raw_file_match2 m join song s on s.songid=m.songid where s.artistid=" + a,
          "delete rf from raw_file rf join song s on s.songid=rf.songid where s.artistid=" + a,
          "delete f from filings f join song s on s.songid=f.songid where s.artistid=" + a,
          "delete bs from booksong bs join song s on s.songid=bs.songid where s.artistid=" + a,
          "delete ft from feat ft join song s on s.songid=ft.songid where s.artistid=" + a,
          "delete from song where artistid=" + a, "delete from artist where artistid=" + a})
      q += w + ";\n";
    // Every song is gone, so both lists are the same and their batches line up. Four rounds of
    // eight statements follow the commit.
    q += "commit;\n" + MirrorScript(b, s.Songs, s.Songs);
    state.ResumeTiming();
    const bool ok = b.RunClient(q);
    state.PauseTiming();
    if (!ok || b.My.Query("SELECT COUNT(*) FROM song WHERE artistid=" + a).Rows[0][0].value_or("") != "0")
      state.SkipWithError("the client's cascade failed");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DeleteArtistCascadeThroughTheMariaDBClient)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

}  // namespace
}  // namespace zp

// The callback destroys the shared back end; without it the object would live on until static
// destruction, after main has returned.
int main(int argc, char** argv) {
  return zp::bench::RunMariaDBBenchmarks(argc, argv, [] { zp::gBackEnd.reset(); });
}
