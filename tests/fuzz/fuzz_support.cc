/*
 * Shared helpers for the fuzz targets. They abort when a property fails, keep one scratch
 * directory per process, made on first use and removed at exit, and write or read whole files in
 * it.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fuzz {

namespace {

class ScratchDir {
   public:
    ScratchDir() {
        // mkdtemp replaces the XXXXXX in place and creates the directory with mode 0700.
        char name[] = "/tmp/veldgard-fuzz-XXXXXX";
        require(mkdtemp(name) != nullptr, "a scratch directory can be made");
        path_ = name;
    }
    ~ScratchDir() {
        std::error_code ignored;
        // The error_code overload, so a failed removal at exit does not throw.
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return path_; }

   private:
    std::string path_;
};

}  // namespace

void require(bool holds, const char *property) {
    if (holds) {
        return;
    }
    std::fprintf(stderr, "Property does not hold: %s\n", property);
    std::abort();
}

const std::string &scratch_dir() {
    // A function-local static, built on the first call and destroyed, with its tree, at normal
    // exit.
    static const ScratchDir dir;
    return dir.path();
}

void write_file(const std::string &file, const void *data, size_t size, mode_t mode) {
    // The unlink clears any old file so O_EXCL succeeds. O_EXCL then guarantees a new file, which
    // is the only case where the mode argument applies.
    unlink(file.c_str());
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    require(fd >= 0, "a scratch file can be made");
    const char *bytes = static_cast<const char *>(data);
    // write may write fewer bytes than asked, so the loop continues from where it stopped. A
    // return of 0 or -1 aborts.
    while (size > 0) {
        ssize_t wrote = write(fd, bytes, size);
        require(wrote > 0, "a scratch file can be written");
        bytes += wrote;
        size -= static_cast<size_t>(wrote);
    }
    close(fd);
}

std::string read_file(const std::string &file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened leaves the stream failed and yields an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace fuzz
