// "Save Configuration": the record as seven check blocks, written beside the
// old file, flushed to disk and renamed over it, so that the module never
// finds a cut file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config_file.h"
#include "config_text.h"
#include "message_box.h"
#include "protection_pane.h"

namespace {

const char kSaved[] = "Configuration successfully saved!";
const char kCannotOpen[] = "Error: Unable to write Veldgard configuration file.";
const char kNotSaved[] =
    "Error: Unable to save Veldgard configuration file (%s); the old file is kept.";

// A new file beside the old one; removed again unless it replaced the old.
class ReplacementFile {
   public:
    explicit ReplacementFile(const std::string &target)
        : target_(target), name_(temporary_name(target)) {
        fd_ = mkstemp(name_.data());
        created_ = fd_ >= 0;
    }
    ~ReplacementFile() {
        if (fd_ >= 0) {
            close(fd_);
        }
        if (created_ && !renamed_) {
            unlink(name_.c_str());
        }
    }
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    bool opened() const { return created_; }

    // Gives the new file the old one's owner and mode. Without an old file,
    // and in place of a symbolic link, whose target is not the file replaced,
    // it gets the mode a new file gets under the umask. 0 or an errno.
    int take_rights() {
        struct stat old;
        if (lstat(target_.c_str(), &old) != 0) {
            return errno == ENOENT ? take_new_file_rights() : errno;
        }
        if (!S_ISREG(old.st_mode)) {
            return take_new_file_rights();
        }
        // The owner first: changing it may clear set-id bits.
        if (fchown(fd_, old.st_uid, old.st_gid) != 0) {
            return errno;
        }
        return fchmod(fd_, old.st_mode & 07777) == 0 ? 0 : errno;
    }

    int write_all(const std::string &text) {
        size_t done = 0;
        while (done < text.size()) {
            ssize_t wrote = write(fd_, text.data() + done, text.size() - done);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                return wrote < 0 ? errno : EIO;
            }
            done += static_cast<size_t>(wrote);
        }
        return 0;
    }

    // Flushes the new file to disk and puts it in the old one's place.
    int replace_target() {
        if (fsync(fd_) != 0) {
            return errno;
        }
        int closed = close(fd_);
        fd_ = -1;
        if (closed != 0) {
            return errno;
        }
        if (rename(name_.c_str(), target_.c_str()) != 0) {
            return errno;
        }
        renamed_ = true;
        sync_directory();
        return 0;
    }

   private:
    int take_new_file_rights() {
        mode_t mask = umask(0);
        umask(mask);
        return fchmod(fd_, 0666 & ~mask) == 0 ? 0 : errno;
    }

    static std::string temporary_name(const std::string &target) {
        size_t slash = target.rfind('/');
        return target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    }

    // Makes the rename itself durable; the new file is in place either way.
    void sync_directory() {
        std::string directory = target_.substr(0, target_.rfind('/') + 1);
        int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd >= 0) {
            fsync(fd);
            close(fd);
        }
    }

    std::string target_;
    std::string name_;
    int fd_ = -1;
    bool created_ = false;
    bool renamed_ = false;
};

// Replacing the file must not reach further than rewriting it in place
// would: a file that its user may not write is left alone. A symbolic link
// is not followed: the new file takes its place, and whatever it names
// stays as it was.
bool may_be_rewritten(const char *target) {
    int fd = open(target, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno == ENOENT || errno == ELOOP;
    }
    close(fd);
    return true;
}

void report_not_saved(int error) {
    char message[512];
    snprintf(message, sizeof message - 1, kNotSaved, strerror(error));
    show_message(message, 0);
}

}  // namespace

void config_write_file(GtkWidget *, gpointer) {
    commit_shown_values();
    if (!may_be_rewritten(vrel_config_path)) {
        show_message(kCannotOpen, 0);
        return;
    }
    ReplacementFile file(vrel_config_path);
    if (!file.opened()) {
        show_message(kCannotOpen, 0);
        return;
    }
    int error = file.take_rights();
    if (error == 0) {
        error = file.write_all(config_file_text(vrel_conf));
    }
    if (error == 0) {
        error = file.replace_target();
    }
    if (error != 0) {
        report_not_saved(error);
        return;
    }
    show_message(kSaved, 0);
}
