// Date-time texts of MySQL, SQL Server and ClickHouse, the program's sortable and "T"-separated forms,
// and month names. Pure functions; any thread.
#pragma once

#include "foundation/base/types.h"

namespace zp {

// "yyyy-mm-dd hh:nn:ss".
UnicodeString DatetoMYSQLDate(TDateTime t);
// Above 100 days as DatetoMYSQLDate; from 1 to 100 days "<whole days>:hh:nn:ss"; below a day "hh:nn:ss".
UnicodeString DatetoMSSQLDate(TDateTime t);
// "year-month-day hour:minute:second"; raises EConvertError for any other shape or an invalid date.
TDateTime MySQLDateTimeToDateTime(UnicodeStringView s);
// "yyyy-mm-dd hh:nn:ss[.fff]" (ClickHouse); the time part is required.
TDateTime CHDateToDateTime(UnicodeStringView s);
// The same with "T" (either case) between date and time.
TDateTime BTXDateToDateTime(UnicodeStringView s);
// "yyyy-mm-ddThh:nn:ss" with no zone suffix.
UnicodeString DateTimeToAmazonDateTime(TDateTime t);
// Fixed positions: year 1-4, month 6-7, day 9-10, hour 12-13, minute 15-16, second 18-19.
TDateTime AmazonDateTimeToTDateTime(UnicodeStringView s);
// "yyyyMMdd_hhmmss".
UnicodeString DateTimeToSortStr(TDateTime t);
// Reads DateTimeToSortStr's form after removing "_", " ", ":" and "-"; missing time fields count as 0;
// a date or a time field out of range raises EConvertError.
TDateTime SortStrToDateTime(UnicodeStringView s);
// "Jan".."Dec" (first three characters, any ASCII case) or "01".."12" give 1..12; otherwise 0 when
// quiet, else ECritical "invalid month <s> passed to MonthToInt".
NativeInt MonthToInt(UnicodeStringView s, bool quiet);

}  // namespace zp
