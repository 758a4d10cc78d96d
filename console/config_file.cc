// The console's side of /etc/vrel/vrel.conf: its own top-level reader over
// the module's block readers.

#include "config_file.h"

#include <cstdio>
#include <cstdlib>

#include "message_box.h"
#include "settings.h"

const char vrel_config_path[] = "/etc/vrel/vrel.conf";

// Unlike the module, the console neither resets its record (it is all zero
// from the start) nor checks the file's type, mode or owner.
void config_read_file(const char *path) {
    FILE *file = fopen(path, "r");
    if (file == nullptr) {
        char message[512];
        snprintf(message, sizeof message - 1, "Error: Unable to open %s for reading.", path);
        // The box is never drawn, since the process ends before the main
        // loop runs; standard error carries the message to the user.
        fprintf(stderr, "%s\n", message);
        show_message(message, 1);
        exit(-1);
    }
    vrel_read_blocks(file);
    fclose(file);
}
