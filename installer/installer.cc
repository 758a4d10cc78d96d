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

// %s is the Apache user.
const char *const directory_commands[] = {
    "mkdir -p /etc/vrel",          "chown %s /etc/vrel",
    "chmod 700 /etc/vrel",         "mkdir -p /etc/vrel/tmp",
    "chown %s /etc/vrel/tmp",      "chmod 700 /etc/vrel/tmp",
    "touch /etc/vrel/vrel.log",    "echo \"#VREL LOG FILE\" >> /etc/vrel/vrel.log",
    "chown %s /etc/vrel/vrel.log", "cp -f bin/mod_vrel.so /etc/vrel/mod_vrel.so",
    "mkdir -p /usr/local/bin",     "cp -f dorv-admin /usr/local/bin/dorv-admin",
};

const char *const config_commands[] = {
    "cp -f /etc/vrel/vrel.conf /etc/vrel/vrel.conf.bak 2>/dev/null",
    "cp -f conf/vrel.conf /etc/vrel/vrel.conf",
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
