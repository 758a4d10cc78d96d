// dorv-admin, the administration console of the Veldgard HTTP firewall.

#include <gtk/gtk.h>

#include "config_file.h"
#include "logs_page.h"
#include "main_window.h"
#include "splash_window.h"

int main(int argc, char *argv[]) {
    // Takes the toolkit's own options; ends with status 1 without a display.
    gtk_init(&argc, &argv);
    create_splash_window();
    config_read_file(vrel_config_path);
    create_main_window();
    log_load_initial();
    gtk_main();
    return 0;
}
