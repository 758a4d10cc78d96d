// vrel.conf read as the module reads it when the server starts.
#ifndef VELDGARD_FUZZ_CONF_SUPPORT_H
#define VELDGARD_FUZZ_CONF_SUPPORT_H

#include <cstddef>

#include "settings.h"

namespace fuzz {

// Puts data in the scratch directory as vrel.conf, root's and mode 0400, and
// reads it with the module's reader into vrel_conf; the list copies of the
// read before are released first. Returns the reader's answer.
int read_conf_as_module(const void *data, size_t size);

// Whether the two records hold the same fields and the same lists.
bool same_record(const vrel_settings &a, const vrel_settings &b);

}  // namespace fuzz

#endif
