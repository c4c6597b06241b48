/*
 * Answers which venue and book the station uses, changes them, and builds the venue lists a DJ
 * picks from. The session holds the current ids, while the settings hold the same ids with their
 * names, so labels compare ids before trusting a stored name. SetVenueUnchecked writes both
 * places; StationSetVenue puts a check for an open show in front of it. The lists are built from
 * back-end rows as TStationVenue values, where one venue may appear once per book until
 * OneRowPerVenue folds them.
 */
#include "show/station/station_venues.h"

#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/date_calc.h"
#include "show/station/station_shows.h"

namespace zp {

// Indexed by the back end's day_of_week, 0 for Sunday to 6 for Saturday; check the range before
// indexing, as ShowDetail does.
const char16_t* const DAY_NAMES[7] = {u"Sundays",   u"Mondays", u"Tuesdays", u"Wednesdays",
                                      u"Thursdays", u"Fridays", u"Saturdays"};

namespace {

// Adding 11 before the remainder puts 12 where a plain remainder gives 0: hour 0 with minute 5
// reads "12:05 AM", 12 stays 12, and 13 with 30 reads "1:30 PM". Expects hours 0 to 23 and minutes
// 0 to 59.
UnicodeString HourMinute(Int64 h, Int64 m) {
  return IntToStr((h + 11) % 12 + 1) + u":" + (m < 10 ? u"0" : u"") + IntToStr(m) +
         (h > 11 ? u" PM" : u" AM");
}

TStationVenue RowVenue(TSERowSet* r, Int64 y) {
  return NewVenue(r->GetValuesByFieldName_Int(u"venueid", y), r->GetValuesByFieldName_Str(u"venue_name", y),
                  r->GetValuesByFieldName_Int(u"bookid", y), r->GetValuesByFieldName_Str(u"book_name", y),
                  false, u"");
}

// Queries get 0 when nobody is signed in, whatever id the session still holds.
Int64 SignedInUser() {
  return StationSignedIn() ? KJSess.UserID() : 0;
}

}  // namespace

Int64 StationVenueID() {
  return KJSess.VenueID();
}

Int64 StationBookID() {
  return KJSess.BookID();
}

// The stored name belongs to the stored venue id, so another venue gets its number alone: "Harbor
// Bar (#42)" against "venue #42". The capital matters only in the second form.
UnicodeString VenueLabel(Int64 venueID, bool capital) {
  if (APGet(u"station_venueid", Int64(0)) == venueID) {
    const UnicodeString name = APGet(u"station_venue_name", UnicodeString());
    if (!name.empty()) return name + u" (#" + IntToStr(venueID) + u")";
  }
  return (capital ? u"Venue #" : u"venue #") + IntToStr(venueID);
}

UnicodeString StationVenueText() {
  const Int64 venue = StationVenueID(), book = StationBookID();
  if (venue <= 0) return u"No venue chosen";
  UnicodeString r = VenueLabel(venue, true);
  if (book <= 0) return r + u", no book chosen";
  UnicodeString name;
  // Both ids must match, or the stored name could describe a different book than the session's.
  if (APGet(u"station_venueid", Int64(0)) == venue && APGet(u"station_bookid", Int64(0)) == book)
    name = APGet(u"station_book_name", UnicodeString());
  return r +
         (name.empty() ? u", book #" + IntToStr(book) : u", book " + name + u" (#" + IntToStr(book) + u")");
}

UnicodeString ClockTextAmPm(TDateTime t) {
  const datecalc::TDateParts p = datecalc::DecodeDateTime(t);
  return HourMinute(p.hour, p.minute);
}

TStationVenue NewVenue(Int64 venueID, const UnicodeString& name, Int64 bookID, const UnicodeString& bookName,
                       bool mine, const UnicodeString& detail) {
  TStationVenue v;
  v.VenueID = venueID;
  v.VenueName = name;
  v.BookID = bookID;
  v.BookName = bookName;
  v.Mine = mine;
  v.Detail = detail;
  // -1 means the distance is not known; StationAddVenue relies on this when it compares distances.
  v.DistanceKm = -1;
  return v;
}

void AddVenue(std::vector<TStationVenue>& list, const TStationVenue& venue) {
  list.push_back(venue);
}

bool HasBook(const std::vector<TStationVenue>& list, Int64 bookID) {
  for (const TStationVenue& v : list)
    if (v.BookID == bookID) return true;
  return false;
}

// Does not look for an open show, which lets StationGo switch venues after its own handling. Venue
// and book are looked up before the first write, so a refusal leaves settings and session
// untouched. The server's names win over the caller's, which serve when the server's are empty.
// Book 0 means no book and clears the stored book name.
void SetVenueUnchecked(Int64 venueID, Int64 bookID, const UnicodeString& venueName,
                       const UnicodeString& bookName) {
  if (venueID <= 0) throw EStation(u"Choose a venue.");
  if (bookID < 0) bookID = 0;
  TzpTarn* t = NeedTarn();
  bool found = false;
  UnicodeString vname = Trim(venueName);
  const UnicodeString serverVenue = t->StationVenueName(venueID, found);
  if (!found) throw EStation(u"Venue #" + IntToStr(venueID) + u" is not on the server.");
  if (!serverVenue.empty()) vname = serverVenue;
  UnicodeString bname;
  if (bookID > 0) {
    bname = Trim(bookName);
    const UnicodeString serverBook = t->StationBookName(bookID, found);
    if (!found) throw EStation(u"Book #" + IntToStr(bookID) + u" is not on the server.");
    if (!serverBook.empty()) bname = serverBook;
  }
  APPut(u"station_venueid", IntToStr(venueID));
  APPut(u"station_bookid", IntToStr(bookID));
  APPut(u"station_venue_name", vname);
  APPut(u"station_book_name", bname);
  KJSess.SetVenueID(venueID);
  KJSess.SetBookID(bookID);
  const TStationHooks h = StationHooks();
  if (bookID > 0 && h.SearchSetBookID && !(h.SearchDontUntilNeeded && h.SearchDontUntilNeeded()))
    h.SearchSetBookID(bookID);
  // The text is built from session and settings together, so it has to come after both are
  // written.
  StationLog(u"station venue is now " + StationVenueText());
  StationNotifyChanged();
}

// Refuses a change while a show is open at the current venue, whichever DJ runs it. The same venue
// and book pass even then, which refreshes the stored names.
void StationSetVenue(Int64 venueID, Int64 bookID, const UnicodeString& venueName,
                     const UnicodeString& bookName) {
  if (venueID <= 0) throw EStation(u"Choose a venue.");
  if (bookID < 0) bookID = 0;
  if (venueID != StationVenueID() || bookID != StationBookID()) {
    const TStationShow show = StationShowStatus();
    if (show.Open)
      throw EStation(u"A show is open at " + VenueLabel(show.VenueID) + u" until " +
                     ClockTextAmPm(show.Until) + u". Stop the show before changing the venue.");
  }
  SetVenueUnchecked(venueID, bookID, venueName, bookName);
}

// Builds the line under a venue from whatever the row has: a recurring show on day 5 at 20:00 with
// guild Night Owls reads "Fridays 8:00 PM, Night Owls". A one-time show uses next_text if it has
// one, and show_name is the fallback when neither day nor time is known.
UnicodeString ShowDetail(TSERowSet* rows, Int64 row) {
  const Int64 h = rows->GetValuesByFieldName_Int(u"start_h", row),
              m = rows->GetValuesByFieldName_Int(u"start_m", row);
  // An hour or minute out of range, such as -1, leaves the time out instead of printing a wrong
  // one.
  const UnicodeString time = h >= 0 && h <= 23 && m >= 0 && m <= 59 ? HourMinute(h, m) : UnicodeString();
  UnicodeString when;
  const UnicodeString next = Trim(rows->GetValuesByFieldName_Str(u"next_text", row));
  const Int64 day = rows->GetValuesByFieldName_Int(u"day_of_week", row);
  if (rows->GetValuesByFieldName_Int(u"recurring", row) == 0 && !next.empty())
    when = next;
  else if (day >= 0 && day <= 6)
    when = DAY_NAMES[day];
  if (!time.empty()) when = Trim(when + u" " + time);
  if (when.empty()) when = Trim(rows->GetValuesByFieldName_Str(u"show_name", row));
  const UnicodeString guild = Trim(rows->GetValuesByFieldName_Str(u"guild_name", row));
  if (guild.empty()) return when;
  return when.empty() ? guild : when + u", " + guild;
}

std::vector<TStationVenue> StationListVenues(const UnicodeString& pattern, LongInt limit) {
  if (limit < 1) limit = 200;
  const Int64 user = SignedInUser();
  TzpTarn* t = NeedTarn();
  TRowSetHolder rows = t->StationFindVenues(pattern, user, limit);
  TRowSetHolder shows;
  if (user > 0) {
    // The details are an extra: without them the list still comes, and the DJ's venues keep the
    // general text below.
    try {
      shows = t->StationAssignedShows(user);
    } catch (const std::exception& e) {
      StationLog(u"show details for the venue list: " + ExceptionMessage(e));
      shows = nullptr;
    }
  }
  std::vector<TStationVenue> r;
  TSERowSet* rs = rows->o();
  const Int64 n = rs->GetRowCount();
  const Int64 ns = shows ? shows->o()->GetRowCount() : 0;
  for (Int64 y = 0; y < n; ++y) {
    TStationVenue v = RowVenue(rs, y);
    v.Mine = rs->GetValuesByFieldName_Int(u"mine", y) != 0;
    if (v.Mine) {
      v.Detail = u"You have a show here";
      // The first assigned show at the venue supplies the text; later ones there are not
      // mentioned.
      for (Int64 s = 0; s < ns; ++s)
        if (shows->o()->GetValuesByFieldName_Int(u"venueid", s) == v.VenueID) {
          v.Detail = ShowDetail(shows->o(), s);
          break;
        }
    }
    r.push_back(std::move(v));
  }
  return r;
}

// Joins assigned shows and residencies. One of the two queries may fail and the list is then
// partial, with a log entry; an exception is thrown when both fail.
std::vector<TStationVenue> StationMyVenues() {
  std::vector<TStationVenue> r;
  if (!StationSignedIn()) return r;
  const Int64 user = KJSess.UserID();
  TzpTarn* t = NeedTarn();
  int failures = 0;
  UnicodeString first;
  auto failed = [&](const UnicodeString& what, const std::exception& e) {
    // Rethrows the exception being handled, so this lambda may be called only from inside a catch
    // block. An EStation is a message for the DJ and must not be reduced to a log entry.
    if (dynamic_cast<const EStation*>(&e)) throw;
    StationLog(what + ExceptionMessage(e));
    if (failures++ == 0) first = ExceptionMessage(e);
  };
  try {
    TRowSetHolder shows = t->StationAssignedShows(user);
    for (Int64 y = 0; y < shows->o()->GetRowCount(); ++y) {
      TStationVenue v = RowVenue(shows->o(), y);
      v.Mine = true;
      v.Detail = ShowDetail(shows->o(), y);
      r.push_back(std::move(v));
    }
  } catch (const std::exception& e) {
    failed(u"assigned shows: ", e);
  }
  try {
    TRowSetHolder res = t->StationResidentShows(user);
    for (Int64 y = 0; y < res->o()->GetRowCount(); ++y) {
      const TStationVenue s = RowVenue(res->o(), y);
      bool ended = false;
      // A residency with the same venue and book as a listed row is dropped, and a row without a
      // book takes the residency's. With an assigned show at venue 7 and book 0, residency book 31
      // fills that row, and a further residency with book 32 gets a row of its own.
      for (TStationVenue& v : r) {
        if (v.VenueID != s.VenueID) continue;
        if (v.BookID == s.BookID) {
          ended = true;
          break;
        }
        if (v.BookID == 0) {
          if (s.BookID >= 1) {
            v.BookID = s.BookID;
            v.BookName = s.BookName;
            ended = true;
            break;
          }
        }
      }
      if (!ended) r.push_back(NewVenue(s.VenueID, s.VenueName, s.BookID, s.BookName, true, u"Resident DJ"));
    }
  } catch (const std::exception& e) {
    failed(u"resident shows: ", e);
  }
  if (failures == 2) throw Exception(u"Your venues could not be loaded: " + first);
  return r;
}

// The venue's own books end the search. Otherwise the station's current book comes first, then the
// signed-in DJ's other books, with HasBook keeping the station's book from being listed twice.
std::vector<TStationVenue> StationBooksForVenue(Int64 venueID) {
  std::vector<TStationVenue> r;
  if (venueID < 1) return r;
  TzpTarn* t = NeedTarn();
  bool found = false;
  const UnicodeString name = t->StationVenueName(venueID, found);
  if (!found) throw EStation(u"Venue #" + IntToStr(venueID) + u" is not on the server.");
  TRowSetHolder books = t->StationVenueBooks(venueID);
  for (Int64 y = 0; y < books->o()->GetRowCount(); ++y)
    r.push_back(NewVenue(venueID, name, books->o()->GetValuesByFieldName_Int(u"bookid", y),
                         books->o()->GetValuesByFieldName_Str(u"book_name", y), false, u""));
  if (!r.empty()) return r;
  if (const Int64 own = StationBookID(); own > 0) {
    const UnicodeString bookName = t->StationBookName(own, found);
    if (found) r.push_back(NewVenue(venueID, name, own, bookName, false, u"the book this station uses now"));
  }
  if (StationSignedIn()) {
    TRowSetHolder dj = t->StationDJBooks(KJSess.UserID());
    for (Int64 y = 0; y < dj->o()->GetRowCount(); ++y) {
      const Int64 id = dj->o()->GetValuesByFieldName_Int(u"bookid", y);
      if (!HasBook(r, id))
        r.push_back(NewVenue(venueID, name, id, dj->o()->GetValuesByFieldName_Str(u"book_name", y), false,
                             u"a book from your other shows"));
    }
  }
  return r;
}

// Keeps the first row of each venue in the order given and sets its book to 0, since the choice of
// book is still open: rows (7, 31), (7, 32), (9, 40) become (7, 0), (9, 0).
std::vector<TStationVenue> OneRowPerVenue(const std::vector<TStationVenue>& list) {
  std::vector<TStationVenue> r;
  for (const TStationVenue& v : list) {
    bool seen = false;
    for (const TStationVenue& k : r) seen = seen || k.VenueID == v.VenueID;
    if (seen) continue;
    r.push_back(v);
    r.back().BookID = 0;
  }
  return r;
}

// With an empty pattern the DJ's own venues come first and keep one row per book; mine tells the
// caller which kind of list it got.
std::vector<TStationVenue> StationVenuesToPick(const UnicodeString& pattern, bool& mine) {
  if (pattern.empty()) {
    mine = true;
    std::vector<TStationVenue> own = StationMyVenues();
    if (!own.empty()) return own;
    mine = false;
    return OneRowPerVenue(StationListVenues(u"", 200));
  }
  mine = false;
  return OneRowPerVenue(StationListVenues(pattern, 200));
}

std::vector<TStationVenue> StationNearbyVenues(const UnicodeString& pattern, LongInt limit, Double lat,
                                               Double lon) {
  TRowSetHolder rows = NeedTarn()->StationNearVenues(pattern, SignedInUser(), limit, lat, lon);
  std::vector<TStationVenue> r;
  TSERowSet* rs = rows->o();
  for (Int64 y = 0; y < rs->GetRowCount(); ++y) {
    const bool mine = rs->GetValuesByFieldName_Int(u"mine", y) != 0;
    TStationVenue v =
        NewVenue(rs->GetValuesByFieldName_Int(u"venueid", y), rs->GetValuesByFieldName_Str(u"venue_name", y),
                 0, u"", mine, mine ? u"You have a show here" : u"");
    v.DistanceKm = rs->GetValuesByFieldName_Float(u"dist_km", y);
    r.push_back(std::move(v));
  }
  return r;
}

TStationVenue StationAddVenue(const UnicodeString& name, Double lat, Double lon) {
  if (!StationSignedIn()) throw EStation(u"Sign in first.");
  const UnicodeString n = Trim(name);
  if (n.empty()) throw EStation(u"Type the name of the place first.");
  // Returns an existing place instead of adding a second one when the name matches without regard
  // to case and it lies less than 1 km away: 0.4 km is reused, 1.0 km is not. An unknown distance
  // of -1 does not count as near.
  for (const TStationVenue& v : StationNearbyVenues(n, 10, lat, lon))
    if (SameText(Trim(v.VenueName), n) && v.DistanceKm >= 0 && v.DistanceKm < 1) return v;
  const Int64 id = NeedTarn()->StationInsertVenue(n, lat, lon);
  TStationVenue v = NewVenue(id, n, 0, u"", false, u"New place");
  v.DistanceKm = 0;
  StationLog(u"new venue #" + IntToStr(id) + u" " + n + u" at " + FloatToStr(lat) + u"," + FloatToStr(lon) +
             u" by " + StationUserText());
  return v;
}

}  // namespace zp
