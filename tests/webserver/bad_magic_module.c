/* A module record whose cookie is not the API's, which the server must
 * refuse to link. */
#include "httpd.h"
#include "http_config.h"

module MODULE_VAR_EXPORT bad_magic_module = {
    .version = MODULE_MAGIC_NUMBER_MAJOR,
    .minor_version = MODULE_MAGIC_NUMBER_MINOR,
    .module_index = -1,
    .name = "mod_bad_magic.c",
    .magic = 0x12345678UL, /* not MODULE_MAGIC_COOKIE */
};
