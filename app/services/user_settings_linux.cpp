#include "app/services/user_settings.h"

#include <cstdlib>

namespace clickvane {

std::string UserConfigFolder() {
    // A relative XDG_CONFIG_HOME is invalid by the base-directory rules and is ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/clickvane";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config/clickvane";
    return {};
}

}  // namespace clickvane
