#pragma once

#include <fmt/format.h>

#include <filesystem>
#include <string_view>
#include <utility>

// The program's own diagnostic log: what happened and why, for whoever reads a user's report. It is
// off until opened; every message has its secrets masked (see maskSecrets) before it is written.
namespace velmora {

// Starts (or moves) the log to "velmora.log" in folder, which is created when missing. The file
// rotates at 1 MiB; the two files before it are kept as velmora.1.log and velmora.2.log. False when
// the file cannot be opened; the log is then off.
bool openDiagnosticLog(const std::filesystem::path& folder);

// Flushes and closes the log; later messages are dropped. Harmless when it is not open.
void closeDiagnosticLog();

namespace diag {

enum class Level { Info, Warn, Error };

bool isOpen();

// One line at that level; usable from any thread, dropped while the log is closed.
void write(Level level, std::string_view message);

// diag::info("feed {} closed: {}", channel, reason), with fmt's format syntax. Nothing is formatted
// while the log is closed.
template <typename... Args>
void info(fmt::format_string<Args...> format, Args&&... args) {
    if (isOpen()) {
        write(Level::Info, fmt::format(format, std::forward<Args>(args)...));
    }
}

template <typename... Args>
void warn(fmt::format_string<Args...> format, Args&&... args) {
    if (isOpen()) {
        write(Level::Warn, fmt::format(format, std::forward<Args>(args)...));
    }
}

template <typename... Args>
void error(fmt::format_string<Args...> format, Args&&... args) {
    if (isOpen()) {
        write(Level::Error, fmt::format(format, std::forward<Args>(args)...));
    }
}

// Inside a catch block: logs the exception being handled, with where it was caught. For a
// failure nobody expected, which the code swallows so that its thread goes on.
void caught(std::string_view where);

}  // namespace diag
}  // namespace velmora
