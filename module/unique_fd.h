// An owned file descriptor, closed when it goes out of scope.
#ifndef VREL_UNIQUE_FD_H
#define VREL_UNIQUE_FD_H

#include <unistd.h>

namespace vrel {

class UniqueFd {
   public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    ~UniqueFd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Hands the descriptor to the caller, who then closes it.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

    void reset(int fd) {
        UniqueFd old(fd_);
        fd_ = fd;
    }

   private:
    int fd_;
};

}  // namespace vrel

#endif
