#include "betting/feed_bet.h"

#include "betting/betting_context.h"
#include "feed/feed_link.h"
#include "feed/feed_timestamp.h"
#include "model/session_state.h"
#include "text/encodings.h"
#include "text/json_document.h"
#include "text/text_util.h"

#include <algorithm>

namespace velmora {
namespace {

std::string_view partOfKey(std::string_view key, int index) {
    for (int i = 0; i < index; ++i) {
        const auto dash = key.find('-');
        if (dash == std::string_view::npos) {
            return {};
        }
        key.remove_prefix(dash + 1);
    }
    return key.substr(0, key.find('-'));
}

}  // namespace

std::string feedBetKey(std::string_view side) {
    if (side == "庄") {
        return "b1";
    }
    if (side == "闲") {
        return "b2";
    }
    if (side == "和") {
        return "b3";
    }
    return {};
}

std::string feedBetMessage(std::string_view side, std::string_view amount,
                           const FeedBetFields& fields) {
    const std::string key = feedBetKey(side);
    if (key.empty() || leadingInteger(amount) <= 0) {
        return {};
    }
    const std::string betMap = "{\"" + key + "\":" + std::string(amount) + "}";
    JsonDocument message;
    if (!message.parse(urlDecode(betMap))) {
        return {};
    }
    const auto bets = std::count(betMap.begin(), betMap.end(), ',') + 1;
    message.setValue("pokerID", "");
    message.setValue("roundSerial", fields.roundSerial, true);
    message.setValue("ts", fields.timestamp, true);
    message.setValue("bs", std::to_string(bets), true);
    message.setValue("gameType", partOfKey(fields.tableKey, 0), true);
    message.setValue("gameCode", partOfKey(fields.tableKey, 1), true);
    message.setValue("sid", fields.sid);
    message.setValue("action", "bet");
    return message.toJsonText();
}

std::string sendFeedBet(BettingContext& context, int table, std::string_view side,
                        std::string_view amount, std::uint32_t connectionId) {
    TableSlot* slot = context.session.slot(table);
    TableBetState* betState = context.session.betStateOf(table);
    if (slot == nullptr || betState == nullptr) {
        return {};
    }
    const std::string message =
        feedBetMessage(side, amount,
                       FeedBetFields{betState->lastRoundSerial, feedTimestamp(), slot->tableKey,
                                     slot->feedSid.get()});
    if (!message.empty()) {
        context.feed.sendFeedText(message, connectionId);
    }
    return slot->betReply.get();
}

}  // namespace velmora
