// The real Apache 1.3 of the tests, through its own apxs and apachectl.
#include "apache13.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace veldgard::test {

namespace {

using Clock = std::chrono::steady_clock;

int count_of(const std::string &text, const std::string &what) {
    int count = 0;
    // Counts non-overlapping occurrences by skipping past each match.
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) {
        ++count;
    }
    return count;
}

}  // namespace

const char *apache13_prefix() {
    return VELDGARD_APACHE13_PREFIX;
}

const char *apache13_sanitizer_runtime() {
    return VELDGARD_APACHE13_SANITIZER_RUNTIME;
}

// Truncates any earlier config. With a sanitizer runtime configured, core dumps go to the logs
// directory.
void Apache13::write_config(const std::string &text) const {
    std::ofstream config(file("conf/httpd.conf"), std::ios::binary | std::ios::trunc);
    config << text;
    if (apache13_sanitizer_runtime()[0] != '\0') {
        config << "CoreDumpDirectory \"" << file("logs") << "\"\n";
    }
}

CommandResult Apache13::install_module(const std::string &name,
                                       const std::string &module_file) const {
    return run_command(file("bin/apxs"), {"-i", "-a", "-n", name, module_file});
}

// start and restart compare this count with one taken beforehand, so an older "resuming" line is
// never mistaken for the new one.
int Apache13::ready_lines() const {
    return count_of(read_file(file("logs/error_log")), "resuming normal operations");
}

// Polls every 20 ms for up to 10 s. On timeout the whole error log goes into failure_.
bool Apache13::wait_for_ready(int count) {
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (ready_lines() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    failure_ = "the error log does not say the server runs: " + read_file(file("logs/error_log"));
    return false;
}

CommandResult Apache13::apachectl(const char *action) const {
    const std::string program = file("bin/apachectl");
    const std::string runtime = apache13_sanitizer_runtime();
    if (runtime.empty()) {
        return run_command(program, {action});
    }
    // What the server leaves unfreed at its exit is its pools', not the
    // module's. A UBSan report ends the process as an ASan report does,
    // since the module is built without recovery. Both go to standard
    // error: with the ASan runtime preloaded, UBSan's log_path would set
    // ASan's report path, not its own.
    return run_command("/usr/bin/env", {"LD_PRELOAD=" + runtime, "ASAN_OPTIONS=detect_leaks=0",
                                        "UBSAN_OPTIONS=print_stacktrace=1", program, action});
}

// Searches only the log text written since start, taken from log_start_. min guards against a log
// that has shrunk since then.
std::string Apache13::sanitizer_report() const {
    if (apache13_sanitizer_runtime()[0] == '\0') {
        return "";
    }
    std::string log = read_file(file("logs/error_log"));
    log.erase(0, std::min(log_start_, log.size()));
    bool reported = log.find("Sanitizer") != std::string::npos ||
                    log.find(": runtime error: ") != std::string::npos;
    return reported ? log : "";
}

bool Apache13::run_apachectl(const char *action) {
    CommandResult result = apachectl(action);
    if (result.exit_status != 0) {
        failure_ = std::string("apachectl ") + action + ": " + result.output;
        return false;
    }
    return true;
}

bool Apache13::start(int port) {
    failure_.clear();
    int before = ready_lines();
    // Recorded before apachectl runs, so sanitizer_report sees every line of this run.
    log_start_ = read_file(file("logs/error_log")).size();
    if (!run_apachectl("start")) {
        return false;
    }
    // Set once apachectl succeeds, even if the port wait then fails, so stop still shuts the
    // server down.
    started_ = true;
    if (!wait_for_port(port)) {
        failure_ = "nothing serves port " + std::to_string(port) + ": " +
                   read_file(file("logs/error_log"));
        return false;
    }
    return wait_for_ready(before + 1);
}

bool Apache13::restart() {
    failure_.clear();
    int before = ready_lines();
    return run_apachectl("restart") && wait_for_ready(before + 1);
}

// Gives -1 when the pid file is missing, unreadable or not positive, or when signal 0 finds no
// such process.
pid_t Apache13::parent() const {
    std::ifstream pid_file(file("logs/httpd.pid"));
    long pid = -1;
    if (!(pid_file >> pid) || pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) != 0)
        return -1;
    return static_cast<pid_t>(pid);
}

// Does nothing if start never succeeded. Waits up to 10 s for the parent to exit and kills it
// otherwise. Success also requires exit status 0 and a new "shutting down" line.
bool Apache13::stop() {
    if (!started_)
        return true;
    started_ = false;
    int before = count_of(read_file(file("logs/error_log")), "shutting down");
    pid_t pid = parent();
    CommandResult stopped = apachectl("stop");
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (pid > 0 && ::kill(pid, 0) == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid > 0 && ::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        failure_ = "the server did not stop: " + stopped.output;
        return false;
    }
    if (stopped.exit_status != 0 ||
        count_of(read_file(file("logs/error_log")), "shutting down") <= before) {
        failure_ = "apachectl stop: " + stopped.output + read_file(file("logs/error_log"));
        return false;
    }
    return true;
}

}  // namespace veldgard::test
