// The modules linked into the running server.
#ifndef VELDGARD_WEBSERVER_LINKED_MODULES_H
#define VELDGARD_WEBSERVER_LINKED_MODULES_H

#include <vector>

#include "http_config.h"

namespace httpd {

// The active modules, in the order their hooks run.
const std::vector<module *> &linked_modules();
void link_module(module *m);
void unlink_all_modules();

}  // namespace httpd

#endif
