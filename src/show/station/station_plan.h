// Regular shows and the waiting show plan: a DJ's weekly shows (assigned by a guild on the back end, or
// saved by the DJ for a venue with a configuration text), the time texts, the next start of a regular
// show, and a plan of tonight's show that opens at once when its requests should already be open, or
// else waits in the application settings ("station_pending_*") until the main window finds it due and
// opens it for the DJ who made it.
#pragma once

#include <vector>

#include "show/station/station.h"

namespace zp {

// A weekly show of the DJ (or of the DJ's guild). Weekday 0 = Sunday .. 6, -1 none (every day); start
// and end in minutes after midnight, -1 none; requests open OpenMinutes before the start.
struct TStationRegularShow {
  Int64 ShowID = 0;        // the DJ's saved show; 0 for a guild show or a new show
  bool GuildShow = false;  // assigned by a guild
  Int64 VenueID = 0;
  Int64 BookID = 0;
  UnicodeString VenueName, GuildName;
  LongInt Weekday = -1, StartMinute = -1, EndMinute = -1;
  LongInt OpenMinutes = 15;
  // "Fridays 8:00 PM - 1:00 AM": the weekday plural, the start and the end as far as they are set.
  UnicodeString WhenText() const;
};

// A show to begin now or later: where, when it starts, when its requests open and when it closes
// (local times); BookID 0 lets the station choose; ShowID the regular show it came from (0 none).
struct TStationPlan {
  Int64 VenueID = 0, BookID = 0;
  UnicodeString VenueName;
  TDateTime Start = 0, Opens = 0, Closes = 0;
  Int64 ShowID = 0;
};

// "9:05 PM": minutes after midnight, wrapped into one day (negative values too).
UnicodeString TimeText(LongInt mins);
// "09:05".
UnicodeString HMText(LongInt mins);
// Minutes after midnight of "h:mm" (blanks around the parts allowed); -1 when not a time of day.
LongInt ParseHM(const UnicodeString& text);
// The configuration text of a saved show: "weekday=", "start=", "end=" (when set) and "open_minutes="
// lines, each ended by a line feed.
UnicodeString ShowConfigText(const TStationRegularShow& show);
// Fills weekday, times and open minutes from a configuration text (-1 / 15 where missing or wrong).
void ReadShowConfig(const UnicodeString& text, TStationRegularShow& show);

// The signed-in DJ's guild shows, then the DJ's saved shows; empty when signed out.
std::vector<TStationRegularShow> StationRegularShows();
// Saves the DJ's show (new for ShowID below 1) and answers its id; EStation when signed out or without
// a venue.
Int64 StationSaveRegularShow(const TStationRegularShow& show);
// The next start of a regular show from now (21:00 when it has no start); today's when it is still on.
TDateTime StationNextStart(const TStationRegularShow& show);

// The waiting plan in the settings, and who made it.
void SavePending(const TStationPlan& plan);
bool LoadPending(TStationPlan& plan, Int64& userID);
// A plan waits and is not over (one found over is cancelled).
bool StationPendingShow(TStationPlan& plan);
// A plan waits and its requests should be open.
bool StationPendingShowDue();
void StationCancelPendingShow();
// Begins a show from a plan: true when opened now, false when saved to wait. EStation refusals first.
bool StationBeginShow(const TStationPlan& plan);
// Opens a due plan for the DJ who made it; false unless it opened.
bool StationOpenPendingShow();

}  // namespace zp
