// The station's location: the web service's answers from the stand-in of "/api/v2/locate", the
// location library as a copy of the scripted one (or none) in a folder the station is pointed at, and
// the two combined; the place texts and the floating-point guard around the library.
#include "show/station/station_location.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <filesystem>

#include "foundation/base/utf.h"
#include "foundation/config/app_params.h"
#include "locate_server.h"
#include "support/test_env.h"

namespace zp::test {
namespace {

namespace fs = std::filesystem;
using standin::LocateBody;
using standin::TLocateAnswer;

class StationLocation : public testing::Test {
 protected:
  void SetUp() override {
    ExpireCachedGap(true);
    Dir = MakeTempDir("locate");
    SetAlternateParamsFileName(PathText(Dir / "app.params"));
    Web.Start();
    // One trailing slash is taken off the address.
    APPut(u"zelto_social_url", UTF8ToString(Web.URL() + "/"));
    fs::create_directories(Dir / "nolib");
    fs::create_directories(Dir / "lib");
    fs::copy_file(fs::path(ZP_FAKE_LOCATE_DIR) / "libZeltoLocate.so", Dir / "lib" / "libZeltoLocate.so");
    SetLocateLibraryFolder(PathText(Dir / "nolib"));
  }
  void TearDown() override {
    SetLocateLibraryFolder(u"");
    unsetenv("ZL_FAKE_LOCATE");
    ExpireCachedGap(true);
    SetAlternateParamsFileName(u"");
  }
  void UseLibrary(const char* script) {
    setenv("ZL_FAKE_LOCATE", script, 1);
    SetLocateLibraryFolder(PathText(Dir / "lib"));
  }
  fs::path Dir;
  standin::TLocateStandInServer Web{{200, LocateBody("geoip", 51.5072, -0.1276, "London", "England", "GB")}};
};

TEST(StationLocationText, CityThenADifferentRegion) {
  struct {
    bool Valid;
    const char16_t *City, *Region, *Text;
  } cases[] = {{true, u"London", u"England", u"London, England"},
               {true, u"Berlin", u"Berlin", u"Berlin"},
               {true, u"", u"Bavaria", u"Bavaria"},
               {true, u"Oslo", u"", u"Oslo"},
               {false, u"London", u"England", u""}};
  for (const auto& c : cases) {
    TStationLocation l;
    l.Valid = c.Valid;
    l.City = c.City;
    l.Region = c.Region;
    EXPECT_EQ(l.Text(), c.Text) << StringToUTF8(l.City + u"|" + l.Region);
  }
}

// What the web service answers decides the place; a failure of any kind leaves the default point.
TEST_F(StationLocation, TheWebServicesAnswers) {
  struct {
    const char* Case;
    TLocateAnswer Answer;
    bool Valid;
    Double Lat, Lon;
    const char16_t *City, *Log;
  } cases[] = {
      {"geoip",
       {200, LocateBody("geoip", 51.5072, -0.1276, "London", "England", "GB")},
       true,
       51.5072,
       -0.1276,
       u"London",
       u"located by internet address at 51.5072,-0.1276 London, England"},
      {"not located",
       {200, LocateBody("default", 52.52, 13.405, "Berlin", "Berlin", "DE")},
       false,
       52.52,
       13.405,
       u"Berlin",
       u"located (not known, default) at 52.52,13.405 "},
      {"at 0,0",
       {200, LocateBody("geoip", 0, 0, "Nowhere", "", "")},
       false,
       DefaultLatitude,
       DefaultLongitude,
       u"Nowhere",
       u"located (not known, default)"},
      {"malformed",
       {200, "{\"data\": [1, 2"},
       false,
       DefaultLatitude,
       DefaultLongitude,
       u"",
       u"locate failed: "},
      {"no data object",
       {200, "{\"data\": \"soon\"}"},
       false,
       DefaultLatitude,
       DefaultLongitude,
       u"",
       nullptr},
      {"server error",
       {500, "{}"},
       false,
       DefaultLatitude,
       DefaultLongitude,
       u"",
       u"/api/v2/locate did not answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Web.SetAnswer(c.Answer);
    TLogCapture log(u"ZeltoStation: ");
    const TStationLocation l = LocateByAddress();
    EXPECT_EQ(l.Valid, c.Valid);
    EXPECT_EQ(l.Source, c.Valid ? lsAddress : lsNone);
    EXPECT_NEAR(l.Latitude, c.Lat, 1e-9);
    EXPECT_NEAR(l.Longitude, c.Lon, 1e-9);
    EXPECT_EQ(l.City, c.City);
    EXPECT_EQ(l.AccuracyM, -1);
    if (c.Log) {
      EXPECT_TRUE(log.Contains(c.Log)) << (log.Lines().empty() ? "" : log.Lines8()[0]);
    } else {
      EXPECT_TRUE(log.Lines().empty());
    }
  }
}

// Without the library every call says so and the web service's answer stands.
TEST_F(StationLocation, WithoutTheLibraryTheWebAnswerStands) {
  TLogCapture log(u"libZeltoLocate.so not found next to the executable: no precise place");
  for (int i = 0; i < 2; ++i) {
    const TStationLocation l = StationLocate();
    EXPECT_TRUE(l.Valid);
    EXPECT_EQ(l.Source, lsAddress);
    EXPECT_EQ(l.Text(), u"London, England");
    EXPECT_EQ(l.Country, u"GB");
  }
  EXPECT_EQ(log.Lines().size(), 2u);
  EXPECT_EQ(Web.Requests(), 2);
}

// The library places the computer: its position and accuracy, the web service's names; the library's
// changes to the floating-point environment do not outlive the call.
TEST_F(StationLocation, TheDevicesPositionWithTheWebServicesNames) {
  UseLibrary("fix 40.7128 -74.006 35.6 0");
  const int maskBefore = fegetexcept();
  std::feclearexcept(FE_ALL_EXCEPT);
  TLogCapture log(u"located by this computer at 40.7128,-74.006 (within 36 m)");
  const TStationLocation l = StationLocate();
  EXPECT_EQ(fegetexcept(), maskBefore);
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));
  EXPECT_TRUE(l.Valid);
  EXPECT_EQ(l.Source, lsDevice);
  EXPECT_NEAR(l.Latitude, 40.7128, 1e-9);
  EXPECT_NEAR(l.Longitude, -74.006, 1e-9);
  EXPECT_NEAR(l.AccuracyM, 35.6, 1e-9);
  EXPECT_EQ(l.City, u"London");
  EXPECT_EQ(log.Lines().size(), 1u);
}

// A library that does not place the computer (a failure, or the point 0,0) leaves the web answer.
TEST_F(StationLocation, ALibraryThatDoesNotPlaceTheComputer) {
  UseLibrary("fail 0 the GeoClue service is not running");
  TLogCapture log(u"the location service did not place this computer: the GeoClue service is not running");
  TStationLocation l = StationLocate();
  EXPECT_EQ(l.Source, lsAddress);
  EXPECT_EQ(log.Lines().size(), 1u);

  UseLibrary("fix 0 0 10 0");
  Double lat = 1, lon = 1, acc = 0;
  EXPECT_FALSE(DeviceLocation(lat, lon, acc));
  l = StationLocate();
  EXPECT_EQ(l.Source, lsAddress);
  EXPECT_NEAR(l.Latitude, 51.5072, 1e-9);
}

}  // namespace
}  // namespace zp::test
