/* Resource pools, tables and arrays of the module API. */
#ifndef APACHE_ALLOC_H
#define APACHE_ALLOC_H

#include "ap_config.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct pool pool;
typedef struct pool ap_pool;

API_EXPORT(pool *) ap_make_sub_pool(pool *p);
API_EXPORT(void) ap_clear_pool(pool *p);
API_EXPORT(void) ap_destroy_pool(pool *p);

API_EXPORT(void *) ap_palloc(pool *p, int nbytes);
API_EXPORT(void *) ap_pcalloc(pool *p, int nbytes);
API_EXPORT(char *) ap_pstrdup(pool *p, const char *s);
API_EXPORT(char *) ap_pstrndup(pool *p, const char *s, int n);

typedef struct {
    pool *pool;
    int elt_size;
    int nelts;
    int nalloc;
    char *elts;
} array_header;

API_EXPORT(array_header *) ap_make_array(pool *p, int nelts, int elt_size);
API_EXPORT(void *) ap_push_array(array_header *arr);

typedef struct table table;

typedef struct {
    char *key; /* compared without regard to case */
    char *val;
} table_entry;

API_EXPORT(table *) ap_make_table(pool *p, int nelts);
API_EXPORT(array_header *) ap_table_elts(table *t);
API_EXPORT(const char *) ap_table_get(const table *t, const char *key);
API_EXPORT(void) ap_table_set(table *t, const char *key, const char *val);
API_EXPORT(void) ap_table_add(table *t, const char *key, const char *val);
API_EXPORT(void) ap_table_unset(table *t, const char *key);
API_EXPORT(void) ap_clear_table(table *t);
/* Puts the entries of b into a, then sorts a by key; the entries of one key
 * become one entry of the key's last spelling, with the last value (SET) or
 * all the values in their order, joined by ", " (MERGE). */
#define AP_OVERLAP_TABLES_SET (0)
#define AP_OVERLAP_TABLES_MERGE (1)
API_EXPORT(void) ap_overlap_tables(table *a, const table *b, unsigned flags);
/* Calls comp(rec, key, val) for every entry in the table's order (for the
 * listed keys only, when a null-terminated list of keys follows t) and stops
 * at the first call that returns 0. */
API_EXPORT_NONSTD(void)
ap_table_do(int (*comp)(void *, const char *, const char *), void *rec, const table *t, ...);

API_EXPORT(void)
ap_register_cleanup(pool *p, void *data, void (*plain_cleanup)(void *),
                    void (*child_cleanup)(void *));
API_EXPORT(void) ap_kill_cleanup(pool *p, void *data, void (*plain_cleanup)(void *));
API_EXPORT(void) ap_run_cleanup(pool *p, void *data, void (*cleanup)(void *));
API_EXPORT_NONSTD(void) ap_null_cleanup(void *data);

/* Files whose closing the pool takes care of when it is cleared. */
API_EXPORT(FILE *) ap_pfopen(pool *p, const char *name, const char *fmode);
API_EXPORT(FILE *) ap_pfdopen(pool *p, int fd, const char *fmode);
API_EXPORT(int) ap_pfclose(pool *p, FILE *fd);
API_EXPORT(int) ap_popenf(pool *p, const char *name, int flags, int perms);
API_EXPORT(int) ap_pclosef(pool *p, int fd);

#ifdef __cplusplus
}
#endif

#endif
