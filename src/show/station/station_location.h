// The station's location: where this computer is, for the venues near it. Two sources answer at the
// same time: the operating system's location service through the location library "libZeltoLocate.so"
// (loaded by name from the executable's folder, its exports bound at run time), which gives a precise
// position when the user allows it, and the product's web service ("zelto_social_url" +
// "/api/v2/locate"), which places the computer by its internet address and names the city, region and
// country. The device's position wins when it has one; the place names come from the web service.
#pragma once

#include "show/station/station.h"

namespace zp {

class TJSON;

enum TLocationSource : Byte { lsNone, lsAddress, lsDevice };
using TStationLocationSource = TLocationSource;

struct TStationLocation {
  bool Valid = false;  // the computer was placed
  TLocationSource Source = lsNone;
  Double AccuracyM = -1;  // metres; -1 when no accuracy came with the position
  Double Latitude = 0, Longitude = 0;
  UnicodeString City, Region, Country;
  // Empty when not placed; else the city, with ", " + region when that is set and differs.
  UnicodeString Text() const;
};

// The library's file name and the position used when nothing placed the computer (the centre of the
// contiguous United States, where the product's venues are).
inline constexpr const char* LocateLibraryName = "libZeltoLocate.so";
inline constexpr Double DefaultLatitude = 39.8283, DefaultLongitude = -98.5795;
// The web service's public address, the default of "zelto_social_url".
inline constexpr const char16_t* DefaultSocialURL = u"https://www.zeltoplayer.com";

// The position from the location library (10 s limit, 100 m wanted); false when it did not place the
// computer, with the reason logged. The floating-point environment is the caller's again afterwards.
bool DeviceLocation(Double& latitude, Double& longitude, Double& accuracy);
// The place from the web service; not found (at the default point) when it did not answer.
TStationLocation LocateByAddress();
// Both at once; the device's position with the web service's names when the device placed the computer.
TStationLocation StationLocate();

// A member's text (empty when missing or null) and number (0 when missing or not a number).
UnicodeString JsonStr(const TJSON* o, UnicodeStringView name);
Double JsonFloat(const TJSON* o, UnicodeStringView name);

// The folder the location library is loaded from in place of the executable's (tests); empty restores
// it. The library, once loaded, stays loaded; a folder set afterwards loads it again from there.
void SetLocateLibraryFolder(const UnicodeString& folder);

}  // namespace zp
