// Versions 567 to 1047 on a new database through the stand-in's fresh-install path: a copy whose batch
// MySQL refuses leaves its version unrecorded and the run raises; the run after it completes, and the
// tables, columns, rows, functions and the view of these versions are as the steps make them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "songbook/schema_steps.h"
#include "songbook_fixture.h"

namespace zp::test {
namespace {

namespace fsys = std::filesystem;
using SongbookVersions567 = SongbookFixture;

std::string Columns(standin::TMariaDBLink& link, const std::string& db, const std::string& table) {
  const auto r = link.Query(
      "SELECT GROUP_CONCAT(CONCAT(COLUMN_NAME, ' ', DATA_TYPE) ORDER BY ORDINAL_POSITION) "
      "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=" +
      link.Literal(db) + " AND TABLE_NAME=" + link.Literal(table));
  return r.Rows.empty() || !r.Rows[0][0] ? std::string("<none>") : *r.Rows[0][0];
}

// The pre-schema file with a test's own sections after it; the file in use again when it goes.
struct TPreSchemaWith {
  explicit TPreSchemaWith(const std::string& extra) : Original(standin::FreshInstallSchemaFile()) {
    std::ifstream in(Original);
    std::stringstream text;
    text << in.rdbuf() << "\n" << extra;
    const fsys::path p = MakeTempDir("preschema") / "songbook_preschema.sql";
    std::ofstream(p) << text.str();
    standin::SetFreshInstallSchemaFile(p.string());
  }
  ~TPreSchemaWith() { standin::SetFreshInstallSchemaFile(Original); }
  const std::string Original;
};

TEST_F(SongbookVersions567, AFailingCopyBatchLeavesItsVersionAndARerunCompletesTheRange) {
  FreshInstall = true;
  // MySQL refuses every row of the venue copy (599); three corrections with dtf 5, 1 and 3 wait in the
  // column store for the numbering (587).
  TPreSchemaWith extra(
      "-- after version 580\n"
      "CREATE TRIGGER venue_refused BEFORE INSERT ON venue FOR EACH ROW "
      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'injected refusal';\n"
      "-- column store after version 586\n"
      "INSERT INTO correction_n VALUES ('2026-01-01', 5, 0, 0, 'artist', 'e', 'E', 1, 0, 0, 0, 0, 0), "
      "('2026-01-01', 1, 0, 0, 'artist', 'a', 'A', 1, 0, 0, 0, 0, 0), "
      "('2026-01-01', 3, 0, 0, 'artist', 'c', 'C', 1, 0, 0, 0, 0, 0);\n"
      // Users 2 and 3 are there when the first becomes everyone's followee (764); a store 1 of its own
      // is there when the primary store is seeded (752).
      "-- after version 751\n"
      "INSERT INTO user (userid, email, nickname) VALUES (2, 'b@zelto.test', 'b'), (3, 'c@zelto.test', "
      "'c');\n"
      "INSERT INTO wh_store (storeid, basepath, name) VALUES (1, 'd:/Own', 'Own');\n"
      // A slip and a book's song naming a song that is not there, a venue on a book 0.
      "-- after version 767\n"
      "INSERT INTO slip (slipid, venueid, userid, songid) VALUES (1, 11, 1, 999999);\n"
      "INSERT INTO booksong (bookid, songid) SELECT MIN(bookid), 999999 FROM book;\n"
      "INSERT INTO venuestatus (venueid, bookid) VALUES (11, 0);\n");
  TzpQuandrel* z = Start();
  {
    TLogCapture log;
    EXPECT_ANY_THROW(z->UpgradeDB());
    EXPECT_TRUE(log.Contains(u"Upgrading database to version 599"));
    EXPECT_FALSE(log.Contains(u"Upgrading database to version 600"));
  }
  EXPECT_EQ(Cell(MasterLink, "select max(version) from ver"), "598");
  MasterLink.Execute("DROP TRIGGER venue_refused");
  {
    TLogCapture log;
    z->UpgradeDB();
    EXPECT_TRUE(log.Contains(u"Upgrading database to version 599"));
    EXPECT_FALSE(log.Contains(u"Upgrading database to version 598"));
    EXPECT_TRUE(log.Contains(u"Database schema is up to date"));
    EXPECT_FALSE(log.Contains(u"WARNING: ClickHouse guild_show_log creation failed"));
  }
  EXPECT_EQ(Cell(MasterLink, "select max(version) from ver"),
            std::to_string(TzpVospaBase::SchemaNewestVersion));

  // The copies refill the seeded rows in the column-store form.
  EXPECT_EQ(Cell(MasterLink, "select name from venue where venueid=11"), "Zelto Sample Cellar");
  EXPECT_EQ(Cell(MasterLink, "select count(*) from book"), Cell(CHLink, "select count(*) from book_n"));
  // The corrections are numbered in dtf order, in both stores.
  EXPECT_EQ(Cell(MasterLink, "select group_concat(cid order by dtf) from correction where dtf < 10"),
            "1,2,3");
  EXPECT_EQ(
      Cell(CHLink, "select group_concat(concat(fixin, cid) order by cid) from correction_n where dtf < 10"),
      "a1,c2,e3");
  EXPECT_EQ(Cell(MasterLink,
                 "select count(*) from information_schema.STATISTICS where TABLE_SCHEMA=database() "
                 "and TABLE_NAME='correction' and INDEX_NAME='idxArtist'"),
            "2");

  const std::string flags =
      "bad tinyint,corrupt tinyint,misfiled tinyint,duet tinyint,abridged tinyint,toolong tinyint,poormusic "
      "tinyint,poorlyrics tinyint";
  struct TCase {
    bool Master;
    const char* Table;
    std::string Columns;
  };
  const TCase cases[] = {
      {false, "raw_file_match", "<none>"},
      {false, "raw_file_match2_n",
       "chdate date,dtf double,shard bigint,filename varchar,songid bigint,certainty double,human tinyint"},
      {false, "raw_book_file_n",
       "chdate date,dtf double,shard bigint,bookid bigint,filename varchar,impid bigint,"
       "paramfileid bigint,DateAdded datetime"},
      {false, "feat_n",
       "chdate date,dtf double,shard bigint,songid bigint,artistid bigint,ranking bigint,badfeat "
       "bigint,relation longtext"},
      {false, "raw_file_n",
       "chdate date,dtf double,shard bigint,filename varchar,songid bigint,certainty double,"
       "impid bigint," +
           flags},
      {false, "file_report_n",
       "chdate date,dtf double,shard bigint,filename varchar,checksum bigint,checksum1 "
       "bigint," +
           flags},
      {false, "altname_n",
       "chdate date,dtf double,shard bigint,artistid bigint,altid bigint,aname bigint,valid "
       "tinyint,correction tinyint"},
      {false, "booksong",
       "chdate date,dtf double,shard bigint,bookid bigint,songid bigint,discovered datetime,human tinyint"},
      {false, "feata_n",
       "chdate date,dtf double,shard bigint,artistid bigint,fartistid bigint,ranking bigint,"
       "relation longtext"},
      {false, "library_n", "chdate date,dtf double,shard bigint,libraryid bigint,bookid bigint"},
      {true, "raw_file",
       "chdate date,dtf double,shard bigint,filename varchar,songid bigint,certainty double,"
       "impid bigint," +
           flags},
      {true, "file_report",
       "chdate date,dtf double,shard bigint,reportid bigint,filename varchar,checksum varchar,"
       "checksum1 varchar," +
           flags + ",preferred tinyint,solo tinyint"},
      {true, "altname",
       "chdate datetime,dtf double,shard bigint,artistid bigint,altid bigint,aname varchar,valid "
       "tinyint,correction tinyint"},
      {true, "booksong",
       "chdate date,dtf double,shard bigint,bookid bigint,songid bigint,discovered datetime,"
       "human tinyint"},
      {true, "feat",
       "chdate date,dtf double,shard bigint,songid bigint,artistid bigint,ranking bigint,badfeat "
       "bigint,relation varchar"},
      {true, "feata",
       "chdate date,dtf double,shard bigint,artistid bigint,fartistid bigint,ranking bigint,"
       "relation varchar"},
      // Version 676's first form, empty on a new database, gave way to the library model's form in the
      // named upgrade "2026-10-05 libraries".
      {true, "library", "libraryid bigint,name varchar,islive tinyint,ownerid bigint,created datetime"},
      {false, "quality_n",
       "chdate date,dtf double,shard bigint,nametyp varchar,name varchar,quality int,qualityf "
       "double,updated datetime"},
      {true, "songabout", "songid bigint,blobtext longtext,created datetime,updated datetime"},
      {true, "fileabout", "filename varchar,blobtext longtext,created datetime,updated datetime"},
      {true, "guild",
       "guildid bigint,name varchar,description text,leaderid bigint,avatar_data mediumblob,"
       "avatar_mime varchar,status varchar,created datetime,updated datetime,subscription_tier "
       "varchar,subscription_expires datetime"},
      // The stand-in's pre-schema gives a saved show its id and the station's description of it.
      {true, "myshows",
       "showid bigint,userid bigint,venueid bigint,bookid bigint,guildid bigint,config varchar"},
      {true, "vote", "chdate date,dtf double,shard bigint,uid bigint,aid bigint,sid bigint,vote bigint"},
      {true, "quibcoin_stats", "stat_name varchar,stat_value bigint,updated datetime"},
      {false, "guild_show_log_n",
       "chdate date,dtf double,shard bigint,showid bigint,guildid bigint,venueid "
       "bigint,kj_userid bigint,show_date date,performer_count int,song_count int,"
       "started datetime,ended datetime"},
      {false, "song_n",
       "chdate date,dtf double,shard bigint,songid bigint,name longtext,altname longtext,"
       "artistid bigint,verified bigint,featnames longtext,featids longtext,AITested bigint,"
       "year bigint,coverType longtext"},
      {false, "artist",
       "chdate date,dtf double,shard bigint,artistid bigint,name longtext,altname longtext,bad "
       "tinyint,verified bigint,classification longtext,genre longtext"},
      {true, "song",
       "chdate date,dtf double,shard bigint,songid bigint,name varchar,altname varchar,artistid "
       "bigint,verified bigint,featnames text,featids text,AITested bigint,year bigint,coverType "
       "varchar"},
      {true, "artist",
       "chdate date,dtf double,shard bigint,artistid bigint,name varchar,altname varchar,bad "
       "tinyint,verified bigint,classification varchar,genre varchar"},
      {true, "raw_file_match2",
       "chdate date,dtf double,shard bigint,filename varchar,songid bigint,certainty "
       "double,human bigint"},
      {true, "importnotes", "impid bigint,filename varchar,notes text,NoteDate datetime"},
      {true, "venuestatus", "venueid bigint,bookid bigint,submissionsOpenUntil datetime,djuserid bigint"},
      {true, "user_profile",
       "userid bigint,profile_picture_data mediumblob,picture_width int,picture_height "
       "int,picture_mime_type varchar,bio text,display_name varchar,location varchar,"
       "created_at datetime,updated_at datetime,quibcoin_wallet_address varchar"},
      {false, "quibcoin_audit_log",
       "transactionid bigint,from_userid bigint,to_userid bigint,amount bigint,"
       "transaction_type longtext,status longtext,withdrawal_address longtext,"
       "created datetime,completed datetime,audit_timestamp datetime"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Columns(c.Master ? MasterLink : CHLink, c.Master ? Master : CH, c.Table), c.Columns) << c.Table;
  EXPECT_EQ(Cell(MasterLink,
                 "select group_concat(COLUMN_NAME order by ORDINAL_POSITION) from "
                 "information_schema.KEY_COLUMN_USAGE where TABLE_SCHEMA=database() and "
                 "TABLE_NAME='feata' and CONSTRAINT_NAME='PRIMARY'"),
            "artistid,fartistid");
  // The repeated columns and the "change column" forms took the fresh-install path.
  for (const Int64 v : {665, 686, 689, 690, 691, 698}) {
    bool refused = false;
    for (const UnicodeString& l : standin::FreshInstallLog(Server))
      refused = refused || l.starts_with(u"stand-in fresh install: version " + IntToStr(v) + u":");
    EXPECT_TRUE(refused) << v;
  }
  // The view gives each flag's maximum per file and checksum.
  MasterLink.Execute(
      "insert into file_report (reportid, filename, checksum, checksum1, bad, corrupt, preferred, solo) "
      "values "
      "(1, 'f', 'c', 'd', 0, 1, 0, 1), (2, 'f', 'c', 'd', 1, 0, 0, 0), (3, 'f', 'x', 'd', 0, 0, 1, 0)");
  EXPECT_EQ(Cell(MasterLink,
                 "select group_concat(concat_ws(' ', checksum, bad, corrupt, preferred, solo) order "
                 "by checksum) from file_report_aggregate where filename='f'"),
            "c 1 1 0 1,x 0 0 1 0");

  // The social, warehouse and coin tables are all there, the later columns of the chat too.
  EXPECT_EQ(Cell(MasterLink,
                 "select count(*) from information_schema.TABLES where TABLE_SCHEMA=database() and "
                 "TABLE_NAME in ('venuechat', 'directmessage', 'chatupevote', 'userfriend', "
                 "'userblock', 'flaggedsearch', 'songlog', 'wh_store', 'wh_library', 'wh_file', "
                 "'wh_file_store', 'wh_permission', 'userfeed', 'userfeed_like', 'userfeed_comment', "
                 "'userfeed_comment_like', 'userfollow', 'quibcoin_transaction')"),
            "18");
  EXPECT_EQ(Cell(MasterLink,
                 "select group_concat(COLUMN_NAME order by ORDINAL_POSITION) from "
                 "information_schema.COLUMNS where TABLE_SCHEMA=database() and TABLE_NAME='venuechat' "
                 "and ORDINAL_POSITION > 9"),
            "moderated,ai_verdict,moderation_time,rolename,djstatus");
  EXPECT_EQ(Cell(MasterLink, "select concat(vipcredits, ' ', quibcoin_balance) from user where userid=1"),
            "0 0");
  // Everyone but the first follows the first; the step run again adds nothing.
  const songbook::TSchemaSteps later = songbook::SchemaSteps677To767();
  const auto stepText = [&](Int64 v) {
    for (const songbook::TSchemaStep& st : later)
      if (st.Version == v) return StringToUTF8(st.Texts.at(0));
    return std::string();
  };
  EXPECT_EQ(Cell(MasterLink,
                 "select group_concat(concat(followerid, '>', followeeid) order by followerid) from "
                 "userfollow"),
            "2>1,3>1");
  MasterLink.Execute(stepText(764));
  EXPECT_EQ(Cell(MasterLink, "select count(*) from userfollow"), "2");
  // The seed left the store that was there; on its own it stores one backslash.
  EXPECT_EQ(Cell(MasterLink, "select concat(basepath, ' ', name) from wh_store"), "d:/Own Own");
  MasterLink.Execute("delete from wh_store");
  MasterLink.Execute(stepText(752));
  EXPECT_EQ(Cell(MasterLink, "select concat(basepath, '|', name, '|', active, '|', priority) from wh_store"),
            "c:\\Warehouse|Primary Store|1|100");
  // The integrity passes: dangling references cleared or their rows gone, every named key in place but
  // the set-null key on a library's owner, which is declared not null.
  EXPECT_EQ(Cell(MasterLink, "select concat(venueid, ' ', userid, ' ', ifnull(songid, 'null')) from slip"),
            "11 1 null");
  EXPECT_EQ(Cell(MasterLink, "select count(*) from booksong where songid=999999"), "0");
  EXPECT_EQ(Cell(MasterLink, "select ifnull(bookid, 'null') from venuestatus where venueid=11"), "null");
  EXPECT_EQ(Cell(MasterLink,
                 "select count(*) from information_schema.REFERENTIAL_CONSTRAINTS where "
                 "CONSTRAINT_SCHEMA=database() and CONSTRAINT_NAME like 'fk\\_%'"),
            "53");
  EXPECT_EQ(Cell(MasterLink,
                 "select group_concat(concat(CONSTRAINT_NAME, ' ', DELETE_RULE) order by "
                 "CONSTRAINT_NAME) from information_schema.REFERENTIAL_CONSTRAINTS where "
                 "CONSTRAINT_SCHEMA=database() and TABLE_NAME in ('song', 'wh_library', 'songtrain')"),
            "fk_songtrain_song CASCADE,fk_song_artist SET NULL,fk_wh_library_parent SET NULL");
  EXPECT_ANY_THROW(MasterLink.Execute("insert into booksong (bookid, songid) values (1, 999998)"));
  // The warehouse tables hold whid, not libraryid, and their keys follow; the quality tables are
  // replicated pairs, each create with a replication path of its own.
  EXPECT_EQ(Cell(MasterLink,
                 "select count(*) from information_schema.COLUMNS where TABLE_SCHEMA=database() and "
                 "TABLE_NAME like 'wh\\_%' and COLUMN_NAME='libraryid'"),
            "0");
  EXPECT_EQ(Cell(MasterLink,
                 "select group_concat(concat(TABLE_NAME, '.', COLUMN_NAME, '>', REFERENCED_COLUMN_NAME) "
                 "order by TABLE_NAME) from information_schema.KEY_COLUMN_USAGE where "
                 "TABLE_SCHEMA=database() and CONSTRAINT_NAME in ('fk_wh_file_library', "
                 "'fk_wh_permission_library', 'fk_wh_library_parent')"),
            "wh_file.whid>whid,wh_library.parentid>whid,wh_permission.whid>whid");
  EXPECT_EQ(Cell(MasterLink,
                 "select count(*) from information_schema.COLUMNS where TABLE_SCHEMA=database() and "
                 "TABLE_NAME='liveperformersong' and COLUMN_NAME='pitchsemitones' and "
                 "COLUMN_DEFAULT='0' and IS_NULLABLE='NO'"),
            "1");
  std::set<UnicodeString> paths;
  for (const UnicodeString& q : Statements(u"create table if not exists quality_n on cluster sar("))
    if (q.find(u"ReplicatedReplacingMergeTree") != UnicodeString::npos) paths.insert(q);
  EXPECT_EQ(paths.size(), 2u);
  // The guild model with its keys, the show log, the votes and the coin statistics.
  EXPECT_EQ(Cell(MasterLink,
                 "select group_concat(concat(CONSTRAINT_NAME, ' ', DELETE_RULE) order by "
                 "CONSTRAINT_NAME) from information_schema.REFERENTIAL_CONSTRAINTS where "
                 "CONSTRAINT_SCHEMA=database() and TABLE_NAME like 'guild%'"),
            "fk_guildinvite_guild CASCADE,fk_guildinvite_inviter RESTRICT,fk_guildmember_guild CASCADE,"
            "fk_guildmember_role RESTRICT,fk_guildmember_user CASCADE,fk_guildrole_guild CASCADE,"
            "fk_guildshow_guild CASCADE,fk_guildshow_venue RESTRICT,fk_guild_leader RESTRICT");

  // The lease function: the first owner gets it, another is refused, the owner renews within the same
  // second; the expiry is a day count as the lease routine writes it.
  EXPECT_EQ(Cell(MasterLink,
                 "select concat(try_acquire_lock('job', 'a', 60), try_acquire_lock('job', 'b', 60), "
                 "try_acquire_lock('job', 'a', 60))"),
            "010");
  EXPECT_EQ(Cell(MasterLink, "select owner from locklease where name='job'"), "a");
  EXPECT_EQ(Cell(MasterLink, "select expires between 40000 and 80000 from locklease where name='job'"), "1");
}

// The first form of library before the library model: gone when empty, kept as library_v676 when it holds
// rows, left alone in the new form; a second kept copy is refused.
TEST_F(SongbookVersions567, TheFirstFormOfLibraryGoesWhenEmptyAndIsKeptAsLibraryV676WithRows) {
  TzpQuandrel* z = Start();
  struct TCase {
    const char* Setup;
    const char* Tables;  // library and library_v676 after the call, with their rows
    bool Raises;
  };
  const TCase cases[] = {
      {"", "", false},
      {"create table library (dtf double, shard bigint, libraryid bigint, bookid bigint)", "", false},
      {"create table library (dtf double, shard bigint, libraryid bigint, bookid bigint); insert into "
       "library "
       "values (1, 0, 7, 3), (1, 0, 7, 4)",
       "library_v676:2", false},
      {"create table library (libraryid bigint primary key, name varchar(255)); insert into library values "
       "(1, "
       "'a')",
       "library:1", false},
      {"create table library (dtf double, shard bigint, libraryid bigint, bookid bigint); insert into "
       "library "
       "values (1, 0, 7, 3); create table library_v676 (x int)",
       "library:1,library_v676:0", true},
  };
  for (const TCase& c : cases) {
    MasterLink.Execute("drop table if exists library");
    MasterLink.Execute("drop table if exists library_v676");
    std::stringstream setup(c.Setup);
    for (std::string q; std::getline(setup, q, ';');)
      if (q.find_first_not_of(' ') != std::string::npos) MasterLink.Execute(q);
    TDBHolder h = z->NeedDBH(nrBookBuilding, 20);
    if (c.Raises)
      EXPECT_ANY_THROW(songbook::ReplaceFirstFormLibrary(*z, h->o())) << c.Setup;
    else
      songbook::ReplaceFirstFormLibrary(*z, h->o());
    std::string tables;
    for (const char* t : {"library", "library_v676"})
      if (Cell(MasterLink,
               std::string("select count(*) from information_schema.TABLES where TABLE_SCHEMA=database() "
                           "and TABLE_NAME='") +
                   t + "'") == "1")
        tables += (tables.empty() ? "" : ",") + std::string(t) + ":" +
                  Cell(MasterLink, std::string("select count(*) from ") + t);
    EXPECT_EQ(tables, c.Tables) << c.Setup;
  }
}

}  // namespace
}  // namespace zp::test
