// velmora-cli: the Velmora client without a display, on the same core as the windows.

#include "cli/cli_options.h"
#include "cli/program_words.h"
#include "cli/report_command.h"
#include "cli/terminal_program.h"
#include "client/client.h"
#include "client/host.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
    using namespace velmora;
    using namespace velmora::cli;

    // Lines end in "\n" on every system, for a service manager's log as for a terminal.
    writeLineEndsAsGiven(stdout);
    writeLineEndsAsGiven(stderr);
    const ParsedCommandLine parsed = parseCommandLine(argc, argv, VELMORA_VERSION);
    if (!parsed.run) {
        std::fputs(parsed.text.c_str(), parsed.toError ? stderr : stdout);
        return parsed.exitCode;
    }
    try {
        if (parsed.report) {
            // A reader only: no folder lock, so it runs beside a playing velmora-cli.
            ReportOptions report = parsed.reportOptions;
            if (report.programDir.empty()) {
                report.programDir = parsed.options.programDir.empty() ? programDirectory()
                                                                      : parsed.options.programDir;
            }
            return runReport(report, stdout, stderr);
        }
        ProgramSettings settings;
        settings.options = parsed.options;
        settings.version = VELMORA_VERSION;
        settings.live = !parsed.options.plain && isTerminal(stdout);
        if (isTerminal(stdin)) {
            settings.askPassword = [](const std::string& prompt) {
                return readSecretLine(prompt, stdin, stderr);
            };
        }
        settings.errBehindLiveView = settings.live && isTerminal(stderr);
        if (const char* password = std::getenv("VELMORA_PASSWORD")) {
            settings.environmentPassword = password;
        }

        ClientOptions options;
        options.programDir =
            parsed.options.programDir.empty() ? programDirectory() : parsed.options.programDir;
        if (options.programDir.empty()) {
            std::fputs("velmora-cli: the program's folder is unknown; give --program-dir\n",
                       stderr);
            return kExitBadOptions;
        }
        // Without pz.ini no table is followed and the service is the built-in one: most likely
        // the wrong folder. Said before anything is sent or asked for.
        const std::filesystem::path settingsFile = options.programDir / "pz.ini";
        std::error_code error;
        if (std::filesystem::status(settingsFile, error).type() ==
            std::filesystem::file_type::not_found) {
            std::fprintf(stderr, "velmora-cli: %s\n", missingSettingsText(settingsFile).c_str());
            return kExitBadOptions;
        }
        // One program per folder; the lock lives until the program ends.
        const FolderLock::Result folder = FolderLock::acquire(options.programDir);
        if (folder.busy) {
            std::fprintf(stderr, "velmora-cli: %s\n", busyFolderText().c_str());
            logBusyFolder(options.programDir / "Log", folder.holder);
            return kExitFolderBusy;
        }
        if (folder.notOwnFile) {
            // Refused as a busy folder is: whatever the lock's name leads to stays untouched.
            std::fprintf(stderr, "velmora-cli: %s\n", notOwnLockText(folder.file).c_str());
            return kExitFolderBusy;
        }
        if (!folder.problem.empty()) {
            std::fprintf(stderr, "velmora-cli: warning: the folder cannot be locked: %s\n",
                         folder.problem.c_str());
        }
        const std::unique_ptr<Client> client = makeClient(options);
        TerminalProgram program(*client, std::move(settings));
        // Ctrl+C and termination requests stop the program like "停止"; a second Ctrl+C ends it
        // at once.
        SignalWatcher signals(
            [&program](SignalWatcher::Signal signal) { program.requestStop(signal); });
        return program.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora-cli: %s\n", error.what());
        return kExitFailure;
    }
}
