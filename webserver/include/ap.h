/* Small portable helpers of the module API. */
#ifndef AP_H
#define AP_H

#include "ap_config.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bounded formatting: writes at most len - 1 characters and always ends the
 * text with a NUL (for len > 0). Returns the number of characters written. */
API_EXPORT_NONSTD(int)
ap_snprintf(char *buf, size_t len, const char *format, ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif
