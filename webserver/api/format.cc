// Bounded formatting.
#include <cstdarg>
#include <cstdio>

#include "ap.h"

API_EXPORT_NONSTD(int) ap_snprintf(char *buf, size_t len, const char *format, ...) {
    if (len == 0)
        return 0;
    va_list args;
    va_start(args, format);
    int wanted = std::vsnprintf(buf, len, format, args);
    va_end(args);
    if (wanted < 0) {
        buf[0] = '\0';
        return 0;
    }
    // The result counts what was written, not what would have been.
    size_t written = static_cast<size_t>(wanted) < len ? static_cast<size_t>(wanted) : len - 1;
    return static_cast<int>(written);
}
