/* A stand-in for mod_ssl in tests: a module that does nothing but carry the
 * record name "mod_ssl.c", so that tests can make the server link a module
 * of that name and see what other modules do when it is there. */
#include "httpd.h"
#include "http_config.h"

module MODULE_VAR_EXPORT ssl_module = {
    STANDARD_MODULE_STUFF,
    NULL, /* initializer */
    NULL, /* dir config creater */
    NULL, /* dir merger */
    NULL, /* server config */
    NULL, /* merge server config */
    NULL, /* command table */
    NULL, /* handlers */
    NULL, /* filename translation */
    NULL, /* check_user_id */
    NULL, /* check auth */
    NULL, /* check access */
    NULL, /* type_checker */
    NULL, /* fixups */
    NULL, /* logger */
    NULL, /* header parser */
    NULL, /* child_init */
    NULL, /* child_exit */
    NULL  /* post read-request */
};
