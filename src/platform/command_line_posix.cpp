/*
 * Copies argc strings from argv byte for byte, without checking their encoding.
 */
#include "platform/command_line.h"

namespace velmora {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

}  // namespace velmora
