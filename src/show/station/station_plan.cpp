/*
 * Converts show times to and from text, lists and saves the DJ's regular shows, and keeps at most
 * one planned show until its requests open. StationBeginShow either opens a show at once or stores
 * it as the waiting plan; StationPendingShowDue tells when that plan's time has come, and
 * StationOpenPendingShow opens it. The plan lives in the application parameters under one key
 * prefix, with its venue id as the marker: above 0 a plan waits, 0 means none. That key is
 * therefore written last when saving and is the one reset when the plan ends.
 */
#include "show/station/station_plan.h"

#include <cmath>

#include "data/rowset/row_set.h"
#include "foundation/base/sysutils.h"
#include "foundation/config/app_params.h"
#include "foundation/strings/date_text.h"
#include "show/station/station_shows.h"
#include "show/station/station_venues.h"

namespace zp {

namespace {

constexpr LongInt kDefaultStart = 1260;    // 21:00
constexpr Double kDefaultLength = 0.1875;  // 4.5 hours in days

// The last two characters of the text of (n mod 100 + 100); for a negative n that text may be one
// character long, and is then the whole result.
UnicodeString TwoDigits(LongInt n) {
  // 7 gives "107" and so "07"; -95 gives "5", which is returned as it is.
  const UnicodeString s = IntToStr(Int64(n % 100 + 100));
  return s.size() > 2 ? s.substr(s.size() - 2) : s;
}

LongInt IntOr(const UnicodeString& text, LongInt otherwise) {
  Int64 v = 0;
  if (!TryStrToInt64(Trim(text), v)) return otherwise;
  return static_cast<LongInt>(v);
}

// The value after "name=" on its own line of a configuration text; false when there is none.
bool ConfigValue(const UnicodeString& text, UnicodeStringView name, UnicodeString& value) {
  size_t at = 0;
  // On the last line end becomes the text's size and at then steps one past it, which ends the
  // loop.
  while (at <= text.size()) {
    size_t end = text.find(u'\n', at);
    if (end == UnicodeString::npos) end = text.size();
    UnicodeString line = text.substr(at, end - at);
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    const size_t eq = line.find(u'=');
    // Blanks around the name are ignored, while the value is handed over untrimmed. The first
    // matching line wins.
    if (eq != UnicodeString::npos && Trim(UnicodeStringView(line).substr(0, eq)) == name) {
      value = line.substr(eq + 1);
      return true;
    }
    at = end + 1;
  }
  return false;
}

// 0 = Sunday .. 6 = Saturday (day 0, 1899-12-30, was a Saturday).
LongInt WeekdayOfDate(TDateTime t) {
  const Int64 day = static_cast<Int64>(std::floor(t));
  // Day 0 gives 6, Saturday. The second + 7 is for days before -6, where % turns negative: day -8
  // gives (-2 + 7) % 7 = 5, a Friday.
  return static_cast<LongInt>(((day + 6) % 7 + 7) % 7);
}

// now is at or after t. The plan's times come back from whole Unix seconds, so a time read back may lie
// a hair beside the one written: times within half a millisecond count as the same.
bool AtOrAfter(TDateTime now, TDateTime t) {
  return now >= t - 0.0005 / 86400.0;
}

UnicodeString DateTimeText(TDateTime t) {
  return DatetoMYSQLDate(t);
}

UnicodeString Key(UnicodeStringView field) {
  return u"station_pending_" + UnicodeString(field);
}

Int64 KeyInt(UnicodeStringView field) {
  return APGet(Key(field), Int64(0));
}

// StationBeginShow calls this before it changes anything, so a refused plan leaves one already
// waiting in place. Opens may lie in the past, which means the show opens at once; Closes has to
// lie after both now and Opens.
void RefusePlan(const TStationPlan& plan, TDateTime now) {
  if (!StationSignedIn()) throw EStation(u"Sign in first.");
  if (plan.VenueID <= 0) throw EStation(u"Pick where the show is first.");
  if (AtOrAfter(now, plan.Closes))
    throw EStation(u"That show would already be over. Pick a later closing time.");
  if (!(plan.Closes > plan.Opens)) throw EStation(u"The show has to close after it opens.");
}

}  // namespace

// ---- time texts ----

UnicodeString TimeText(LongInt mins) {
  // Wraps any count into one day, negative ones too: -30 becomes 1410, "11:30 PM", and 1500
  // becomes 60, "1:00 AM".
  mins = ((mins % 1440) + 1440) % 1440;
  const LongInt h = mins / 60;
  // (h + 11) % 12 + 1 turns hour 0 into 12 and 13 into 1, so 0 minutes is "12:00 AM" and 750 is
  // "12:30 PM".
  return IntToStr(Int64((h + 11) % 12 + 1)) + u":" + TwoDigits(mins % 60) + (h > 11 ? u" PM" : u" AM");
}

// Unlike TimeText this does not wrap to a day: 75 gives "01:15", but 1500 gives "25:00", which
// ParseHM refuses.
UnicodeString HMText(LongInt mins) {
  return TwoDigits(mins / 60) + u":" + TwoDigits(mins % 60);
}

// Minutes since midnight, or -1 when the text is no time of day. At most two characters after the
// colon are read, so "21:30:00" gives 1290 and "7:5" gives 425.
LongInt ParseHM(const UnicodeString& text) {
  const size_t colon = text.find(u':');
  if (colon == UnicodeString::npos || colon == 0) return -1;
  const LongInt h = IntOr(text.substr(0, colon), -1);
  const LongInt m = IntOr(text.substr(colon + 1, 2), -1);
  if (h < 0 || h > 23 || m < 0 || m > 59) return -1;
  return h * 60 + m;
}

// Parts that are not known are left out, and an end is shown only together with a start: weekday
// -1 with start 1260 gives just "9:00 PM".
UnicodeString TStationRegularShow::WhenText() const {
  UnicodeString s = Weekday >= 0 && Weekday <= 6 ? UnicodeString(DAY_NAMES[Weekday]) : UnicodeString();
  if (StartMinute >= 0) {
    s = Trim(s + u" " + TimeText(StartMinute));
    if (EndMinute >= 0) s += u" - " + TimeText(EndMinute);
  }
  return s;
}

// ---- the configuration text ----

UnicodeString ShowConfigText(const TStationRegularShow& show) {
  // An unknown start or end gets no line at all, and ReadShowConfig turns the missing line back
  // into -1.
  UnicodeString s = u"weekday=" + IntToStr(Int64(show.Weekday)) + u"\n";
  if (show.StartMinute >= 0) s += u"start=" + HMText(show.StartMinute) + u"\n";
  if (show.EndMinute >= 0) s += u"end=" + HMText(show.EndMinute) + u"\n";
  s += u"open_minutes=" + IntToStr(Int64(show.OpenMinutes)) + u"\n";
  return s;
}

void ReadShowConfig(const UnicodeString& text, TStationRegularShow& show) {
  UnicodeString v;
  // Each field falls back by itself, so one unreadable line does not spoil the others: "weekday=7"
  // becomes -1, and a missing "open_minutes" becomes 15.
  show.Weekday = ConfigValue(text, u"weekday", v) ? IntOr(v, -1) : -1;
  if (show.Weekday < -1 || show.Weekday > 6) show.Weekday = -1;
  show.StartMinute = ConfigValue(text, u"start", v) ? ParseHM(v) : -1;
  show.EndMinute = ConfigValue(text, u"end", v) ? ParseHM(v) : -1;
  show.OpenMinutes = ConfigValue(text, u"open_minutes", v) ? IntOr(v, 15) : 15;
}

// ---- regular shows ----

std::vector<TStationRegularShow> StationRegularShows() {
  std::vector<TStationRegularShow> list;
  if (!StationSignedIn()) return list;
  TzpTarn* t = NeedTarn();
  const Int64 user = KJSess.UserID();
  // A failure here is logged and keeps the guild shows read so far; a failure while reading the
  // DJ's own shows below goes to the caller.
  try {
    TRowSetHolder rows = t->StationAssignedShows(user);
    TSERowSet* r = rows->o();
    for (Int64 y = 0; y < r->GetRowCount(); ++y) {
      TStationRegularShow s;
      s.GuildShow = true;
      s.VenueID = r->GetValuesByFieldName_Int(u"venueid", y);
      s.BookID = r->GetValuesByFieldName_Int(u"bookid", y);
      s.VenueName = r->GetValuesByFieldName_Str(u"venue_name", y);
      s.GuildName = r->GetValuesByFieldName_Str(u"guild_name", y);
      s.Weekday = static_cast<LongInt>(r->GetValuesByFieldName_Int(u"day_of_week", y));
      const Int64 sh = r->GetValuesByFieldName_Int(u"start_h", y),
                  eh = r->GetValuesByFieldName_Int(u"end_h", y);
      // A negative hour means the time is not set; 21 h 30 m becomes 1290.
      s.StartMinute =
          sh >= 0 ? static_cast<LongInt>(sh * 60 + r->GetValuesByFieldName_Int(u"start_m", y)) : -1;
      s.EndMinute = eh >= 0 ? static_cast<LongInt>(eh * 60 + r->GetValuesByFieldName_Int(u"end_m", y)) : -1;
      s.OpenMinutes = 15;
      list.push_back(std::move(s));
    }
  } catch (const std::exception& e) {
    StationLog(u"guild shows: " + ExceptionMessage(e));
  }
  TRowSetHolder rows = t->StationMyShows(user);
  TSERowSet* r = rows->o();
  for (Int64 y = 0; y < r->GetRowCount(); ++y) {
    TStationRegularShow s;
    s.ShowID = r->GetValuesByFieldName_Int(u"showid", y);
    s.VenueID = r->GetValuesByFieldName_Int(u"venueid", y);
    s.BookID = r->GetValuesByFieldName_Int(u"bookid", y);
    s.VenueName = r->GetValuesByFieldName_Str(u"venue_name", y);
    ReadShowConfig(r->GetValuesByFieldName_Str(u"config", y), s);
    list.push_back(std::move(s));
  }
  return list;
}

// Raises EStation before reaching the back end when nobody is signed in or no venue is picked.
// Weekday and times travel as one configuration text, which StationRegularShows reads back.
Int64 StationSaveRegularShow(const TStationRegularShow& show) {
  if (!StationSignedIn()) throw EStation(u"Sign in first.");
  if (show.VenueID <= 0) throw EStation(u"Pick where the show is first.");
  const Int64 id = NeedTarn()->StationSaveMyShow(show.ShowID, KJSess.UserID(), show.VenueID, show.BookID,
                                                 ShowConfigText(show));
  StationLog(u"regular show #" + IntToStr(id) + u" saved: " + show.VenueName + u", " + show.WhenText());
  return id;
}

TDateTime StationNextStart(const TStationRegularShow& show) {
  const LongInt start = show.StartMinute >= 0 ? show.StartMinute : kDefaultStart;
  Double length = kDefaultLength;
  if (show.EndMinute >= 0) {
    LongInt minutes = show.EndMinute - start;
    // An end at or before the start belongs to the next day: 21:00 to 01:30 is 90 - 1260 = -1170,
    // plus 1440 makes 270 minutes, or 0.1875 days.
    if (minutes <= 0) minutes += 1440;
    length = minutes / 1440.0;
  }
  const TDateTime now = StationNow();
  TDateTime candidate = std::floor(now) + start / 1440.0;
  if (show.Weekday >= 0 && show.Weekday <= 6) {
    // The + 7 keeps the difference from going negative: from Friday (5) to Monday (1) is (1 - 5 +
    // 7) % 7 = 3 days.
    const LongInt offset = (show.Weekday - WeekdayOfDate(now) + 7) % 7;
    candidate += offset;
    // On the show's own day its start stays the answer until the show has ended: at 22:00 a show
    // from 21:00 to 01:30 still gives today, while one from 10:00 to 12:00 gives next week.
    if (offset == 0 && !(candidate + length > now)) candidate += 7;
  } else if (!(candidate + length > now)) {
    // Without a weekday the show counts as daily, so one that has ended today moves to tomorrow.
    candidate += 1;
  }
  return candidate;
}

// ---- the waiting plan ----

void SavePending(const TStationPlan& plan) {
  // Kept so that StationOpenPendingShow can hold the plan back while a different DJ is signed in.
  APPut(Key(u"userid"), IntToStr(KJSess.UserID()));
  APPut(Key(u"bookid"), IntToStr(plan.BookID));
  APPut(Key(u"venue_name"), plan.VenueName);
  APPut(Key(u"starts"), IntToStr(LocalToUnix(plan.Start)));
  APPut(Key(u"opens"), IntToStr(LocalToUnix(plan.Opens)));
  APPut(Key(u"closes"), IntToStr(LocalToUnix(plan.Closes)));
  APPut(Key(u"showid"), IntToStr(plan.ShowID));
  // Last: a plan is there only once all of it is.
  APPut(Key(u"venueid"), IntToStr(plan.VenueID));
}

bool LoadPending(TStationPlan& plan, Int64& userID) {
  // Cleared first, so false leaves an empty plan; userID is filled in either way.
  plan = {};
  const Int64 venue = KeyInt(u"venueid");
  userID = KeyInt(u"userid");
  if (venue <= 0) return false;
  plan.VenueID = venue;
  plan.BookID = KeyInt(u"bookid");
  plan.VenueName = APGet(Key(u"venue_name"), u"");
  plan.Start = UnixToLocal(KeyInt(u"starts"));
  plan.Opens = UnixToLocal(KeyInt(u"opens"));
  plan.Closes = UnixToLocal(KeyInt(u"closes"));
  plan.ShowID = KeyInt(u"showid");
  return true;
}

bool StationPendingShow(TStationPlan& plan) {
  Int64 user = 0;
  if (!LoadPending(plan, user)) return false;
  // Asking is not a pure read: a plan whose closing time has come is cancelled here, with the log
  // line and the change notice. StationPendingShowDue does the same through this call.
  if (AtOrAfter(StationNow(), plan.Closes)) {
    StationCancelPendingShow();
    plan = {};
    return false;
  }
  return true;
}

bool StationPendingShowDue() {
  TStationPlan plan;
  return StationPendingShow(plan) && AtOrAfter(StationNow(), plan.Opens);
}

void StationCancelPendingShow() {
  // Without a waiting plan there is no log line and no notice, so StationBeginShow can call this
  // each time.
  if (KeyInt(u"venueid") == 0) return;
  // Only the marker is reset. The other keys keep their old values, which LoadPending does not put
  // into a plan while the venue id is 0.
  APPut(Key(u"venueid"), u"0");
  StationLog(u"the waiting show is cancelled");
  StationNotifyChanged();
}

bool StationBeginShow(const TStationPlan& plan) {
  const TDateTime now = StationNow();
  RefusePlan(plan, now);
  StationCancelPendingShow();
  if (AtOrAfter(now, plan.Opens)) {
    // The difference is in days, so 0.1875 * 24 gives 4.5 hours. It runs from now, not from
    // plan.Opens, so a show opened late still ends at its closing time.
    StationGo(plan.VenueID, plan.BookID, (plan.Closes - now) * 24, plan.VenueName);
    StationLog(u"show open now at " + plan.VenueName + u" until " + DateTimeText(plan.Closes));
    return true;
  }
  // The book is settled now and stored in the plan in place of the requested one, so the later
  // opening uses this book.
  const Int64 book = BookForShow(plan.VenueID, plan.BookID);
  if (book <= 0)
    throw EStation(u"This venue has no song book yet. Add one on " + StationWebSiteName() +
                   u", then try again.");
  // Has to come before SetVenueUnchecked, while the station is still at the old venue: the DJ's
  // own open show there is stopped before the station moves.
  if (StationVenueID() > 0 && StationVenueID() != plan.VenueID) {
    const TStationShow here = StationShowStatus();
    if (here.Open && here.Mine) StationStopShow();
  }
  SetVenueUnchecked(plan.VenueID, book, plan.VenueName, u"");
  TStationPlan waiting = plan;
  waiting.BookID = book;
  SavePending(waiting);
  StationLog(u"show at " + plan.VenueName + u" waits: requests open " + DateTimeText(plan.Opens) +
             u", show " + DateTimeText(plan.Start) + u", closes " + DateTimeText(plan.Closes));
  StationNotifyChanged();
  return false;
}

bool StationOpenPendingShow() {
  if (!StationSignedIn()) return false;
  TStationPlan plan;
  Int64 user = 0;
  if (!LoadPending(plan, user)) return false;
  const TDateTime now = StationNow();
  if (AtOrAfter(now, plan.Closes)) {
    StationCancelPendingShow();
    return false;
  }
  if (!AtOrAfter(now, plan.Opens)) return false;
  // The plan is kept, not cancelled, so it can still open if its DJ signs in before the closing
  // time. A stored user id of 0 lets any signed-in DJ open it.
  if (user > 0 && !StationSignedInAs(user)) {
    StationLog(u"the waiting show is DJ #" + IntToStr(user) + u"'s, and " + StationUserText() +
               u" is signed in: not opened");
    return false;
  }
  // Reset before StationGo, so if that call raises, the plan is gone and later calls do not try
  // the opening again.
  APPut(Key(u"venueid"), u"0");
  StationGo(plan.VenueID, plan.BookID, (plan.Closes - now) * 24, plan.VenueName);
  StationLog(u"the waiting show opened at " + plan.VenueName + u" until " + DateTimeText(plan.Closes));
  return true;
}

}  // namespace zp
