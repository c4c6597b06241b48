// Catalogue rows for the curation suites on the upgraded schema: artists, songs with their main-artist
// credit, book songs, filings, matched files, column-store copies, and failures injected by a trigger
// that raises SQLSTATE 45000 on a chosen row (dropped when the guard goes).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "service_fixture.h"

namespace zp::test {

class CurationFixture : public ServiceFixture {
 protected:
  static Int64 NewId() {
    static Int64 next = 5100000;
    return ++next;
  }
  static std::string N(Int64 v) { return std::to_string(v); }
  static std::string List(const std::vector<Int64>& ids) {
    std::string r;
    for (Int64 id : ids) r += (r.empty() ? "" : ",") + N(id);
    return r;
  }
  Int64 Artist(const std::string& name) {
    const Int64 id = NewId();
    MasterLink.Execute("INSERT INTO artist (artistid, name, verified) VALUES (" + N(id) + ", " +
                       MasterLink.Literal(name) + ", 1)");
    return id;
  }
  Int64 SongOf(Int64 artist, const std::string& name, int verified = 0) {
    const Int64 id = NewId();
    MasterLink.Execute("INSERT INTO song (songid, name, artistid, verified) VALUES (" + N(id) + ", " +
                       MasterLink.Literal(name) + ", " + N(artist) + ", " + std::to_string(verified) + ")");
    Credit(id, artist, 0);
    return id;
  }
  void Credit(Int64 song, Int64 artist, int ranking, const std::string& relation = "") {
    MasterLink.Execute("INSERT INTO feat VALUES (now(), 1, " + N(song) + ", " + N(song) + ", " + N(artist) +
                       ", " + std::to_string(ranking) + ", 0, " + MasterLink.Literal(relation) + ")");
  }
  void InBook(Int64 book, Int64 song) {
    MasterLink.Execute("INSERT INTO booksong VALUES (now(), 1, " + N(book) + ", " + N(book) + ", " + N(song) +
                       ", now(), 1)");
  }
  // A filing of the song in the book under a new import id; the id.
  Int64 Filing(Int64 book, Int64 song, Int64 impid = -1) {
    if (impid < 0) impid = NewId();
    MasterLink.Execute(
        "INSERT INTO filings (chdate, dtf, shard, bookid, songid, artist, song, importstatus, impid) "
        "VALUES (now(), 1, " +
        N(book) + ", " + N(book) + ", " + N(song) + ", 'a', 'entry " + N(NewId()) + "', 1, " + N(impid) +
        ")");
    return impid;
  }
  // A karaoke file of the song, matched to it and listed in the book with import id 5.
  std::string File(Int64 book, Int64 song) {
    const std::string name = "cu-" + N(NewId()) + ".cdg";
    MasterLink.Execute("INSERT INTO raw_file (filename, songid, impid) VALUES ('" + name + "', " + N(song) +
                       ", 0)");
    MasterLink.Execute("INSERT INTO raw_file_match2 (filename, songid) VALUES ('" + name + "', " + N(song) +
                       ")");
    MasterLink.Execute("INSERT INTO raw_book_file (bookid, filename, impid) VALUES (" + N(book) + ", '" +
                       name + "', 5)");
    return name;
  }
  // The column-store copies of the songs' credits, filings and book songs as the cache refresh leaves them.
  void CopyToColumnStore(const std::vector<Int64>& songs) {
    for (const char* t : {"feat", "filings", "booksong"})
      MasterLink.Execute(std::string("REPLACE INTO `") + CH + "`." + t + "_n SELECT * FROM `" + Master +
                         "`." + t + " WHERE songid IN (" + List(songs) + ")");
  }
  // Every row of the catalogue tables that names one of the songs or artists, table by table.
  std::string Snapshot(const std::vector<Int64>& songs, const std::vector<Int64>& artists) {
    const std::string s = List(songs), a = List(artists);
    std::string out;
    for (const std::string& q :
         {"SELECT songid, name, artistid, verified FROM song WHERE songid IN (" + s + ") OR artistid IN (" +
              a + ") ORDER BY songid",
          "SELECT artistid, name FROM artist WHERE artistid IN (" + a + ") ORDER BY artistid",
          "SELECT songid, artistid, ranking, badfeat FROM feat WHERE songid IN (" + s + ") OR artistid IN (" +
              a + ") ORDER BY songid, artistid",
          "SELECT impid, songid, bookid FROM filings WHERE songid IN (" + s + ") ORDER BY impid",
          "SELECT bookid, songid, human FROM booksong WHERE songid IN (" + s + ") ORDER BY bookid, songid",
          "SELECT filename, songid FROM raw_file WHERE songid IN (" + s + ") ORDER BY filename",
          "SELECT filename, songid FROM raw_file_match2 WHERE songid IN (" + s + ") ORDER BY filename",
          "SELECT cid, artistid FROM correction WHERE artistid IN (" + a + ") ORDER BY cid"})
      out += Cells(q) + "\n";
    return out;
  }

  class Injected {
   public:
    // A trigger timing ("BEFORE UPDATE") on the table that fails the row the condition names.
    Injected(standin::TMariaDBLink& link, const std::string& table, const std::string& timing,
             const std::string& condition)
        : FLink(link), FName("cu_inject_" + table) {
      FLink.Execute("DROP TRIGGER IF EXISTS " + FName);
      FLink.Execute("CREATE TRIGGER " + FName + " " + timing + " ON " + table + " FOR EACH ROW BEGIN IF " +
                    condition +
                    " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'injected failure'; END IF; END");
    }
    ~Injected() { FLink.Execute("DROP TRIGGER IF EXISTS " + FName); }
    Injected(const Injected&) = delete;
    Injected& operator=(const Injected&) = delete;

   private:
    standin::TMariaDBLink& FLink;
    std::string FName;
  };
};

// The curation fixture with the service object's log lines kept, for tests that look for a line.
class LoggedCurationFixture : public CurationFixture {
 protected:
  void SetUp() override {
    CurationFixture::SetUp();
    Q->OnLog = [this](const UnicodeString& s) {
      std::lock_guard<std::mutex> g(LogLock);
      Logged.push_back(s);
    };
  }
  void TearDown() override {
    Q->OnLog = nullptr;
    CurationFixture::TearDown();
  }
  // Whether a logged line holds the fragment.
  bool LoggedLine(UnicodeStringView fragment) {
    std::lock_guard<std::mutex> g(LogLock);
    for (const UnicodeString& l : Logged)
      if (l.find(fragment) != UnicodeString::npos) return true;
    return false;
  }
  std::mutex LogLock;
  std::vector<UnicodeString> Logged;
};

}  // namespace zp::test
