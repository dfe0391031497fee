#pragma once

#include "client/client.h"

#include <filesystem>
#include <string>

// What velmora-cli tells about its own start and login, in words; the events are worded in
// event_lines.h.
namespace velmora::cli {

// pz.ini is not in the program folder: where it was looked for and how to point at the right one.
std::string missingSettingsText(const std::filesystem::path& file);

// Why a login did not succeed: refused by the service, the service unreachable, or an answer not
// understood.
std::string loginFailureText(const AccountResult& done);

// The service refused the password that was typed; it may be typed again, `left` more times.
std::string passwordRefusedText(const AccountResult& done, int left);
// The prompt for the password, for the try'th of `tries` tries.
std::string passwordPrompt(const std::string& phone, int attempt, int tries);

}  // namespace velmora::cli
