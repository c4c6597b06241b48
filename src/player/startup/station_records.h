// The station's records that the start-up windows pass and keep by value: venues and a venue's open
// show (the station's own, show/station/station.h), regular weekly shows, where this computer is and
// the plan of a show to begin. The station is reached through the windows' hooks.
#pragma once
#include "foundation/base/types.h"
#include "show/station/station.h"
#include "show/station/station_location.h"
#include "show/station/station_plan.h"
