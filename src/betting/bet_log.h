#pragma once

#include "platform/file_system.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora {

// The text of a log line: local date and time as "YYYY-MM-DD HH:MM:SS", three blanks, message.
std::string logLineText(std::string_view message, std::chrono::system_clock::time_point when);

// Appends one time-stamped line (UTF-8 message, written as GBK with CRLF) at the end of the file,
// creating the file when it does not exist. Each line is one write under a process-wide lock, so
// lines of tables that settle at the same time never mix. False when the line could not be
// written (it is then lost; the caller goes on).
bool appendLogLine(std::string_view message, const std::filesystem::path& path,
                   FileSystem& files = realFileSystem());

}  // namespace velmora
