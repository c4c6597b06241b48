// The named upgrades that follow the numbered schema versions. Each carries a name instead of a number
// and is recorded by that name in table dbupgrade of every database it ran on: the both-tier ones on the
// book-building master (tier 20) and then on the live database (tier 0), each tier keeping its own
// record; the master-once ones on the master only. They run, in this order, at the end of every
// UpgradeDB, and each is skipped where its name is already recorded.
#include "data/backend/library_model.h"
#include "songbook/schema_steps.h"

namespace zp {

namespace {

const std::vector<UnicodeString>& ChatGroupTables() {
  static const std::vector<UnicodeString> s = {
      u"CREATE TABLE IF NOT EXISTS chatgroup (groupid BIGINT PRIMARY KEY, name VARCHAR(100) NOT NULL, "
      u"ownerid "
      u"BIGINT NOT NULL, created DATETIME NOT NULL, INDEX idx_chatgroup_owner (ownerid))",
      u"CREATE TABLE IF NOT EXISTS chatgroupmember (groupid BIGINT NOT NULL, userid BIGINT NOT NULL, joined "
      u"DATETIME NOT NULL, lastreadid BIGINT NOT NULL DEFAULT 0, PRIMARY KEY (groupid, userid), INDEX "
      u"idx_chatgroupmember_user (userid))",
      u"CREATE TABLE IF NOT EXISTS chatgroupmessage (messageid BIGINT PRIMARY KEY, groupid BIGINT NOT NULL, "
      u"userid BIGINT NOT NULL, message TEXT NOT NULL, created DATETIME NOT NULL, INDEX "
      u"idx_chatgroupmessage_group (groupid, messageid))",
  };
  return s;
}

const std::vector<UnicodeString>& LibraryTables() {
  static const std::vector<UnicodeString> s = {
      u"CREATE TABLE IF NOT EXISTS library (libraryid BIGINT NOT NULL PRIMARY KEY, name VARCHAR(255) NOT "
      u"NULL, "
      u"islive TINYINT NOT NULL DEFAULT 0, ownerid BIGINT NULL, created DATETIME NOT NULL, INDEX "
      u"idx_library_owner (ownerid))",
      u"CREATE TABLE IF NOT EXISTS librarybook (librarybookid BIGINT NOT NULL PRIMARY KEY, libraryid BIGINT "
      u"NOT "
      u"NULL, bookid BIGINT NOT NULL, UNIQUE KEY uq_librarybook (libraryid, bookid), INDEX "
      u"idx_librarybook_book "
      u"(bookid))",
      u"CREATE TABLE IF NOT EXISTS venuelibrary (venuelibraryid BIGINT NOT NULL PRIMARY KEY, venueid BIGINT "
      u"NOT "
      u"NULL, libraryid BIGINT NOT NULL, lastshow DATETIME NULL, djuserid BIGINT NULL, UNIQUE KEY "
      u"uq_venuelibrary (venueid, libraryid), INDEX idx_venuelibrary_latest (venueid, lastshow))",
      u"CREATE TABLE IF NOT EXISTS libraryrights (libraryrightsid BIGINT NOT NULL PRIMARY KEY, libraryid "
      u"BIGINT "
      u"NOT NULL, userid BIGINT NOT NULL, UNIQUE KEY uq_libraryrights (libraryid, userid), INDEX "
      u"idx_libraryrights_user (userid))",
      u"CREATE TABLE IF NOT EXISTS bookrights (bookrightsid BIGINT NOT NULL PRIMARY KEY, bookid BIGINT NOT "
      u"NULL, "
      u"userid BIGINT NOT NULL, UNIQUE KEY uq_bookrights (bookid, userid), INDEX idx_bookrights_user "
      u"(userid))",
  };
  return s;
}

const UnicodeString kVenueShowLibrary =
    u"CREATE TABLE IF NOT EXISTS venueshowlibrary (venueid BIGINT NOT NULL PRIMARY KEY, libraryid BIGINT NOT "
    u"NULL DEFAULT 0, djuserid BIGINT NOT NULL DEFAULT 0, bookid BIGINT NOT NULL DEFAULT 0, books "
    u"VARCHAR(4000) NOT NULL DEFAULT '', started DATETIME NOT NULL, INDEX idx_venueshowlibrary_library "
    u"(libraryid))";

const UnicodeString kVenueShowBook =
    u"CREATE TABLE IF NOT EXISTS venueshowbook (venueid BIGINT NOT NULL, bookid BIGINT NOT NULL, ownerid "
    u"BIGINT NOT NULL DEFAULT 0, djuserid BIGINT NOT NULL DEFAULT 0, openuntil DATETIME NOT NULL, PRIMARY "
    u"KEY "
    u"(venueid, bookid))";

const std::vector<UnicodeString>& RotationGroupTables() {
  static const std::vector<UnicodeString> s = {
      u"CREATE TABLE IF NOT EXISTS liveperformerlink (groupperfid BIGINT NOT NULL, memberperfid BIGINT NOT "
      u"NULL, "
      u"venueid BIGINT NOT NULL, ord INT NOT NULL DEFAULT 0, created DATETIME NOT NULL, PRIMARY KEY "
      u"(groupperfid, memberperfid), INDEX idx_liveperformerlink_member (memberperfid), INDEX "
      u"idx_liveperformerlink_venue (venueid))",
      u"CREATE TABLE IF NOT EXISTS liveperformerorder (perfid BIGINT NOT NULL PRIMARY KEY, venueid BIGINT "
      u"NOT "
      u"NULL, sortkey BIGINT NOT NULL, INDEX idx_liveperformerorder_venue (venueid, sortkey))",
      u"CREATE TABLE IF NOT EXISTS liverotationpolicy (venueid BIGINT NOT NULL PRIMARY KEY, grouppolicy INT "
      u"NOT "
      u"NULL DEFAULT 0, manualorder TINYINT NOT NULL DEFAULT 0, grouppenaltymin DOUBLE NOT NULL DEFAULT 10)",
  };
  return s;
}

// The name matcher's tables on a master made before they were known: analstreak, and train's columns
// around its id and song. Logs what it adds.
void AddNameMatchingTables(TzpVospaBase& z) {
  TDBHolder h = z.NeedRWH(nrBookBuilding, 20);
  Tkvnxdb* c = h->o();
  auto has = [c](const UnicodeString& table, const UnicodeString& column) {
    return c->FunctionQuery(
               u"select count(*) from information_schema.columns where table_schema=database() and "
               u"table_name='" +
                   table + u"'" + (column.empty() ? u"" : u" and column_name='" + column + u"'"),
               Int64(0)) > 0;
  };
  if (!has(u"analstreak", u"")) {
    // The runs compare character for character and without padding (a run with a trailing blank is a
    // row of its own): the binary collation without padding that the server knows.
    UnicodeString collation = u"utf8mb4_bin";
    for (const char16_t* nopad : {u"utf8mb4_nopad_bin", u"utf8mb4_0900_bin"})
      if (c->FunctionQuery(u"select count(*) from information_schema.collations where collation_name='" +
                               UnicodeString(nopad) + u"'",
                           Int64(0)) > 0) {
        collation = nopad;
        break;
      }
    c->WriteQuery(
        u"CREATE TABLE IF NOT EXISTS analstreak (streak VARCHAR(600) CHARACTER SET utf8mb4 COLLATE " +
        collation + u" NOT NULL PRIMARY KEY, cnt INT) DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci");
    z.Log(u"Made table analstreak (streaks compared by " + collation + u")");
  }
  if (!has(u"train", u"")) return;
  // Each column after the one before it, so that the positional inserts find them in order.
  static const struct {
    const char16_t* Name;
    const char16_t* Definition;
  } columns[] = {{u"chdate", u"DATE FIRST"},
                 {u"dtf", u"DOUBLE AFTER chdate"},
                 {u"shard", u"BIGINT UNSIGNED AFTER dtf"},
                 {u"Candidate", u"TEXT AFTER trainid"},
                 {u"Library", u"TEXT AFTER Candidate"},
                 {u"Affirm", u"INT AFTER Library"},
                 {u"Auto", u"INT AFTER Affirm"}};
  UnicodeString added;
  for (const auto& col : columns) {
    if (has(u"train", col.Name)) continue;
    c->WriteQuery(u"alter table train add column " + UnicodeString(col.Name) + u" " + col.Definition);
    added += (added.empty() ? u"" : u", ") + UnicodeString(col.Name);
  }
  if (!added.empty()) z.Log(u"Added to table train: " + added);
}

}  // namespace

namespace songbook {

void RunNamedUpgrades(TzpVospaBase& z) {
  z.UpgradeBoth(u"2026-10-03 chat group tables", ChatGroupTables());
  z.UpgradeBothProc(u"2026-10-05 libraries", [&z](const TDBHolder& h) {
    // The empty first form of table library (version 676) gives way to the new one; a first form that
    // holds rows is kept under the name library_v676, so that the library model always finds its form.
    ReplaceFirstFormLibrary(z, h->o());
    for (const UnicodeString& q : LibraryTables()) h->o()->WriteQuery(q);
  });
  z.UpgradeMasterOnce(u"2026-10-05 venue libraries from venuebook", [&z] {
    const Int64 made = MigrateVenueBooksToLibraries(&z);
    z.Log(u"Made " + IntToStr(made) + u" venue libraries from venuebook");
  });
  z.UpgradeBoth(u"2026-10-05 venue show library", {kVenueShowLibrary});
  z.UpgradeMasterOnce(u"2026-10-05 DJ libraries", [&z] {
    const Int64 made = MakeDJLibraries(&z);
    z.Log(u"Made " + IntToStr(made) + u" DJ libraries");
  });
  z.UpgradeBoth(u"2026-10-05 venue show books", {kVenueShowBook});
  z.UpgradeBoth(u"2026-11-11 rotation groups", RotationGroupTables());
  z.UpgradeMasterOnce(u"2026-11-11 rotation group wait", [&z] {
    // On the master only: the live tier gets no groupwaitmin from this run.
    TDBHolder h = z.NeedRWH(nrBookBuilding, 20);
    if (h->o()->FunctionQuery(
            u"select count(*) from information_schema.columns where table_schema=database() "
            u"and table_name='liverotationpolicy' and column_name='groupwaitmin'",
            Int64(0)) == 0)
      h->o()->WriteQuery(u"alter table liverotationpolicy add column groupwaitmin DOUBLE NOT NULL DEFAULT 0");
  });
  z.UpgradeMasterOnce(u"2026-12-28 name matching tables", [&z] { AddNameMatchingTables(z); });
}

}  // namespace songbook

}  // namespace zp
