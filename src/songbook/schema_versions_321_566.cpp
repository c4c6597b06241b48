// Schema versions 321 to 566: the correction clean-up and the two import-quality functions of the column
// store, second and sort names of the search index with its copy isd, outside suggestions, verification
// flags, book weights, featured artists, third-party song lists, import status pairs, markets, hidden
// books and import codes; in MySQL the lock leases, book requests, name grades, slips and the rotation;
// the geo-IP table, show days and hours, the raw book file pairs and the training tables.
//
// Steps that cannot run on a new database keep their numbers and statements: 384 drops a column
// raw_book_n never had, 429 and 430 repeat renames after zip is gone, 454 names a column without a type.
#include "data/rowset/sql_literals.h"
#include "songbook/schema_steps.h"

namespace zp::songbook {

namespace {

// The same helper as in the file for versions 1 to 130. Both sit in unnamed namespaces, so they do
// not clash when linked, but a change to one does not reach the other.
TSchemaStep CHSeed(Int64 v, const UnicodeString& table, Int64 shard, const UnicodeString& values) {
  // The strings are captured by value because the step runs after this call has returned, when the
  // temporaries made for the arguments no longer exist.
  return Call(v, [=](TzpVospaBase& z, Tkvnxdb*) {
    // Step 393 gives "insert into market values (", the keys for shard 1, and ",1,'Zelto Sample
    // City',40.7411,-73.9897,0)". The keys fill chdate, dtf and shard, and the rest are marketid,
    // name, lat, lon and hidden. Without column names the row must match the table as it is at
    // that version, so a column added by an earlier step needs a value too.
    RunCH(z, u"insert into " + table + u" values (" + chKeys(shard) + u"," + values + u")");
  });
}

// Changes one table on every node of the cluster. The front and its _n table have separate column
// lists, so a column that is to be read through the front needs two calls, as in 324 and 326.
// Updates and deletes name the _n table, which holds the rows. Steps 427 to 432 use this to rename
// zip to timezone and then add a new zip after city, so that both columns are there before step
// 433 imports the geo-IP data.
TSchemaStep Alter(Int64 v, const UnicodeString& table, const UnicodeString& action) {
  // The action is raw SQL placed after the cluster clause: step 336 becomes "alter table artist_n
  // on cluster sar add column verified Int64". Nothing is quoted or checked here, so text values
  // inside an action bring their own quotes.
  return CH(v, {u"alter table " + table + u" on cluster sar " + action});
}

// An alter without the cluster clause: the first node only.
TSchemaStep AlterFirst(Int64 v, const UnicodeString& table, const UnicodeString& action) {
  // Step 342 becomes "alter table book_n update weight=6 where bookid=2", which reaches only the
  // node the connection is on. Steps 351 to 354 add featnames and featids this way, and 355 to 358
  // drop them again before 359 to 362 add them on the cluster. Without the drops, the plain "add
  // column" would fail on the node that already had them.
  return CH(v, {u"alter table " + table + u" " + action});
}

}  // namespace

// The list is built in two parts: the braces cover 321 to 527 and the code after them appends 528
// to 566. Some steps depend strictly on order. Steps 383 and 387 carry importstatus from raw_book
// through impstat into impstatus, using impid as the shard too, and only then do 388 and 389 drop
// the old column; dropped earlier, the values would be lost. Step 443 gives six values by
// position, ending with weekdays, so it must come before steps 444 to 447 add starttime and
// endtime.
TSchemaSteps SchemaSteps321To566() {
  // import_quality adds bits 0 to 4 of b, bits 5 to 8 moved down to 1 to 4, and bits 16 to 31
  // unchanged. For b = 65571 (65536+32+3) that is 3+2+65536 = 65541. The low parts reach at most
  // 31+30 = 61, so no carry gets to bit 16, and step 323 can test bits 16 and 17 on the sum; here
  // it gives true. Step 323 calls the function made in 322 and must follow it. In steps 448 to 453
  // an endtime may be smaller than its starttime (1/12 against 0.875), so comparisons must allow
  // for that.
  TSchemaSteps s = {
      Alter(321, u"correction_n", u"delete where fixin = ''"),
      CH(322, {u"CREATE FUNCTION IF NOT EXISTS import_quality ON CLUSTER sar AS (b) -> "
               u"bitAnd(b,31)+bitAnd(bitShiftRight(b,4),30)+bitAnd(b,4294901760)"}),
      CH(323, {u"CREATE FUNCTION IF NOT EXISTS import_is_under_review ON CLUSTER sar AS (b) -> "
               u"bitAnd(import_quality(b),65536+(65536*2)) > 0"}),
      Alter(324, u"indexservicedata_n", u"add column name2 String"),
      Alter(325, u"indexservicedata_n", u"add column nametype2 String"),
      Alter(326, u"indexservicedata", u"add column name2 String"),
      Alter(327, u"indexservicedata", u"add column nametype2 String"),
      Empty(328, 2),
      Alter(330, u"indexservicedata_n", u"add column name_sort String"),
      Alter(331, u"indexservicedata_n", u"add column name2_sort String"),
      StdPair(
          332, u"isd",
          u"chdate Date, dtf Float64, shard UInt64, indexservice String, searchedFor String, name String, "
          u"nametype String, ranking Int64, name2 String, nametype2 String, name_sort String, name2_sort "
          u"String",
          u"indexservice,searchedFor,nametype,nametype2,ranking"),
      // The front has no sort names (they were added to the local table only): the copy names its columns.
      CH(333,
         {u"insert into isd (chdate, dtf, shard, indexservice, searchedFor, name, nametype, ranking, name2, "
          u"nametype2) select chdate, dtf, shard, indexservice, searchedFor, name, nametype, ranking, name2, "
          u"nametype2 from indexservicedata"}),
      StdPair(334, u"ext",
              u"chdate Date, dtf Float64, shard UInt64, indexservice String, songid Int64, ranking Int64, "
              u"suggestion "
              u"String",
              u"indexservice,songid,ranking,suggestion"),
      StdPair(335, u"ext",
              u"chdate Date, dtf Float64, shard UInt64, indexservice String, songid Int64, ranking Int64, "
              u"suggestion "
              u"String",
              u"indexservice,songid,ranking,suggestion"),
      Alter(336, u"artist_n", u"add column verified Int64"),
      Alter(337, u"artist", u"add column verified Int64"),
      Alter(338, u"song", u"add column verified Int64"),
      Alter(339, u"song_n", u"add column verified Int64"),
      Alter(340, u"book", u"add column weight Int64"),
      Alter(341, u"book_n", u"add column weight Int64"),
      AlterFirst(342, u"book_n", u"update weight=6 where bookid=2"),
      AlterFirst(343, u"book_n", u"update weight=5 where bookid=4"),
      AlterFirst(344, u"book_n", u"update weight=1 where bookid=1"),
      AlterFirst(345, u"book_n", u"update weight=1 where bookid=3"),
      AlterFirst(346, u"book_n", u"update weight=2 where bookid=8"),
      AlterFirst(347, u"book_n", u"update weight=3 where bookid=7"),
      AlterFirst(348, u"book_n", u"update weight=1 where bookid=6"),
      AlterFirst(349, u"book_n", u"update weight=1 where bookid=5"),
      StdPair(350, u"feat",
              u"chdate Date, dtf Float64, shard UInt64, songid Int64, artistid Int64, ranking Int64",
              u"artistid,songid"),
      AlterFirst(351, u"song_n", u"add column featnames String"),
      AlterFirst(352, u"song_n", u"add column featids String"),
      AlterFirst(353, u"song", u"add column featnames String"),
      AlterFirst(354, u"song", u"add column featids String"),
      AlterFirst(355, u"song_n", u"drop column featnames"),
      AlterFirst(356, u"song_n", u"drop column featids"),
      AlterFirst(357, u"song", u"drop column featnames"),
      AlterFirst(358, u"song", u"drop column featids"),
      Alter(359, u"song_n", u"add column featnames String"),
      Alter(360, u"song_n", u"add column featids String"),
      Alter(361, u"song", u"add column featnames String"),
      Alter(362, u"song", u"add column featids String"),
      Rule(363, u"song", u"Duets-", u"", false, true),
      Rule(364, u"song", u"Duet-", u"", false, true),
      Rule(365, u"song", u"Duets ", u"", false, true),
      Rule(366, u"song", u"Duet ", u"", false, true),
      Rule(367, u"artist", u"Duets-", u"", false, true),
      Rule(368, u"artist", u"Duet-", u"", false, true),
      Rule(369, u"artist", u"Duets ", u"", false, true),
      Rule(370, u"artist", u"Duet ", u"", false, true),
      Empty(371),
      Rule(372, u"artist", u"|s |", u"", false, true),
      Rule(373, u"artist", u"|s-|", u"", false, true),
      Empty(374, 4),
      StdPair(378, u"thirdparty",
              u"chdate Date, dtf Float64, shard UInt64, artist String, artist_sort String, song String, "
              u"song_sort "
              u"String",
              u"artist_sort,song_sort"),
      Alter(379, u"thirdparty_n", u"add column party String"),
      Alter(380, u"thirdparty", u"add column party String"),
      CHSeed(381, u"book", 1010011010, u"1010011010,'Seed',99,5"),
      StdPair(382, u"impstat", u"chdate Date, dtf Float64, shard UInt64, impid Int64, impstat UInt64",
              u"impid"),
      CH(383, {u"insert into impstat (chdate, dtf, shard, impid, impstat) select chdate, dtf, impid, impid, "
               u"importstatus from raw_book"}),
      Alter(384, u"raw_book_n", u"drop column impstat"),
      Alter(385, u"impstat", u"modify column impid Int64"),
      StdPair(386, u"impstatus", u"chdate Date, dtf Float64, shard UInt64, impid Int64, impstat UInt64",
              u"impid"),
      CH(387, {u"insert into impstatus (chdate, dtf, shard, impid, impstat) select chdate, dtf, impid, "
               u"impid, impstat "
               u"from impstat"}),
      Alter(388, u"raw_book_n", u"drop column importstatus"),
      Alter(389, u"raw_book", u"drop column importstatus"),
      StdPair(390, u"market",
              u"chdate Date, dtf Float64, shard UInt64, marketid Int64, name String, lat Double, lon Double, "
              u"hidden "
              u"Int32",
              u"marketid"),
      StdPair(391, u"marketbook", u"chdate Date, dtf Float64, shard UInt64, marketid Int64, bookid Int64",
              u"marketid,bookid"),
      StdPair(392, u"marketvenue", u"chdate Date, dtf Float64, shard UInt64, marketid Int64, venueid Int64",
              u"marketid,venueid"),
      CHSeed(393, u"market", 1, u"1,'Zelto Sample City',40.7411,-73.9897,0"),
      CHSeed(394, u"marketvenue", 1, u"1,1"),
      Empty(395, 3),
      AlterFirst(398, u"book", u"add column if not exists hidden Int32"),
      Alter(399, u"book_n", u"add column if not exists hidden Int32"),
      AlterFirst(400, u"book_n", u"update hidden=1 where bookid>20"),
      Alter(401, u"book_n", u"add column if not exists importtype Int32"),
      Alter(402, u"book", u"add column if not exists importtype Int32"),
      Alter(403, u"book_n", u"add column if not exists importcode String"),
      Alter(404, u"book", u"add column if not exists importcode String"),
      Alter(405, u"book_n", u"update importtype=1 where bookid in (4, 6)"),
      Alter(406, u"book_n", u"update importcode='ZCP366' where bookid=4"),
      Alter(407, u"book_n", u"update importcode='ASN140' where bookid=6"),
      My(408,
         {u"create table if not exists locklease (name varchar(255) primary key, owner varchar(255), expires "
          u"double)"}),
      Rule(409, u"artist", u"Duets/", u"", true, false),
      Rule(410, u"artist", u"Musical/", u"", true, false),
      Rule(411, u"artist", u"Christmas/", u"", true, false),
      Rule(412, u"artist", u"Spanish/", u"", true, false),
      Rule(413, u"artist", u"French/", u"", true, false),
      StdPair(
          414, u"searchstat",
          u"chdate Date, dtf Float64, shard UInt64, token String, timestamp Float64, ms Int64, weight Int64",
          u"token,timestamp"),
      Rule(415, u"artist", u"/", u"", false, true, cfApproved | cfApply),
      My(416, {u"create table if not exists bookrequest (rqid bigint primary key, bookids text, symbols "
               u"text, title "
               u"varchar(255), part varchar(2), filename text, requested datetime, status text, step bigint, "
               u"stepcount "
               u"bigint, state bigint)"}),
      Call(417,
           [](TzpVospaBase& z, Tkvnxdb*) {
             // The id is fetched once and kept, because the row uses it twice, as rqid and inside
             // the file name. A second call could give a different number and the two would no
             // longer agree.
             const Int64 id = z.GetNextIDCached(3);
             // With id 12 the file name is tarn\bookrequest_12.docx; the doubled backslash is C++
             // spelling for one. MySQL by default reads a backslash in a literal as an escape, so
             // the name goes through gvs and not between hand-written quotes. The row lasts only
             // until step 418, which drops the table and makes it again with the key (rqid, part),
             // so that one request can have several parts.
             RunMy(z,
                   u"insert into bookrequest (rqid, bookids, symbols, title, part, filename, requested, "
                   u"status, step, "
                   u"stepcount, state) values (" +
                       gvs(Variant(id)) + u",'5',' '," +
                       gvs(Variant(UnicodeString(u"Zelto Sample Request"))) + u",'A'," +
                       gvs(Variant(u"tarn\\bookrequest_" + IntToStr(id) + u".docx")) + u",now(),'',0,1,0)");
           }),
      My(418, {u"drop table if exists bookrequest",
               u"create table bookrequest (rqid bigint, part varchar(2), bookids text, symbols text, title "
               u"varchar(255), "
               u"filename text, requested datetime, status text, step bigint, stepcount bigint, state "
               u"bigint, primary "
               u"key (rqid, part))"}),
      My(419, {u"alter table bookrequest add column abridge varchar(4)"}),
      My(420, {u"create table quality (nametyp varchar(8), name varchar(255), quality int, qualityf float, "
               u"primary key "
               u"(nametyp, name))"}),
      Call(421, [](TzpVospaBase& z, Tkvnxdb*) { z.PopulateQualityTable(); }),
      Call(422,
           [](TzpVospaBase& z, Tkvnxdb*) {
             // Step 421 has already filled the table, and its key is (nametyp, name). Emptying it
             // first means that no name graded then can stay behind or collide with a row of the
             // new run. The updated column does not exist yet; step 423 adds it and step 424 dates
             // the rows.
             RunMy(z, u"delete from quality");
             z.PopulateQualityTable();
           }),
      My(423, {u"alter table quality add column updated datetime"}),
      My(424, {u"update quality set updated=now()"}),
      StdPair(425, u"chquality",
              u"chdate Date, dtf Float64, shard UInt64, nametyp String, name String, quality Int32, qualityf "
              u"Double, "
              u"updated Datetime",
              u"nametyp,name"),
      StdPair(426, u"geoip",
              u"chdate Date, dtf Float64, shard UInt64, startip UInt32, endip UInt32, startipstr String, "
              u"endipstr "
              u"String, country String, state_prov String, hood String, city String, lat Double, lon Double, "
              u"zip String",
              u"startip,endip"),
      Alter(427, u"geoip", u"rename column zip to timezone"),
      Alter(428, u"geoip_n", u"rename column zip to timezone"),
      Alter(429, u"geoip", u"rename column zip to timezone"),
      Alter(430, u"geoip_n", u"rename column zip to timezone"),
      Alter(431, u"geoip", u"add column zip String after city"),
      Alter(432, u"geoip_n", u"add column zip String after city"),
      Call(433, [](TzpVospaBase& z, Tkvnxdb*) { z.ImportGeoIPDatabase(); }),
      Alter(434, u"venuebook", u"add column weekdays String"),
      Alter(435, u"venuebook_n", u"add column weekdays String"),
      Alter(436, u"venuebook_n", u"update weekdays='1234567' where bookid in (4, 6, 7)"),
      Alter(437, u"venuebook_n", u"update weekdays='12345' where bookid=3"),
      Alter(438, u"venuebook_n", u"update weekdays='67' where bookid=1"),
      Alter(439, u"venuebook_n", u"update weekdays='7' where venueid=2"),
      Alter(440, u"venuebook_n", u"update weekdays='35' where venueid=6"),
      Alter(441, u"venuebook_n", u"update weekdays='2' where venueid=8"),
      Empty(442),
      CH(443, {u"insert into venuebook values (now(),44605,9,9,5,'7')"}),
      Alter(444, u"venuebook", u"add column starttime Double"),
      Alter(445, u"venuebook_n", u"add column starttime Double"),
      Alter(446, u"venuebook", u"add column endtime Double"),
      Alter(447, u"venuebook_n", u"add column endtime Double"),
      Alter(448, u"venuebook_n", u"update starttime=0.875, endtime=1/12 where venueid in (1, 8)"),
      Alter(449, u"venuebook_n", u"update starttime=5/6, endtime=1/12 where venueid in (4, 2)"),
      Alter(450, u"venuebook_n", u"update starttime=5/6, endtime=1.0 where venueid=3"),
      Alter(451, u"venuebook_n", u"update starttime=5/6, endtime=1.0 where venueid=6"),
      Alter(452, u"venuebook_n", u"update starttime=5/6, endtime=1/12 where venueid=7"),
      Alter(453, u"venuebook_n", u"update starttime=5/6, endtime=1/24 where venueid=9"),
      Pair(454, u"filings",
           u"chdate Date, dtf Double, shard UInt64, bookid Int64, songid Int64, artist String, song String, "
           u"junk int64, "
           u"impid, importnotes string",
           u"ENGINE = ReplacingMergeTree(dtf) ORDER BY (bookid,songid,artist,song)",
           u"ENGINE = Distributed('sar', 'roke', 'filings_n', shard)"),
      CHSeed(455, u"venue", 11, u"11,'Zelto Sample Cellar',0,0"),
      Empty(456, 3),
      My(459,
         {u"create table slip (slipid bigint primary key, venueid bigint, userid bigint, songid bigint, dt "
          u"datetime)"}),
      My(460, {u"create table rotation (slipid bigint primary key, ord bigint)"}),
      My(461, {u"alter table slip add column filename text"}),
      Empty(462, 66),
  };
  // Empty(462, 66) ends at 527, so this is the next free version. The loop below uses up 528 to
  // 535 and the entries after it give their numbers as literals from 536, so adding or removing a
  // table name means those numbers no longer follow on.
  Int64 v = 528;
  // Step 528 is "drop table if exists raw_book_files on cluster sar", and the others follow in the
  // order of the names. "if exists" lets a step pass where a table was never made. The last four
  // names belong to the pairs that 536 and 537 create, so old tables with other columns cannot
  // remain under them. Each name is made a UnicodeString first, because two plain character
  // pointers cannot be joined with +.
  for (const char16_t* t : {u"raw_book_files", u"raw_files", u"raw_book_files_n", u"raw_files_n",
                            u"raw_book_file", u"raw_file", u"raw_book_file_n", u"raw_file_n"})
    s.push_back(CH(v++, {u"drop table if exists " + UnicodeString(t) + u" on cluster sar"}));
  // The key is the book and the file name, without impid. Two imports of the same file for one
  // book therefore share a key, and impid tells which import a row came from.
  s.push_back(StdPair(536, u"raw_book_file",
                      u"chdate Date, dtf Float64, shard UInt64, bookid Int64, filename String, impid Int64",
                      u"bookid,filename"));
  // Here impid is part of the key, unlike in raw_book_file, so the same file name from two imports
  // counts as two rows. songid and certainty are outside the key: another match for the same file
  // and import has the same key as the first.
  s.push_back(StdPair(
      537, u"raw_file",
      u"chdate Date, dtf Float64, shard UInt64, filename String, songid Int64, certainty double, impid "
      u"Int64",
      u"filename,impid"));
  // This one is a MySQL table. A row inserted without Affirm gets -1, which keeps it apart from 0
  // and 1, while Auto has no default and becomes null. "if not exists" leaves a table that is
  // already there as it is, whatever its columns.
  s.push_back(
      My(538, {u"create table if not exists training (trainid bigint primary key, Candidate text, Library "
               u"text, Affirm tinyint default -1, Auto bool)"}));
  // Covers 539 to 557, so the next entry has to be 558.
  s.push_back(Empty(539, 19));
  // The local table goes first and its front in the next step. Neither holds anything on a
  // database where they were never made, and "if exists" then makes both steps do nothing.
  s.push_back(CH(558, {u"drop table if exists train_n on cluster sar"}));
  // Both names have to be free before step 560: a table left under either one could still have its
  // old columns.
  s.push_back(CH(559, {u"drop table if exists train on cluster sar"}));
  // The column-store counterpart of training, with the same five columns after chdate, dtf and
  // shard. The default differs: Affirm has none here, and ClickHouse fills an omitted integer with
  // 0, so a row that should carry the -1 of the MySQL table must state it.
  s.push_back(StdPair(
      560, u"train",
      u"chdate Date, dtf Float64, shard UInt64, trainid Int64, Candidate String, Library String, Affirm "
      u"int, Auto int",
      u"trainid"));
  // Covers 561 to 566, the last version this function answers for. A list that continues from here
  // starts at 567.
  s.push_back(Empty(561, 6));
  return s;
}

}  // namespace zp::songbook
