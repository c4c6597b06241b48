/* A location library for the station's tests: the project's location search (zelto_locate_core) over a
 * scripted source instead of GeoClue, built as bin/fake_locate/libZeltoLocate.so. The script is the
 * environment variable ZL_FAKE_LOCATE, read at each zl_locate:
 *   "fix <latitude> <longitude> <accuracy> <delay ms>"  one fix after the delay;
 *   "fail <delay ms> <text>"                             a failure with that text after the delay.
 * Each call also leaves a division-by-zero flag pending and unmasks the invalid-operation exception,
 * as a careless platform library might, so that the caller's floating-point guard shows. */
#define _GNU_SOURCE
#include <fenv.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zl.h"
#include "zl_core.h"

typedef struct {
  int fix;
  double lat, lon, acc;
  long delay_ms;
  char text[256];
  zl_search* search;
  int delivered;
} fake_ctx;

static double fake_now(void* ctx) {
  (void)ctx;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static int fake_enabled(void* ctx) {
  (void)ctx;
  return 1;
}

static int fake_authorization(void* ctx) {
  (void)ctx;
  return ZL_AUTH_ALLOWED;
}

static void fake_request(void* ctx) { (void)ctx; }

static void fake_start(void* ctx, double wanted, zl_search* search) {
  (void)wanted;
  ((fake_ctx*)ctx)->search = search;
}

static void fake_iterate(void* ctx, double seconds) {
  (void)seconds;
  fake_ctx* c = (fake_ctx*)ctx;
  if (c->delivered) return;
  c->delivered = 1;
  if (c->delay_ms > 0) {
    struct timespec d = {c->delay_ms / 1000, (c->delay_ms % 1000) * 1000000L};
    nanosleep(&d, NULL);
  }
  if (c->fix)
    zl_search_location(c->search, c->lat, c->lon, c->acc);
  else
    zl_search_error(c->search, 2, c->text);
}

static void fake_stop(void* ctx) { (void)ctx; }

__attribute__((visibility("default"))) uint8_t zl_locate(double* latitude, double* longitude, double* accuracy,
                                                          double limitSeconds, double wantedAccuracy) {
  fake_ctx c;
  memset(&c, 0, sizeof c);
  const char* script = getenv("ZL_FAKE_LOCATE");
  if (script == NULL) script = "fail 0 no script";
  if (strncmp(script, "fix ", 4) == 0) {
    c.fix = 1;
    sscanf(script + 4, "%lf %lf %lf %ld", &c.lat, &c.lon, &c.acc, &c.delay_ms);
  } else {
    int used = 0;
    sscanf(script, "fail %ld %n", &c.delay_ms, &used);
    snprintf(c.text, sizeof c.text, "%s", used > 0 ? script + used : "bad script");
  }
  zl_source src = {&c,         fake_enabled, fake_authorization, fake_request, fake_start,
                   fake_iterate, fake_stop,  fake_now};
  const uint8_t r = zl_locate_with(&src, latitude, longitude, accuracy, limitSeconds, wantedAccuracy);
  feraiseexcept(FE_DIVBYZERO);
  feenableexcept(FE_INVALID);
  return r;
}

__attribute__((visibility("default"))) int32_t zl_last_error(char* buffer, int32_t size) {
  return zl_copy_last_error(buffer, size);
}
