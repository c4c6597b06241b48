/* The output size of a capture: the window scaled by the smaller of maxWidth / width and
 * maxHeight / height, never enlarged, each side rounded to the nearest integer and kept within 1 and its
 * maximum. */
#ifndef ZELTO_WINCAP_ZWC_FIT_H
#define ZELTO_WINCAP_ZWC_FIT_H

#include <math.h>

static inline void zwc_fit_size(double width, double height, int maxWidth, int maxHeight, int* outWidth,
                                int* outHeight) {
  double f = (double)maxWidth / width;
  if ((double)maxHeight / height < f) f = (double)maxHeight / height;
  if (f > 1.0) f = 1.0;
  int w = (int)lround(width * f);
  int h = (int)lround(height * f);
  if (w > maxWidth) w = maxWidth;
  if (h > maxHeight) h = maxHeight;
  *outWidth = w < 1 ? 1 : w;
  *outHeight = h < 1 ? 1 : h;
}

#endif
