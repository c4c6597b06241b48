// Schema versions 1 to 130: the first MySQL schema (1-33, run inline by UpgradeDB), the column store's
// database, the first column-store pairs of the catalogue with their copies and seed rules, users,
// sessions and roles with the seeded administrator, book reputations and votes.
//
// Some steps, as the live database ran them, cannot run on a new database (13 adds a column 12 added;
// 35 and 40 name columns the table lacks; 42 makes a front over itself; 73-77 give seven values for
// ten columns; 78 and 82 add columns 72 made). They keep their numbers and statements; a new database
// gets them refused (the stand-in's fresh-install path answers them so).
#include "data/backend/tarn_login.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/utf.h"
#include "net/http/web_strings.h"
#include "songbook/schema_steps.h"

namespace zp::songbook {

namespace {

// The left single quotation mark decoded in the wrong character set `times` times: its UTF-8 bytes
// read as Windows-1252 characters, then the same again on the result.
UnicodeString MisDecodedQuote(int times) {
  // Windows-1252 0x80-0x9F (0 where the code page has no character: those bytes stay as they are).
  static const char16_t k1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  // With no passes this one character, U+2018, is returned as it is. Its UTF-8 form is the three
  // bytes E2 80 98, and since a non-ASCII character takes two or three bytes here and every byte
  // becomes one character, each pass makes the string longer.
  UnicodeString s(1, char16_t(0x2018));
  // Traced from the start: the first pass turns E2 80 98 into U+00E2 U+20AC U+02DC. The second
  // sees those as the bytes C3 A2 E2 82 AC CB 9C and gives seven characters, and the third gives
  // fifteen.
  for (int t = 0; t < times; ++t) {
    // The pass collects into a string of its own because the loop below reads bytes made from s.
    // Writing into s directly would mix decoded and undecoded text.
    UnicodeString out;
    // Encoding again on every pass is what makes the damage grow: U+20AC, put in by the table on
    // one pass, is itself three bytes (E2 82 AC) on the next.
    for (Byte b : StringToUTF8(s)) {
      // Outside 0x80 to 0x9F a Windows-1252 byte has the same value as its Unicode code point, so
      // the other branch just widens it: 0xE2 becomes U+00E2. The test of the table entry catches
      // the bytes without a character, such as 0x81; without it they would add a NUL character to
      // the text.
      if (b >= 0x80 && b <= 0x9F && k1252[b - 0x80])
        out += k1252[b - 0x80];
      else
        out += char16_t(b);
    }
    // The next pass must start from the whole result of this one, so s is replaced only after the
    // last byte has been handled.
    s = out;
  }
  return s;
}

// The date-time literal the earliest seeds give for dtf.
UnicodeString NowLiteral(TzpVospaBase& z) {
  // The clock is read at each call, so this has to be called from inside a step's function. Called
  // while the list is being built, it would give the time of building instead of the time the step
  // runs. The result is already an SQL literal, and callers join it into a statement without
  // adding quotes.
  return gvs(Variant::FromDate(z.LocalNow()));
}

// A seed of the earliest correction rules, written straight into the column store.
TSchemaStep CorrectionSeed(Int64 v, std::function<UnicodeString(TzpVospaBase&)> values) {
  // The function is held by copy inside the step, because the step runs after the list has been
  // returned. For the same reason the lambdas handed in below capture their strings by value:
  // title2, twice and the others are locals of SchemaSteps1To130 and are gone by then.
  return Call(v, [values](TzpVospaBase& z, Tkvnxdb*) {
    // The fixed part fills the first three columns, chdate, dtf and shard (0 for these rules), so
    // the text from values has to begin at tbl. No column names are given, so the number and order
    // of the values must match the table as it stands at that version.
    RunCH(z, u"insert into correction values (now()," + NowLiteral(z) + u",0," + values(z) + u")");
  });
}

// A sample row of a column-store front, with the keys of chKeys for its shard.
TSchemaStep CHSeed(Int64 v, const UnicodeString& table, Int64 shard, const UnicodeString& values) {
  // Everything is captured by value, since the references passed in may not outlive the call while
  // the step does. The shard is given apart from the row's own id, although the calls below use
  // the same number for both.
  return Call(v, [=](TzpVospaBase& z, Tkvnxdb*) {
    // Step 95 becomes "insert into venue values (", then the keys for shard 7, then ",7,'Zelto
    // Sample Hall',0,0)". The keys stand for chdate, dtf and shard, so values starts at the fourth
    // column, here venueid. The text is inserted as given, so any quotes in it must already be
    // valid SQL.
    RunCH(z, u"insert into " + table + u" values (" + chKeys(shard) + u"," + values + u")");
  });
}

// Both the damaged titles and the corrected one are built from this, so they differ in the mark
// alone. It is an object at namespace scope, so SchemaSteps1To130 should not be called from a
// static initialiser in another source file, where it might not be constructed yet.
const UnicodeString kTitle = u"Sample";  // the title of the first song rules: "Sample<mark>s Song"

}  // namespace

// Builds the list only; the statements run later, when the steps are carried out. Each entry
// carries its own version number, and the numbers must run on without a gap or a repeat. Empty
// with a count stands for several versions: Empty(45, 9) covers 45 to 53, so the next entry is 54.
// A step may rely on the ones before it, as when step 61 copies artist into the pair that step 54
// made, so entries cannot be reordered freely.
TSchemaSteps SchemaSteps1To130() {
  // The same mark at two depths of damage, seven characters for twice and fifteen for thrice. A
  // rule finds only the spelling it was given, so each depth needs a rule of its own.
  const UnicodeString twice = MisDecodedQuote(2), thrice = MisDecodedQuote(3);
  // The mark stands where the apostrophe belongs, so the two strings are "Sample", the seven or
  // fifteen characters, and "s Song": 19 and 27 characters long.
  const UnicodeString title2 = kTitle + twice + u"s Song", title3 = kTitle + thrice + u"s Song";
  // This holds one plain apostrophe and is not yet SQL. It has to pass through gvs on its way into
  // a statement; where a step writes the title by hand, it doubles the apostrophe itself.
  const UnicodeString fixed = kTitle + u"'s Song";
  // In the column store a table X_n holds the rows and the front X, a Distributed table, passes
  // reads and inserts on to it. Each keeps its own column list, so a new column takes two steps,
  // as in 121 and 122, while updates go to X_n. Their order counts: step 123 gives every book
  // reputation 5 and the later ones overwrite single books, so book 7 goes from 5 to 10 and ends
  // at 1. Step 62 puts altname after name, giving MySQL's song the column order of the pair from
  // step 56 before step 63 copies it.
  return {
      // ---- the first MySQL schema, inline on the held connection ----
      Held(1, u"create table venue (venueid bigint primary key, name varchar(255))"),
      Held(2, u"insert into venue (venueid, name) values (1, 'Zelto Sample Lounge')"),
      Held(3, u"create table artist (artistid bigint, name varchar(255))"),
      Held(4, u"create table song (songid bigint, name varchar(255))"),
      Held(5,
           u"CREATE TABLE nextid (keyname char(50) NOT NULL, ID bigint(20) DEFAULT NULL, PRIMARY KEY "
           u"(keyname))"),
      Held(6, u"alter table song add column if not exists artistid bigint"),
      Held(7, u"alter table song add index idxName (name)"),
      Held(8, u"alter table artist add index idxName (name)"),
      Held(9, u"alter table song add index idxAid (artistid)"),
      Held(10,
           u"create table if not exists venuesong (venueid bigint, songid bigint, primary key (venueid, "
           u"songid))"),
      Held(11, u"alter table venue add column lat double"),
      Held(12, u"alter table venue add column lon double"),
      Held(13, u"alter table venue add column lon double"),
      Held(14, u"update venue set lat=40.7411, lon=-73.9897 where venueid=1"),
      Held(15,
           u"create table if not exists booksong (bookid bigint, songid bigint, primary key (bookid, "
           u"songid))"),
      Held(16,
           u"create table if not exists venuebook (venueid bigint, bookid bigint, primary key (venueid, "
           u"bookid))"),
      Held(17, u"insert into venue values (3, 'Zelto Sample Pub', 0, 0)"),
      Held(18, u"insert into venue values (4, 'Zelto Sample Bar', 0, 0)"),
      Held(19, u"insert into venue values (5, 'Zelto Sample Club', 0, 0)"),
      Held(20, u"insert into venue values (6, 'Zelto Sample Tavern', 0, 0)"),
      Held(21, u"insert into venuebook values (1, 1)"),
      Held(22, u"insert into venuebook values (2, 2)"),
      Held(23, u"create table book (bookid bigint primary key, name varchar(100))"),
      Held(24, u"drop table venuesong"),
      Held(25, u"insert into book values (1, 'Zelto Sample Book One')"),
      Held(26, u"insert into book values (2, 'Zelto Sample Book Two')"),
      Held(27, u"alter table artist add column altname varchar(255)"),
      Held(28, u"alter table artist add index idxAltName (altname)"),
      Held(29, u"insert into venue values (2, 'Zelto Sample Stage', 0, 0)"),
      Held(30, u"insert into book values (" + gvs(Variant(Int64(4))) + u", 'Zelto Sample Book Four')"),
      Held(31, u"insert into venuebook values (4, 4)"),
      Held(32,
           u"create table searchthrottle (bookid bigint, search varchar(255), lastsearched double, primary "
           u"key "
           u"(bookid, search))"),
      Held(33,
           u"create table if not exists searchthrottle (bookid bigint, search varchar(255), lastsearched "
           u"double, "
           u"primary key (bookid, search))"),
      // ---- the column store ----
      CH(34, {u"create database if not exists prove on cluster sar"}),
      CH(35, {u"create table test on cluster sar (searchid UInt32, PO1_NUMBER FixedString(15)) ENGINE = "
              u"ReplacingMergeTree(DATE, (PO1_ID), 8192)"}),
      CH(36, {u"drop database if exists prove on cluster sar"}),
      CH(37, {u"create database if not exists roke on cluster sar"}),
      CH(38, {u"use roke"}),
      CH(39, {u"use roke"}),
      CH(40, {u"create table test on cluster sar (searchid UInt32, PO1_NUMBER FixedString(15)) ENGINE = "
              u"ReplacingMergeTree(DATE, (PO1_ID), 8192)"}),
      Empty(41),
      CH(42, {u"create table if not exists artist_n on cluster sar (chdate Date, shard UInt64, artistid "
              u"Int64, name "
              u"String, altname String) ENGINE = ReplacingMergeTree(chdate) ORDER BY (artistid);",
              u"create table if not exists artist on cluster sar (chdate Date, shard UInt64, artistid Int64, "
              u"name "
              u"String, altname String) ENGINE = Distributed('sar', 'roke', 'artist', shard);"}),
      Empty(43),
      CH(44,
         {u"drop table if exists artist on cluster sar", u"drop table if exists artist_n on cluster sar"}),
      Empty(45, 9),
      CH(54,
         {u"drop table if exists artist on cluster sar", u"drop table if exists artist_n on cluster sar",
          u"create table if not exists artist_n on cluster sar (chdate Date, dtf Double, shard UInt64, "
          u"artistid "
          u"Int64, name String, altname String) ENGINE = ReplacingMergeTree(dtf) ORDER BY (artistid);",
          u"create table if not exists artist on cluster sar (chdate Date, dtf Double, shard UInt64, "
          u"artistid "
          u"Int64, name String, altname String) ENGINE = Distributed('sar', 'roke', 'artist_n', shard);"}),
      After({u"drop table if exists song on cluster sar", u"drop table if exists song_n on cluster sar"},
            Pair(55, u"song",
                 u"chdate Date, dtf Double, shard UInt64, songid String, name String, altname String, "
                 u"artistid Int64",
                 u"ENGINE = ReplacingMergeTree(dtf) ORDER BY (songid)",
                 u"ENGINE = Distributed('sar', 'roke', 'song_n', shard)")),
      After({u"drop table if exists song on cluster sar", u"drop table if exists song_n on cluster sar"},
            Pair(56, u"song",
                 u"chdate Date, dtf Double, shard UInt64, songid Int64, name String, altname String, "
                 u"artistid Int64",
                 u"ENGINE = ReplacingMergeTree(dtf) ORDER BY (songid)",
                 u"ENGINE = Distributed('sar', 'roke', 'song_n', shard)")),
      StdPair(57, u"book", u"chdate Date, dtf Double, shard UInt64, bookid Int64, name String", u"bookid"),
      StdPair(58, u"booksong", u"chdate Date, dtf Double, shard UInt64, bookid Int64, songid Int64",
              u"bookid, songid"),
      StdPair(59, u"venue",
              u"chdate Date, dtf Double, shard UInt64, venueid Int64, name String, lat Double, lon Double",
              u"venueid"),
      StdPair(60, u"searchthrottle",
              u"chdate Date, dtf Double, shard UInt64, bookid Int64, search String, lastsearched double",
              u"bookid, search"),
      Call(61, [](TzpVospaBase& z, Tkvnxdb*) { z.CopyTableFromMySQLToCH(u"artist"); }),
      Held(62, u"alter table song add column altname varchar(255) after name"),
      Call(63, [](TzpVospaBase& z, Tkvnxdb*) { z.CopyTableFromMySQLToCH(u"song"); }),
      Call(64, [](TzpVospaBase& z, Tkvnxdb*) { z.CopyTableFromMySQLToCH(u"venue"); }),
      StdPair(65, u"venuebook", u"chdate Date, dtf Double, shard UInt64, venueid Int64, bookid Int64",
              u"venueid, bookid"),
      Call(66, [](TzpVospaBase& z, Tkvnxdb*) { z.CopyTableFromMySQLToCH(u"venuebook"); }),
      Empty(67, 2),
      CH(69, {u"truncate table artist_n on cluster sar", u"truncate table song_n on cluster sar",
              u"truncate table booksong_n on cluster sar"}),
      After({u"drop table book_n on cluster sar", u"drop table book on cluster sar"},
            StdPair(70, u"book", u"chdate Date, dtf Double, shard UInt64, bookid Int64, name String",
                    u"bookid")),
      Call(71,
           [](TzpVospaBase& z, Tkvnxdb*) {
             // A function step and not a fixed statement, because dtf needs the time of the run.
             // The values are chdate, dtf, shard 5, bookid 5 and the name. It has to follow step
             // 70, which drops and makes the book pair anew and would take an earlier row with it.
             RunCH(z, u"insert into book values (now()," + NowLiteral(z) + u",5,5,'Zelto Sample Book Five')");
           }),
      StdPair(
          72, u"correction",
          u"chdate Date, dtf Double, shard UInt64, tbl String, fixin String, fixout String, approved Bool, "
          u"artistid Int64, leftWild Bool, rightWild Bool",
          u"tbl,fixin,fixout"),
      CorrectionSeed(
          73, [](TzpVospaBase&) { return UnicodeString(u"'artist','Sample Band','Sample Band, The',1"); }),
      CorrectionSeed(74,
                     [=](TzpVospaBase&) { return u"'song','" + title2 + u"','" + kTitle + u"''s Song',1"; }),
      CorrectionSeed(75,
                     [=](TzpVospaBase&) {
                       // gvs supplies the quotes and the escaping, so fixed goes in with its
                       // single apostrophe. Step 74 builds the same two titles inside hand-written
                       // quotes and therefore doubles the apostrophe.
                       return u"'song'," + gvs(Variant(title2)) + u"," + gvs(Variant(fixed)) + u",1";
                     }),
      CorrectionSeed(76,
                     [=](TzpVospaBase&) { return u"'song','" + title3 + u"','" + kTitle + u"''s Song',1"; }),
      CorrectionSeed(77,
                     [=](TzpVospaBase&) {
                       // The text to look for is in the form AmpEncode gives it, while the
                       // replacement stays plain. Encoding comes before gvs, so that it works on
                       // the title and not on the quotes of the SQL literal.
                       return u"'song'," + gvs(Variant(web::AmpEncode(title3))) + u"," + gvs(Variant(fixed)) +
                              u",1";
                     }),
      CH(78, {u"alter table correction add column artistid Int64",
              u"alter table correction add column leftWild bool",
              u"alter table correction add column rightWild bool"}),
      Empty(79, 3),
      CH(82, {u"alter table correction_n add column artistid Int64",
              u"alter table correction_n add column leftWild bool",
              u"alter table correction_n add column rightWild bool"}),
      CH(83, {u"truncate table correction"}),
      CorrectionSeed(84,
                     [=](TzpVospaBase&) {
                       // The four quotes are one SQL string holding a single apostrophe: the outer
                       // two delimit it and the inner pair is the escaped character. With the
                       // three leading values this makes ten: tbl, fixin and fixout, then approved
                       // 1, artistid 0, and 1 for both leftWild and rightWild.
                       return u"'song'," + gvs(Variant(web::AmpEncode(thrice + u"s"))) + u",'''',1,0,1,1";
                     }),
      CH(85,
         {u"alter table correction_n drop column artistid", u"alter table correction_n drop column leftWild",
          u"alter table correction_n drop column rightWild"}),
      CH(86, {u"alter table correction_n on cluster sar add column artistid Int64",
              u"alter table correction_n on cluster sar add column leftWild bool",
              u"alter table correction_n on cluster sar add column rightWild bool"}),
      Empty(87),
      CH(88, {u"truncate table correction_n on cluster sar"}),
      Empty(89),
      CorrectionSeed(90,
                     [=](TzpVospaBase&) {
                       // The same row as in step 84, needed again because step 88 empties
                       // correction_n after step 86 has added the three columns on the whole
                       // cluster. Step 92 empties it once more, and step 93 then stores the
                       // twice-damaged mark without AmpEncode.
                       return u"'song'," + gvs(Variant(web::AmpEncode(thrice + u"s"))) + u",'''',1,0,1,1";
                     }),
      CorrectionSeed(
          91,
          [=](TzpVospaBase&) { return u"'song'," + gvs(Variant(web::AmpEncode(twice))) + u",'''',1,0,1,1"; }),
      CH(92, {u"truncate table correction_n on cluster sar"}),
      CorrectionSeed(93, [=](TzpVospaBase&) { return u"'song'," + gvs(Variant(twice)) + u",'''',1,0,1,1"; }),
      After({u"drop table if exists correction on cluster sar"},
            StdPair(94, u"correction",
                    u"chdate Date, dtf Double, shard UInt64, tbl String, fixin String, fixout String, "
                    u"approved Bool, "
                    u"artistid Int64, leftWild Bool, rightWild Bool",
                    u"tbl,fixin,fixout")),
      CHSeed(95, u"venue", 7, u"7,'Zelto Sample Hall',0,0"),
      CHSeed(96, u"book", 6, u"6,'Zelto Sample Book Six'"),
      CHSeed(97, u"venuebook", 7, u"7,6"),
      CHSeed(98, u"book", 7, u"7,'Zelto Sample Book Seven'"),
      CHSeed(99, u"book", 8, u"8,'Zelto Sample Book Eight'"),
      StdPair(100, u"raw_book",
              u"chdate Date, dtf Double, shard UInt64, bookid Int64, artist String, song String",
              u"bookid,artist,song"),
      CH(101, {u"alter table raw_book on cluster sar add column filed_under_id Int64"}),
      CH(102, {u"alter table raw_book_n on cluster sar add column filed_under_id Int64"}),
      CH(103, {u"alter table raw_book on cluster sar add column filed_under_artist String"}),
      CH(104, {u"alter table raw_book_n on cluster sar add column filed_under_artist String"}),
      CH(105, {u"alter table raw_book on cluster sar add column filed_under_song String"}),
      CH(106, {u"alter table raw_book_n on cluster sar add column filed_under_song String"}),
      CH(107, {u"alter table raw_book on cluster sar drop column filed_under_id"}),
      CH(108, {u"alter table raw_book_n on cluster sar drop column filed_under_id"}),
      StdPair(
          109, u"filings",
          u"chdate Date, dtf Double, shard UInt64, bookid Int64, songid Int64, artist String, song String",
          u"bookid,songid,artist,song"),
      My(110, {u"create table user (userid bigint primary key, email varchar(255), pass varchar(255), role "
               u"bigint)"}),
      My(111, {u"alter table user add unique index idxemail (email)"}),
      My(112, {u"alter table user add column nickname varchar(40)"}),
      My(113, {u"alter table user add unique index idxnick (nickname)"}),
      Call(114,
           [](TzpVospaBase& z, Tkvnxdb*) {
             // Tested when the step runs, before anything is hashed, logged or written, so a
             // failure leaves no half-made administrator. Either setting being empty is enough to
             // stop: without this check the account could be stored with an empty address or with
             // the hash of an empty password.
             if (z.AdminEmail.empty() || z.AdminPasswordSetting.empty())
               throw ECritical(
                   u"version 114 seeds the administrator: its e-mail address and password settings are "
                   u"empty");
             // The cost of the hash comes from the two limit settings. It is worked out before a
             // connection is asked for, so none is taken for this step while the hash is being
             // computed. Only the hash goes into the statement, not the password.
             const UnicodeString hash =
                 HashPassword(z.AdminPasswordSetting, z.AdminHashOpsLimit, z.AdminHashMemLimit);
             // The statement holds the password's hash: it is not logged.
             z.Log(u"seeding the administrator (user 1, role 1)");
             // The address and hash go through gvs because they come from outside this list and
             // may hold quotes. The column is still called pass here; step 116 renames it to
             // password. Role 1 gets its row only in step 120, which works because no foreign key
             // ties user to role. The primary key and the unique indexes of steps 111 and 113 make
             // a second insert of this user fail.
             z.NeedDBH(nrBookBuilding, 20)
                 ->o()
                 ->WriteQuery(u"insert into user (userid, email, pass, role, nickname) values (1," +
                              gvs(Variant(z.AdminEmail)) + u"," + gvs(Variant(hash)) + u",1,'oku')");
           }),
      My(115, {u"create table session (sessionid bigint primary key, userid bigint, lastseen datetime, "
               u"expired bool)"}),
      My(116, {u"alter table user change column pass password varchar(255)"}),
      My(117, {u"insert ignore into venue values (7, 'Zelto Sample Hall', 0, 0)"}),
      CHSeed(118, u"venue", 7, u"7,'Zelto Sample Hall',0,0"),
      My(119, {u"create table role (roleid bigint primary key, name varchar(40), f1 bigint, f2 bigint, f3 "
               u"bigint, f4 "
               u"bigint, f5 bigint, f6 bigint, f7 bigint, f8 bigint)"}),
      My(120, {u"insert into role values (1, 'God', 1152921504606846975, 1152921504606846975, "
               u"1152921504606846975, "
               u"1152921504606846975, 1152921504606846975, 1152921504606846975, 1152921504606846975, "
               u"1152921504606846975)"}),
      CH(121, {u"alter table book_n on cluster sar add column reputation Double"}),
      CH(122, {u"alter table book on cluster sar add column reputation Double"}),
      CH(123, {u"alter table book_n on cluster sar update reputation=5 where 1"}),
      CH(124, {u"alter table book_n on cluster sar update reputation=10 where bookid=7"}),
      CH(125, {u"alter table book_n on cluster sar update reputation=9 where bookid=2"}),
      CH(126, {u"alter table book_n on cluster sar update reputation=0 where bookid=8"}),
      CH(127, {u"alter table book_n on cluster sar update reputation=6 where bookid=4"}),
      CH(128, {u"alter table book_n on cluster sar update reputation=7 where bookid=6"}),
      CH(129, {u"alter table book_n on cluster sar update reputation=1 where bookid=7"}),
      StdPair(
          130, u"vote",
          u"chdate Date, dtf Double, shard UInt64, userid Int64, artistid Int64, songid Int64, vote Int64",
          u"userid,artistid,songid"),
  };
}

}  // namespace zp::songbook
