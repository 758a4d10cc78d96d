// The list of linked modules and its lookup by record name.
#include <algorithm>
#include <cstring>

#include "linked_modules.h"

namespace httpd {

namespace {

// A function-local static, so the list exists on first use whatever order files are initialised
// in.
std::vector<module *> &modules() {
    static std::vector<module *> linked;
    return linked;
}

}  // namespace

const std::vector<module *> &linked_modules() {
    return modules();
}

void link_module(module *m) {
    auto &linked = modules();
    // Linking the same module twice is ignored; module_index is its position in run order.
    if (std::find(linked.begin(), linked.end(), m) != linked.end())
        return;
    m->module_index = static_cast<int>(linked.size());
    linked.push_back(m);
}

void unlink_all_modules() {
    modules().clear();
}

}  // namespace httpd

API_EXPORT(module *) ap_find_linked_module(const char *name) {
    for (module *m : httpd::linked_modules()) {
        // Names match exactly, case included; the first linked module with the name wins.
        if (std::strcmp(m->name, name) == 0)
            return m;
    }
    return nullptr;
}
