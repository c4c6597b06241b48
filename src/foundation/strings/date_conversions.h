// Durations as h:mm:ss, the system's own date text ("U" + day number), cookie, SQL Server and ISO-8601
// date texts, the time-zone hooks, interval addition and file dates.
// The system keeps no zone offset: UTC and GMT date-times are the local date-times unchanged; the hooks
// mark where a date crosses between local and universal time.
#pragma once

#include "foundation/base/types.h"
#include "foundation/objects/variant.h"

namespace zp {

// Whole seconds (ties to even) as "h:mm:ss"; hours grow past 59 ("60:00:00"); negative spans get "-".
UnicodeString SecondsToTimeString(Single seconds);

// Reads "U" + day number (universal time), a bare day number, or a date text with "/" in the order
// year/month/day (the month as a number or a name), optionally followed by hh:nn[:ss[.zzz]].
// Raises EConvertError "empty date passed to StrtoDate_Better()" for an empty text and the conversion
// error for a text it cannot read.
TDateTime StrToDate_Better(UnicodeStringView text);
// "U" + FloatToStr(DateTimeToUTC(dateTime)).
UnicodeString DateToStr_Better(TDateTime dateTime);

TDateTime UTCToDateTime(TDateTime dateTime);
TDateTime GMTToLocalTime(TDateTime dateTime);
TDateTime DateTimeToUTC(TDateTime dateTime);
TDateTime LocalTimeToGMT(TDateTime dateTime);
bool IsDaylightSavings();

// A cookie-style date "Wdy, DD-MM-YYYY HH:MM:SS ZONE"; the month may be a number or a name ("Jun");
// the zone is not applied.
TDateTime UTCStringToDateTime(UnicodeStringView text);
// A text variant "YYYY-MM-DD" becomes a date variant (no time); anything after the day raises
// EConvertError. Variants of other types come back unchanged.
Variant MSSQLStringToDateTime(const Variant& value);
// An ISO-8601 time stamp "YYYY-MM-DDTHH:MM:SS[.fff][Z]"; "Z" is only a separator, no offset is applied.
TDateTime UnixStringToDateTime(UnicodeStringView text);

// Adds each argument to its own field (no carry between fields, each sum a 16-bit unsigned number) and
// builds the date-time again; a field that ends out of range raises EConvertError.
TDateTime DateAddInterval(int years, int months, int days, int hours, int minutes, int seconds,
                          int milliseconds, TDateTime dateTime);

// 0 for file dates below 9; otherwise the file date (seconds since 1970-01-01 UTC) as local date-time.
TDateTime FileDateToDateTimeEx(Integer fileDate);

// The platform date-time parse used above: year/month/day with optional time, a one- or two-digit year
// taken within 50 years of the current year; EConvertError
// "'<text>' is not a valid date and time" when it cannot read the text.
TDateTime StrToDateTimeYMD(UnicodeStringView text);

}  // namespace zp
