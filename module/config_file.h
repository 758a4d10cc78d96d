/* The module's reading of vrel.conf. */
#ifndef VREL_CONFIG_FILE_H
#define VREL_CONFIG_FILE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The open read-only descriptor of an acceptable file (never 0), or 0 when
 * it is refused, after logging why. kind names the file in the messages. */
int vrel_check_fileperms(const char *file, const char *kind);

/* Resets vrel_conf and reads dir/vrel.conf into it: 1 when the file was
 * read, 0 when the file check refused it. */
int vrel_parse_config(const char *dir);

#ifdef __cplusplus
}
#endif

#endif
