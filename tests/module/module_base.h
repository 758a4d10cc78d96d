// Makes a scratch directory the module's base directory, where its log
// writer puts vrel.log.
#ifndef VELDGARD_TESTS_MODULE_BASE_H
#define VELDGARD_TESTS_MODULE_BASE_H

#include <cstring>

#include "event_log.h"
#include "module_test_files.h"

inline void use_as_base(const ScratchDir &base) {
    memset(path, 0, sizeof path);
    strncpy(path, base.dir().c_str(), sizeof path - 1);
}

#endif
