#pragma once

#include "model/side.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

struct BettingContext;

// What a bet message is made of, besides side and amount.
struct FeedBetFields {
    std::string roundSerial;  // "rs" of the round bet on
    std::string timestamp;    // feedTimestamp of now
    std::string tableKey;     // "gameType-gameCode"
    std::string sid;          // the table's feed session id
};

// The bet message: {"b2":100,"pokerID":"","roundSerial":..,"ts":..,"bs":1,"gameType":..,
// "gameCode":..,"sid":"..","action":"bet"} with the numbers as JSON numbers. Empty when there is
// nothing to bet: an amount of 0 or less, a round serial that is no plain number, or a table key
// that is not two of them (the other side would read another round or table, or none).
std::string feedBetMessage(Side side, std::int64_t amount, const FeedBetFields& fields);

// Sends the bet of table t on its round with that serial on the feed connection; nothing is sent
// when the message is empty. Returns a copy of the table's last bet reply.
std::string sendFeedBet(BettingContext& context, int table, std::string_view roundSerial, Side side,
                        std::int64_t amount, std::uint32_t connectionId);

}  // namespace velmora
