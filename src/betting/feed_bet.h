#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

struct BettingContext;

// The feed's bet key of a side: "庄" -> "b1", "闲" -> "b2", "和" -> "b3"; empty for anything else.
std::string feedBetKey(std::string_view side);

// What a bet message is made of, besides side and amount.
struct FeedBetFields {
    std::string roundSerial;  // lastRoundSerial of the table
    std::string timestamp;    // feedTimestamp of now
    std::string tableKey;     // "gameType-gameCode"
    std::string sid;          // the table's feed session id
};

// The bet message: {"b2":100,"pokerID":"","roundSerial":..,"ts":..,"bs":1,"gameType":..,
// "gameCode":..,"sid":"..","action":"bet"} with the numbers as JSON numbers. Empty when there is
// nothing to bet: an amount of 0 or less, or no side.
std::string feedBetMessage(std::string_view side, std::string_view amount,
                           const FeedBetFields& fields);

// Sends the bet of table t on the feed connection; nothing is sent when the message is empty.
// Returns a copy of the table's last bet reply.
std::string sendFeedBet(BettingContext& context, int table, std::string_view side,
                        std::string_view amount, std::uint32_t connectionId);

}  // namespace velmora
