/*
 * Wraps the C library's environment calls, copying each value out because a later change may
 * invalidate getenv's pointer.
 */
#include "platform/environment_variable.h"

#include <cstdlib>

namespace velmora {

std::optional<std::string> environmentVariable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

bool setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value) {
    // Only nullopt removes the variable; an empty string leaves it set but empty.
    return value ? ::setenv(name.c_str(), value->c_str(), 1) == 0 : ::unsetenv(name.c_str()) == 0;
}

}  // namespace velmora
