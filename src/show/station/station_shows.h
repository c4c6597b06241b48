// Opening and stopping shows: a show is the time during which a venue takes song requests for a DJ.
// Opening records on the back end that the venue's submission is open until a time, which books the
// show offers and which library serves it; stopping closes submission and ends the offered books. The
// setting "station_show_until" holds the Unix time at which the station's own show ends ("0" after a
// stop).
#pragma once

#include "show/station/station.h"

namespace zp {

TStationShow StationShowAt(Int64 venueID);
TStationShow StationShowStatus();
void StationStartShow(Double hours);
void StationStopShow();
TStationShow StationGo(Int64 venueID, Int64 bookID, Double hours, const UnicodeString& venueName);
Int64 BookForShow(Int64 venueID, Int64 bookID);
void RecordShowLibrary(Int64 venueID, Double hours);
bool StationShowOnHere();
// The name of the product's web site in messages (setting "web_service_name").
UnicodeString StationWebSiteName();
// Unix seconds of a local time, and back.
Int64 LocalToUnix(TDateTime local);
TDateTime UnixToLocal(Int64 seconds);

}  // namespace zp
