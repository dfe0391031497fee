/*
 * Cuts the first line, without its LF or CR LF, from the bytes given to it and refuses one longer
 * than kMaxSecretLineBytes; empty content gives an empty line, not a problem.
 */
#include "platform/private_file.h"

namespace velmora {

SecretLine firstSecretLine(std::string_view content) {
    std::string_view line = content.substr(0, content.find('\n'));
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (line.size() > kMaxSecretLineBytes) {
        return {std::nullopt, SecretFileProblem::TooLong};
    }
    return {std::string(line), SecretFileProblem::None};
}

}  // namespace velmora
