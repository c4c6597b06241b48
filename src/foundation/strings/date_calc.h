// Calendar arithmetic on TDateTime (days since 1899-12-30, fraction = time of day): encoding and
// decoding of dates and times, validated like the class library's date routines, and the fixed-pattern
// printer the text conversions use. Kept in a nested namespace so that it never collides with a later
// general date module.
#pragma once

#include "foundation/base/types.h"

namespace zp::datecalc {

struct TDateParts {
  Word year = 0, month = 0, day = 0;
  Word hour = 0, minute = 0, second = 0, msec = 0;
};

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool IsValidDate(int year, int month, int day);

// False (and value unchanged) when the fields form no date 0001-01-01 .. 9999-12-31.
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
// Raises EConvertError "Invalid argument to date encode".
TDateTime EncodeDate(int year, int month, int day);
// False when hour > 23, minute > 59, second > 59 or msec > 999 (or any is negative).
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
// Raises EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// Date and time combined; for dates before 1899-12-30 the time counts away from zero as well.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime& value);

// Splits a date-time into its fields, the time rounded to the nearest millisecond.
TDateParts DecodeDateTime(TDateTime value);

// Writes the value in a pattern: "yyyy" year, "mm"/"MM" month ("nn", or "mm" right after "hh",
// minutes), "dd" day, "hh" hour 00-23, "ss" seconds; every other character is copied.
UnicodeString FormatDateTimePattern(UnicodeStringView pattern, TDateTime value);

}  // namespace zp::datecalc
