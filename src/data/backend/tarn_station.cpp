/*
 * Answers a karaoke station's questions about venues, books and shows, and manages the shared
 * back-end object that asks them. The Station methods build a statement from common SQL fragments,
 * run it on a connection from Live and hand the rows to the caller. Submission status, new slips
 * and the song file search depend instead on the venue and book in Session, which ReloadConfig
 * must have filled from the settings or through the access code. The unit's start procedure
 * creates the object, publishes it in Tarn and loads the configuration; its end procedure
 * withdraws and frees it.
 */
#include "data/backend/tarn_station.h"

#include <mutex>

#include "data/backend/tarn_slips.h"
#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "foundation/objects/orderly_init.h"
#include "foundation/strings/encoding.h"

namespace zp {

// Null before the unit has started and again after it has ended, so users of the pointer have to
// expect null.
std::atomic<TzpTarn*> Tarn{nullptr};

namespace {

// Guards GHooks, which is read and replaced as a whole by the two functions below.
std::mutex GHooksLock;
TTarnHooks GHooks;

UnicodeString I(Int64 v) {
  return gvs(Variant(v));
}

UnicodeString T(const UnicodeString& v) {
  return gvs(Variant(v));
}

// The guild shows a user is assigned to in live guilds.
UnicodeString AssignedWhere(Int64 userID) {
  // The surrounding statement must name guild_show gs and guild g. The conditions are joined by
  // AND alone, so more can be appended with AND without parentheses.
  return u"gs.assigned_userid = " + I(userID) + u" AND gs.status = 'active' AND g.status <> 'deleted'";
}

UnicodeString HasCoordinates() {
  // A missing coordinate counts as 0, and a point within 0.01 degrees of 0 on both axes counts as
  // not located. One coordinate is enough: latitude 0 with longitude 9.5 is a position.
  return u"(ABS(COALESCE(v.lat, 0)) > 0.01 OR ABS(COALESCE(v.lon, 0)) > 0.01)";
}

UnicodeString DistanceKm(Double lat, Double lon) {
  // The haversine formula with an earth radius of 6371 km; coordinates are in degrees. For two
  // points on one meridian, one degree apart, the arcsine gives half a degree, about 0.008727
  // radians, and 6371 * 2 * 0.008727 is about 111.2 km.
  const UnicodeString la = gvs(Variant(lat)), lo = gvs(Variant(lon));
  return u"(6371 * 2 * ASIN(SQRT(POWER(SIN(RADIANS(v.lat - " + la + u") / 2), 2) + COS(RADIANS(" + la +
         u")) * COS(RADIANS(v.lat)) * POWER(SIN(RADIANS(v.lon - " + lo + u") / 2), 2))))";
}

// The query must return a column called name. The found flag separates a missing row from a row
// whose name is empty, since both give an empty text.
UnicodeString NameOf(Tkvnxdb* db, const UnicodeString& query, bool& found) {
  TRowSetHolder rows = db->ReadQueryH(query);
  found = rows->o()->GetRowCount() > 0;
  return found ? rows->o()->GetValuesByFieldName_Str(u"name", 0) : UnicodeString();
}

}  // namespace

void SetTarnHooks(TTarnHooks hooks) {
  std::lock_guard g(GHooksLock);
  GHooks = std::move(hooks);
}

// Returns a copy, so a hook is called without the lock held and may itself call SetTarnHooks. A
// copy already taken keeps the old hooks after a replacement.
TTarnHooks GetTarnHooks() {
  std::lock_guard g(GHooksLock);
  return GHooks;
}

UnicodeString LikeContains(const UnicodeString& s) {
  UnicodeString r = Trim(s);
  // The backslash has to be escaped first; done later, it would double the backslashes added for %
  // and _. The text "50%_a" becomes "%50\%\_a%", and a blank text becomes "%%", which matches
  // names of any content. The result is still raw text and must pass through T before it enters a
  // statement.
  r = ReplaceAll(r, u"\\", u"\\\\");
  r = ReplaceAll(r, u"%", u"\\%");
  r = ReplaceAll(r, u"_", u"\\_");
  return u"%" + r + u"%";
}

// The venues of the DJ's active guild shows and saved shows.
UnicodeString MyVenuesSQL(const UnicodeString& user) {
  // The user argument is pasted in unchanged, so it must already be an SQL literal. UNION removes
  // repeated venues, and MineJoinedSQL depends on that: with UNION ALL, a venue with two shows
  // would appear twice in its join.
  return u"SELECT gs.venueid AS venueid FROM guild_show gs JOIN guild g ON g.guildid = gs.guildid WHERE "
         u"gs.assigned_userid = " +
         user +
         u" AND gs.status = 'active' AND g.status <> 'deleted' UNION SELECT ms.venueid FROM myshows ms WHERE "
         u"ms.userid = " +
         user + u" AND ms.venueid IS NOT NULL";
}

// "mine" (1 when the DJ has a show at venue v, else 0) and the venue table v, joined with the DJ's venues
// read once: a list over most venues would otherwise ask the question of each one.
UnicodeString MineJoinedSQL(Int64 userID) {
  // The text starts inside the select list and runs into FROM, so callers put it last in the list
  // and continue with WHERE. Without a user the flag is a constant 0 and no join is made.
  if (userID <= 0) return u"0 AS mine FROM venue v";
  return u"(my.venueid IS NOT NULL) AS mine FROM venue v LEFT JOIN (" + MyVenuesSQL(I(userID)) +
         u") my ON my.venueid = v.venueid";
}

// ---- reads ----

TRowSetHolder TzpTarn::StationFindVenues(const UnicodeString& pattern, Int64 userID, Int64 limit) {
  // One limit serves both levels. The left joins give each picked venue at least one row, so that
  // many venues are enough to fill the list. With a limit of 3 and venues that have 2, 2 and 1
  // books, the result is both rows of the first and one of the second. The order includes venueid,
  // so venues with equal names keep a fixed order in both steps.
  if (limit < 1) limit = 200;
  // The first rows of the list come from the first venues in its order: those are picked alone, and only
  // they are joined with their books (a short pattern matches most venues).
  return Live()->o()->ReadQueryH(
      u"SELECT DISTINCT v.venueid AS venueid, v.venue_name AS venue_name, COALESCE(b.bookid, 0) AS bookid, "
      u"COALESCE(b.name, '') AS book_name, v.mine AS mine FROM (SELECT v.venueid AS venueid, v.name AS "
      u"venue_name, " +
      MineJoinedSQL(userID) + u" WHERE v.name LIKE " + T(LikeContains(pattern)) +
      u" ORDER BY mine DESC, venue_name, venueid LIMIT " + I(limit) +
      u") v LEFT JOIN venuebook vb ON vb.venueid = v.venueid LEFT JOIN book b ON b.bookid = vb.bookid ORDER "
      u"BY "
      u"mine DESC, venue_name, venueid, book_name, bookid LIMIT " +
      I(limit));
}

TRowSetHolder TzpTarn::StationNearVenues(const UnicodeString& pattern, Int64 userID, Int64 limit, Double lat,
                                         Double lon) {
  if (limit < 1) limit = 50;
  // Venues without coordinates get the distance -1, which would sort before real distances; the
  // leading CASE in the order puts them last, by name. The user's own venues are marked here but
  // not moved to the front, unlike in StationFindVenues.
  return Live()->o()->ReadQueryH(
      u"SELECT v.venueid AS venueid, COALESCE(v.name, '') AS venue_name, COALESCE(v.lat, 0) AS lat, "
      u"COALESCE(v.lon, 0) AS lon, CASE WHEN " +
      HasCoordinates() + u" THEN " + DistanceKm(lat, lon) + u" ELSE -1 END AS dist_km, " +
      MineJoinedSQL(userID) + u" WHERE v.name LIKE " + T(LikeContains(pattern)) + u" ORDER BY CASE WHEN " +
      HasCoordinates() + u" THEN 0 ELSE 1 END, dist_km, venue_name LIMIT " + I(limit));
}

TRowSetHolder TzpTarn::StationAssignedShows(Int64 userID) {
  // A missing day or hour becomes -1, because hour 0 is midnight and a real value; a missing
  // minute becomes 0. A show without a book stays in the list with bookid 0, while one whose venue
  // row is missing drops out.
  return Live()->o()->ReadQueryH(
      u"SELECT gs.venueid AS venueid, v.name AS venue_name, COALESCE(b.bookid, 0) AS bookid, "
      u"COALESCE(b.name, '') AS book_name, gs.show_name AS show_name, COALESCE(g.name, '') AS guild_name, "
      u"COALESCE(gs.day_of_week, -1) AS day_of_week, gs.recurring AS recurring, "
      u"COALESCE(HOUR(gs.start_time), -1) AS start_h, COALESCE(MINUTE(gs.start_time), 0) AS start_m, "
      u"COALESCE(HOUR(gs.end_time), -1) AS end_h, COALESCE(MINUTE(gs.end_time), 0) AS end_m, "
      u"COALESCE(DATE_FORMAT(gs.next_occurrence, '%a %b %e'), '') AS next_text FROM guild_show gs JOIN "
      u"guild g ON g.guildid = gs.guildid JOIN venue v ON v.venueid = gs.venueid LEFT JOIN book b ON "
      u"b.bookid = gs.bookid WHERE " +
      AssignedWhere(userID) + u" ORDER BY gs.day_of_week, gs.start_time, venue_name");
}

TRowSetHolder TzpTarn::StationResidentShows(Int64 userID) {
  // DISTINCT folds shows with the same venue and book into one row. StationMyShows selects the
  // show id and so keeps them apart.
  return Live()->o()->ReadQueryH(
      u"SELECT DISTINCT ms.venueid AS venueid, v.name AS venue_name, COALESCE(b.bookid, 0) AS bookid, "
      u"COALESCE(b.name, '') AS book_name FROM myshows ms JOIN venue v ON v.venueid = ms.venueid LEFT JOIN "
      u"book b ON b.bookid = ms.bookid WHERE ms.userid = " +
      I(userID) + u" ORDER BY venue_name, venueid, book_name, bookid");
}

TRowSetHolder TzpTarn::StationVenueBooks(Int64 venueID) {
  return Live()->o()->ReadQueryH(
      u"SELECT DISTINCT b.bookid AS bookid, b.name AS book_name FROM venuebook vb JOIN book b ON b.bookid = "
      u"vb.bookid WHERE vb.venueid = " +
      I(venueID) + u" ORDER BY book_name, bookid");
}

TRowSetHolder TzpTarn::StationDJBooks(Int64 userID) {
  const UnicodeString u = I(userID);
  // Collects books from four places: the user's own shows, the venues of those shows, the assigned
  // guild shows and the venues of those. A book found in several places appears once, and the list
  // is cut to the first 50 by name.
  return Live()->o()->ReadQueryH(
      u"SELECT DISTINCT b.bookid AS bookid, b.name AS book_name FROM book b WHERE b.bookid IN (SELECT "
      u"ms.bookid FROM myshows ms WHERE ms.userid = " +
      u +
      u" AND ms.bookid IS NOT NULL UNION SELECT vb.bookid FROM myshows ms JOIN venuebook vb ON vb.venueid = "
      u"ms.venueid WHERE ms.userid = " +
      u + u" UNION SELECT gs.bookid FROM guild_show gs JOIN guild g ON g.guildid = gs.guildid WHERE " +
      AssignedWhere(userID) +
      u" AND gs.bookid IS NOT NULL UNION SELECT vb.bookid FROM guild_show gs JOIN guild g ON g.guildid = "
      u"gs.guildid JOIN venuebook vb ON vb.venueid = gs.venueid WHERE " +
      AssignedWhere(userID) + u") ORDER BY book_name, bookid LIMIT 50");
}

TRowSetHolder TzpTarn::StationOpenShow(Int64 venueID) {
  // The remaining seconds are computed with the database's clock, so the station's own clock does
  // not matter. If several rows are open, the one that closes last is returned; no row means the
  // venue is not open.
  return Live()->o()->ReadQueryH(
      u"SELECT vs.venueid AS venueid, COALESCE(vs.bookid, 0) AS bookid, COALESCE(vs.djuserid, 0) AS "
      u"djuserid, COALESCE(u.nickname, '') AS dj_name, TIMESTAMPDIFF(SECOND, NOW(), "
      u"vs.submissionsOpenUntil) AS secs_left FROM venuestatus vs LEFT JOIN user u ON u.userid = "
      u"vs.djuserid WHERE vs.venueid = " +
      I(venueID) + u" AND NOW() < vs.submissionsOpenUntil ORDER BY vs.submissionsOpenUntil DESC LIMIT 1");
}

TRowSetHolder TzpTarn::StationMyShows(Int64 userID) {
  return Live()->o()->ReadQueryH(
      u"SELECT ms.showid AS showid, ms.venueid AS venueid, COALESCE(v.name, '') AS venue_name, "
      u"COALESCE(ms.bookid, 0) AS bookid, COALESCE(b.name, '') AS book_name, COALESCE(ms.config, '') AS "
      u"config FROM myshows ms JOIN venue v ON v.venueid = ms.venueid LEFT JOIN book b ON b.bookid = "
      u"ms.bookid WHERE ms.userid = " +
      I(userID) + u" ORDER BY venue_name, ms.showid");
}

UnicodeString TzpTarn::StationVenueName(Int64 venueID, bool& found) {
  return NameOf(
      Live()->o(),
      u"SELECT venueid, COALESCE(name, '') AS name FROM venue WHERE venueid = " + I(venueID) + u" LIMIT 1",
      found);
}

UnicodeString TzpTarn::StationBookName(Int64 bookID, bool& found) {
  return NameOf(
      Live()->o(),
      u"SELECT bookid, COALESCE(name, '') AS name FROM book WHERE bookid = " + I(bookID) + u" LIMIT 1",
      found);
}

// Session must already hold the venue. The database's clock decides whether submissions are still
// open, as in StationOpenShow.
bool TzpTarn::GetSubmissionStatus() {
  return Live()->o()->FunctionQuery(u"select count(*) from venuestatus where venueid=" +
                                        I(Session->VenueID()) + u" and (now() < submissionsOpenUntil)",
                                    Int64(0)) == 1;
}

TRowSetHolder TzpTarn::GetNewSlips() {
  TOwned<TzpPerformer> p(New<TzpPerformer>());
  // The settings are handed over before GetSlips, which takes its connection through the new
  // object and not through this one. The venue is passed as an argument, so the new object's
  // VenueID is left alone.
  p->Settings = Settings;
  return p->GetSlips(Session->VenueID());
}

TRowSetHolder TzpTarn::GetFilesForSongID(Int64 songID) {
  const TTarnHooks h = GetTarnHooks();
  // Raises when no search is installed, since an empty list would look like a song without files.
  if (!h.GetFilesForSongID) throw ECritical(u"GetFilesForSongID: the song book's search is not installed");
  return h.GetFilesForSongID(songID, Session->BookID());
}

// ---- configuration ----

void TzpTarn::ReloadConfig() {
  // A stored venue id of 1 or more wins: it needs no database and marks the configuration as
  // loaded. The access-code path below leaves FConfigLoaded unset, so CheckOrLoadConfig repeats
  // that lookup at each call.
  const Int64 venue = APGet(u"station_venueid", Int64(0));
  if (venue >= 1) {
    Session->SetVenueID(venue);
    Session->SetBookID(APGet(u"station_bookid", Int64(0)));
    FConfigLoaded = true;
    return;
  }
  const UnicodeString secret = APGet(u"tarn_secret", UnicodeString());
  // With neither a venue nor an access code, Session keeps what it had.
  if (secret.empty()) return;
  TDBHolder h = Live();
  // Zero is the default for a code that has no row, so an unknown code replaces an earlier book
  // and venue by 0.
  Session->SetBookID(h->o()->FunctionQuery(u"select bookid from secret where secret=" + T(secret), Int64(0)));
  Session->SetVenueID(
      h->o()->FunctionQuery(u"select Venueid from secret where secret=" + T(secret), Int64(0)));
}

void TzpTarn::CheckOrLoadConfig() {
  if (!FConfigLoaded) ReloadConfig();
}

void RegisterUnit_zpTarn() {
  Init().RegisterProcs(
      u"zpTarn", TUnitClosure([] {
        auto* t = New<TzpTarn>();
        // Published before the configuration is read, so the object is available even when that
        // read fails. The failure is only logged, and the unit's start goes on.
        Tarn = t;
        try {
          t->ReloadConfig();
        } catch (const std::exception& e) {
          // The back end may not answer yet; the access-code lookup runs again at the next check.
          zp::Log(u"zpTarn: the station configuration was not loaded: " + ExceptionMessage(e));
        }
      }),
      TUnitClosure([] {
        // The exchange takes the pointer and leaves null in one step, so a second run would find
        // nothing to free, and later readers of Tarn see null, not a freed object.
        if (TzpTarn* t = Tarn.exchange(nullptr)) t->Free();
      }),
      u"ManagedThread,ApplicationLayer");
}

}  // namespace zp
