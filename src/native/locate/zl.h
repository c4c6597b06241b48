/* libZeltoLocate: the computer's position, asked for once, blocking the calling thread until a good
 * enough fix, a refusal, an error or the time limit. A standalone C library over GeoClue 2; the player
 * binds its two functions by name at run time. */
#ifndef ZELTO_LOCATE_ZL_H
#define ZELTO_LOCATE_ZL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 with latitude, longitude (degrees) and accuracy (meters) set when a fix was had; 0 with the outputs
 * untouched and the reason in zl_last_error otherwise. A fix less accurate than wanted is returned too
 * when the time ran out. */
uint8_t zl_locate(double* latitude, double* longitude, double* accuracy, double limitSeconds,
                  double wantedAccuracy);
/* Copies the last error text (at most size - 1 bytes and a 0 byte); returns the bytes copied. */
int32_t zl_last_error(char* buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif
