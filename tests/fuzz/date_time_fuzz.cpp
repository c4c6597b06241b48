// The time and date texts. The first byte picks the routine; the rest is its text (or, for durations,
// a single's bytes). Every reader either reads a value or raises our exception; a sortable date text
// that reads is written and read again and must give the same text and value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/base/exceptions.h"
#include "foundation/base/utf.h"
#include "foundation/strings/date_conversions.h"
#include "foundation/strings/date_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  if (size < 1) return 0;
  const UnicodeString text = UTF8ToString(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  try {
    switch (data[0] % 9) {
      case 0: {
        float seconds = 0;
        std::memcpy(&seconds, data + 1, std::min<size_t>(size - 1, sizeof seconds));
        SecondsToTimeString(seconds);
        break;
      }
      case 1: {
        const TDateTime v = SortStrToDateTime(text);
        const UnicodeString written = DateTimeToSortStr(v);
        const TDateTime again = SortStrToDateTime(written);
        if (DateTimeToSortStr(again) != written || std::fabs(again - v) > 1e-6) std::abort();
        break;
      }
      case 2:
        StrToDateTimeYMD(text);
        break;
      case 3:
        StrToDate_Better(text);
        break;
      case 4:
        MySQLDateTimeToDateTime(text);
        break;
      case 5:
        CHDateToDateTime(text);
        break;
      case 6:
        AmazonDateTimeToTDateTime(text);
        break;
      case 7:
        UnixStringToDateTime(text);
        break;
      default:
        UTCStringToDateTime(text);
        break;
    }
  } catch (const Exception&) {
  }
  return 0;
}
