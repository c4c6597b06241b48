// Schema versions 895 to 1026: the third integrity pass (the venue status first, the song suggestions
// added), the flagged searches' notes and the warehouse files' checksum index and params, the warehouse
// tables moved from libraryid to whid, the pitch of a live song, the about texts of songs and files, and
// the quality tables of the column store rebuilt in replicated form.
//
// 948 and 951 repeat the clearing and the set-null key of wh_library.ownerid, declared not null; 1023
// repeats 668 on booksong: a server that refuses them fails the step, as the live database ran them.
#include "foundation/base/exceptions.h"
#include "songbook/schema_steps.h"

namespace zp::songbook {

namespace {

TSchemaStep Alter(Int64 v, const UnicodeString& table, const UnicodeString& action) {
  return CH(v, {u"alter table " + table + u" on cluster sar " + action});
}

TSchemaStep MyAlter(Int64 v, const UnicodeString& table, const UnicodeString& action) {
  return My(v, {u"alter table " + table + u" " + action});
}

TSchemaStep Drop(Int64 v, const UnicodeString& table) {
  return CH(v, {u"drop table if exists " + table + u" on cluster sar"});
}

const char16_t* const kQualityColumns =
    u"chdate Date, dtf Float64, shard UInt64, nametyp String, name String, quality Int32, qualityf Double, "
    u"updated Datetime";

TSchemaStep Quality(Int64 v, const UnicodeString& base) {
  return RPair(v, base, kQualityColumns, u"ORDER BY (nametyp,name)");
}

}  // namespace

TSchemaSteps SchemaSteps895To1026() {
  TSchemaSteps s;
  Int64 v = 895;
  IntegrityPass(s, v, true);
  if (v != 969) throw ECritical(u"schema versions 895 to 968: the pass ends at " + IntToStr(v - 1));
  const TSchemaSteps rest = {
      MyAlter(969, u"flaggedsearch", u"add column ainotes text"),
      MyAlter(970, u"wh_file", u"add index idx_checksum (checksum)"),
      MyAlter(971, u"wh_file", u"add column params_text text default null"),
      Empty(972, 30),
      MyAlter(1002, u"wh_library", u"rename column libraryid to whid"),
      MyAlter(1003, u"wh_file", u"rename column libraryid to whid"),
      MyAlter(1004, u"wh_permission", u"rename column libraryid to whid"),
      MyAlter(1005, u"liveperformersong", u"add column pitchsemitones double not null default 0"),
      My(1006,
         {u"create table if not exists songabout (songid bigint not null primary key, blobtext longtext, "
          u"created datetime not null default current_timestamp, updated datetime not null default "
          u"current_timestamp on update current_timestamp, constraint fk_songabout_song foreign key "
          u"(songid) references song (songid) on delete cascade)"}),
      My(1007,
         {u"create table if not exists fileabout (filename varchar(512) character set utf8mb4 collate "
          u"utf8mb4_general_ci not null primary key, blobtext longtext, created datetime not null default "
          u"current_timestamp, updated datetime not null default current_timestamp on update "
          u"current_timestamp) engine=InnoDB default charset=utf8mb4 collate=utf8mb4_general_ci"}),
      StdPair(1008, u"quality", kQualityColumns, u"nametyp,name"),
      Drop(1009, u"chquality"),
      Drop(1010, u"chquality_n"),
      Quality(1011, u"chquality"),
      Drop(1012, u"quality"),
      Drop(1013, u"quality_n"),
      Quality(1014, u"quality"),
      Alter(1015, u"booksong_n", u"add column human Int8"),
      Alter(1016, u"booksong", u"add column human Int8"),
      Drop(1017, u"quality"),
      Drop(1018, u"quality_n"),
      Quality(1019, u"quality"),
      Drop(1020, u"chquality"),
      Drop(1021, u"chquality_n"),
      Quality(1022, u"chquality"),
      MyAlter(1023, u"booksong", u"add column human boolean"),
      Alter(1024, u"booksong_n", u"add column if not exists human Int8"),
      Alter(1025, u"raw_file_match2_n", u"modify column human Int8"),
      Alter(1026, u"raw_file_match2", u"modify column human Int8"),
  };
  s.insert(s.end(), rest.begin(), rest.end());
  return s;
}

}  // namespace zp::songbook
