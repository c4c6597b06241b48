// The archive restore on the upgraded schema: the archive server is a second database of the master's
// name on a host of its own (archive.db) behind the same stand-in. A catalogue whose archive copy holds
// 1,200 artists more gets exactly those back, in batches of 500, and a second run adds nothing; a column
// name from the archive that is not a plain name stops the restore before that table is written; the
// archive's login never reaches the log.
#include <gtest/gtest.h>

#include "upkeep_fixture.h"

namespace zp::test {
namespace {

class ArchiveRestore : public UpkeepFixture {
 protected:
  void SetUp() override {
    UpkeepFixture::SetUp();
    auto& server = TMariaDBInstance::Shared();
    Archive = server.CreateDatabase("archive");
    for (const char* t : {"artist", "song", "feat", "filings", "booksong", "impstatus"})
      MasterLink.Execute("CREATE TABLE `" + Archive + "`." + t + " LIKE `" + Master + "`." + t);
    // The stand-in again, with the archive host among its hosts.
    Server.Stop();
    Server.MariaDB.HostMap["archive.db/roke2"] = Archive;
    Server.Start();
    Q->Settings.Endpoint = IntToStr(Server.Port());
    Q->DrainConnectionPools();
    Q->ArchiveUser = u"archive-admin";
    Q->ArchivePassword = u"Arch1ve-Secret-Pw";
    Q->ArchiveMiddlewareHost = u"127.0.0.1";
  }
  std::string A(const std::string& table) { return "`" + Archive + "`." + table; }
  // The log lines from the first that contains the text on, as one text.
  std::vector<std::string> LinesOf(const std::string& table) {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& l : LoggedLines()) {
      if (l.rfind("--- Restoring ", 0) == 0) in = l.rfind("--- Restoring " + table + " ", 0) == 0;
      if (in) out.push_back(l);
    }
    return out;
  }
  std::string Archive;
};

TEST_F(ArchiveRestore, TheRowsTheMasterLacksComeBackOnceInBatchesOfFiveHundred) {
  const Int64 kept = Artist("Ar Kept Artist");
  const Int64 keptSong = SongOf(kept, "Kept Song");
  // The archive: 1,200 artists the master lost, each with a song, and the master's own song under an older
  // name, which the master keeps.
  const Int64 first = NewId() + 9100000;
  std::string artists, songs;
  for (Int64 i = 0; i < 1200; ++i) {
    artists += std::string(i ? "," : "") + "(NOW(), 46000.25, " + N(first + i) + ", " + N(first + i) +
               ", 'Ar Lost " + N(i) + "', 'ar lost " + N(i) + "', 1)";
    songs += std::string(i ? "," : "") + "(" + N(first + 5000 + i) + ", 'Ar Lost Song " + N(i) + "', " +
             N(first + i) + ", 1)";
  }
  MasterLink.Execute("INSERT INTO " + A("artist") +
                     " (chdate, dtf, shard, artistid, name, altname, verified) VALUES " + artists);
  MasterLink.Execute("INSERT INTO " + A("song") + " (songid, name, artistid, verified) VALUES " + songs +
                     ", (" + N(keptSong) + ", 'Old Kept Song', " + N(kept) + ", 0)");
  const std::string artistsBefore = Cell(MasterLink, "SELECT COUNT(*) FROM artist");

  Q->RestoreFromArchive(u"archive.db");
  // Exactly the archive's rows, column for column.
  EXPECT_EQ(
      Cells("SELECT COUNT(*) FROM artist m JOIN " + A("artist") +
            " x ON x.artistid=m.artistid AND x.name=m.name AND x.altname<=>m.altname AND x.dtf<=>m.dtf AND "
            "x.verified<=>m.verified AND x.chdate<=>m.chdate"),
      "1200");
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM artist"), N(std::stoll(artistsBefore) + 1200));
  EXPECT_EQ(
      Cells("SELECT COUNT(*) FROM song m JOIN " + A("song") +
            " x ON x.songid=m.songid AND x.name=m.name AND x.artistid=m.artistid AND x.verified=m.verified"),
      "1200");
  EXPECT_EQ(Cells("SELECT name FROM song WHERE songid=" + N(keptSong)), "Kept Song");
  const std::vector<std::string> artistLog = LinesOf("artist");
  ASSERT_EQ(artistLog.size(), 7u);
  EXPECT_EQ(artistLog[0], "--- Restoring artist from archive.db ---");
  EXPECT_EQ(artistLog[2], "  Archive rows: 1,200");
  EXPECT_EQ(
      std::vector<std::string>(artistLog.begin() + 3, artistLog.begin() + 6),
      (std::vector<std::string>{"  committed 500 rows", "  committed 1,000 rows", "  committed 1,200 rows"}));
  EXPECT_NE(artistLog[6].find(" (restored 1,200)"), std::string::npos);
  // An empty archive table sends no insert.
  const std::vector<std::string> featLog = LinesOf("feat");
  ASSERT_EQ(featLog.size(), 4u);
  EXPECT_NE(featLog[3].find(" (restored 0)"), std::string::npos);
  EXPECT_EQ(LoggedCount("=== Archive restore complete ==="), 1u);

  Logged.clear();
  Server.ClearRequests();
  Q->RestoreFromArchive(u"archive.db");
  EXPECT_EQ(LoggedCount(" (restored 0)"), 6u);
  EXPECT_EQ(Cell(MasterLink, "SELECT COUNT(*) FROM artist"), N(std::stoll(artistsBefore) + 1200));
  EXPECT_EQ(Statements(u"insert ignore into artist (`chdate`,`dtf`,`shard`,`artistid`,").size(), 3u);
  for (const std::string& l : LoggedLines()) EXPECT_EQ(l.find("Arch1ve-Secret-Pw"), std::string::npos) << l;
}

TEST_F(ArchiveRestore, AColumnNameThatIsNotPlainStopsTheRestoreBeforeItsTable) {
  MasterLink.Execute("ALTER TABLE " + A("booksong") +
                     " ADD COLUMN `human) values (1); drop table x; --` INT");
  const Int64 a = NewId() + 9300000;
  MasterLink.Execute("INSERT INTO " + A("artist") + " (artistid, name) VALUES (" + N(a) +
                     ", 'Ar Before Booksong')");
  Server.ClearRequests();
  EXPECT_EQ(
      Raised([&] { Q->RestoreFromArchive(u"archive.db"); }),
      "RestoreFromArchive: the archive's booksong has a column whose name is not plain: \"human) values (1); "
      "drop table x; --\"; nothing of booksong was restored");
  EXPECT_EQ(Cell(MasterLink, "SELECT name FROM artist WHERE artistid=" + N(a)), "Ar Before Booksong");
  EXPECT_TRUE(Statements(u"into booksong").empty());
  EXPECT_EQ(LoggedCount("=== Archive restore complete ==="), 0u);
  EXPECT_EQ(Raised([&] { Q->RestoreFromArchive(u"archive.db;db=other"); }),
            "RestoreFromArchive: not a host name: \"archive.db;db=other\"");
}

}  // namespace
}  // namespace zp::test
