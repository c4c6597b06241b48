/* The location search without its platform: the deadline loop, the best-fix rule, the texts and the
 * last-error copy. A source delivers fixes, errors and authorization changes into a zl_search while
 * its run loop is iterated; the GeoClue source is zl_geoclue.c, the tests' source a scripted fake. */
#ifndef ZELTO_LOCATE_ZL_CORE_H
#define ZELTO_LOCATE_ZL_CORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the callbacks gathered during one search. */
typedef struct zl_search {
  int has_best;
  double best_latitude, best_longitude, best_accuracy;
  int denied;
  char failure[512];
} zl_search;

/* Authorization states as the platform reports them. */
enum { ZL_AUTH_UNDETERMINED = 0, ZL_AUTH_RESTRICTED = 1, ZL_AUTH_DENIED = 2, ZL_AUTH_ALLOWED = 3 };
/* Error codes: no position yet (ignored), access denied; any other is a failure. */
enum { ZL_ERROR_NO_POSITION = 0, ZL_ERROR_DENIED = 1 };

typedef struct zl_source {
  void* ctx;
  /* 0 when location services are off for the whole system. */
  int (*services_enabled)(void* ctx);
  /* The authorization state now. */
  int (*authorization)(void* ctx);
  /* Asks the user for permission (while undetermined). */
  void (*request_authorization)(void* ctx);
  /* Starts updates at the accuracy wanted (meters); callbacks go into search. */
  void (*start)(void* ctx, double wantedAccuracy, zl_search* search);
  /* Runs the run loop for up to seconds, delivering callbacks. */
  void (*iterate)(void* ctx, double seconds);
  /* Stops updates and detaches the callbacks. */
  void (*stop)(void* ctx);
  /* A monotonic clock in seconds. */
  double (*now)(void* ctx);
} zl_source;

/* The callbacks a source calls. */
void zl_search_location(zl_search* s, double latitude, double longitude, double accuracy);
void zl_search_error(zl_search* s, int code, const char* description);
void zl_search_authorization(zl_search* s, int status);

/* The search with a source (zl_locate with the GeoClue source). */
uint8_t zl_locate_with(const zl_source* source, double* latitude, double* longitude, double* accuracy,
                       double limitSeconds, double wantedAccuracy);
void zl_set_last_error(const char* text);
int32_t zl_copy_last_error(char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
