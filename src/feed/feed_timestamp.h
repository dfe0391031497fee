#pragma once

#include <chrono>
#include <string>

namespace velmora {

// The time stamp of feed messages: Unix time in milliseconds as decimal text (13 digits on
// current dates); with tenDigits, whole Unix seconds (10 digits). Independent of the time zone.
std::string feedTimestamp(bool tenDigits = false);

// The same for a given instant (for tests and callers that already hold the time).
std::string feedTimestampAt(std::chrono::system_clock::time_point when, bool tenDigits = false);

}  // namespace velmora
