#pragma once

#include "client/client.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The command line of velmora-cli.
namespace velmora::cli {

struct CliOptions {
    std::filesystem::path programDir;    // empty: the folder of the executable
    std::string phone;                   // empty: the phone remembered in pz.ini
    int channel = 2;                     // the feed's channel, as the main window starts
    bool autoPlay = false;               // start automatic play once the hall login is done
    int rounds = 0;                      // stop after this many won or lost bets; 0: no limit
    int minutes = 0;                     // stop this long after the start; 0: no limit
    bool plain = false;                  // one line per event even on a terminal
    bool simulate = false;               // simulated play: no bet reaches the casino
    std::filesystem::path passwordFile;  // empty: VELMORA_PASSWORD or the prompt
    // The play limits given here; each one given takes the place of pz.ini's (0 turns it off).
    LimitOverrides limits;
};

// velmora-cli report: the bet history's summary and CSV.
struct ReportOptions {
    std::filesystem::path programDir;  // empty: the folder of the executable
    std::optional<LocalDay> since;     // none: all bets
    std::optional<std::int64_t> session;
    bool simulated = false;
    std::filesystem::path csv;  // empty: no CSV
};

// What the command line came to: options to run with, or a text to print and an exit code (0
// after --help or --version, 2 for a command line that is not usable).
struct ParsedCommandLine {
    bool run = false;
    CliOptions options;
    bool report = false;  // run the report (reportOptions) instead of the client
    ReportOptions reportOptions;
    int exitCode = 0;
    std::string text;     // what to print
    bool toError = true;  // on stderr (else stdout)
};

ParsedCommandLine parseCommandLine(int argc, const char* const* argv, const std::string& version);

}  // namespace velmora::cli
