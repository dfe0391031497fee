#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace velmora {

// The broken-down local time of an instant, thread-safe (unlike std::localtime).
std::tm localTime(std::time_t time);

// The process's time-zone rule (the TZ variable, POSIX form such as "CST-8"), or nothing when the
// system's own zone applies.
std::optional<std::string> processTimeZone();

// Sets or, with nothing, clears the process's time-zone rule and applies it to localTime. Changes
// the environment: only while no other thread reads it (a test's set-up, a program's start).
void setProcessTimeZone(const std::optional<std::string>& zone);

}  // namespace velmora
