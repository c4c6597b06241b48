// Venues and the song books each venue uses on given weekdays: creating, renaming and placing venues,
// attaching books, reading a venue's schedule, today's book of a venue, the nearest venues, and the
// position of a network address. Every value enters SQL text as a literal (gvs).
//
// The master (tier 20) is where the service keeps venues and their books; the column store's copies
// follow it (the cache upkeep copies them). A rename, a move or a removed attachment changes the master
// and also mutates the column-store copy, so neither shows the old value meanwhile.
#include <cmath>

#include "data/rowset/row_set.h"
#include "data/rowset/sql_literals.h"
#include "data/rowset/storage_engine_types.h"
#include "foundation/strings/conversions.h"
#include "foundation/strings/memory_text.h"
#include "songbook/vospa_base.h"

namespace zp {

namespace {

UnicodeString I(Int64 v) {
  return IntToStr(v);
}

UnicodeString S(const UnicodeString& v) {
  return gvs(Variant(v));
}

// The day number of a date-time: 1 Sunday .. 7 Saturday (day 0, 1899-12-30, was a Saturday).
Int64 DayNumber(TDateTime d) {
  // floor rather than a cast keeps times before day 0 in their own day: -0.25 becomes -1, where a
  // cast would give 0.
  const Int64 days = static_cast<Int64>(std::floor(d));
  // Day 0 gives 6 + 1 = 7, day 1 gives 0 + 1 = 1. The second + 7 covers negative days, where % can
  // yield a negative remainder.
  return ((days + 6) % 7 + 7) % 7 + 1;
}

}  // namespace

Int64 TzpVospaBase::ServiceDayNumber() const {
  // 0.25 day is six hours, so the service day turns at 06:00: Sunday 02:00 still counts as
  // Saturday, 7, and Sunday 06:00 is 1.
  return DayNumber(LocalNow() - 0.25);
}

Int64 TzpVospaBase::AddVenue(const UnicodeString& name) {
  const Int64 id = NeedDBH(nrLiveShow, 0)->o()->GetNextID(u"venueid", 1);
  NeedRWH(nrLiveShow, 0)
      ->o()
      ->WriteQuery(u"insert into venue values (" + chKeys(id) + u"," + I(id) + u"," + S(name) + u",0,0)");
  return id;
}

// The master is written first: if that write raises, the column-store copy is left alone and the
// two still agree.
void TzpVospaBase::RenameVenue(Int64 venueid, const UnicodeString& name) {
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"update venue set name=" + S(name) + u" where venueid=" + I(venueid));
  NeedCH_DBH(nrBookBuilding, 0)
      ->o()
      ->WriteQuery(u"alter table venue_n on cluster sar update name=" + S(name) + u" where venueid=" +
                   I(venueid));
}

// Splits at the first comma followed by a space; a text without that separator changes nothing.
// "40.7, -74.0" splits at 4, giving 40.7 and, from position 6, -74.0.
void TzpVospaBase::VenueUpdateLatLon(Int64 venueid, const UnicodeString& latlon) {
  const size_t at = latlon.find(u", ");
  if (at == UnicodeString::npos) return;
  const UnicodeString lat = S(Trim(latlon.substr(0, at))), lon = S(Trim(latlon.substr(at + 2)));
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"update venue set lat=" + lat + u",lon=" + lon + u" where venueid=" + I(venueid));
  NeedCH_DBH(nrBookBuilding, 0)
      ->o()
      ->WriteQuery(u"alter table venue_n on cluster sar update lat=" + lat + u",lon=" + lon +
                   u" where venueid=" + I(venueid));
}

// weekdays holds day numbers as digits, such as "67" for Friday and Saturday, since the lookups
// below search it for a single digit.
void TzpVospaBase::AddBookToVenue(Int64 venueid, Int64 bookid, const UnicodeString& weekdays) {
  NeedRWH(nrBookBuilding, 20)
      ->o()
      ->WriteQuery(u"insert into venuebook values (" + chKeys(venueid) + u"," + I(venueid) + u"," +
                   I(bookid) + u"," + S(weekdays) + u",21/24,2/24)");
}

// Both deletes share one condition, so they aim at the same attachment. weekdays is compared as
// text: "67" does not remove a row stored as "76".
void TzpVospaBase::DeleteVenueBook(Int64 venueid, Int64 bookid, const UnicodeString& weekdays) {
  const UnicodeString where =
      u" where venueid=" + I(venueid) + u" and bookid=" + I(bookid) + u" and weekdays=" + S(weekdays);
  NeedRWH(nrBookBuilding, 20)->o()->WriteQuery(u"delete from venuebook" + where);
  NeedCH_DBH(nrBookBuilding, 0)->o()->WriteQuery(u"alter table venuebook_n on cluster sar delete" + where);
}

void TzpVospaBase::UpdateVenueBookWeekdays(Int64 venueid, Int64 bookid, const UnicodeString& oldWeekdays,
                                           const UnicodeString& newWeekdays) {
  // The delete has to come first: with equal old and new weekdays, an insert made earlier would be
  // deleted again. oldWeekdays must be the stored text, or the delete matches nothing and the
  // insert adds a second row.
  DeleteVenueBook(venueid, bookid, oldWeekdays);
  AddBookToVenue(venueid, bookid, newWeekdays);
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::GetVenues() {
  return NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select * from venue order by name");
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::GetAllBooks() {
  return NeedRWH(nrBookBuilding, 20)->o()->ReadQueryH(u"select * from book order by name");
}

IPtr<IHolder<TSERowSet>> TzpVospaBase::GetVenueBookSchedule(Int64 venueid) {
  return NeedRWH(nrBookBuilding, 20)
      ->o()
      ->ReadQueryH(
          u"select b.bookid as bookid, b.name as name,vb.weekdays as weekdays from venuebook vb join book b "
          u"on "
          u"vb.bookid=b.bookid where venueid=" +
          I(venueid) + u" order by name,bookid");
}

// Looks for a book whose weekdays contain today's digit, '%7%' on Saturday, then falls back to any
// book of the venue; 0 means neither query gave one. No order is set, so among several matches the
// database picks.
Int64 TzpVospaBase::GetIdealVenueBook(Int64 venueid) {
  TDBHolder h = NeedRWH(nrBookBuilding, 20);
  const UnicodeString today = S(u"%" + I(ServiceDayNumber()) + u"%");
  Int64 id = h->o()->FunctionQuery(
      u"select bookid from venuebook where weekdays like " + today + u" and venueid=" + I(venueid), Int64(0));
  if (id == 0)
    id = h->o()->FunctionQuery(u"select bookid from venuebook where venueid=" + I(venueid), Int64(0));
  return id;
}

// Takes the same two steps as GetIdealVenueBook and ignores the flag.
Int64 TzpVospaBase::GetIdealBookForVenue(Int64 venueid, bool) {
  TDBHolder h = NeedRWH(nrBookBuilding, 20);
  const UnicodeString today = S(u"%" + I(ServiceDayNumber()) + u"%");
  Int64 id = h->o()->FunctionQuery(
      u"select bookid from venuebook where venueid=" + I(venueid) + u" and weekdays like " + today, Int64(0));
  if (id == 0)
    id = h->o()->FunctionQuery(u"select bookid from venuebook where venueid=" + I(venueid), Int64(0));
  return id;
}

// Builds the text without running it. greatCircleDistance takes longitude before latitude and
// returns metres, hence the swapped arguments and the division by 1000 for kilometres. With
// bAllDays a venue appears once for each of its distinct books.
UnicodeString TzpVospaBase::GetIdealVenuesQuery(double lat, double lon, bool bAllDays) {
  const UnicodeString filter =
      bAllDays ? UnicodeString() : u" where weekdays like " + S(u"%" + I(ServiceDayNumber()) + u"%");
  return u"select distinct v.venueid as venueid,v.name as name,vb.bookid as bookid,b.name as bookname,"
         u"greatCircleDistance(" +
         gss(varDouble, Variant(lon)) + u"," + gss(varDouble, Variant(lat)) +
         u",lon,lat) / 1000 as dist from venue v join venuebook vb on v.venueid=vb.venueid join book b on "
         u"vb.bookid=b.bookid " +
         filter + u" order by dist; ";
}

// Both ends of a range belong to it. final makes the column store merge rows of the same key while
// reading.
IPtr<IHolder<TSERowSet>> TzpVospaBase::GetGeoIPRec(const UnicodeString& ip) {
  const UnicodeString n = I(static_cast<Int64>(IPToInt32(ip)));
  return NeedCHH(nrBookBuilding, 0)
      ->o()
      ->ReadQueryH(u"select * from geoip final where startip<=" + n + u" and endip>=" + n);
}

// Without a matching range the result stays a TLatLon as constructed, and no error tells the
// caller.
TLatLon TzpVospaBase::GetGeoIP(const UnicodeString& ip) {
  TLatLon r;
  IPtr<IHolder<TSERowSet>> rows = GetGeoIPRec(ip);
  if (rows->o()->GetRowCount() > 0) {
    r.Lat = rows->o()->GetValuesByFieldName(u"lat", 0).AsDouble();
    r.Lon = rows->o()->GetValuesByFieldName(u"lon", 0).AsDouble();
  }
  return r;
}

}  // namespace zp
