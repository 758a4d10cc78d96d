// A program run on a pseudo-terminal, the way a person at a terminal meets
// it: its standard input, output and error are the terminal.
#ifndef VELDGARD_TESTS_TERMINAL_H
#define VELDGARD_TESTS_TERMINAL_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testing_terminal {

using namespace std::chrono_literals;

// Ctrl-D: typed at the start of a line, end of input; after other keys, it
// hands them over without a line feed.
inline constexpr char end_of_input[] = "\x04";

class terminal {
   public:
    // Starts argv[0] (a path) with arguments argv in directory. The terminal
    // does not echo keys and passes output through unchanged, so output()
    // holds exactly what the program wrote.
    terminal(std::vector<std::string> argv, const std::string &directory);
    ~terminal();
    terminal(const terminal &) = delete;
    terminal &operator=(const terminal &) = delete;

    // Waits until text appears after what earlier calls found; true when it
    // did before the timeout. Output before it is skipped.
    bool expect(const std::string &text, std::chrono::milliseconds timeout = 10s);
    void type(const std::string &keys);
    // Reads the rest of the output and reaps the program: its exit status,
    // or -1 when it did not end in time (it is killed) or ended by a signal.
    int wait_exit(std::chrono::milliseconds timeout = 30s);

    // Everything written so far, and what follows the last expected text.
    const std::string &output() const { return output_; }
    std::string rest() const { return output_.substr(cursor_); }

   private:
    bool read_some(std::chrono::milliseconds timeout);

    int master_ = -1;
    pid_t child_ = -1;
    bool closed_ = false;
    std::string output_;
    std::size_t cursor_ = 0;
};

}  // namespace testing_terminal

#endif
