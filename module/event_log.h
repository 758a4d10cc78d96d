/* The module's globals of start-up and the event log vrel.log. */
#ifndef VREL_EVENT_LOG_H
#define VREL_EVENT_LOG_H

#ifdef __cplusplus
extern "C" {
#endif

extern char path[256];        /* base directory, "/etc/vrel" after init */
extern char vrel_version[64]; /* version token, "VREL/2.00" after init */

/* Appends "[time] message" as one line to path/vrel.log. */
void my_info(const char *message);

#ifdef __cplusplus
}
#endif

#endif
