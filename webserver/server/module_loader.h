// Loading modules from their shared objects and linking them in.
#ifndef VELDGARD_WEBSERVER_MODULE_LOADER_H
#define VELDGARD_WEBSERVER_MODULE_LOADER_H

#include <string>
#include <vector>

#include "config.h"
#include "http_config.h"

namespace httpd {

// The modules loaded for one configuration; unloading them unlinks them.
class LoadedModules {
   public:
    LoadedModules() = default;
    LoadedModules(const LoadedModules &) = delete;
    LoadedModules &operator=(const LoadedModules &) = delete;
    ~LoadedModules() { unload(); }

    // Carries out the configuration's module lines in order; on failure
    // error holds the line and the reason, and nothing stays loaded.
    bool load(const ServerConfig &config, std::string &error);
    void unload();

   private:
    bool carry_out(const ModuleAction &action, std::string &reason);
    bool load_one(const ModuleAction &action, std::string &reason);
    bool add_one(const ModuleAction &action, std::string &reason);

    std::vector<void *> handles_;
    std::vector<module *> records_;
};

}  // namespace httpd

#endif
