// The module's reading of vrel.conf: the file check and the top-level
// reader that hands each check block to its reader.

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "httpd.h"

#include "config_file.h"
#include "event_log.h"
#include "settings.h"
#include "unique_fd.h"

namespace {

constexpr mode_t permission_bits = 07777;
constexpr mode_t required_mode = 0400;

void log_refusal(const char *format, const char *kind, const char *file) {
    char message[256] = {};
    ap_snprintf(message, sizeof message - 1, format, kind, file);
    my_info(message);
}

// Descriptor 0 is the refusal answer, so an accepted file must never be
// handed back on it (as open gives when standard input is closed). The open
// does not wait, so that a fifo in the file's place is refused instead of
// holding up the server's start.
vrel::UniqueFd open_off_zero(const char *file) {
    vrel::UniqueFd fd(open(file, O_RDONLY | O_NONBLOCK));
    if (fd.get() == 0) {
        fd.reset(fcntl(fd.get(), F_DUPFD, 1));
    }
    return fd;
}

// Every field off and empty, except the module switch and the shellcode
// threshold. Earlier list copies are dropped, not released.
void reset_settings() {
    vrel_conf = vrel_settings{};
    vrel_conf.enabled = 1;
    vrel_conf.nop_number = 90;
}

struct FileCloser {
    void operator()(FILE *stream) const { fclose(stream); }
};

}  // namespace

int vrel_check_fileperms(const char *file, const char *kind) {
    vrel::UniqueFd fd = open_off_zero(file);
    if (!fd.valid()) {
        log_refusal("Error opening VREL %s file: %s", kind, file);
        return 0;
    }
    struct stat status;
    if (fstat(fd.get(), &status) != 0) {
        log_refusal("Error stating VREL %s file: %s", kind, file);
        return 0;
    }
    if (!S_ISREG(status.st_mode)) {
        log_refusal("Error: Invalid VREL %s file, must be a regular file: %s", kind, file);
        return 0;
    }
    if ((status.st_mode & permission_bits) != required_mode) {
        log_refusal("Error: Invalid VREL %s file, must have 0400 perms: %s", kind, file);
        return 0;
    }
    if (status.st_uid != 0) {
        log_refusal("Error: Invalid VREL %s file, must have uid 0 (normaly root) owner: %s", kind,
                    file);
        return 0;
    }
    return fd.release();
}

int vrel_parse_config(const char *dir) {
    reset_settings();

    char file[128] = {};
    ap_snprintf(file, sizeof file - 1, "%s/%s", dir, "vrel.conf");
    int accepted = vrel_check_fileperms(file, "config");
    if (accepted == 0) {
        return 0;
    }
    vrel::UniqueFd fd(accepted);
    std::unique_ptr<FILE, FileCloser> stream(fdopen(fd.get(), "r"));
    if (stream == nullptr) {
        log_refusal("Error opening VREL %s file: %s", "config", file);
        return 0;
    }
    fd.release();  // the stream closes it
    vrel_read_blocks(stream.get());
    return 1;
}
