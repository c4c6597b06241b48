/* libZeltoWinCap over Xlib and XComposite.
 *
 * The window is chosen among the top-level windows whose _NET_WM_PID is one of the given processes
 * (_NET_CLIENT_LIST when a window manager keeps one, else the children of the root and their children):
 * windows under 64 pixels either way are never chosen; a viewable window ranks 2 and a normal one (not
 * override-redirect, not kept above) 1 more; the higher rank wins, then the larger area. The choice is
 * kept for 3 s for the same process set. The chosen window is redirected off-screen (automatic
 * redirection, so it still shows as before) and each picture is read from its pixmap, which is right even
 * while other windows cover it, and box-filtered into the caller's buffer.
 *
 * X errors during a call are caught by an error handler installed for the call only (the previous one,
 * perhaps the host's, is put back). The module state is not locked: one calling thread at a time. */
#include "zwc.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "zwc_fit.h"

#define ZWC_EXPORT __attribute__((visibility("default")))
#define ZWC_MAX_PIDS 256
#define ZWC_MIN_SIDE 64
#define ZWC_FILTER_SECONDS 3.0

static Display* gDisplay;
static char gDisplayName[256];
static Window gWindow; /* the cached choice, 0 when none */
static double gFilterTime;
static int32_t gFilterPids[ZWC_MAX_PIDS];
static int gFilterPidCount;
static int gWindowWidth, gWindowHeight;
static char gLastError[1024];
static int gXError; /* the last X error code during a call */

static void set_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(gLastError, sizeof gLastError, fmt, ap);
  va_end(ap);
}

static double now_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int on_x_error(Display* d, XErrorEvent* e) {
  (void)d;
  gXError = e->error_code;
  return 0;
}

/* The display named by DISPLAY, opened once and opened again when DISPLAY names another one. */
static Display* need_display(void) {
  const char* name = getenv("DISPLAY");
  if (name == NULL || name[0] == 0) return NULL;
  if (gDisplay != NULL && strcmp(name, gDisplayName) == 0) return gDisplay;
  if (gDisplay != NULL) XCloseDisplay(gDisplay);
  gDisplay = XOpenDisplay(name);
  gWindow = 0;
  gFilterPidCount = -1;
  snprintf(gDisplayName, sizeof gDisplayName, "%s", gDisplay != NULL ? name : "");
  return gDisplay;
}

static int cmp_pid(const void* a, const void* b) {
  const int32_t x = *(const int32_t*)a, y = *(const int32_t*)b;
  return x < y ? -1 : x > y;
}

/* The process set as a sorted list without repeats. */
static int make_pid_set(const int32_t* pids, int32_t count, int32_t* out) {
  int n = 0;
  for (int32_t i = 0; i < count && n < ZWC_MAX_PIDS; ++i) out[n++] = pids[i];
  qsort(out, (size_t)n, sizeof(int32_t), cmp_pid);
  int m = 0;
  for (int i = 0; i < n; ++i)
    if (m == 0 || out[m - 1] != out[i]) out[m++] = out[i];
  return m;
}

static int pid_in(int32_t pid, const int32_t* set, int n) {
  return bsearch(&pid, set, (size_t)n, sizeof(int32_t), cmp_pid) != NULL;
}

static long window_pid(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = NULL;
  long pid = -1;
  const Atom prop = XInternAtom(d, "_NET_WM_PID", False);
  if (XGetWindowProperty(d, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) ==
          Success &&
      data != NULL && items == 1 && format == 32)
    pid = (long)*(unsigned long*)data;
  if (data != NULL) XFree(data);
  return pid;
}

static int window_kept_above(Display* d, Window w) {
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = NULL;
  int above = 0;
  const Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  const Atom aboveAtom = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
  if (XGetWindowProperty(d, w, state, 0, 64, False, XA_ATOM, &type, &format, &items, &after, &data) ==
          Success &&
      data != NULL && format == 32)
    for (unsigned long i = 0; i < items; ++i)
      if (((Atom*)data)[i] == aboveAtom) above = 1;
  if (data != NULL) XFree(data);
  return above;
}

/* The candidate windows: _NET_CLIENT_LIST, else the root's children and their children. */
static Window* list_windows(Display* d, unsigned long* count) {
  Atom type;
  int format;
  unsigned long items = 0, after = 0;
  unsigned char* data = NULL;
  const Window root = DefaultRootWindow(d);
  const Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", False);
  if (XGetWindowProperty(d, root, clients, 0, 4096, False, XA_WINDOW, &type, &format, &items, &after,
                         &data) == Success &&
      data != NULL && format == 32 && items > 0) {
    Window* out = malloc(items * sizeof(Window));
    for (unsigned long i = 0; i < items; ++i) out[i] = ((Window*)data)[i];
    XFree(data);
    *count = items;
    return out;
  }
  if (data != NULL) XFree(data);
  Window r, parent, *top = NULL;
  unsigned int n = 0;
  *count = 0;
  if (!XQueryTree(d, root, &r, &parent, &top, &n)) return NULL;
  size_t cap = (size_t)n * 2 + 16, used = 0;
  Window* out = malloc(cap * sizeof(Window));
  for (unsigned int i = 0; i < n; ++i) {
    if (used == cap) out = realloc(out, (cap *= 2) * sizeof(Window));
    out[used++] = top[i];
    Window* kids = NULL;
    unsigned int k = 0;
    if (XQueryTree(d, top[i], &r, &parent, &kids, &k)) {
      for (unsigned int j = 0; j < k; ++j) {
        if (used == cap) out = realloc(out, (cap *= 2) * sizeof(Window));
        out[used++] = kids[j];
      }
      if (kids != NULL) XFree(kids);
    }
  }
  if (top != NULL) XFree(top);
  *count = used;
  return out;
}

/* Chooses the window anew; 0 and the reason in gLastError when none is usable. */
static Window choose_window(Display* d, const int32_t* set, int n, int* width, int* height) {
  unsigned long count = 0;
  Window* windows = list_windows(d, &count);
  char list[900];
  size_t listLen = 0;
  list[0] = 0;
  int listed = 0;
  Window best = 0;
  int bestRank = -1;
  long bestArea = 0;
  for (unsigned long i = 0; i < count; ++i) {
    const long pid = window_pid(d, windows[i]);
    if (pid < 0 || !pid_in((int32_t)pid, set, n)) continue;
    XWindowAttributes a;
    gXError = 0;
    if (!XGetWindowAttributes(d, windows[i], &a) || gXError != 0) continue;
    const int onScreen = a.map_state == IsViewable;
    const long layer = (a.override_redirect || window_kept_above(d, windows[i])) ? 1 : 0;
    if (listLen + 64 < sizeof list) {
      listLen +=
          (size_t)snprintf(list + listLen, sizeof list - listLen, "%s%dx%d layer %ld%s", listed ? ", " : "",
                           a.width, a.height, layer, onScreen ? "" : " off-screen");
      listed = 1;
    }
    if (a.width < ZWC_MIN_SIDE || a.height < ZWC_MIN_SIDE) continue;
    const int rank = (onScreen ? 2 : 0) + (layer == 0 ? 1 : 0);
    const long area = (long)a.width * a.height;
    if (rank > bestRank || (rank == bestRank && area > bestArea)) {
      best = windows[i];
      bestRank = rank;
      bestArea = area;
      *width = a.width;
      *height = a.height;
    }
  }
  free(windows);
  if (best == 0) {
    if (!listed)
      set_error("none of its processes has a window yet");
    else
      set_error("no usable window: %s", list);
  }
  return best;
}

static int same_pid_set(const int32_t* set, int n) {
  if (n != gFilterPidCount) return 0;
  return n == 0 || memcmp(set, gFilterPids, (size_t)n * sizeof(int32_t)) == 0;
}

/* Box-filters the image into out (ow x oh), alpha forced to 255. */
static void scale_into(XImage* img, int w, int h, uint32_t* out, int ow, int oh) {
  const int fast = img->bits_per_pixel == 32 && img->red_mask == 0xFF0000 && img->green_mask == 0xFF00 &&
                   img->blue_mask == 0xFF && img->byte_order == LSBFirst;
  for (int y = 0; y < oh; ++y) {
    const int y0 = (int)((long)y * h / oh), y1 = (int)((long)(y + 1) * h / oh);
    for (int x = 0; x < ow; ++x) {
      const int x0 = (int)((long)x * w / ow), x1 = (int)((long)(x + 1) * w / ow);
      unsigned long r = 0, g = 0, b = 0, k = 0;
      for (int yy = y0; yy < (y1 > y0 ? y1 : y0 + 1); ++yy)
        for (int xx = x0; xx < (x1 > x0 ? x1 : x0 + 1); ++xx) {
          unsigned long p;
          if (fast)
            p = ((const uint32_t*)(img->data + (long)yy * img->bytes_per_line))[xx];
          else
            p = XGetPixel(img, xx, yy);
          r += (p >> 16) & 0xFF;
          g += (p >> 8) & 0xFF;
          b += p & 0xFF;
          ++k;
        }
      out[(size_t)y * (size_t)ow + (size_t)x] =
          0xFF000000u | (uint32_t)((r / k) << 16) | (uint32_t)((g / k) << 8) | (uint32_t)(b / k);
    }
  }
}

ZWC_EXPORT int32_t zwc_capture(const int32_t* pids, int32_t count, int32_t maxWidth, int32_t maxHeight,
                               uint32_t* pixels, int32_t* outWidth, int32_t* outHeight) {
  if (pixels == NULL || outWidth == NULL || outHeight == NULL || maxWidth < 1 || maxHeight < 1 || count < 0 ||
      (count > 0 && pids == NULL)) {
    set_error("capture: bad arguments");
    return -4;
  }
  Display* d = need_display();
  if (d == NULL) {
    set_error("window list failed: no X display");
    return -3;
  }
  int composite = 0, eventBase = 0, errorBase = 0;
  if (XCompositeQueryExtension(d, &eventBase, &errorBase)) {
    int major = 0, minor = 2;
    composite = XCompositeQueryVersion(d, &major, &minor) && (major > 0 || minor >= 2);
  }
  if (!composite) {
    set_error("window list failed: the X server has no Composite extension");
    return -3;
  }
  XErrorHandler previous = XSetErrorHandler(on_x_error);
  int32_t set[ZWC_MAX_PIDS];
  const int n = make_pid_set(pids, count, set);
  const double now = now_seconds();
  if (gWindow == 0 || now - gFilterTime > ZWC_FILTER_SECONDS || !same_pid_set(set, n)) {
    if (gWindow != 0) {
      gXError = 0;
      XCompositeUnredirectWindow(d, gWindow, CompositeRedirectAutomatic);
      XSync(d, False);
    }
    gWindowWidth = gWindowHeight = 0;
    gWindow = choose_window(d, set, n, &gWindowWidth, &gWindowHeight);
    gFilterTime = now;
    memcpy(gFilterPids, set, (size_t)n * sizeof(int32_t));
    gFilterPidCount = n;
    if (gWindow != 0) {
      gXError = 0;
      XCompositeRedirectWindow(d, gWindow, CompositeRedirectAutomatic);
      XSync(d, False);
    }
  }
  int32_t result = 0;
  if (gWindow != 0) {
    /* The size now (the window may have been resized since it was chosen). */
    XWindowAttributes a;
    gXError = 0;
    if (XGetWindowAttributes(d, gWindow, &a) && gXError == 0) {
      gWindowWidth = a.width;
      gWindowHeight = a.height;
    }
    if (gXError != 0) {
      set_error("capture failed: the window is gone (X error %d)", gXError);
      gWindow = 0;
      result = -4;
    } else if (gWindowWidth >= 1 && gWindowHeight >= 1) {
      int ow = 1, oh = 1;
      zwc_fit_size(gWindowWidth, gWindowHeight, maxWidth, maxHeight, &ow, &oh);
      gXError = 0;
      const Pixmap pm = XCompositeNameWindowPixmap(d, gWindow);
      XSync(d, False);
      XImage* img = NULL;
      if (gXError == 0)
        img = XGetImage(d, pm, 0, 0, (unsigned)gWindowWidth, (unsigned)gWindowHeight, AllPlanes, ZPixmap);
      XSync(d, False);
      if (img != NULL && gXError == 0) {
        scale_into(img, gWindowWidth, gWindowHeight, pixels, ow, oh);
        *outWidth = ow;
        *outHeight = oh;
        result = 1;
      } else {
        set_error("capture failed: X error %d", gXError);
        gWindow = 0;
        result = -4;
      }
      if (img != NULL) XDestroyImage(img);
      if (pm != 0) XFreePixmap(d, pm);
      XSync(d, False);
    }
  } else if (strncmp(gLastError, "window list", 11) == 0) {
    result = -3;
  }
  XSetErrorHandler(previous);
  return result;
}

ZWC_EXPORT int32_t zwc_request_access(void) {
  return 1;
}

ZWC_EXPORT int32_t zwc_last_error(char* buffer, int32_t size) {
  if (buffer == NULL || size <= 0) return 0;
  const size_t len = strlen(gLastError);
  const size_t n = len < (size_t)size - 1 ? len : (size_t)size - 1;
  memcpy(buffer, gLastError, n);
  buffer[n] = 0;
  return (int32_t)n;
}
