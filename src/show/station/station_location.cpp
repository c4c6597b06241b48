/*
 * Finds where this computer is by asking two sources and merging what they say. StationLocate
 * starts the web request as a command and asks the location library on its own thread meanwhile,
 * then lays the device's coordinates over the web answer, so place names come from the web alone.
 * The library's entry points are file-wide state behind one lock, bound on first use and dropped
 * when the folder changes. A source that fails with a standard exception is logged and gives an
 * unplaced result or false instead of raising.
 */
#include "show/station/station_location.h"

#include <cfenv>
#include <cmath>
#include <memory>
#include <mutex>

#include "foundation/base/exceptions.h"
#include "foundation/base/sysutils.h"
#include "foundation/base/utf.h"
#include "foundation/commands/anon_command.h"
#include "foundation/config/app_params.h"
#include "foundation/formats/json.h"
#include "foundation/platform/dynlib.h"
#include "foundation/platform/paths.h"
#include "net/http/https_commands.h"

namespace zp {

namespace {

using TZLLocate = uint8_t (*)(double* latitude, double* longitude, double* accuracy, double limitSeconds,
                              double wantedAccuracy);
using TZLLastError = int32_t (*)(char* buffer, int32_t size);

constexpr double kLimitSeconds = 10;
constexpr double kWantedAccuracy = 100;

// The binding. The system locates from one thread at a time; the lock only keeps a test's folder change
// apart from a locate.
std::mutex GBindLock;
// GZLLib being set is what marks the binding as done; Bind does not look at the two pointers for
// that. All three change together under GBindLock.
std::unique_ptr<TDynamicLibrary> GZLLib;
TZLLocate GZLLocate = nullptr;
TZLLastError GZLLastError = nullptr;
UnicodeString GFolder;

UnicodeString LibraryFolder() {
  return GFolder.empty() ? DLLPath() : GFolder;
}

void Bind() {
  std::lock_guard g(GBindLock);
  if (GZLLib) return;
  UnicodeString folder = LibraryFolder();
  // The file name is appended directly, so a folder needs its closing slash; an empty folder stays
  // empty and leaves the bare file name.
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  auto lib = std::make_unique<TDynamicLibrary>();
  // A library that does not load is tried again on the next call.
  if (!lib->Open(StringToUTF8(folder) + LocateLibraryName, true)) return;
  GZLLocate = reinterpret_cast<TZLLocate>(lib->Symbol("zl_locate"));
  GZLLastError = reinterpret_cast<TZLLastError>(lib->Symbol("zl_last_error"));
  GZLLib = std::move(lib);
}

// Calls zl_locate with every floating-point exception masked and gives the caller its floating-point
// environment back afterwards, also when the call raises: a library may change the mask or leave flags
// pending that would trap later in the player's own arithmetic.
uint8_t LocateMasked(TZLLocate locate, double& lat, double& lon, double& acc) {
  std::fenv_t saved;
  // Saves the caller's environment, clears the flags and turns trapping off in one step, so it has
  // to come before the library call.
  std::feholdexcept(&saved);
  try {
    const uint8_t r = locate(&lat, &lon, &acc, kLimitSeconds, kWantedAccuracy);
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&saved);
    return r;
  } catch (...) {
    std::feclearexcept(FE_ALL_EXCEPT);
    std::fesetenv(&saved);
    throw;
  }
}

UnicodeString Degrees(Double v) {
  return FloatToStr(v);
}

}  // namespace

// With an empty city the region stands alone, without the comma.
UnicodeString TStationLocation::Text() const {
  if (!Valid) return {};
  UnicodeString s = City;
  if (!Region.empty() && Region != City) {
    if (!s.empty()) s += u", ";
    s += Region;
  }
  return s;
}

void SetLocateLibraryFolder(const UnicodeString& folder) {
  std::lock_guard g(GBindLock);
  GFolder = folder;
  // The old binding is forgotten (its code stays in memory, loaded to stay).
  GZLLib.reset();
  GZLLocate = nullptr;
  GZLLastError = nullptr;
}

bool DeviceLocation(Double& latitude, Double& longitude, Double& accuracy) {
  // Reset first, so a caller told false because nothing answered reads 0, 0 and accuracy -1.
  latitude = 0;
  longitude = 0;
  accuracy = -1;
  try {
    Bind();
    TZLLocate locate = nullptr;
    TZLLastError lastError = nullptr;
    {
      // Copies the pointers and lets the lock go before the call, so a locate that takes its full
      // limit does not hold up SetLocateLibraryFolder.
      std::lock_guard g(GBindLock);
      locate = GZLLocate;
      lastError = GZLLastError;
    }
    if (!locate) {
      StationLog(UnicodeString(u"") + UTF8ToString(LocateLibraryName) +
                 u" not found next to the executable: no precise place");
      return false;
    }
    double lat = 0, lon = 0, acc = -1;
    if (LocateMasked(locate, lat, lon, acc) != 0) {
      latitude = lat;
      longitude = lon;
      accuracy = acc;
      // Exactly 0, 0 is taken as no position; a point with one zero coordinate, such as 0, 32.5 on
      // the equator, counts.
      return !(lat == 0 && lon == 0);
    }
    char buffer[512] = {0};
    if (lastError) lastError(buffer, int32_t(sizeof buffer));
    // Ends the text even when the library filled all 512 bytes without a terminator.
    buffer[sizeof buffer - 1] = 0;
    StationLog(u"the location service did not place this computer: " + UTF8ToString(buffer));
  } catch (const std::exception& e) {
    StationLog(u"the location service failed: " + ExceptionMessage(e));
  }
  return false;
}

UnicodeString JsonStr(const TJSON* o, UnicodeStringView name) {
  const TJSON* m = o ? o->FindMember(name) : nullptr;
  if (!m || m->Value.IsNull()) return u"";
  return m->GetAsString();
}

// Missing coordinates come back as 0, and LocateByAddress takes 0, 0 as not placed.
Double JsonFloat(const TJSON* o, UnicodeStringView name) {
  const TJSON* m = o ? o->FindMember(name) : nullptr;
  if (!m || !m->Value.IsNumeric()) return 0;
  return m->Value.AsDouble();
}

TStationLocation LocateByAddress() {
  TStationLocation r;
  // Set before the request, so each early return carries the default point with Valid still false.
  r.Latitude = DefaultLatitude;
  r.Longitude = DefaultLongitude;
  UnicodeString base = APGet(u"zelto_social_url", UnicodeString(DefaultSocialURL));
  if (!base.empty() && base.back() == u'/') base.pop_back();
  const UnicodeString address = base + u"/api/v2/locate";
  try {
    UnicodeString body;
    if (!QuickHttpsGet(StringToUTF8(address), body)) {
      StationLog(address + u" did not answer");
      return r;
    }
    TJSONHolder doc = StrToJSONH(body);
    const TJSON* top = doc ? doc->GetHolding() : nullptr;
    const TJSON* data = top ? top->FindMember(u"data") : nullptr;
    // A childless value that is not an object ends here; an empty object goes on, reads 0, 0 and
    // gets the default point further down.
    if (!data || (data->GetNCount() == 0 && data->KindHint != TJSON::khObject)) return r;
    r.Latitude = JsonFloat(data, u"lat");
    r.Longitude = JsonFloat(data, u"lon");
    r.City = JsonStr(data, u"city");
    r.Region = JsonStr(data, u"region");
    r.Country = JsonStr(data, u"country");
    // With another value here the coordinates and names are kept, but Valid stays false and Text()
    // gives nothing.
    r.Valid = JsonStr(data, u"located") == u"geoip";
    r.Source = r.Valid ? lsAddress : lsNone;
    if (r.Latitude == 0 && r.Longitude == 0) {
      r.Valid = false;
      r.Source = lsNone;
      r.Latitude = DefaultLatitude;
      r.Longitude = DefaultLongitude;
    }
    StationLog(UnicodeString(u"located ") + (r.Valid ? u"by internet address" : u"(not known, default)") +
               u" at " + Degrees(r.Latitude) + u"," + Degrees(r.Longitude) + u" " + r.Text());
  } catch (const std::exception& e) {
    StationLog(u"locate failed: " + ExceptionMessage(e));
  }
  return r;
}

TStationLocation StationLocate() {
  auto byAddress = std::make_shared<TStationLocation>();
  // The closure holds its own reference to the result, which this thread reads only after the wait
  // loop has ended.
  auto run = InlineProcH([byAddress] { *byAddress = LocateByAddress(); });
  Double lat = 0, lon = 0, acc = -1;
  const bool device = DeviceLocation(lat, lon, acc);
  // The web request ends by itself (its own time limits); the device's wait is bounded by its 10 s.
  while (!run->GetHolding()->WaitFor(1000)) {
  }
  TStationLocation r = *byAddress;
  // Only position, accuracy and source are replaced. When the web service gave no names, the place
  // is valid but Text() is empty.
  if (device) {
    r.Valid = true;
    r.Source = lsDevice;
    r.Latitude = lat;
    r.Longitude = lon;
    r.AccuracyM = acc;
    StationLog(u"located by this computer at " + Degrees(lat) + u"," + Degrees(lon) + u" (within " +
               IntToStr(Int64(std::llround(acc))) + u" m)");
  }
  return r;
}

}  // namespace zp
