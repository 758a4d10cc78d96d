/* Platform settings of the stand-in server's module API. */
#ifndef AP_CONFIG_H
#define AP_CONFIG_H

#include <stddef.h>
#include <stdio.h>
#include <sys/types.h>

#define API_EXPORT(type) type
#define API_EXPORT_NONSTD(type) type
#define API_VAR_EXPORT
#define MODULE_VAR_EXPORT

#endif
