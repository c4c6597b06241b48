// The station's records that the start-up windows pass and keep by value: venues and a venue's open
// show (the station's own, show/station/station.h), regular weekly shows, where this computer is and
// the plan of a show to begin. The station is reached through the windows' hooks.
#pragma once
#include "foundation/base/types.h"
#include "show/station/station.h"
#include "show/station/station_plan.h"

namespace zp {

enum TLocationSource : Byte { lsNone, lsAddress, lsDevice };

struct TStationLocation {
  bool Valid = false;
  TLocationSource Source = lsNone;
  Double AccuracyM = 0, Latitude = 0, Longitude = 0;
  UnicodeString City, Region;
  // Empty when not valid; else the city, with ", " + region when that is set and differs.
  UnicodeString Text() const;
};

}  // namespace zp
