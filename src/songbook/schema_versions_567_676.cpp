// Schema versions 567 to 676: the second file-match table, the column store's catalogue mirrored into
// the MySQL master (table copies), corrections numbered by a sequential cid, eight file-quality flags on
// raw files and file reports, and the alternate-name, artist-relation and first library tables in both
// stores.
//
// Version 665 repeats 663 on a table 663 has already changed; a server that refuses the repeat fails
// the step, as the live database ran it.
#include <memory>
#include <set>
#include <vector>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "songbook/schema_steps.h"

namespace zp::songbook {

namespace {

TSchemaStep Alter(Int64 v, const UnicodeString& table, const UnicodeString& action) {
  return CH(v, {u"alter table " + table + u" on cluster sar " + action});
}

// A copy of a column-store table into the MySQL table of the same name; every batch is written before
// the step ends (the copy's closing read raises a batch's failure).
TSchemaStep Copy(Int64 v, std::vector<UnicodeString> tables, bool truncateFirst) {
  return Call(v, [tables = std::move(tables), truncateFirst](TzpVospaBase& z, Tkvnxdb*) {
    for (const UnicodeString& t : tables) z.CopyTableFromCHToMySQL(t, truncateFirst);
  });
}

// Numbers the corrections 1, 2, 3, ... in dtf order into correction_temp_delete_me.
void NumberCorrections(TzpVospaBase& z) {
  Int64 counter = 1;
  TDBHolder h = z.NeedCHH(nrBookBuilding, 0);
  IPtr<IHolder<TSERowSet>> rows = h->o()->ReadQueryH(u"select * from correction order by dtf");
  TSERowSet* rs = rows->o();
  rs->IterateAC(
      [&](TStringList* lines) {
        rs->SetCurRecordFields(u"cid", Variant(counter++));
        lines->Add(rs->RowToMYSQLValues(rs->Cursor));
      },
      [&](TStringList* lines) {
        UnicodeString q = u"insert into correction_temp_delete_me values ";
        for (NativeInt i = 0; i < lines->GetCount(); ++i) q += (i ? u"," : u"") + (*lines)[i];
        h->o()->WriteQuery(q);
      },
      250);
}

// The master gets the column store's numbered corrections. The rules written to the master alone (the
// seeds that went through SubmitCorrection) are read first and written again afterwards, to both stores,
// under new ids above the column store's numbers: a copy that truncates the master would lose them. A
// rule the column store already holds (same kind, texts and dtf: a run that got that far before) is not
// written twice.
void CopyCorrectionsKeepingTheMasters(TzpVospaBase& z) {
  IPtr<IHolder<TSERowSet>> mine, theirs;
  Int64 top = 0;
  {
    TDBHolder my = z.NeedDBH(nrBookBuilding, 20);
    mine = my->o()->ReadQueryH(u"select * from correction order by dtf, cid");
  }
  {
    TDBHolder ch = z.NeedCH_DBH(nrBookBuilding, -2);
    theirs = ch->o()->ReadQueryH(u"select tbl, fixin, fixout, dtf from correction");
    top = ch->o()->FunctionQuery(u"select max(cid) from correction", Int64(0));
  }
  const auto key = [](TSERowSet* rs, Int64 y) {
    UnicodeString k;
    for (const char16_t* f : {u"tbl", u"fixin", u"fixout", u"dtf"}) {
      const Variant v = rs->GetValuesByFieldName(f, y);
      k += (v.IsNull() || v.IsEmpty() ? UnicodeString() : v.AsString()) + u"\x01";
    }
    return k;
  };
  std::set<UnicodeString> held;
  for (Int64 y = 0; y < theirs->o()->GetRowCount(); ++y) held.insert(key(theirs->o(), y));
  z.CopyTableFromCHToMySQL(u"correction", true);
  TSERowSet* rs = mine->o();
  std::vector<UnicodeString> rows;
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    if (held.count(key(rs, y))) continue;
    Int64 cid = z.GetNextIDCached(6);
    while (cid <= top) cid = z.GetNextIDCached(6);
    rs->SetValuesByFieldName(u"cid", y, Variant(cid));
    rows.push_back(rs->RowToMYSQLValues(y));
  }
  for (size_t at = 0; at < rows.size(); at += 250) {
    UnicodeString values;
    for (size_t i = at; i < rows.size() && i < at + 250; ++i) values += (i > at ? u"," : u"") + rows[i];
    z.NeedDBH(nrBookBuilding, 20)->o()->WriteQuery(u"insert into correction values " + values);
    z.NeedCH_DBH(nrBookBuilding, -2)->o()->WriteQuery(u"insert into correction values " + values);
  }
}

const char16_t* const kFlags[] = {u"bad",      u"corrupt", u"misfiled",  u"duet",
                                  u"abridged", u"toolong", u"poormusic", u"poorlyrics"};

// For each flag in order: the local table, its front, the MySQL table.
void AddFlags(TSchemaSteps& s, Int64& v, const UnicodeString& table) {
  for (const char16_t* f : kFlags) {
    s.push_back(Alter(v++, table + u"_n", u"add column " + UnicodeString(f) + u" Bool"));
    s.push_back(Alter(v++, table, u"add column " + UnicodeString(f) + u" Bool"));
    s.push_back(My(v++, {u"alter table " + table + u" add column " + f + u" Bool"}));
  }
}

}  // namespace

void ReplaceFirstFormLibrary(TzpVospaBase& z, Tkvnxdb* db) {
  const auto count = [&](const UnicodeString& q) { return db->FunctionQuery(q, Int64(0)); };
  if (count(u"select count(*) from information_schema.tables where table_schema=database() and "
            u"table_name='library'") == 0 ||
      count(u"select count(*) from information_schema.columns where table_schema=database() and "
            u"table_name='library' and column_name='name'") > 0)
    return;
  const Int64 rows = count(u"select count(*) from library");
  if (rows == 0) {
    db->WriteQuery(u"drop table if exists library");
    return;
  }
  if (count(u"select count(*) from information_schema.tables where table_schema=database() and "
            u"table_name='library_v676'") > 0)
    throw ECritical(u"the first form of table library holds " + IntToStr(rows) +
                    u" rows and library_v676 is already there: move one of them away first");
  z.Log(u"the first form of table library holds " + IntToStr(rows) + u" rows: kept as library_v676");
  db->WriteQuery(u"rename table library to library_v676");
}

TSchemaSteps SchemaSteps567To676() {
  TSchemaSteps s = {
      Empty(567, 6),
      CH(573, {u"drop table if exists raw_file_match on cluster sar"}),
      CH(574, {u"drop table if exists raw_file_match_n on cluster sar"}),
      StdPair(575, u"raw_file_match2",
              u"chdate Date, dtf Float64, shard UInt64, filename String, songid Int64, certainty double",
              u"filename"),
      Alter(576, u"raw_book_file_n", u"add column paramfileid Int64"),
      Alter(577, u"raw_book_file", u"add column paramfileid Int64"),
      CH(578, {u"truncate table raw_book_file_n on cluster sar"}),
      Alter(579, u"feat_n", u"add column badfeat Int64"),
      Alter(580, u"feat", u"add column badfeat Int64"),
      Copy(581, {u"song", u"artist", u"feat"}, true),
      Copy(582, {u"booksong"}, true),
      Empty(583, 2),
      Alter(585, u"correction_n", u"add column if not exists cid Int64 after shard"),
      Alter(586, u"correction", u"add column if not exists cid Int64 after shard"),
      Call(587, [](TzpVospaBase& z, Tkvnxdb*) { NumberCorrections(z); }),
      CH(588, {u"truncate table correction_n on cluster sar"}),
      CH(589, {u"insert into correction select * from correction_temp_delete_me"}),
      Call(590, [](TzpVospaBase& z, Tkvnxdb*) { CopyCorrectionsKeepingTheMasters(z); }),
      My(591, {u"alter table correction add index idxArtist (artistid, cid)"}),
  };
  Int64 v = 592;
  for (const char16_t* t : {u"raw_book", u"filings", u"impstatus", u"raw_book_file", u"raw_file",
                            u"raw_file_match2", u"book", u"venue", u"venuebook"})
    s.push_back(Copy(v++, {t}, true));
  s.push_back(Copy(601, {u"raw_book"}, false));
  s.push_back(Copy(602, {u"impstatus"}, false));
  v = 603;
  AddFlags(s, v, u"raw_file");
  s.push_back(StdPair(627, u"file_report",
                      u"chdate Date, dtf Float64, shard UInt64, filename String, checksum UInt64, checksum1 "
                      u"UInt64",
                      u"filename,checksum,checksum1"));
  v = 628;
  AddFlags(s, v, u"file_report");
  const TSchemaSteps rest = {
      StdPair(652, u"altname",
              u"chdate Date, dtf Float64, shard UInt64, artistid UInt64, altid UInt64, aname UInt64",
              u"artistid,altid"),
      // An invisible key of its own: a cluster replicates rows by their primary key.
      My(653, {u"create table altname (chdate DateTime, dtf double, shard bigint, artistid bigint, altid "
               u"bigint, aname varchar(255), rowkey bigint unsigned invisible auto_increment primary key)"}),
      Alter(654, u"altname_n", u"add column valid Bool"),
      Alter(655, u"altname", u"add column valid Bool"),
      My(656, {u"alter table altname add column valid boolean"}),
      Alter(657, u"altname_n", u"add column correction Bool"),
      Alter(658, u"altname", u"add column correction Bool"),
      My(659, {u"alter table altname add column correction boolean"}),
      Alter(660, u"booksong_n", u"add column discovered DateTime"),
      Alter(661, u"booksong", u"add column discovered DateTime"),
      My(662, {u"alter table booksong add column discovered DateTime"}),
      Alter(663, u"raw_file_match2_n", u"add column human bool"),
      Alter(664, u"booksong", u"add column human bool"),
      Alter(665, u"raw_file_match2_n", u"add column human bool"),
      Alter(666, u"raw_file_match2", u"add column human bool"),
      Alter(667, u"booksong", u"drop column human"),
      My(668, {u"alter table booksong add column human boolean"}),
      Alter(669, u"feat", u"add column relation String"),
      Alter(670, u"feat_n", u"add column relation String"),
      My(671, {u"alter table feat add column relation varchar(4)"}),
      StdPair(672, u"feata",
              u"chdate Date, dtf Float64, shard UInt64, artistid Int64, fartistid Int64, ranking Int64, "
              u"relation String",
              u"artistid,fartistid"),
      My(673,
         {u"create table feata (chdate Date, dtf double, shard bigint, artistid bigint, fartistid bigint, "
          u"ranking bigint, relation varchar(8))"}),
      My(674, {u"alter table feata add primary key (artistid, fartistid)"}),
      StdPair(675, u"library", u"chdate Date, dtf Float64, shard UInt64, libraryid Int64, bookid Int64",
              u"libraryid,bookid"),
      My(676, {u"create table library (dtf double, shard bigint, libraryid bigint, bookid bigint)"}),
  };
  s.insert(s.end(), rest.begin(), rest.end());
  return s;
}

}  // namespace zp::songbook
