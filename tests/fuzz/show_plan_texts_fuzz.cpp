// The show plan's texts on arbitrary input: the first bytes as a minute count for the time texts (any
// 32-bit value, far outside a day included), the rest as a regular show's configuration text. The
// texts never raise; a configuration read and written again reads back the same show.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/base/utf.h"
#include "show/station/station_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zp;
  int32_t mins = 0;
  std::memcpy(&mins, data, std::min(size, sizeof mins));
  const UnicodeString hm = HMText(mins);
  const UnicodeString time = TimeText(mins);
  if (time.empty()) std::abort();
  // Inside a day the 24-hour text reads back as the minute it came from.
  if (mins >= 0 && mins < 1440 && ParseHM(hm) != mins) std::abort();
  const std::string rest(reinterpret_cast<const char*>(data) + std::min(size, sizeof mins),
                         size - std::min(size, sizeof mins));
  const UnicodeString text = UTF8ToString(rest);
  const LongInt parsed = ParseHM(text);
  if (parsed < -1 || parsed > 1439) std::abort();
  TStationRegularShow show;
  ReadShowConfig(text, show);
  (void)show.WhenText();
  TStationRegularShow back;
  ReadShowConfig(ShowConfigText(show), back);
  if (back.Weekday != show.Weekday || back.StartMinute != show.StartMinute ||
      back.EndMinute != show.EndMinute || back.OpenMinutes != show.OpenMinutes)
    std::abort();
  return 0;
}
