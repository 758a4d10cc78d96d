// The module's base directory, its version token and the event log
// vrel.log.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <unistd.h>

#include "httpd.h"

#include "event_log.h"
#include "file_io.h"
#include "unique_fd.h"

char path[256];
char vrel_version[64];

void my_info(const char *message) {
    time_t now = time(nullptr);
    char when[32] = "";
    if (ctime_r(&now, when) != nullptr) {
        when[strlen(when) - 1] = '\0';  // ctime's newline
    }

    char file[128] = {};
    ap_snprintf(file, sizeof file - 1, "%s/%s", path, "vrel.log");

    // One write of the whole line on an appending descriptor, so that the
    // lines of concurrent server children never interleave.
    vrel::UniqueFd log(open(file, O_WRONLY | O_APPEND | O_CREAT, 0666));
    if (!log.valid()) {
        return;
    }
    size_t length = strlen(when) + strlen(message) + sizeof "[] \n" - 1;
    std::unique_ptr<char[]> line(new (std::nothrow) char[length + 1]);
    if (line == nullptr) {
        return;
    }
    snprintf(line.get(), length + 1, "[%s] %s\n", when, message);
    vrel::write_all(log.get(), line.get(), length);
}
