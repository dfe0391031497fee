#pragma once

#include "casino_options.h"

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::sim {

// Points the client in programDir at the simulators: pz.ini's section "net" (the service, both
// feed addresses, the CA file as caValue names it) and, when the file has none yet, the table
// list (a hand-made one is kept). One replace of the file, so that a client starting meanwhile
// never reads half a table list. False when pz.ini cannot be written.
bool writeProgramConfig(const std::filesystem::path& programDir, const std::string& serviceUrl,
                        const std::string& feedUrl, const std::string& caValue,
                        const std::vector<TableInfo>& tables);

}  // namespace velmora::sim
