// Enable and Disable run apxs on the installed module, Restart runs
// apachectl stop and start. The tool paths are read from ~/.dorvadminrc at
// every use, so a path saved in the options dialog counts from the next click.

#include "server_control.h"

#include "message_box.h"
#include "shell_quote.h"
#include "tool_paths.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// The longest command line run, counted with the tool's path as written in
// the rc file: apxs paths of up to 90 characters, apachectl paths of up to
// 120. A longer one is refused rather than run cut.
constexpr std::string::size_type kMaxCommandLength = 126;
constexpr unsigned kRestartPauseSeconds = 3;

struct Tool {
    ToolPathLine rc_line;
    const char *too_long_message;
};

constexpr Tool kApxs = {kApxsPathLine, "Error: apxs path too long."};
constexpr Tool kApachectl = {kApachectlPathLine, "Error: apachectl path too long."};

struct ModuleSwitch {
    const char *invalid_path_message;
    const char *arguments;
    const char *failure_message;
    const char *success_message;
};

constexpr ModuleSwitch kEnable = {"Invalid apxs path", " -n vrel -i -a /etc/vrel/mod_vrel.so",
                                  "Error: enabling Veldgard.",
                                  "Veldgard enabled. Please restart the Web Server."};
constexpr ModuleSwitch kDisable = {
    "Error: Invalid apxs path.", " -n vrel -i -A /etc/vrel/mod_vrel.so",
    "Error: Unable to disable Veldgard.", "Veldgard disabled. Please restart the Web Server."};

constexpr const char *kStopArguments = " stop";
constexpr const char *kStartArguments = " start";

// The tool's path as the rc file gives it; empty when it has no such line.
std::string tool_path(const Tool &tool) {
    return read_rc_line(tool.rc_line).value_or("");
}

// The path as the shell would have taken it unquoted: without the blanks
// around it. A path of blanks only leaves no program name, so it fails to run.
std::string without_surrounding_blanks(const std::string &path) {
    const char *blanks = " \t";
    std::string::size_type first = path.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return "";
    }
    return path.substr(first, path.find_last_not_of(blanks) - first + 1);
}

bool fits(const std::string &path, const char *arguments) {
    return path.size() + std::char_traits<char>::length(arguments) <= kMaxCommandLength;
}

// Runs the tool with its arguments through the shell; true when it ended
// with status 0.
bool run(const std::string &path, const char *arguments) {
    std::string command = veldgard::shell_quote(without_surrounding_blanks(path)) + arguments;
    return std::system(command.c_str()) == 0;
}

void switch_module(const ModuleSwitch &action) {
    std::string apxs = tool_path(kApxs);
    if (apxs.empty()) {
        show_message(action.invalid_path_message, 0);
        return;
    }
    if (!fits(apxs, action.arguments)) {
        show_message(kApxs.too_long_message, 0);
        return;
    }
    show_message(run(apxs, action.arguments) ? action.success_message : action.failure_message, 0);
}

}  // namespace

void on_enable_clicked(GtkWidget *, gpointer) {
    switch_module(kEnable);
}

void on_disable_clicked(GtkWidget *, gpointer) {
    switch_module(kDisable);
}

void on_restart_clicked(GtkWidget *, gpointer) {
    std::string apachectl = tool_path(kApachectl);
    if (apachectl.empty()) {
        show_message("Error: Invalid apachectl path.", 0);
        return;
    }
    // Both command lines are checked first: a start refused after the stop
    // would leave the server down.
    if (!fits(apachectl, kStopArguments) || !fits(apachectl, kStartArguments)) {
        show_message(kApachectl.too_long_message, 0);
        return;
    }
    if (!run(apachectl, kStopArguments)) {
        show_message("Error: Unable to stop the Web server.", 0);
        return;
    }
    sleep(kRestartPauseSeconds);
    show_message(run(apachectl, kStartArguments) ? "Web server successfully restarted!"
                                                 : "Error: Unable to start the Web server.",
                 0);
}
