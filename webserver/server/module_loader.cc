// LoadModule, ClearModuleList and AddModule: dlopen, the record's checks,
// and the list of linked modules.
#include <dlfcn.h>

#include "linked_modules.h"
#include "module_loader.h"

namespace httpd {

bool LoadedModules::load(const ServerConfig &config, std::string &error) {
    // Starts from nothing, so no record or handle from an earlier configuration stays loaded.
    unload();
    for (const auto &action : config.module_actions) {
        std::string reason;
        // The first failing action stops the run. error gets the configuration file and that
        // action's line, and everything loaded so far is unloaded again.
        if (!carry_out(action, reason)) {
            error = config_error(config.config_file, action.line, reason);
            unload();
            return false;
        }
    }
    return true;
}

void LoadedModules::unload() {
    unlink_all_modules();
    records_.clear();
    // Closed newest first, and only after unlinking and dropping the records, since each record
    // lives in its shared object's memory.
    for (auto handle = handles_.rbegin(); handle != handles_.rend(); ++handle) ::dlclose(*handle);
    handles_.clear();
}

bool LoadedModules::carry_out(const ModuleAction &action, std::string &reason) {
    switch (action.kind) {
        case ModuleAction::load:
            return load_one(action, reason);
        case ModuleAction::add:
            return add_one(action, reason);
        case ModuleAction::clear:
            unlink_all_modules();
            return true;
    }
    return false;
}

bool LoadedModules::load_one(const ModuleAction &action, std::string &reason) {
    // RTLD_NOW resolves every symbol while loading, so a missing one fails here and not later.
    void *handle = ::dlopen(action.file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        reason = "Cannot load " + action.file + " into server: " + ::dlerror();
        return false;
    }
    auto *record = static_cast<module *>(::dlsym(handle, action.name.c_str()));
    if (record == nullptr) {
        reason = "Can't locate API module structure `" + action.name + "' in file " + action.file +
                 ": " + ::dlerror();
        ::dlclose(handle);
        return false;
    }
    // A record whose cookie or major or minor API number differs from the server's is refused, and
    // its file is closed.
    if (record->magic != MODULE_MAGIC_COOKIE || record->version != MODULE_MAGIC_NUMBER_MAJOR ||
        record->minor_version != MODULE_MAGIC_NUMBER_MINOR) {
        reason = "API module structure `" + action.name + "' in file " + action.file +
                 " does not match this server's module API (magic numbers or cookie differ)";
        ::dlclose(handle);
        return false;
    }
    record->dynamic_load_handle = handle;
    handles_.push_back(handle);
    records_.push_back(record);
    // Linked as soon as it is loaded. ClearModuleList unlinks it but keeps the handle, so
    // AddModule can link it again by name.
    link_module(record);
    return true;
}

bool LoadedModules::add_one(const ModuleAction &action, std::string &reason) {
    for (module *record : records_) {
        if (action.name == record->name) {
            link_module(record);
            return true;
        }
    }
    reason = "Cannot add module via name '" + action.name + "': not in list of loaded modules";
    return false;
}

}  // namespace httpd
