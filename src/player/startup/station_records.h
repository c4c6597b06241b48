// The station's records that the start-up windows pass and keep by value: venues and a venue's open
// show (the station's own, show/station/station.h), regular weekly shows, where this computer is and
// the plan of a show to begin. The station is reached through the windows' hooks.
#pragma once
#include "foundation/base/types.h"
#include "show/station/station.h"

namespace zp {

// A weekly show of the user (or of the user's guild). Weekday 0 = Sunday .. 6, -1 none; start and
// end in minutes after midnight, -1 none; requests open OpenMinutes before the start.
struct TStationRegularShow {
  Int64 ShowID = 0;
  bool GuildShow = false;
  Int64 VenueID = 0;
  Int64 BookID = 0;
  UnicodeString VenueName, GuildName;
  LongInt Weekday = -1, StartMinute = -1, EndMinute = -1;
  LongInt OpenMinutes = 15;
  // "Fridays 8:00 PM - 1:00 AM": the weekday plural, the start and the end as far as they are set.
  UnicodeString WhenText() const;
};

enum TLocationSource : Byte { lsNone, lsAddress, lsDevice };

struct TStationLocation {
  bool Valid = false;
  TLocationSource Source = lsNone;
  Double AccuracyM = 0, Latitude = 0, Longitude = 0;
  UnicodeString City, Region;
  // Empty when not valid; else the city, with ", " + region when that is set and differs.
  UnicodeString Text() const;
};

// A show to begin: where, when requests open, when it starts and closes (0: incomplete).
struct TStationPlan {
  Int64 VenueID = 0, BookID = 0;
  UnicodeString VenueName;
  TDateTime Start = 0, Opens = 0, Closes = 0;
  Int64 ShowID = 0;
};

}  // namespace zp
