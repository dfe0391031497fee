#pragma once

#include <string>
#include <vector>

namespace velmora {

// The program's arguments as UTF-8 texts, argv[0] first. On Windows main's argv is in the ANSI code
// page, which loses what it cannot hold; the arguments are then read again from the wide command
// line.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace velmora
