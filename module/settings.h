/* The protection settings record and the readers of vrel.conf's check
 * blocks. Built into the module and into the console; each program holds its
 * own vrel_conf. */
#ifndef VREL_SETTINGS_H
#define VREL_SETTINGS_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VREL_MAX_ENTRIES 128 /* capacity of the word and method lists */
#define VREL_MAX_TOKEN 128   /* longest word or method the readers take, in bytes */

typedef struct {
    int enabled; /* module switch; no key sets it */

    int longurl_enabled;
    int max_size_url;
    int max_size_get;
    int max_size_post;

    int dotdot_enabled;
    int dotdot_check_uri;
    int dotdot_check_get_args;
    int dotdot_check_post_args;
    int dotdot_check_headers;

    int longheaders_enabled;
    int max_size_key;
    int max_size_value;

    int fwords_enabled;
    int fwords_check_uri;
    int fwords_check_get_args;
    int fwords_check_post_args;
    int fwords_check_headers;
    int word_count;
    char *words[VREL_MAX_ENTRIES];

    int shellcodes_enabled;
    int nop_number;
    int shellcodes_check_uri;
    int shellcodes_check_get_args;
    int shellcodes_check_post_args;
    int shellcodes_check_headers;

    int printable_enabled;
    int printable_check_uri;
    int printable_check_get_args;
    int printable_check_post_args;
    int printable_check_headers;

    int method_enabled;
    int method_count;
    char *methods[VREL_MAX_ENTRIES];
} vrel_settings;

extern vrel_settings vrel_conf;

/* Each reads the lines of one block from a stream positioned just after its
 * block-open line, up to and including "</CHECK>" or to the end of the file,
 * into vrel_conf. Returns 0. */
int longurl_conf(FILE *stream);
int dotdot_conf(FILE *stream);
int longheaders_conf(FILE *stream);
int fwords_conf(FILE *stream);
int shellcodes_conf(FILE *stream);
int printable_conf(FILE *stream);
int method_conf(FILE *stream);

/* An integer value as the readers take it ("%i": strtol with base 0), saturated
 * to the int range; a text that does not begin with a number leaves *field as
 * it was. The console parses typed limits with it too. */
void vrel_scan_integer(const char *text, int *field);

/* Reads a whole file from the stream: every block-open line whose name is
 * one of the seven hands the stream to that block's reader; every other line
 * is skipped. Shared by the module's and the console's top-level readers. */
void vrel_read_blocks(FILE *stream);

#ifdef __cplusplus
}
#endif

#endif
