// Rows for the suites of the books' upkeep (refiling, review, repairs, statistics, restore) on the
// upgraded schema: raw entries, import statuses, filings with their texts, params files and their matches;
// the lines the service object logs, and the write statements it sent.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "curation_fixture.h"
#include "data/backend/tarn_ch_cache.h"
#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"

namespace zp::test {

class UpkeepFixture : public CurationFixture {
 protected:
  void SetUp() override {
    CurationFixture::SetUp();
    Q->OnLog = [this](const UnicodeString& s) {
      std::lock_guard<std::mutex> g(LogLock);
      Logged.push_back(StringToUTF8(s));
    };
  }
  void TearDown() override {
    Q->OnLog = nullptr;
    // Entries and filings from before import ids, which the filing batch of later tests would pair with
    // each other, go with the test's books.
    MasterLink.Execute("DELETE FROM raw_book WHERE impid=0 AND bookid > 7300000");
    MasterLink.Execute("DELETE FROM filings WHERE impid=0 AND bookid > 7300000");
    // The column-store mirrors are sent behind the calls: they are done before the service goes, else the
    // last of them can still run while the program ends.
    EXPECT_TRUE(WaitUntil([] { return Tcmd_CHMutateFF::InFlight() == 0; }));
    CurationFixture::TearDown();
  }
  // A raw entry of the book; its import id (a new one unless given).
  Int64 Raw(Int64 book, const std::string& artist, const std::string& song, Int64 impid = -1) {
    if (impid < 0) impid = NewId();
    MasterLink.Execute(
        "INSERT INTO raw_book (chdate, dtf, shard, bookid, artist, song, impid) VALUES (NOW(), "
        "46000, " +
        N(book) + ", " + N(book) + ", " + MasterLink.Literal(artist) + ", " + MasterLink.Literal(song) +
        ", " + N(impid) + ")");
    return impid;
  }
  void Status(Int64 impid, Int64 stat) {
    MasterLink.Execute("REPLACE INTO impstatus VALUES (NOW(), 46000, " + N(impid) + ", " + N(impid) + ", " +
                       N(stat) + ")");
  }
  // A filing with the source's texts (songid 0: none).
  void FilingAs(Int64 book, Int64 song, Int64 impid, const std::string& artist, const std::string& title,
                double dtf = 46000) {
    MasterLink.Execute(
        "INSERT INTO filings (chdate, dtf, shard, bookid, songid, artist, song, importstatus, impid) VALUES "
        "(NOW(), " +
        std::to_string(dtf) + ", " + N(book) + ", " + N(book) + ", " + (song ? N(song) : "NULL") + ", " +
        MasterLink.Literal(artist) + ", " + MasterLink.Literal(title) + ", 1, " + N(impid) + ")");
  }
  // A params file listed in the book under the import id, matched to the song when one is given.
  std::string BookFile(Int64 book, Int64 impid, Int64 song = 0, const std::string& name = {}) {
    const std::string file = name.empty() ? "up-" + N(NewId()) + ".cdg" : name;
    MasterLink.Execute(
        "INSERT INTO raw_book_file (chdate, dtf, shard, bookid, filename, impid, paramfileid) "
        "VALUES (NOW(), 46000, " +
        N(book) + ", " + N(book) + ", " + MasterLink.Literal(file) + ", " + N(impid) + ", " + N(NewId()) +
        ")");
    if (song) Match(file, song);
    return file;
  }
  void Match(const std::string& file, Int64 song, double certainty = 0.5, int human = 0) {
    MasterLink.Execute(
        "REPLACE INTO raw_file_match2 (chdate, dtf, shard, filename, songid, certainty, human) "
        "VALUES (NOW(), 46000, 0, " +
        MasterLink.Literal(file) + ", " + N(song) + ", " + std::to_string(certainty) + ", " +
        std::to_string(human) + ")");
  }
  // The insert, update and delete statements sent since the request log was last cleared.
  std::vector<std::string> Writes() {
    std::vector<std::string> out;
    for (const UnicodeString& s : Statements()) {
      const std::string t = StringToUTF8(s);
      size_t at = t.find_first_not_of(" \n");
      const std::string head = at == std::string::npos ? "" : t.substr(at, 7);
      for (const char* w :
           {"insert ", "update ", "delete ", "INSERT ", "UPDATE ", "DELETE ", "truncat", "replace"})
        if (head.rfind(w, 0) == 0) {
          out.push_back(t);
          break;
        }
    }
    return out;
  }
  size_t LoggedCount(const std::string& fragment) {
    std::lock_guard<std::mutex> g(LogLock);
    size_t n = 0;
    for (const std::string& l : Logged) n += l.find(fragment) != std::string::npos;
    return n;
  }
  std::vector<std::string> LoggedLines() {
    std::lock_guard<std::mutex> g(LogLock);
    return Logged;
  }
  // The message of the exception the call raises ("" when it raises none).
  template <class F>
  static std::string Raised(F&& f) {
    try {
      f();
    } catch (const Exception& e) {
      return StringToUTF8(e.Message());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  std::mutex LogLock;
  std::vector<std::string> Logged;
};

}  // namespace zp::test
