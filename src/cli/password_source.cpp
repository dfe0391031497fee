/*
 * Takes the password from the first source present, in the order file, environment, prompt, and
 * turns every way of having none into a sentence for the user. A source that is present but
 * unusable ends the search with a refusal; the next one is not tried. The result holds either a
 * password and an empty problem, or no password and the problem.
 */
#include "cli/password_source.h"

#include "client/host.h"

#include <string>

namespace velmora::cli {
namespace {

PasswordResult refused(std::string problem) {
    return PasswordResult{std::nullopt, std::move(problem)};
}

PasswordResult fromFile(const std::filesystem::path& file) {
    const std::string name = "the password file " + pathText(file);
    const std::string makeItPrivate =
        "; make it readable by its owner only: " + makePrivateAdvice(file);
    SecretLine read = readSecretLine(file);
    switch (read.problem) {
        case SecretFileProblem::None:
            break;
        case SecretFileProblem::Missing:
            return refused(name + " is missing");
        case SecretFileProblem::NotRegular:
            return refused(name + " is not a regular file (a folder, a pipe or a device)");
        case SecretFileProblem::NotOwned:
            return refused(name + " belongs to another user, who could change it");
        case SecretFileProblem::OthersMayWrite:
            return refused(name + " may be changed by its group or by others" + makeItPrivate);
        case SecretFileProblem::OthersMayRead:
            return refused(name + " may be read by its group or by others" + makeItPrivate);
        case SecretFileProblem::TooLong:
            return refused(name + " does not start with a line of at most " +
                           std::to_string(kMaxSecretLineBytes) + " bytes");
        case SecretFileProblem::Unreadable:
            return refused(name + " could not be read");
    }
    // The line is dereferenced only here, after the cases above that name a problem have returned.
    if (read.line->empty()) {
        return refused(name + " is empty or starts with an empty line");
    }
    return PasswordResult{std::move(read.line), {}};
}

}  // namespace

// With a file named that is missing and VELMORA_PASSWORD set, the answer is "is missing": falling
// back would log in with a password other than the one asked for.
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
    // The prompt may be unset, and calling an empty std::function throws. No answer (nullopt) and
    // an empty answer get different messages below.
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
