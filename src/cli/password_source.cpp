#include "cli/password_source.h"

#include "platform/path_text.h"
#include "platform/private_file.h"

#include <fstream>

namespace velmora::cli {
namespace {

PasswordResult refused(std::string problem) {
    return PasswordResult{std::nullopt, std::move(problem)};
}

PasswordResult fromFile(const std::filesystem::path& file) {
    const std::string name = pathText(file);
    if (!isPrivateFile(file)) {
        return refused("the password file " + name +
                       " may be read by its group or by others (or is missing); make it "
                       "readable by its owner only: " +
                       makePrivateAdvice(file));
    }
    std::ifstream in(file, std::ios::binary);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return refused("the password file " + name + " could not be read or is empty");
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    if (line.empty()) {
        return refused("the password file " + name + " starts with an empty line");
    }
    return PasswordResult{std::move(line), {}};
}

}  // namespace

PasswordResult obtainPassword(const PasswordSources& sources) {
    if (!sources.file.empty()) {
        return fromFile(sources.file);
    }
    if (sources.environment) {
        if (sources.environment->empty()) {
            return refused("VELMORA_PASSWORD is set but empty");
        }
        return PasswordResult{*sources.environment, {}};
    }
    std::optional<std::string> typed = sources.prompt ? sources.prompt() : std::nullopt;
    if (!typed) {
        return refused(
            "no password: set VELMORA_PASSWORD, use --password-file FILE, or run on a terminal "
            "to be asked for it");
    }
    if (typed->empty()) {
        return refused("no password was typed");
    }
    return PasswordResult{std::move(typed), {}};
}

}  // namespace velmora::cli
