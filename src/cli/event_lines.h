#pragma once

#include "client/client.h"

#include <chrono>
#include <optional>
#include <string>

// The core's events in words, one line each: what plain mode prints after a time stamp and what
// the live view lists as its latest events. Texts from outside are made printable.
namespace velmora::cli {

// Nothing for an event not worth a line (a connection attempt begins: its outcome follows).
std::optional<std::string> eventLine(const FeedEvent& event);
std::string eventLine(const DeskSelectedEvent& event);
std::string eventLine(const DeskWaitEvent& event);
std::string eventLine(const BetPlacedEvent& event);
std::string eventLine(const BetSettledEvent& event);
std::string eventLine(const RoundReportedEvent& event);
std::string eventLine(const StatisticsEvent& event);
std::string eventLine(const PlayEvent& event);
// Nothing for a message without text.
std::optional<std::string> eventLine(const UserMessage& message);

// A wait in words: "250 ms" below a second, else whole seconds rounded up ("4 s").
std::string waitText(std::chrono::milliseconds wait);

// "2024-05-01 13:04:05", local time.
std::string timeStamp(std::chrono::system_clock::time_point when);

}  // namespace velmora::cli
