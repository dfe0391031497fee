// velmora-sim: the betting service and the casino feed on loopback, for the demo.
//
// Writes the run's CA certificate to a PEM file, optionally points <dir>/pz.ini (section "net")
// at the simulators, prints the addresses and runs until SIGINT or SIGTERM.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "casino_sim.h"
#include "pki.h"
#include "platform/command_line.h"
#include "platform/path_text.h"
#include "program_config.h"
#include "service_sim.h"

namespace {

using namespace velmora;
namespace fs = std::filesystem;

constexpr std::string_view kCaFileName = "velmora-sim-ca.pem";
constexpr const char* kDemoPhone = "13800138000";
constexpr const char* kDemoPassword = "123456";

// Unset paths have meaning: without programDir no pz.ini is written, without recordsFile no
// records are, and without caFile run() picks the location.
struct Options {
    std::uint64_t seed = 1;
    double timeScale = 1.0;
    std::optional<fs::path> programDir;
    std::optional<fs::path> caFile;
    std::optional<fs::path> recordsFile;
};

void printUsage(std::ostream& out) {
    out << "usage: velmora-sim [--seed N] [--time-scale X] [--program-dir DIR] [--ca-file FILE]\n"
           "  --seed N           seed of every decision and shoe (default 1)\n"
           "  --time-scale X     game seconds per real second (default 1, real time)\n"
           "  --program-dir DIR  write section \"net\" of DIR/pz.ini (and a table list when it\n"
           "                     has none) and put the CA file there\n"
           "  --ca-file FILE     where to write the CA certificate (PEM)\n"
           "  --records FILE     on exit, write what the simulators saw to FILE: one line per\n"
           "                     service request (\"service <target>\") and per bet received on\n"
           "                     the feed (\"bet <table> <round> <side> <cents> taken|<refusal>\n"
           "                     settled|open\")\n";
}

// Parses the command line; nullopt (after a message) when it is not usable.
std::optional<Options> parseOptions(const std::vector<std::string>& argv) {
    Options options;
    const std::size_t argc = argv.size();
    for (std::size_t i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Tested before the check for a value, because help is the one option that takes none.
        if (arg == "--help" || arg == "-h") {
            printUsage(std::cout);
            std::exit(0);
        }
        // Every remaining option needs a value, so a lone last word ends here whether it is known
        // or not. The message therefore covers both cases.
        if (i + 1 >= argc) {
            std::cerr << "velmora-sim: " << arg << " needs a value (or is unknown)\n";
            printUsage(std::cerr);
            return std::nullopt;
        }
        // Consumes the value, so the loop steps by pairs: "--seed 5 --time-scale 2" is read at
        // indexes 1 and 2, then 3 and 4. A repeated option overwrites the earlier value.
        const std::string value = argv[++i];
        try {
            if (arg == "--seed") {
                // stoull() throws when there is no number or it does not fit 64 bits; the catch
                // below turns that into the "bad value" message.
                options.seed = std::stoull(value);
            } else if (arg == "--time-scale") {
                options.timeScale = std::stod(value);
                // Written as a negation so that "nan", which stod() accepts, is refused along with
                // zero and negatives: each comparison with NaN is false.
                if (!(options.timeScale > 0)) {
                    throw std::invalid_argument("not positive");
                }
            } else if (arg == "--program-dir") {
                options.programDir = utf8Path(value);
            } else if (arg == "--ca-file") {
                options.caFile = utf8Path(value);
            } else if (arg == "--records") {
                options.recordsFile = utf8Path(value);
            } else {
                std::cerr << "velmora-sim: unknown option " << arg << "\n";
                printUsage(std::cerr);
                return std::nullopt;
            }
        } catch (const std::exception&) {
            std::cerr << "velmora-sim: bad value for " << arg << ": " << value << "\n";
            return std::nullopt;
        }
    }
    return options;
}

// What the simulators saw, for a check of a whole run from outside.
bool writeRecords(const fs::path& file, const sim::ServiceSim& service, sim::CasinoSim& casino) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (const sim::RecordedRequest& request : service.requests()) {
        out << "service " << request.target << "\n";
    }
    casino.records().read([&out](const sim::CasinoLog& log) {
        for (const sim::BetRecord& bet : log.bets) {
            out << "bet " << bet.tableKey << " " << bet.roundSerial << " " << bet.side << " "
                << bet.stakeCents << " " << (bet.runEor.empty() ? "taken" : bet.runEor) << " "
                << (bet.settled ? "settled" : "open") << "\n";
        }
        return 0;
    });
    // Forces buffered text out before the state is tested, so a full disk is noticed. A failed
    // open also ends as false, because the stream keeps its error state.
    out.flush();
    return static_cast<bool>(out);
}

// Brings up both simulators, publishes their addresses, then blocks until a signal. Returns the
// exit code; exceptions pass to main(), and the simulators are destroyed on the way out.
int run(const Options& options) {
    // Both simulators share this one authority, so a client needs to trust just one CA file.
    const sim::Pki pki = sim::makeTestPki();

    sim::ServiceSimOptions serviceOptions;
    serviceOptions.seed = options.seed;
    serviceOptions.recordLimit = 10000;  // the demo runs for hours; keep the record bounded
    sim::ServiceSim service(pki, serviceOptions);
    service.addAccount(kDemoPhone, kDemoPassword);

    sim::CasinoSimOptions casinoOptions;
    casinoOptions.seed = options.seed;
    casinoOptions.timeScale = options.timeScale;
    sim::CasinoSim casino(pki, casinoOptions);
    // Started before any address is written or printed, so that a reader of the configuration
    // finds the feed already running.
    casino.start();

    // An explicit --ca-file wins, then the program directory, then the current directory.
    const fs::path caFile = options.caFile       ? *options.caFile
                            : options.programDir ? *options.programDir / kCaFileName
                                                 : fs::path(kCaFileName);
    // Comes before writePem() because the default CA path lies in this directory. An existing
    // directory is accepted; a failure throws.
    if (options.programDir) {
        fs::create_directories(*options.programDir);
    }
    if (!sim::writePem(caFile, pki.caCertPem)) {
        std::cerr << "velmora-sim: cannot write " << pathText(caFile) << "\n";
        return 1;
    }
    if (options.programDir) {
        // Beside the program a bare file name is enough; elsewhere the full path is needed.
        const bool beside = !options.caFile;
        // With only "--program-dir demo" the value is "velmora-sim-ca.pem". With "--ca-file
        // ca.pem" started in /work it is "/work/ca.pem", which holds whatever directory the reader
        // runs in.
        const std::string caValue =
            beside ? std::string(kCaFileName) : pathText(fs::absolute(caFile));
        // Follows the CA file, so the configuration does not name a certificate that failed to be
        // written.
        if (!sim::writeProgramConfig(*options.programDir, service.baseUrl(), casino.baseUrl(),
                                     caValue, casino.tables())) {
            std::cerr << "velmora-sim: cannot write " << pathText(*options.programDir / "pz.ini")
                      << "\n";
            return 1;
        }
    }

    std::cout << "betting service: " << service.baseUrl() << "\n"
              << "casino feed:     " << casino.baseUrl() << " (" << casino.tables().size()
              << " tables, time scale " << options.timeScale << ")\n"
              << "CA certificate:  " << pathText(fs::absolute(caFile)) << "\n"
              << "demo account:    " << kDemoPhone << " / " << kDemoPassword << "\n";
    if (options.programDir) {
        std::cout << "configured:      " << pathText(fs::absolute(*options.programDir / "pz.ini"))
                  << " [net]\n";
    }
    // std::endl flushes, so a script reading through a pipe gets all the lines above before the
    // program starts waiting.
    std::cout << "seed " << options.seed << "; Ctrl+C stops." << std::endl;

    // This context serves only the signals, on the main thread. The single async_wait() is its
    // only work, so run() blocks until the first SIGINT or SIGTERM and then returns. The
    // signal_set replaces the default action, which would end the process without the steps below.
    boost::asio::io_context signals;
    boost::asio::signal_set stopSignals(signals, SIGINT, SIGTERM);
    int received = 0;
    stopSignals.async_wait([&received](const boost::system::error_code& ec, int signal) {
        if (!ec) {
            received = signal;
        }
    });
    signals.run();

    std::cout << "velmora-sim: signal " << received << ", stopping" << std::endl;
    // Both simulators are stopped before the records are read, so the file describes the finished
    // run.
    casino.stop();
    service.stop();
    // A records file that was asked for but cannot be written makes the run fail, so a calling
    // script does not check stale or partial data.
    if (options.recordsFile && !writeRecords(*options.recordsFile, service, casino)) {
        std::cerr << "velmora-sim: cannot write " << options.recordsFile->string() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

// Exit codes: 0 after a signal or --help, 1 when the run fails, 2 for an unusable command line.
int main(int argc, char** argv) {
    const std::optional<Options> options = parseOptions(commandLineArguments(argc, argv));
    if (!options) {
        return 2;
    }
    try {
        return run(*options);
    } catch (const std::exception& e) {
        std::cerr << "velmora-sim: " << e.what() << "\n";
        return 1;
    }
}
