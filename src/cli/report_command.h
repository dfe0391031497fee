#pragma once

#include "cli/cli_options.h"

#include <cstdio>

namespace velmora::cli {

// velmora-cli report: reads the history read-only, with no lock on the folder; prints the
// summary and writes the CSV. 0 when done; 1 when the history cannot be read or the CSV written.
int runReport(const ReportOptions& options, std::FILE* out, std::FILE* err);

}  // namespace velmora::cli
