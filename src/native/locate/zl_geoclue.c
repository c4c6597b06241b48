/* libZeltoLocate over GeoClue 2: a GClueSimple made on a private main context that zl_locate iterates on
 * the caller's thread, so every callback arrives on that thread while it waits. The accuracy wanted
 * chooses GeoClue's accuracy level; the GeoClue agent's refusal counts as access denied, and a system
 * without the GeoClue service (not running and not activatable on the system bus) has location services
 * off. */
#include <gio/gio.h>
#include <libgeoclue-2.0/geoclue.h>

#include "zl.h"
#include "zl_core.h"

#define ZL_EXPORT __attribute__((visibility("default")))

typedef struct zl_geoclue {
  GMainContext* context;
  GCancellable* cancel;
  GClueSimple* simple;
  gulong handler;
  zl_search* search;
  int pending; /* the creation has not answered yet */
} zl_geoclue;

static int gc_services_enabled(void* p) {
  (void)p;
  GError* error = NULL;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, NULL, &error);
  if (bus == NULL) {
    g_clear_error(&error);
    return 0;
  }
  int found = 0;
  const char* methods[2] = {"ListNames", "ListActivatableNames"};
  for (int m = 0; m < 2 && !found; ++m) {
    GVariant* names = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", methods[m], NULL,
        G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 2000, NULL, &error);
    if (names == NULL) {
      g_clear_error(&error);
      continue;
    }
    GVariantIter* it = NULL;
    const char* name = NULL;
    g_variant_get(names, "(as)", &it);
    while (g_variant_iter_loop(it, "&s", &name))
      if (g_strcmp0(name, "org.freedesktop.GeoClue2") == 0) found = 1;
    g_variant_iter_free(it);
    g_variant_unref(names);
  }
  g_object_unref(bus);
  return found;
}

static int gc_authorization(void* p) {
  (void)p;
  return ZL_AUTH_ALLOWED; /* the GeoClue agent decides when the client starts */
}

static void gc_request_authorization(void* p) {
  (void)p;
}

static void gc_deliver(zl_geoclue* g) {
  GClueLocation* loc = g->simple != NULL ? gclue_simple_get_location(g->simple) : NULL;
  if (loc != NULL)
    zl_search_location(g->search, gclue_location_get_latitude(loc), gclue_location_get_longitude(loc),
                       gclue_location_get_accuracy(loc));
}

static void gc_on_location(GObject* obj, GParamSpec* spec, gpointer p) {
  (void)obj;
  (void)spec;
  gc_deliver((zl_geoclue*)p);
}

static void gc_on_ready(GObject* source, GAsyncResult* res, gpointer p) {
  (void)source;
  zl_geoclue* g = (zl_geoclue*)p;
  g->pending = 0;
  GError* error = NULL;
  GClueSimple* simple = gclue_simple_new_finish(res, &error);
  if (g->search == NULL) {
    /* The search ended before the answer came: nothing waits for it any more. */
    if (simple != NULL) g_object_unref(simple);
    g_clear_error(&error);
    g_free(g);
    return;
  }
  if (error != NULL) {
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED))
        zl_search_error(g->search, ZL_ERROR_DENIED, error->message);
      else
        zl_search_error(g->search, 2, error->message);
    }
    g_error_free(error);
    return;
  }
  g->simple = simple;
  g->handler = g_signal_connect(simple, "notify::location", G_CALLBACK(gc_on_location), g);
  gc_deliver(g);
}

static GClueAccuracyLevel gc_level(double wanted) {
  if (wanted <= 100) return GCLUE_ACCURACY_LEVEL_EXACT;
  if (wanted <= 1000) return GCLUE_ACCURACY_LEVEL_STREET;
  if (wanted <= 5000) return GCLUE_ACCURACY_LEVEL_NEIGHBORHOOD;
  return GCLUE_ACCURACY_LEVEL_CITY;
}

static void gc_start(void* p, double wanted, zl_search* search) {
  zl_geoclue* g = (zl_geoclue*)p;
  g->search = search;
  g->context = g_main_context_new();
  g_main_context_push_thread_default(g->context);
  g->cancel = g_cancellable_new();
  g->pending = 1;
  gclue_simple_new("zeltoplayer", gc_level(wanted), g->cancel, gc_on_ready, g);
}

static gboolean gc_wake(gpointer p) {
  (void)p;
  return G_SOURCE_REMOVE;
}

static void gc_iterate(void* p, double seconds) {
  zl_geoclue* g = (zl_geoclue*)p;
  GSource* timer = g_timeout_source_new((guint)(seconds * 1000));
  g_source_set_callback(timer, gc_wake, NULL, NULL);
  g_source_attach(timer, g->context);
  g_main_context_iteration(g->context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  while (g_main_context_iteration(g->context, FALSE)) {
  }
}

static void gc_stop(void* p) {
  zl_geoclue* g = (zl_geoclue*)p;
  g_cancellable_cancel(g->cancel);
  if (g->simple != NULL) {
    if (g->handler != 0) g_signal_handler_disconnect(g->simple, g->handler);
    g_object_unref(g->simple);
  }
  g->simple = NULL;
  g->handler = 0;
  /* A creation still under way answers the cancellation, given a moment. */
  const double until = (double)g_get_monotonic_time() / 1e6 + 2.0;
  while (g->pending && (double)g_get_monotonic_time() / 1e6 < until) gc_iterate(g, 0.1);
  g_object_unref(g->cancel);
  g_main_context_pop_thread_default(g->context);
  g_main_context_unref(g->context);
}

static double gc_now(void* p) {
  (void)p;
  return (double)g_get_monotonic_time() / 1e6;
}

ZL_EXPORT uint8_t zl_locate(double* latitude, double* longitude, double* accuracy, double limitSeconds,
                            double wantedAccuracy) {
  zl_geoclue* g = g_new0(zl_geoclue, 1);
  const zl_source source = {g,        gc_services_enabled, gc_authorization, gc_request_authorization,
                            gc_start, gc_iterate,          gc_stop,          gc_now};
  const uint8_t ok = zl_locate_with(&source, latitude, longitude, accuracy, limitSeconds, wantedAccuracy);
  /* Without an answer still due, g is ours to free; else the late answer frees it. */
  g->search = NULL;
  if (!g->pending) g_free(g);
  return ok;
}

ZL_EXPORT int32_t zl_last_error(char* buffer, int32_t size) {
  return zl_copy_last_error(buffer, size);
}
