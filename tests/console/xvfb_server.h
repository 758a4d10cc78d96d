// A private X server for a test: Xvfb on the first free display number.
#ifndef DORV_TESTS_XVFB_SERVER_H
#define DORV_TESTS_XVFB_SERVER_H

#include <sys/types.h>

#include <string>

class XvfbServer {
   public:
    // Starts Xvfb and waits until it names its display; aborts the test
    // program when it does not come up.
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // The display name, such as ":3".
    const std::string &display() const { return display_; }

   private:
    pid_t pid_ = -1;
    std::string display_;
};

#endif
