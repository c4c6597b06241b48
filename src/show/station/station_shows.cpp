/*
 * Begins, ends and reports the show at the station's current venue, keeping the back end's record
 * and this computer's settings in step. StationGo leads from a picked venue to a running show:
 * BookForShow finds a book, SetVenueUnchecked makes both the station's own, and StationStartShow
 * reads them back from the session. Once submission is open, failures while recording its books
 * and library are logged, not thrown.
 */
#include "show/station/station_shows.h"

#include <cmath>

#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/date_conversions.h"
#include "show/station/station_library.h"
#include "show/station/station_sources.h"
#include "show/station/station_venues.h"

namespace zp {

namespace {

constexpr TDateTime UnixEpoch = 25569.0;

void StoreShowUntil(Int64 unixSeconds) {
  APPut(u"station_show_until", IntToStr(unixSeconds));
}

}  // namespace

// Rounds to the nearest second: 1/86400 of a day has no exact value in a double, so truncating
// could land a second early.
Int64 LocalToUnix(TDateTime local) {
  return static_cast<Int64>(std::llround((LocalTimeToGMT(local) - UnixEpoch) * 86400.0));
}

TDateTime UnixToLocal(Int64 seconds) {
  return GMTToLocalTime(UnixEpoch + static_cast<double>(seconds) / 86400.0);
}

UnicodeString StationWebSiteName() {
  return APGet(u"web_service_name", u"zeltoplayer.com");
}

TStationShow StationShowAt(Int64 venueID) {
  TStationShow s;
  s.VenueID = venueID;
  s.BookID = StationBookID();
  if (venueID <= 0) return s;
  TRowSetHolder rows = NeedTarn()->StationOpenShow(venueID);
  TSERowSet* r = rows->o();
  if (r->GetRowCount() < 1) return s;
  s.Open = true;
  s.BookID = r->GetValuesByFieldName_Int(u"bookid", 0);
  s.DJUserID = r->GetValuesByFieldName_Int(u"djuserid", 0);
  s.DJName = r->GetValuesByFieldName_Str(u"dj_name", 0);
  // The back end sends the seconds left, not an end time, so Until follows StationNow's clock:
  // 5400 seconds left give now + 0.0625 days, an hour and a half.
  s.Until = StationNow() + r->GetValuesByFieldName_Float(u"secs_left", 0) / 86400.0;
  // The test for at least 1 keeps a show without a DJ from matching a session whose user id is 0.
  s.Mine = s.DJUserID >= 1 && s.DJUserID == KJSess.UserID();
  return s;
}

TStationShow StationShowStatus() {
  return StationShowAt(StationVenueID());
}

void StationStartShow(Double hours) {
  if (!StationSignedIn()) throw EStation(u"Sign in first: a show is opened by a signed-in DJ.");
  const Int64 venue = StationVenueID(), book = StationBookID();
  if (venue <= 0) throw EStation(u"Choose this station's venue first.");
  if (book <= 0) throw EStation(u"Choose the song book for " + VenueLabel(venue) + u" first.");
  // Written as a negation so that NaN is refused too.
  if (!(hours > 0)) throw EStation(u"Enter how many hours the show runs.");
  TzpTarn* t = NeedTarn();
  bool found = false;
  t->StationVenueName(venue, found);
  if (!found)
    throw EStation(u"Venue #" + IntToStr(venue) + u" is not on the server any more. Choose the venue again.");
  t->StationBookName(book, found);
  if (!found)
    throw EStation(u"Book #" + IntToStr(book) + u" is not on the server any more. Choose the book again.");

  const TStationHooks h = StationHooks();
  if (h.RotationCleanOutOldTickets) h.RotationCleanOutOldTickets();
  t->OpenTicketSubmission(true, hours);
  if (h.SearchSetBookID && !(h.SearchDontUntilNeeded && h.SearchDontUntilNeeded())) h.SearchSetBookID(book);
  RecordShowLibrary(venue, hours);
  StoreShowUntil(LocalToUnix(StationNow() + hours / 24.0));
  StationLog(u"show started at " + StationVenueText() + u" for " + FloatToStr(hours) + u" h by " +
             StationUserText());
  StationNotifyChanged();
}

void RecordShowLibrary(Int64 venueID, Double hours) {
  TzpTarn* t = NeedTarn();
  std::vector<Int64> ids;
  try {
    EnsureLibrary();
    const std::vector<TShowBook> books = StationTonightBooks();
    RecordVenueShowBooks(t, venueID, KJSess.UserID(), static_cast<double>(Round(hours * 60)), books);
    for (const TShowBook& b : books) ids.push_back(b.BookID);
  } catch (const std::exception& e) {
    StationLog(u"the show at " + VenueLabel(venueID) + u" is open, but its books were not recorded: " +
               ExceptionMessage(e));
    ids.clear();
  }
  try {
    RecordVenueShowLibrary(t, venueID, KJSess.LibraryID(), KJSess.UserID(), StationBookID(), ids);
  } catch (const std::exception& e) {
    StationLog(u"the show at " + VenueLabel(venueID) + u" is open, but its library was not recorded: " +
               ExceptionMessage(e));
  }
}

void StationStopShow() {
  const Int64 venue = StationVenueID();
  if (venue <= 0) return;
  TzpTarn* t = NeedTarn();
  t->OpenTicketSubmission(false, 0);
  APPut(u"station_show_until", u"0");
  // Submission is already closed here, so a failure is logged and the stop still counts.
  try {
    EndVenueShow(t, venue);
  } catch (const std::exception& e) {
    StationLog(u"the show at " + VenueLabel(venue) +
               u" stopped, but its DJ's own books were not taken out of the venue's search: " +
               ExceptionMessage(e));
  }
  StationLog(u"show stopped at " + StationVenueText());
  StationNotifyChanged();
}

// The first book found wins, in the order tried below. The last resort, StationKaraokeFolderBook,
// can also change the station's stored book.
Int64 BookForShow(Int64 venueID, Int64 bookID) {
  if (bookID > 0) return bookID;
  if (StationBookID() > 0) return StationBookID();
  if (const Int64 own = OwnBookFor(venueID); own > 0) return own;
  for (const TStationVenue& v : StationBooksForVenue(venueID))
    if (v.BookID > 0) return v.BookID;
  // Without any: the book of this computer's karaoke folder, made for the DJ.
  return StationKaraokeFolderBook();
}

TStationShow StationGo(Int64 venueID, Int64 bookID, Double hours, const UnicodeString& venueName) {
  if (!StationSignedIn()) throw EStation(u"Sign in first.");
  if (venueID <= 0) throw EStation(u"Pick your show first.");
  const Int64 book = BookForShow(venueID, bookID);
  if (book <= 0)
    throw EStation(u"This venue has no song book yet. Add one on " + StationWebSiteName() +
                   u", then try again.");
  // StationStopShow acts on the station's current venue, so the DJ's own show there must stop
  // before the venue changes. Another DJ's show is left open.
  if (StationVenueID() > 0 && StationVenueID() != venueID) {
    const TStationShow here = StationShowStatus();
    if (here.Open && here.Mine) StationStopShow();
  }
  SetVenueUnchecked(venueID, book, venueName, u"");
  StationStartShow(hours);
  return StationShowStatus();
}

// Answers from the waiting plan and the stored end time without asking the back end for the show;
// a stored 0 means none.
bool StationShowOnHere() {
  const TStationHooks h = StationHooks();
  if (h.PendingShow && h.PendingShow()) return true;
  const Int64 until = APGet(u"station_show_until", Int64(0));
  return until > 0 && UnixToLocal(until) > StationNow();
}

}  // namespace zp
