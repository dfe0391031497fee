/*
 * Turns the arguments into a ParsedCommandLine and leaves printing and exiting to the caller. A
 * password argument is turned away first; then a CLI11 parser is set up whose options write
 * straight into the result's CliOptions or, for the report subcommand, its ReportOptions. Help,
 * version and faulty input all leave the parser as exceptions, and one handler turns them into a
 * text, a stream and an exit code. Only a parse that runs to its end sets run.
 */
#include "cli/cli_options.h"

#include <CLI/CLI.hpp>

#include <sstream>
#include <string_view>

namespace velmora::cli {
namespace {

// CLI11 has exit codes of its own for the different errors; each of them is reported as this one,
// the code the help text promises for bad options.
constexpr int kBadOptions = 2;

// A password given as an argument would already sit in the shell's history and in every process
// listing, so it is refused by name rather than as just another unknown option.
bool namesPasswordArgument(int argc, const char* const* argv) {
    // Starts at 1 because argv[0] is the program's name. The scan looks at each argument wherever
    // it stands, also after the report subcommand. Only the exact name or the name with "="
    // counts, so --password-file passes.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--password" || arg.starts_with("--password=")) {
            return true;
        }
    }
    return false;
}

// The limit options read as pz.ini's [limits] values are read: one grammar for both.
// An amount option: a number of zero or more, at most two decimals.
void addAmount(CLI::App& app, const std::string& name, std::optional<Money>& into,
               const std::string& help) {
    // The callback runs later, inside parse(), so the target is held by reference and must outlive
    // the app, while the name is copied because the caller's temporary string is gone by then. The
    // ValidationError is a ParseError, so it ends in parseCommandLine's handler like CLI11's own
    // errors.
    app.add_option_function<std::string>(
           name,
           [&into, name](const std::string& text) {
               into = limitAmount(text);
               if (!into) {
                   throw CLI::ValidationError(name, "not an amount of 0 or more: " + text);
               }
           },
           help)
        ->type_name("X");
}

}  // namespace

ParsedCommandLine parseCommandLine(int argc, const char* const* argv, const std::string& version) {
    ParsedCommandLine parsed;
    // Comes before the parser exists, so a password argument is refused even next to --help. The
    // result keeps its defaults for run and toError: nothing is run and the text goes to stderr.
    if (namesPasswordArgument(argc, argv)) {
        parsed.exitCode = kBadOptions;
        parsed.text =
            "velmora-cli: the password is never taken from the command line; set "
            "VELMORA_PASSWORD, use --password-file FILE, or type it at the prompt\n";
        return parsed;
    }

    // The options are bound to this reference, so parse() fills the result directly; parsed
    // therefore has to be declared before the app and outlive it.
    CliOptions& options = parsed.options;
    CLI::App app(
        "velmora-cli: the Velmora client without a display. Follows the live tables, plays "
        "automatically with --auto, and shows a live view on a terminal or one line per event "
        "otherwise.\n\nThe password comes from the environment variable VELMORA_PASSWORD, from "
        "--password-file, or from a prompt when the input is a terminal (asked again when the "
        "service refuses it, three tries in all).\n\nExit codes: 0 done, "
        "2 bad options or no pz.ini in the program folder, 3 login refused or service unreachable, "
        "4 no hall login within 60 s of the feed's start, 5 another program already runs on the "
        "program folder (or its velmora.lock is no file of its own), 1 anything else.",
        "velmora-cli");
    app.add_option("--program-dir", options.programDir,
                   "folder with pz.ini and Log/ (default: the folder of the executable)")
        ->check(CLI::ExistingDirectory.description(""))
        ->type_name("DIR");
    app.add_option("--phone", options.phone,
                   "the account's phone number (default: the one remembered in pz.ini)")
        ->type_name("PHONE");
    // Without the option the struct's default of 2 stays; a value such as 3 fails the membership
    // check and ends as a bad option.
    app.add_option("--channel", options.channel, "the feed's channel, 1 or 2 (default 2)")
        ->check(CLI::IsMember({1, 2}).description(""))
        ->type_name("1|2");
    app.add_flag("--auto", options.autoPlay,
                 "start automatic play once the feed's hall login has succeeded");
    // The range is inclusive and starts at 1, so "no limit" (0) is expressed only by leaving the
    // option out; the same goes for --minutes.
    app.add_option("--rounds", options.rounds,
                   "stop automatic play and exit after N of our bets were won or lost")
        ->check(CLI::Range(1, 1000000).description(""))
        ->type_name("N");
    app.add_option("--minutes", options.minutes,
                   "stop automatic play and exit M minutes after the start")
        ->check(CLI::Range(1, 1000000).description(""))
        ->type_name("M");
    app.add_flag("--simulate", options.simulate,
                 "simulated play (模拟投注): the service decides as usual, but no bet is sent to "
                 "the casino; each is settled here against a balance starting from 10000 "
                 "(pz.ini's remembered mode is not followed)");
    // A limit option that is not given leaves its optional empty, so pz.ini's value stays in
    // force. That is why 0 has to be stored as a value: an empty optional would mean "not given"
    // instead of "off".
    addAmount(app, "--stop-loss", options.limits.stopLoss,
              "stop automatic play once this session has lost X (0: off; default: pz.ini's "
              "[limits] stopLoss)");
    addAmount(app, "--take-profit", options.limits.takeProfit,
              "stop automatic play once this session has won X (0: off; default: pz.ini's "
              "[limits] takeProfit)");
    // A count rather than an amount, so it has its own callback around limitCount; an unreadable
    // text is refused the same way as in addAmount.
    app.add_option_function<std::string>(
           "--max-losing-streak",
           [&options](const std::string& text) {
               options.limits.maxLosingStreak = limitCount(text);
               if (!options.limits.maxLosingStreak) {
                   throw CLI::ValidationError("--max-losing-streak",
                                              "not a whole number of 0 or more: " + text);
               }
           },
           "stop automatic play after N bets lost in a row; a tie neither breaks nor extends "
           "the streak (0: off; default: pz.ini's [limits] maxLosingStreak)")
        ->type_name("N");
    addAmount(app, "--max-stake", options.limits.maxStake,
              "never stake more than X: an ante asking for more stops automatic play (0: off; "
              "default: pz.ini's [limits] maxStake)");
    app.add_flag("--plain", options.plain,
                 "one time-stamped line per event, also on a terminal (always when the output "
                 "is no terminal)");
    // Parsing checks only that the file exists; it is neither opened nor are its permissions
    // looked at here.
    app.add_option("--password-file", options.passwordFile,
                   "read the password from the first line of FILE, which only its owner may "
                   "read (takes the place of VELMORA_PASSWORD)")
        ->check(CLI::ExistingFile.description(""))
        ->type_name("FILE");
    // On --version CLI11 throws out of parse(), so the version text reaches the caller through the
    // handler below with exit code 0.
    app.set_version_flag("--version", version);

    ReportOptions& report = parsed.reportOptions;
    // The subcommand has its own --program-dir, bound to other storage than the main one.
    // "--program-dir A report" fills options.programDir and leaves the report's empty, while
    // "report --program-dir A" does the reverse.
    CLI::App* reportCommand = app.add_subcommand(
        "report",
        "print the bet history's summary (per table, per day, the sessions, the longest losing "
        "streak and the largest drawdown) from Log/history.sqlite3 and write its bets as CSV. "
        "Reads the file only, and works while another velmora-cli plays in that folder.");
    reportCommand
        ->add_option("--program-dir", report.programDir,
                     "folder with Log/history.sqlite3 (default: the folder of the executable)")
        ->check(CLI::ExistingDirectory.description(""))
        ->type_name("DIR");
    // A day that LocalDay cannot parse is an error, not an empty optional passed on: empty means
    // all bets, so a mistyped date would silently widen the report.
    reportCommand
        ->add_option_function<std::string>(
            "--since",
            [&report](const std::string& text) {
                report.since = LocalDay::parse(text);
                if (!report.since) {
                    throw CLI::ValidationError("--since", "not a date YYYY-MM-DD: " + text);
                }
            },
            "only the bets from that local day on (default: all)")
        ->type_name("YYYY-MM-DD");
    // The callback sets the optional only when the option is given; 0 and negative numbers are
    // refused by the check.
    reportCommand
        ->add_option_function<std::int64_t>(
            "--session", [&report](const std::int64_t& id) { report.session = id; },
            "only the bets of that session (its number in the session list)")
        ->check(CLI::PositiveNumber.description(""))
        ->type_name("N");
    reportCommand->add_flag("--simulated", report.simulated,
                            "simulated play's bets (default: real play's)");
    reportCommand->add_option("--csv", report.csv, "write the bets to FILE as CSV (UTF-8)")
        ->type_name("FILE");
    // The value names say what a value must be; the validators' own words would repeat it.

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        std::ostringstream out;
        std::ostringstream err;
        // exit() writes help or version text to the first stream and errors to the second, and
        // returns 0 only for the former. A ValidationError, for example, comes back as 105 and is
        // stored as 2 with toError set.
        const int code = app.exit(error, out, err);
        parsed.exitCode = code == 0 ? 0 : kBadOptions;
        parsed.toError = code != 0;
        parsed.text = code == 0 ? out.str() : err.str();
        if (code != 0) {
            // Only errors get the program's name in front; help and version text stay as CLI11
            // wrote them.
            parsed.text = "velmora-cli: " + parsed.text;
        }
        return parsed;
    }
    // run is set for the report as well as for the client; report tells the caller which of the
    // two to start.
    parsed.run = true;
    parsed.report = reportCommand->parsed();
    return parsed;
}

}  // namespace velmora::cli
