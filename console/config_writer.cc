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
#include "message_box.h"
#include "protection_pane.h"

namespace {

using vs = vrel_settings;

const char kSaved[] = "Configuration successfully saved!";
const char kCannotOpen[] = "Error: Unable to write Veldgard configuration file.";
const char kNotSaved[] =
    "Error: Unable to save Veldgard configuration file (%s); the old file is kept.";

// Each block's text, byte for byte, with its "%d" filled from its fields
// in order. Each key is written from its own field, in the order of the
// file, which is not the record's. The list blocks go on with their lines.
struct BlockTemplate {
    const char *text;
    int vrel_settings::*fields[6];
    const char *list_key;
    const entry_list_fields list;
};

const BlockTemplate kBlocks[] = {
    {"<CHECK LongURL>\nEnabled %d\nMaxSizeUrl %d\r\nMaxSizeGet %d\nMaxSizePost %d\n</CHECK>\n\n",
     {&vs::longurl_enabled, &vs::max_size_url, &vs::max_size_get, &vs::max_size_post},
     nullptr,
     {}},
    {"<CHECK DotDot>\nEnabled %d\nCheckUri %d\nCheckHeaders %d\nCheckGetArgs %d\n"
     "CheckPostArgs %d\n</CHECK>\n\n",
     {&vs::dotdot_enabled, &vs::dotdot_check_uri, &vs::dotdot_check_headers,
      &vs::dotdot_check_get_args, &vs::dotdot_check_post_args},
     nullptr,
     {}},
    {"<CHECK LongHeaders>\nEnabled %d\nMaxSizeKey %d\nMaxSizeValue %d\n</CHECK>\n\n",
     {&vs::longheaders_enabled, &vs::max_size_key, &vs::max_size_value},
     nullptr,
     {}},
    {"<CHECK ForbiddenWords>\nEnabled %d\nCheckUri %d\nCheckHeaders %d\nCheckGetArgs %d\n"
     "CheckPostArgs %d\n",
     {&vs::fwords_enabled, &vs::fwords_check_uri, &vs::fwords_check_headers,
      &vs::fwords_check_get_args, &vs::fwords_check_post_args},
     "Word",
     {&vs::word_count, &vs::words}},
    {"<CHECK Shellcodes>\r\nEnabled %d\r\nCheckUri %d\r\nCheckHeaders %d\r\nCheckGetArgs %d\r\n"
     "CheckPostArgs %d\nNopNumber %d\n</CHECK>\n\n",
     {&vs::shellcodes_enabled, &vs::shellcodes_check_uri, &vs::shellcodes_check_headers,
      &vs::shellcodes_check_get_args, &vs::shellcodes_check_post_args, &vs::nop_number},
     nullptr,
     {}},
    {"<CHECK Printable>\nEnabled %d\nCheckUri %d\nCheckHeaders %d\nCheckGetArgs %d\n"
     "CheckPostArgs %d\n</CHECK>\n\n",
     {&vs::printable_enabled, &vs::printable_check_uri, &vs::printable_check_headers,
      &vs::printable_check_get_args, &vs::printable_check_post_args},
     nullptr,
     {}},
    {"<CHECK Method>\nEnabled %d\n",
     {&vs::method_enabled},
     "Method",
     {&vs::method_count, &vs::methods}},
};

void append_block(std::string &text, const BlockTemplate &block, const vrel_settings &settings) {
    int next_field = 0;
    for (const char *c = block.text; *c != '\0'; ++c) {
        if (c[0] == '%' && c[1] == 'd') {
            text += std::to_string(settings.*block.fields[next_field++]);
            ++c;
        } else {
            text += *c;
        }
    }
    if (block.list_key == nullptr) {
        return;
    }
    for (int i = 0; i < settings.*block.list.count; ++i) {
        text += block.list_key;
        text += ' ';
        text += (settings.*block.list.entries)[i];
        text += '\n';
    }
    text += "</CHECK>\n\n";
}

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

std::string config_file_text(const vrel_settings &settings) {
    std::string text;
    for (const BlockTemplate &block : kBlocks) {
        append_block(text, block, settings);
    }
    return text;
}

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
