// mod_vrel: a request filter for the web server. At each start and restart
// it reads its protections from /etc/vrel/vrel.conf; in the fixups phase it
// inspects every request and answers an attack with 403.

#include <cstring>

#include "httpd.h"
#include "http_config.h"

#include "config_file.h"
#include "event_log.h"
#include "inspection.h"
#include "prepare.h"
#include "settings.h"

extern "C" {

void vrel_init(server_rec *server, pool *config_pool);
extern module MODULE_VAR_EXPORT vrel_module;

}  // extern "C"

// Called in the server's parent at start and at each restart, before the
// children exist; they inherit what it sets.
void vrel_init(server_rec *, pool *) {
    strncpy(vrel_version, "VREL/2.00", sizeof vrel_version - 1);
    memset(path, 0, sizeof path);
    strncpy(path, "/etc/vrel", sizeof path - 1);

    vrel_conf.enabled = 1;
    if (vrel_parse_config(path) == 0) {
        vrel_conf.enabled = 0;
        my_info("INFO: VREL   Disabled due to config errors.");
    }
    vrel::prepare_scans();
    if (vrel_conf.enabled != 0) {
        ap_add_version_component(vrel_version);
    }
}

// The record is named after the chief source file, as AddModule and apxs
// expect, whatever this file is called.
module MODULE_VAR_EXPORT vrel_module = {
    MODULE_MAGIC_NUMBER_MAJOR,
    MODULE_MAGIC_NUMBER_MINOR,
    -1,               /* module index, assigned by the server */
    VREL_MODULE_NAME, /* name */
    nullptr,          /* dynamic load handle */
    nullptr,          /* next module */
    MODULE_MAGIC_COOKIE,
    vrel_init,    /* initializer */
    nullptr,      /* dir config creator */
    nullptr,      /* dir config merger */
    nullptr,      /* server config creator */
    nullptr,      /* server config merger */
    nullptr,      /* command table */
    nullptr,      /* handlers */
    nullptr,      /* filename translation */
    nullptr,      /* check user id */
    nullptr,      /* check auth */
    nullptr,      /* check access */
    nullptr,      /* type checker */
    vrel_request, /* fixups */
    nullptr,      /* logger */
    nullptr,      /* header parser */
    nullptr,      /* child init */
    nullptr,      /* child exit */
    nullptr,      /* post read request */
};
