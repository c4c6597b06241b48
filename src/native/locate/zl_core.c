#include "zl_core.h"

#include <stdio.h>
#include <string.h>

static char gLastError[512];

void zl_set_last_error(const char* text) {
  snprintf(gLastError, sizeof gLastError, "%s", text != NULL ? text : "");
}

int32_t zl_copy_last_error(char* buffer, int32_t size) {
  if (buffer == NULL || size <= 0) return 0;
  const size_t len = strlen(gLastError);
  const size_t n = len < (size_t)size - 1 ? len : (size_t)size - 1;
  memcpy(buffer, gLastError, n);
  buffer[n] = 0;
  return (int32_t)n;
}

void zl_search_location(zl_search* s, double latitude, double longitude, double accuracy) {
  if (accuracy < 0) return; /* a negative accuracy marks an invalid fix */
  if (!s->has_best || accuracy < s->best_accuracy) {
    s->has_best = 1;
    s->best_latitude = latitude;
    s->best_longitude = longitude;
    s->best_accuracy = accuracy;
  }
}

void zl_search_error(zl_search* s, int code, const char* description) {
  if (code == ZL_ERROR_NO_POSITION) return;
  if (code == ZL_ERROR_DENIED)
    s->denied = 1;
  else
    snprintf(s->failure, sizeof s->failure, "%s",
             description != NULL && description[0] ? description : "error");
}

void zl_search_authorization(zl_search* s, int status) {
  if (status == ZL_AUTH_RESTRICTED || status == ZL_AUTH_DENIED) s->denied = 1;
}

uint8_t zl_locate_with(const zl_source* src, double* latitude, double* longitude, double* accuracy,
                       double limitSeconds, double wantedAccuracy) {
  zl_set_last_error("");
  if (!src->services_enabled(src->ctx)) {
    zl_set_last_error("Location Services are off (start the GeoClue service: systemctl start geoclue)");
    return 0;
  }
  zl_search s;
  memset(&s, 0, sizeof s);
  double limit = limitSeconds;
  if (src->authorization(src->ctx) == ZL_AUTH_UNDETERMINED) {
    src->request_authorization(src->ctx);
    if (limit < 30) limit = 30;
  }
  src->start(src->ctx, wantedAccuracy, &s);
  const double deadline = src->now(src->ctx) + limit;
  while (src->now(src->ctx) < deadline && !s.denied && s.failure[0] == 0) {
    if (s.has_best && s.best_accuracy <= wantedAccuracy) break;
    src->iterate(src->ctx, 0.1);
  }
  src->stop(src->ctx);
  if (s.has_best) {
    if (latitude != NULL) *latitude = s.best_latitude;
    if (longitude != NULL) *longitude = s.best_longitude;
    if (accuracy != NULL) *accuracy = s.best_accuracy;
    return 1;
  }
  if (s.denied)
    zl_set_last_error("ZeltoPlayer may not use Location Services (the GeoClue agent refused it)");
  else if (s.failure[0] != 0)
    zl_set_last_error(s.failure);
  else {
    char text[64];
    snprintf(text, sizeof text, "no place within %.0f s", limit);
    zl_set_last_error(text);
  }
  return 0;
}
