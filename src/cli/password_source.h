#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Where the account's password comes from. It is never a command-line argument and never
// printed.
namespace velmora::cli {

struct PasswordSources {
    std::filesystem::path file;              // --password-file; empty: none
    std::optional<std::string> environment;  // VELMORA_PASSWORD, when set
    // Asks the user without echo; nothing when there is nobody to ask (the input is no
    // terminal) or the input ended.
    std::function<std::optional<std::string>()> prompt;
};

struct PasswordResult {
    std::optional<std::string> password;
    std::string problem;  // why there is none, for the user
};

// The file when one is named (refused when its group or others may read it: a secret readable by
// others is no secret), else the environment variable, else the prompt. The file's first line is
// the password, without its line break. An empty password counts as none.
PasswordResult obtainPassword(const PasswordSources& sources);

}  // namespace velmora::cli
