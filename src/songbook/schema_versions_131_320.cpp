// Schema versions 131 to 320: the search-index pair and the flag columns, replicated local tables for the
// catalogue pairs with their copies from tier 10, the first correction rules, import status, ids and
// notes on the raw book data and the filings, the job pair, the filings rebuilt and restored, and the
// import status widened to Int64.
//
// Steps that cannot run on a new database keep their numbers and statements: 207-213 and 216 alter a
// pair no version creates; 283-306 copy from and drop importstatus after renaming it away. The copies
// from tier 10 (168-197) and the restore from the dated backup (241) find no source on a new database
// and log that they copy nothing.
#include "data/middleware/clickhouse_tools.h"
#include "data/rowset/row_set.h"
#include "songbook/schema_steps.h"

namespace zp::songbook {

namespace {

TSchemaStep Migrate(Int64 v, const UnicodeString& table) {
  return Call(v, [table](TzpVospaBase& z, Tkvnxdb*) { z.MigrateTable(table); });
}

// The steps that widen importstatus of one table: rename it away, copy, drop, add it as Int64, copy back,
// drop the renamed one.
void WidenImportStatus(TSchemaSteps& steps, Int64 v, const UnicodeString& table) {
  const UnicodeString a = u"alter table " + table + u" on cluster sar ";
  steps.push_back(CH(v, {a + u"rename column importstatus to importstatusX"}));
  steps.push_back(CH(v + 1, {a + u"update importstatusX = importstatus where 1"}));
  steps.push_back(CH(v + 2, {a + u"drop column importstatus"}));
  steps.push_back(CH(v + 3, {a + u"add column importstatus Int64 after importstatusX"}));
  steps.push_back(CH(v + 4, {a + u"update importstatus = importstatusX where 1"}));
  steps.push_back(CH(v + 5, {a + u"drop column importstatusX"}));
}

const UnicodeString kFilingsColumns =
    u"chdate Date, dtf Float64, shard UInt64, bookid Int64, songid Int64, artist String, song String";

}  // namespace

TSchemaSteps SchemaSteps131To320() {
  // Version 153 runs the very statement of version 152 (the same replication path) on another node.
  auto artistLocal = std::make_shared<UnicodeString>();
  const auto buildArtistLocal = [artistLocal] {
    if (artistLocal->empty())
      *artistLocal = GetReplicatedCreateQuery(u"artist", u"sar",
                                              u"( chdate Date,  dtf Float64,  shard UInt64,  artistid Int64, "
                                              u" name String,  altname String,  bad Int8)",
                                              u"ORDER BY artistid");
    return *artistLocal;
  };
  TSchemaSteps s = {
      StdPair(131, u"indexservicedata",
              u"chdate Date, dtf Double, shard UInt64, indexservice String, name String, nametype String",
              u"indexservice,name,nametype"),
      CH(132, {u"drop table indexservicedata_n on cluster sar"}),
      CH(133, {u"drop table indexservicedata on cluster sar"}),
      Empty(134, 4),
      StdPair(138, u"indexservicedata",
              u"chdate Date, dtf Double, shard UInt64, indexservice String, searchedFor String, name String, "
              u"nametype "
              u"String, ranking Int64",
              u"indexservice,name,nametype"),
      CH(139, {u"alter table artist_n on cluster sar add column bad Bool"}),
      CH(140, {u"alter table artist on cluster sar add column bad Bool"}),
      CH(141, {u"alter table correction on cluster sar add column deny Bool"}),
      CH(142, {u"alter table correction_n on cluster sar add column deny Bool"}),
      CH(143, {u"alter table correction on cluster sar add column rando Int64"}),
      CH(144, {u"alter table correction_n on cluster sar add column rando Int64"}),
      CH(145, {u"create database if not exists roke on cluster sar"}),
      Empty(146, 5),
      CH(151, {u"drop table if exists artist_n_n"}),
      Call(152, [buildArtistLocal](TzpVospaBase& z, Tkvnxdb*) { RunCH(z, buildArtistLocal(), 0); }),
      Call(153, [buildArtistLocal](TzpVospaBase& z, Tkvnxdb*) { RunCH(z, buildArtistLocal(), 2); }),
      RPair(154, u"artist",
            u"chdate Date, dtf Float64, shard UInt64, artistid Int64, name String, altname String, bad Int8",
            u"ORDER BY artistid"),
      RPair(155, u"song",
            u"chdate Date, dtf Float64, shard UInt64, songid Int64, name String, altname String, artistid "
            u"Int64",
            u"ORDER BY songid"),
      Empty(156),
      RPair(157, u"book",
            u"chdate Date, dtf Float64, shard UInt64, bookid Int64, name String, reputation Float64",
            u"ORDER BY bookid"),
      RPair(158, u"venue",
            u"chdate Date, dtf Float64, shard UInt64, venueid Int64, name String, lat Float64, lon Float64",
            u"ORDER BY venueid"),
      Empty(159),
      RPair(160, u"filings", kFilingsColumns, u"ORDER BY (bookid, songid, artist, song)"),
      CH(161, {u"drop table if exists raw_book_n_n on cluster sar"}),
      CH(162, {u"drop table if exists raw_book_n on cluster sar"}),
      RPair(163, u"raw_book",
            u"chdate Date, dtf Float64, shard UInt64, bookid Int64, artist String, song String, "
            u"filed_under_artist "
            u"String, filed_under_song String",
            u"ORDER BY (bookid, artist, song)"),
      RPair(164, u"searchthrottle",
            u"chdate Date, dtf Float64, shard UInt64, bookid Int64, search String, lastsearched Float64",
            u"ORDER BY (bookid, search)"),
      RPair(165, u"indexservicedata",
            u"chdate Date, dtf Float64, shard UInt64, indexservice String, searchedFor String, name String, "
            u"nametype "
            u"String, ranking Int64",
            u"ORDER BY (indexservice, name, nametype)"),
      RPair(166, u"vote",
            u"chdate Date, dtf Float64, shard UInt64, userid Int64, artistid Int64, songid Int64, vote Int64",
            u"ORDER BY (userid,artistid,songid)"),
      RPair(167, u"correction",
            u"chdate Date, dtf Float64, shard UInt64, tbl String, fixin String, fixout String, approved "
            u"Int8, artistid "
            u"Int64, leftWild Int8, rightWild Int8, deny Int8, rando Int64",
            u"ORDER BY (tbl,fixin,fixout)"),
      Migrate(168, u"artist"),
      Migrate(169, u"song"),
      Empty(170, 5),
      RPair(175, u"booksong", u"chdate Date, dtf Float64, shard UInt64, bookid Int64, songid Int64",
            u"ORDER BY (bookid,songid)"),
      Migrate(176, u"booksong"),
      Migrate(177, u"venue"),
      RPair(178, u"venuebook", u"chdate Date, dtf Float64, shard UInt64, venueid Int64, bookid Int64",
            u"ORDER BY (venueid, bookid)"),
      Empty(179, 12),
      Migrate(191, u"venuebook"),
      Migrate(192, u"filings"),
      Migrate(193, u"raw_book"),
      Migrate(194, u"correction"),
      Migrate(195, u"vote"),
      Migrate(196, u"indexservicedata"),
      Migrate(197, u"book"),
      CH(198,
         {u"alter table book_n on cluster sar update name='Zelto Sample Book Four, Renamed' where bookid=4"}),
      Rule(199, u"artist", u"Duets-", u"", true, false),
      Rule(200, u"artist", u"Duets ", u"", true, false),
      Rule(201, u"artist", u"Duet-", u"", true, false),
      Rule(202, u"artist", u"Duet ", u"", true, false),
      Rule(203, u"song", u"Duets-", u"", true, false),
      Rule(204, u"song", u"Duets ", u"", true, false),
      Rule(205, u"song", u"Duet-", u"", true, false),
      Rule(206, u"song", u"Duet ", u"", true, false),
      CH(207, {u"alter table rawbook_filed_under_n on cluster sar add column importstatus Int8"}),
      CH(208, {u"alter table rawbook_filed_under on cluster sar add column importstatus Int8"}),
      CH(209, {u"alter table rawbook_filed_under_n on cluster sar add column impid Int64"}),
      CH(210, {u"alter table rawbook_filed_under on cluster sar add column impid Int64"}),
      CH(211, {u"alter table rawbook_filed_under_n on cluster sar add column importnotes String"}),
      CH(212, {u"alter table rawbook_filed_under on cluster sar add column importnotes String"}),
      CH(213, {u"alter table rawbook_filed_under_n on cluster sar update importstatus=1 where 1"}),
      RPair(214, u"job", u"chdate Date, dtf Float64, shard UInt64, bookid Int64, jobid Int64",
            u"ORDER BY (bookid,jobid)", sfReplicatedLocal),
      RPair(215, u"job", u"chdate Date, dtf Float64, shard UInt64, bookid Int64, jobid Int64",
            u"ORDER BY (bookid,jobid)", sfReplicatedFront),
      CH(216, {u"alter table rawbook_filed_under_n on cluster sar update importstatus=1 where 1"}),
      CH(217, {u"alter table job on cluster sar add column jobstatus String"}),
      CH(218, {u"alter table job_n on cluster sar add column jobstatus String"}),
      CH(219, {u"create table temp_n on cluster sar ENGINE = MergeTree(chdate,[rando],2048) AS SELECT * FROM "
               u"roke.correction"}),
      CH(220, {u"drop table filings_n on cluster sar"}),
      CH(221, {u"drop table filings on cluster sar"}),
      Empty(222, 2),
      RPair(224, u"filings", kFilingsColumns, u"ORDER BY (bookid, artist, song)", sfReplicatedLocal),
      RPair(225, u"filings", kFilingsColumns, u"ORDER BY (bookid, artist, song)", sfReplicatedFront),
      Empty(226, 10),
      CH(236, {u"drop table filings_n on cluster sar"}),
      CH(237, {u"drop table filings on cluster sar"}),
      RPair(238, u"filings", kFilingsColumns, u"ORDER BY (bookid, artist, song)", sfReplicatedLocal),
      RPair(239, u"filings", kFilingsColumns, u"ORDER BY (bookid, artist, song)", sfReplicatedFront),
      CH(240, {u"drop table if exists temp_n"}),
      Call(241,
           [](TzpVospaBase& z, Tkvnxdb*) {
             const UnicodeString backup = u"roke_20220320_224745";
             TDBHolder h = z.NeedCH_DBH(nrBookBuilding, -1);
             IPtr<IHolder<TSERowSet>> found = h->o()->ReadQueryH(u"show databases like '" + backup + u"'");
             if (found->o()->GetRowCount() == 0) {
               z.Log(u"restore of roke.filings: no backup database " + backup + u"; nothing restored");
               return;
             }
             z.CopyTableBruteForce(h, backup + u".filings", u"roke.filings", true);
           }),
      CH(242, {u"alter table filings_n on cluster sar add column importstatus Int8"}),
      CH(243, {u"alter table filings on cluster sar add column importstatus Int8"}),
      CH(244, {u"alter table filings_n on cluster sar add column impid Int64"}),
      CH(245, {u"alter table filings on cluster sar add column impid Int64"}),
      CH(246, {u"alter table filings_n on cluster sar add column importnotes String"}),
      CH(247, {u"alter table filings on cluster sar add column importnotes String"}),
      CH(248, {u"alter table filings_n on cluster sar update importstatus=1 where 1"}),
      CH(249, {u"alter table raw_book_n on cluster sar add column importstatus Int8"}),
      CH(250, {u"alter table raw_book on cluster sar add column importstatus Int8"}),
      Rule(251, u"song", u"\"", u"", true, false),
      Rule(252, u"song", u"\"", u"", false, true),
      CH(253, {u"alter table raw_book_n on cluster sar add column impid Int64"}),
      CH(254, {u"alter table raw_book on cluster sar add column impid Int64"}),
      Call(255, [](TzpVospaBase& z, Tkvnxdb*) { z.GiveImpIDsToRawBook(); }),
  };
  Int64 v = 256;
  for (const char16_t* table : {u"artist", u"song"})
    for (const char16_t* ext : {u".ZIP", u".zip", u".mp3", u".MP3", u".WAV", u".wav", u".cdg", u".CDG"})
      s.push_back(Rule(v++, table, ext, u"", true, false));
  s.push_back(Empty(272, 11));
  WidenImportStatus(s, 283, u"raw_book_n");
  WidenImportStatus(s, 289, u"raw_book");
  WidenImportStatus(s, 295, u"filings");
  WidenImportStatus(s, 301, u"filings_n");
  s.push_back(Empty(307, 11));
  // Texts whose blanks matter are stored wrapped in "|" (the literal routine trims the others).
  s.push_back(Rule(318, u"artist", u"|  |", u"| |", true, true));
  s.push_back(Rule(319, u"artist", u"| |", u"", true, false));
  s.push_back(Rule(320, u"artist", u"| |", u"", false, true));
  return s;
}

}  // namespace zp::songbook
