#pragma once

#include <optional>
#include <string>

// This process's environment variables, UTF-8 on every system. A child process started afterwards
// inherits what is set here. Not for use while other threads read the environment.
namespace velmora {

std::optional<std::string> environmentVariable(const std::string& name);

// Sets the variable, or removes it when value is empty (nullopt); true when done.
bool setEnvironmentVariable(const std::string& name, const std::optional<std::string>& value);

}  // namespace velmora
