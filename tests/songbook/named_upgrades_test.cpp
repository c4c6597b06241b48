// The named upgrades after version 1047, with the book-building master and the live tier on two
// databases: a new database reaches 1047 with five upgrades recorded on each tier and four on the master
// only, and a second run applies nothing; the two data fixes build the library model from the venue books
// and the DJs' books as the rules say; a master made before the name matcher's tables gets them once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "songbook/schema_steps.h"
#include "songbook_fixture.h"

namespace zp::test {
namespace {

using NamedUpgrades = SongbookFixture;

const std::vector<std::string> kBothTiers = {"2026-10-03 chat group tables", "2026-10-05 libraries",
                                             "2026-10-05 venue show library", "2026-10-05 venue show books",
                                             "2026-11-11 rotation groups"};
const std::vector<std::string> kMasterOnly = {"2026-10-05 venue libraries from venuebook",
                                              "2026-10-05 DJ libraries", "2026-11-11 rotation group wait",
                                              "2026-12-28 name matching tables"};
const std::vector<std::string> kTables = {
    "chatgroup",         "chatgroupmember",    "chatgroupmessage",  "library",          "librarybook",
    "venuelibrary",      "libraryrights",      "bookrights",        "venueshowlibrary", "venueshowbook",
    "liveperformerlink", "liveperformerorder", "liverotationpolicy"};

std::vector<std::string> Column(standin::TMariaDBLink& link, const std::string& sql) {
  std::vector<std::string> out;
  for (const auto& row : link.Query(sql).Rows) out.push_back(row[0] ? *row[0] : std::string("<null>"));
  return out;
}

std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += (s.empty() ? "" : "|") + x;
  return s;
}

bool HasTable(standin::TMariaDBLink& link, const std::string& table) {
  return link.Query("select 1 from information_schema.tables where table_schema=database() and table_name=" +
                    link.Literal(table))
             .Rows.size() == 1;
}

bool HasGroupWait(standin::TMariaDBLink& link) {
  return link.Query(
                 "select 1 from information_schema.columns where table_schema=database() and "
                 "table_name='liverotationpolicy' and column_name='groupwaitmin'")
             .Rows.size() == 1;
}

TEST_F(NamedUpgrades, ANewDatabaseRecordsFiveOnEachTierAndFourOnTheMasterAndASecondRunAppliesNothing) {
  FreshInstall = true;
  SeparateLive = true;
  TzpVospaBase* z = Start<>();
  // The live tier is the master's replica: it has the show history the DJ pass reads.
  LiveLink.Execute("create table venuestatus (venueid bigint primary key, bookid bigint, djuserid bigint)");
  z->UpgradeDB();
  EXPECT_EQ(Cell(MasterLink, "select max(version) from ver"), "1047");

  std::vector<std::string> all = kBothTiers;
  all.insert(all.end(), kMasterOnly.begin(), kMasterOnly.end());
  std::sort(all.begin(), all.end());
  std::vector<std::string> both = kBothTiers;
  std::sort(both.begin(), both.end());
  EXPECT_EQ(Joined(Column(MasterLink, "select name from dbupgrade order by name")), Joined(all));
  EXPECT_EQ(Joined(Column(LiveLink, "select name from dbupgrade order by name")), Joined(both));
  for (const std::string& t : kTables) {
    EXPECT_TRUE(HasTable(MasterLink, t)) << t;
    EXPECT_TRUE(HasTable(LiveLink, t)) << t;
  }
  EXPECT_TRUE(HasGroupWait(MasterLink));
  EXPECT_FALSE(HasGroupWait(LiveLink));

  // A second run: every name is recorded, nothing is created, altered or recorded again.
  const size_t before = Statements().size();
  TLogCapture log;
  z->UpgradeDB();
  const std::vector<UnicodeString> sent = Statements();
  for (size_t i = before; i < sent.size(); ++i) {
    const std::string q = U8(sent[i]);
    EXPECT_EQ(q.find("CREATE TABLE IF NOT EXISTS chatgroup"), std::string::npos) << q;
    EXPECT_EQ(q.find("INSERT IGNORE INTO dbupgrade"), std::string::npos) << q;
    EXPECT_EQ(q.find("alter table liverotationpolicy"), std::string::npos) << q;
  }
  for (const UnicodeString& l : Texts(log)) EXPECT_EQ(l.find(u"Upgrading"), UnicodeString::npos) << U8(l);
  EXPECT_EQ(Cell(MasterLink, "select count(*) from dbupgrade"), "9");
  EXPECT_EQ(Cell(LiveLink, "select count(*) from dbupgrade"), "5");
}

TEST_F(NamedUpgrades, TheDataFixesBuildVenueAndDJLibrariesByTheirRules) {
  SeparateLive = true;
  TzpVospaBase* z = Start<>();
  // The master: a first form of library holding a row, venues with their books, the books.
  for (const char* q : {
           "create table library (libraryid bigint, bookid bigint)",
           "insert into library values (1, 99)",
           "create table venue (venueid bigint primary key, name varchar(255))",
           "insert into venue values (5, '  '), (6, 'Blue Bar')",
           "create table venuebook (venueid bigint, bookid bigint)",
           "insert into venuebook values (5, 7), (5, 3), (5, 7), (6, 8)",
           "create table book (bookid bigint primary key, name varchar(255), hidden int not null default 0)",
           "insert into book values (20, 'Shared', 0), (21, 'My TeSt book', 0), (22, 'Solo', 0), "
           "(23, 'Blue Bar', 0), (24, 'Hidden', 1), (25, '  ', 0)",
       })
    MasterLink.Execute(q);
  // The live tier: an empty first form of library, the chat groups already recorded, the show history.
  for (const char* q : {
           "create table library (libraryid bigint, bookid bigint)",
           "create table dbupgrade (name varchar(190) not null primary key, applied datetime not null)",
           "insert into dbupgrade values ('2026-10-03 chat group tables', now())",
           "create table venuestatus (venueid bigint primary key, bookid bigint, djuserid bigint)",
           "insert into venuestatus values (1, 20, 100), (2, 20, 101), (3, 22, 100), (4, 22, 100), "
           "(5, 23, 102)",
       })
    LiveLink.Execute(q);

  TLogCapture log;
  songbook::RunNamedUpgrades(*z);

  // The first form with a row is kept aside on the master; the empty one on the live tier gave way.
  EXPECT_EQ(Cell(MasterLink, "select bookid from library_v676"), "99");
  EXPECT_FALSE(HasTable(LiveLink, "library_v676"));
  EXPECT_TRUE(HasTable(LiveLink, "librarybook"));
  // The live tier records the chat groups already: it runs nothing for them, the master makes them.
  EXPECT_FALSE(HasTable(LiveLink, "chatgroup"));
  EXPECT_TRUE(HasTable(MasterLink, "chatgroupmessage"));

  // One library per venue: a blank name becomes "Venue <id>", its books distinct and ascending.
  EXPECT_EQ(Joined(Column(MasterLink,
                          "select concat(l.name, ':', ifnull(l.ownerid, '-'), ':', v.venueid) from library l "
                          "join venuelibrary v on v.libraryid=l.libraryid order by v.venueid")),
            "Venue 5:-:5|Blue Bar:-:6");
  EXPECT_EQ(
      Joined(Column(MasterLink,
                    "select lb.bookid from librarybook lb join venuelibrary v on v.libraryid=lb.libraryid "
                    "where v.venueid=5 order by lb.librarybookid")),
      "3|7");

  // DJ libraries, one per visible book without "test" in its name: a book two DJs used has no owner and
  // no grant; one DJ's book is owned by and granted to that DJ; a name already taken gets its book id.
  struct TCase {
    const char* Book;
    const char* Library;  // name:owner, or empty for none
    const char* Grant;    // the granted user, or empty
  };
  const TCase cases[] = {
      {"20", "Shared:-", ""},
      {"21", "", ""},
      {"22", "Solo:100", "100"},
      {"23", "Blue Bar (book 23):102", "102"},
      {"24", "", ""},
      {"25", "Book 25:-", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Book);
    EXPECT_EQ(
        Joined(Column(MasterLink,
                      std::string("select concat(l.name, ':', ifnull(l.ownerid, '-')) from library l join "
                                  "librarybook lb on lb.libraryid=l.libraryid where l.libraryid not in "
                                  "(select libraryid from venuelibrary) and lb.bookid=") +
                          c.Book)),
        c.Library);
    EXPECT_EQ(Joined(Column(MasterLink, std::string("select userid from bookrights where bookid=") + c.Book)),
              c.Grant);
  }
  const std::vector<UnicodeString> lines = Texts(log);
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Made 2 venue libraries from venuebook"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), u"Made 4 DJ libraries"), lines.end());

  // The group wait is the master's alone.
  EXPECT_TRUE(HasGroupWait(MasterLink));
  EXPECT_FALSE(HasGroupWait(LiveLink));
}

TEST_F(NamedUpgrades, AMasterMadeBeforeTheNameMatchersTablesGetsThemOnce) {
  TzpVospaBase* z = Start<>();
  // train in its first form (id and song), no analstreak.
  MasterLink.Execute("create table train (trainid bigint not null primary key, songid bigint)");
  MasterLink.Execute("insert into train values (7, 70)");
  // Every earlier upgrade is recorded already.
  MasterLink.Execute(
      "create table dbupgrade (name varchar(190) not null primary key, applied datetime not null)");
  for (const auto* list : {&kBothTiers, &kMasterOnly})
    for (const std::string& name : *list)
      if (name != "2026-12-28 name matching tables")
        MasterLink.Execute("insert into dbupgrade values (" + MasterLink.Literal(name) + ", now())");
  {
    TLogCapture log;
    songbook::RunNamedUpgrades(*z);
    EXPECT_TRUE(log.Contains(u"Made table analstreak"));
    EXPECT_TRUE(log.Contains(u"Added to table train: chdate, dtf, shard, Candidate, Library, Affirm, Auto"));
  }
  EXPECT_EQ(
      Joined(Column(MasterLink,
                    "select column_name from information_schema.columns where table_schema=database() and "
                    "table_name='train' order by ordinal_position")),
      "chdate|dtf|shard|trainid|Candidate|Library|Affirm|Auto|songid");
  EXPECT_EQ(Cell(MasterLink, "select concat(trainid, ':', songid) from train"), "7:70");
  // Runs differing only in letter case or a trailing blank are keys of their own.
  MasterLink.Execute("insert into analstreak values ('ab', 1), ('AB', 2), ('ab ', 3)");
  EXPECT_EQ(Cell(MasterLink, "select count(*) from analstreak"), "3");

  // Recorded: a second run adds nothing.
  TLogCapture again;
  songbook::RunNamedUpgrades(*z);
  EXPECT_FALSE(again.Contains(u"analstreak"));
  EXPECT_FALSE(again.Contains(u"Added to table train"));
}

}  // namespace
}  // namespace zp::test
