/* libZeltoWinCap: a still picture of another program's window, scaled into the caller's buffer.
 * A standalone C library over Xlib and the Composite extension; the player binds its three functions
 * by name at run time. */
#ifndef ZELTO_WINCAP_ZWC_H
#define ZELTO_WINCAP_ZWC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Captures the best window of the given processes into pixels (maxWidth x maxHeight words, each
 * 0xAARRGGBB with alpha 255, rows from the top). Results: 1 a picture was taken (outWidth, outHeight
 * set); 0 no usable window yet; -1 no permission (never on X11); -2 the system is too old (never on
 * X11); -3 no window list (no X display); -4 the capture failed. The text of 0, -3 and -4 is in
 * zwc_last_error. */
int32_t zwc_capture(const int32_t* pids, int32_t count, int32_t maxWidth, int32_t maxHeight, uint32_t* pixels,
                    int32_t* outWidth, int32_t* outHeight);
/* 1: the permission to capture other windows is granted (X11 has none to ask for). */
int32_t zwc_request_access(void);
/* Copies the last error text (at most size - 1 bytes and a 0 byte); returns the bytes copied. */
int32_t zwc_last_error(char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
