// The station's venue and song book (in the signed-in session and the settings "station_venueid",
// "station_bookid", "station_venue_name", "station_book_name"), their texts, and the venue lists the
// start-up screen and onboarding offer: search results, the DJ's own venues, a venue's books, venues
// near a place and a newly added venue.
#pragma once

#include <vector>

#include "show/station/station.h"

namespace zp {

// "Sundays" to "Saturdays", indexed by the back end's weekday 0 (Sunday) to 6.
extern const char16_t* const DAY_NAMES[7];

Int64 StationVenueID();
Int64 StationBookID();
UnicodeString VenueLabel(Int64 venueID, bool capital = false);
UnicodeString StationVenueText();
// A local time on a 12-hour clock, "h:nn AM" / "h:nn PM".
UnicodeString ClockTextAmPm(TDateTime t);

TStationVenue NewVenue(Int64 venueID, const UnicodeString& name, Int64 bookID, const UnicodeString& bookName,
                       bool mine, const UnicodeString& detail);
void AddVenue(std::vector<TStationVenue>& list, const TStationVenue& venue);
bool HasBook(const std::vector<TStationVenue>& list, Int64 bookID);

// Makes the venue and book the station's (names from the back end when it has them).
void SetVenueUnchecked(Int64 venueID, Int64 bookID, const UnicodeString& venueName,
                       const UnicodeString& bookName);
// The same, refused while the station's own show is open and the venue or book would change.
void StationSetVenue(Int64 venueID, Int64 bookID, const UnicodeString& venueName,
                     const UnicodeString& bookName);
// One text of row `row` of StationAssignedShows: when, time and guild.
UnicodeString ShowDetail(TSERowSet* rows, Int64 row);
std::vector<TStationVenue> StationListVenues(const UnicodeString& pattern, LongInt limit);
std::vector<TStationVenue> StationMyVenues();
std::vector<TStationVenue> StationBooksForVenue(Int64 venueID);
std::vector<TStationVenue> OneRowPerVenue(const std::vector<TStationVenue>& list);
std::vector<TStationVenue> StationVenuesToPick(const UnicodeString& pattern, bool& mine);
std::vector<TStationVenue> StationNearbyVenues(const UnicodeString& pattern, LongInt limit, Double lat,
                                               Double lon);
// An existing venue of that name within 1 km, or a new one.
TStationVenue StationAddVenue(const UnicodeString& name, Double lat, Double lon);

}  // namespace zp
