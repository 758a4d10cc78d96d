// A program run by a test, its standard error captured; reaped always.
#ifndef DORV_TESTS_CHILD_PROCESS_H
#define DORV_TESTS_CHILD_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

class ChildProcess {
   public:
    // Starts argv[0] (searched in PATH) with DISPLAY set to display, or
    // without DISPLAY when display is empty.
    ChildProcess(const std::vector<std::string> &argv, const std::string &display);
    ~ChildProcess();  // kills the program if it still runs
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // True while the program runs (reaps it once it has ended).
    bool running();
    // Waits up to timeout_ms for the end; the exit status, or -1 when it
    // did not end in time or ended by a signal.
    int wait_for_exit(int timeout_ms);
    // What the program wrote to standard error so far.
    const std::string &error_output();

   private:
    void drain_error_output();

    pid_t pid_ = -1;
    int status_ = -1;
    bool ended_ = false;
    int error_fd_ = -1;
    std::string error_output_;
};

#endif
