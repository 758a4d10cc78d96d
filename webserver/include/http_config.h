/* Module records and their lookup. */
#ifndef APACHE_HTTP_CONFIG_H
#define APACHE_HTTP_CONFIG_H

#include "httpd.h"

#ifdef __cplusplus
extern "C" {
#endif

/* STANDARD_MODULE_STUFF puts this value last, in the record's magic field. */
#define MODULE_MAGIC_COOKIE 0x41503133UL /* "AP13" */
#define MODULE_MAGIC_NUMBER_MAJOR 19990320
#define MODULE_MAGIC_NUMBER_MINOR 13
#define MODULE_MAGIC_NUMBER MODULE_MAGIC_NUMBER_MAJOR

/* Fills the seven leading fields of a module record in their declared order: major and minor
   numbers, a module_index of -1, the source file as name, a null load handle and next, then the
   cookie. */
#define STANDARD_MODULE_STUFF                                                       \
    MODULE_MAGIC_NUMBER_MAJOR, MODULE_MAGIC_NUMBER_MINOR, -1, __FILE__, NULL, NULL, \
        MODULE_MAGIC_COOKIE

typedef struct command_struct command_rec;
typedef struct handler_rec handler_rec;

/* Pairs a content type with the function that serves it; a module's handlers field points to an
   array of these. */
struct handler_rec {
    const char *content_type;
    int (*handler)(request_rec *r);
};

/* After the seven fields that STANDARD_MODULE_STUFF fills come init, the config creators and
   mergers, the directive and handler tables, then one pointer for each request-phase hook. */
struct module_struct {
    int version;
    int minor_version;
    int module_index;
    const char *name;
    void *dynamic_load_handle;
    struct module_struct *next;
    unsigned long magic;

    void (*init)(server_rec *s, pool *p);
    void *(*create_dir_config)(pool *p, char *dir);
    void *(*merge_dir_config)(pool *p, void *base_conf, void *new_conf);
    void *(*create_server_config)(pool *p, server_rec *s);
    void *(*merge_server_config)(pool *p, void *base_conf, void *new_conf);
    const command_rec *cmds;
    const handler_rec *handlers;

    int (*translate_handler)(request_rec *r);
    int (*ap_check_user_id)(request_rec *r);
    int (*auth_checker)(request_rec *r);
    int (*access_checker)(request_rec *r);
    int (*type_checker)(request_rec *r);
    int (*fixer_upper)(request_rec *r);
    int (*logger)(request_rec *r);
    int (*header_parser)(request_rec *r);
    void (*child_init)(server_rec *s, pool *p);
    void (*child_exit)(server_rec *s, pool *p);
    int (*post_read_request)(request_rec *r);
};

/* A module's slot in a configuration vector (per_dir_config or
 * request_config). */
#define ap_get_module_config(v, m) (((void **)(v))[(m)->module_index])
/* Both macros index the vector by module_index, so the record's index must be set from the -1 that
   STANDARD_MODULE_STUFF gives before either macro is used. */
#define ap_set_module_config(v, m, val) ((((void **)(v))[(m)->module_index]) = (val))

/* The linked module whose record is named name, or null. */
API_EXPORT(module *) ap_find_linked_module(const char *name);

#ifdef __cplusplus
}
#endif

#endif
