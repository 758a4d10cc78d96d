// installer: run once as root from the unpacked distribution directory. It
// registers the module with Apache through apxs, makes /etc/vrel for the
// user that runs Apache and copies the module, the console and the default
// configuration into place.
#include <pwd.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>

#include "answer.h"
#include "shell.h"

namespace {

using installer::command_with;
using installer::run;

bool path_exists(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

bool user_exists(const std::string &name) {
    return getpwnam(name.c_str()) != nullptr;
}

const installer::question apxs_question = {
    "[/usr/local/apache/bin/apxs]: ",
    "/usr/local/apache/bin/apxs",
    path_exists,
    "File does not exist. Please try again.\n",
    "\nEnd of input: %s does not exist. Installation stopped.\n",
};

const installer::question user_question = {
    "[nobody]: ",
    "nobody",
    user_exists,
    "User does not exist in this system. Please try again.\n",
    "\nEnd of input: user %s does not exist in this system. Installation stopped.\n",
};

// %s is the Apache user. Root takes the base directory back before anything
// in it is touched: from then on no one else can add, rename or remove its
// entries. Before root writes an entry, whatever an earlier owner of the
// directory may have left at its name in place of what belongs there (a
// symbolic link, a hard link, a fifo, a directory) is removed, and the
// files that root writes anew are new files of its own, so that no write
// goes through a link into another file. The server's children reach tmp/
// and vrel.log by name only.
const char *const directory_commands[] = {
    "mkdir -p /etc/vrel",
    "chown root:root /etc/vrel",
    // Five digits, so that set-id bits an earlier owner set go too.
    "chmod 00711 /etc/vrel",
    "find /etc/vrel/tmp -prune ! -type d -exec rm -f {} + 2>/dev/null",
    "mkdir -p /etc/vrel/tmp",
    "chown %s /etc/vrel/tmp",
    "chmod 700 /etc/vrel/tmp",
    "find /etc/vrel/vrel.log -prune ! \\( -type f -links 1 \\) -exec rm -rf {} + 2>/dev/null",
    "touch /etc/vrel/vrel.log",
    "echo \"#VREL LOG FILE\" >> /etc/vrel/vrel.log",
    "chown %s /etc/vrel/vrel.log",
    "rm -rf /etc/vrel/mod_vrel.so",
    "cp bin/mod_vrel.so /etc/vrel/mod_vrel.so",
    "mkdir -p /usr/local/bin",
    "cp -f dorv-admin /usr/local/bin/dorv-admin",
};

// The configuration in place is kept only when it is root's own file, and
// only when it is not the default itself, so that a second run keeps the
// administrator's backup.
const char *const config_commands[] = {
    "find /etc/vrel/vrel.conf /etc/vrel/vrel.conf.bak -prune ! \\( -type f -links 1 -user 0 \\) "
    "-exec rm -rf {} + 2>/dev/null",
    "[ -f /etc/vrel/vrel.conf ] && ! cmp -s conf/vrel.conf /etc/vrel/vrel.conf && "
    "rm -f /etc/vrel/vrel.conf.bak && cp /etc/vrel/vrel.conf /etc/vrel/vrel.conf.bak 2>/dev/null",
    "rm -f /etc/vrel/vrel.conf",
    "cp conf/vrel.conf /etc/vrel/vrel.conf",
    "chmod 400 /etc/vrel/vrel.conf",
};

void register_module(const std::string &apxs) {
    std::string command = command_with("%s -n vrel -a -i bin/mod_vrel.so", apxs);
    std::printf("\nExecuting: %s\n", command.c_str());
    run(command);
}

void install_files(const std::string &user) {
    std::printf("\n*.- Installing VREL directories with %s perms\n", user.c_str());
    for (const char *format : directory_commands) {
        run(command_with(format, user));
    }
    std::printf("\n*.- Installing default config file\n");
    for (const char *command : config_commands) {
        run(command);
    }
}

}  // namespace

int main() {
    run("clear");
    std::printf("\n\n\t\tVeldgard (VREL) Installation\n");
    std::printf("--------------------------------------------------------------\n\n");
    std::printf("*.- Installing Veldgard for Apache\n");
    std::printf("Please enter the path of apxs binary.\n");
    std::optional<std::string> apxs = installer::ask(apxs_question, stdin, stdout);
    if (!apxs) {
        return 1;
    }
    register_module(*apxs);

    std::printf("\nPlease enter the user that runs Apache-Webserver:\n");
    std::optional<std::string> user = installer::ask(user_question, stdin, stdout);
    if (!user) {
        return 1;
    }
    install_files(*user);
    return 0;
}
