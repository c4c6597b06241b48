// The location search with a scripted source on a virtual clock (fixes, errors and authorization
// changes at given times), and GeoClue itself when its service answers on the system bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zl.h"
#include "zl_core.h"

namespace zp {
namespace {

// One scripted event at a virtual time in seconds. A fix uses only accuracy, an error uses code
// and text, and an authorization change uses only code.
struct TEvent {
  double at;
  enum { Fix, Error, Auth } kind;
  double accuracy;
  int code;
  const char* text;
};

// The source's run loop advances the virtual clock by the time asked for and delivers what is due.
struct TFakeSource {
  bool enabled = true;
  int authorization = ZL_AUTH_ALLOWED;
  // Must be sorted by time: delivery stops at the first event that is not due yet.
  std::vector<TEvent> events;
  double clock = 0;
  size_t next = 0;
  zl_search* search = nullptr;
  bool asked = false, stopped = false;

  // The callbacks are plain functions without captures and reach the fake through ctx, so it must
  // stay in place as long as the returned source is used.
  zl_source Source() {
    zl_source s{};
    s.ctx = this;
    s.services_enabled = [](void* p) { return static_cast<TFakeSource*>(p)->enabled ? 1 : 0; };
    s.authorization = [](void* p) { return static_cast<TFakeSource*>(p)->authorization; };
    s.request_authorization = [](void* p) { static_cast<TFakeSource*>(p)->asked = true; };
    // Keeps the search that later events are reported to, so start has to come before the first
    // iterate that delivers one.
    s.start = [](void* p, double, zl_search* into) { static_cast<TFakeSource*>(p)->search = into; };
    s.iterate = [](void* p, double seconds) {
      auto* f = static_cast<TFakeSource*>(p);
      f->clock += seconds;
      // The small allowance makes up for rounding when many short steps are added up; without it
      // an event could slip to the next step.
      while (f->next < f->events.size() && f->events[f->next].at <= f->clock + 1e-9) {
        // The index moves on before the event is delivered, so each event is given once.
        const TEvent& e = f->events[f->next++];
        if (e.kind == TEvent::Fix)
          zl_search_location(f->search, 51.5, -0.1, e.accuracy);
        else if (e.kind == TEvent::Error)
          zl_search_error(f->search, e.code, e.text);
        else
          zl_search_authorization(f->search, e.code);
      }
    };
    s.stop = [](void* p) { static_cast<TFakeSource*>(p)->stopped = true; };
    s.now = [](void* p) { return static_cast<TFakeSource*>(p)->clock; };
    return s;
  }
};

// The core's own text (the shared library keeps its own copy, read through zl_last_error).
std::string LastError() {
  char buf[600];
  zl_copy_last_error(buf, sizeof buf);
  return buf;
}

TEST(LocateCore, FakeSourceTable) {
  struct Case {
    const char* name;
    bool enabled;
    int authorization;
    std::vector<TEvent> events;
    double limit;
    bool ok;
    double accuracy;  // when ok
    // A little above the expected end, since the clock moves in whole steps: 10.2 for a limit of
    // 10 s.
    double endsBy;    // the virtual time by which the search ended
    const char* error;
  };
  // A fix of 65 m is good enough to stop at once, so the 10 m fix at 5 s is never reached. Fixes
  // of 500 m and worse are only remembered, and the best one is returned at the limit. A fix with
  // negative accuracy is skipped. The no-position error at 1 s does not end the search, but the
  // other error at 2 s does and supplies the message.
  const Case cases[] = {
      {"a first fix of 65 m ends the wait at once",
       true,
       ZL_AUTH_ALLOWED,
       {{0.3, TEvent::Fix, 65, 0, nullptr}, {5, TEvent::Fix, 10, 0, nullptr}},
       10,
       true,
       65,
       0.45,
       ""},
      {"only 500 m fixes until the limit",
       true,
       ZL_AUTH_ALLOWED,
       {{1, TEvent::Fix, 500, 0, nullptr}, {4, TEvent::Fix, 700, 0, nullptr}},
       10,
       true,
       500,
       10.2,
       ""},
      {"the best fix is kept, invalid ones skipped",
       true,
       ZL_AUTH_ALLOWED,
       {{1, TEvent::Fix, 900, 0, nullptr},
        {2, TEvent::Fix, -1, 0, nullptr},
        {3, TEvent::Fix, 300, 0, nullptr}},
       5,
       true,
       300,
       5.2,
       ""},
      {"undetermined raises the limit to 30 s",
       true,
       ZL_AUTH_UNDETERMINED,
       {},
       10,
       false,
       0,
       30.2,
       "no place within 30 s"},
      {"nothing within the limit", true, ZL_AUTH_ALLOWED, {}, 10, false, 0, 10.2, "no place within 10 s"},
      {"services off",
       false,
       ZL_AUTH_ALLOWED,
       {},
       10,
       false,
       0,
       0,
       "Location Services are off (start the GeoClue service: systemctl start geoclue)"},
      {"access refused",
       true,
       ZL_AUTH_ALLOWED,
       {{2, TEvent::Error, 0, ZL_ERROR_DENIED, "denied"}},
       10,
       false,
       0,
       2.2,
       "ZeltoPlayer may not use Location Services (the GeoClue agent refused it)"},
      {"authorization turned to denied",
       true,
       ZL_AUTH_ALLOWED,
       {{1, TEvent::Auth, 0, ZL_AUTH_DENIED, nullptr}},
       10,
       false,
       0,
       1.2,
       "ZeltoPlayer may not use Location Services (the GeoClue agent refused it)"},
      {"a location error",
       true,
       ZL_AUTH_ALLOWED,
       {{1, TEvent::Error, 0, ZL_ERROR_NO_POSITION, "ignored"},
        {2, TEvent::Error, 0, 7, "the network is down"}},
       10,
       false,
       0,
       2.2,
       "the network is down"},
  };
  for (const Case& c : cases) {
    TFakeSource f;
    f.enabled = c.enabled;
    f.authorization = c.authorization;
    f.events = c.events;
    const zl_source src = f.Source();
    // 7 is a value no case delivers, so finding it afterwards proves that a failed search wrote
    // nothing.
    double lat = 7, lon = 7, acc = 7;
    const uint8_t ok = zl_locate_with(&src, &lat, &lon, &acc, c.limit, 100);
    EXPECT_EQ(ok != 0, c.ok) << c.name;
    EXPECT_LE(f.clock, c.endsBy) << c.name;
    if (c.ok) {
      EXPECT_EQ(acc, c.accuracy) << c.name;
      EXPECT_EQ(lat, 51.5) << c.name;
    } else {
      EXPECT_EQ(acc, 7) << c.name << ": outputs untouched";
      EXPECT_EQ(LastError(), c.error) << c.name;
    }
    // With services off the search ends before permission is considered, so nothing is asked.
    EXPECT_EQ(f.asked, c.authorization == ZL_AUTH_UNDETERMINED && c.enabled) << c.name;
    // A source that was started must be stopped on every way out, success, error or limit; with
    // services off it was never started.
    EXPECT_EQ(f.stopped, c.enabled) << c.name;
  }
}

TEST(LocateCore, LastErrorCopy) {
  TFakeSource f;
  f.enabled = false;
  const zl_source src = f.Source();
  double a = 0;
  ASSERT_EQ(zl_locate_with(&src, &a, &a, &a, 10, 100), 0);
  char buf[16];
  // The result counts the characters copied without the closing zero: 15 fit into 16 bytes.
  EXPECT_EQ(zl_copy_last_error(buf, 16), 15);
  EXPECT_EQ(std::string(buf), "Location Servic");
  // A single byte holds just the closing zero.
  EXPECT_EQ(zl_copy_last_error(buf, 1), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(zl_copy_last_error(nullptr, 16), 0);
}

// GeoClue itself, only when its service runs or can be started on the system bus.
TEST(LocateGeoClue, RealServiceWhenItAnswers) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (bus == nullptr) {
    g_clear_error(&error);
    GTEST_SKIP() << "no system bus here; GeoClue cannot be asked";
  }
  // Asks the bus which services it could start, without starting GeoClue itself. A failed call
  // leaves names null and counts as absent, so the test is skipped.
  GVariant* names = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames",
      nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  bool present = false;
  if (names != nullptr) {
    const std::string text = g_variant_print(names, FALSE);
    present = text.find("org.freedesktop.GeoClue2") != std::string::npos;
    g_variant_unref(names);
  }
  g_clear_error(&error);
  g_object_unref(bus);
  if (!present) GTEST_SKIP() << "GeoClue is not on the system bus here";
  // Starts at -1 so that a success that never wrote the accuracy fails the check below.
  double lat = 0, lon = 0, acc = -1;
  const uint8_t ok = zl_locate(&lat, &lon, &acc, 10, 100000);
  if (ok) {
    EXPECT_GE(acc, 0);
    EXPECT_LE(std::abs(lat), 90);
  } else {
    char buf[600];
    // Finding no place is allowed, as it depends on the machine; only a failure without a text is
    // an error.
    EXPECT_GT(zl_last_error(buf, sizeof buf), 0) << "a failure always says why";
  }
}

}  // namespace
}  // namespace zp
