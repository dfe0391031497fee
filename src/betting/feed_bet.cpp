#include "betting/feed_bet.h"

#include "betting/betting_context.h"
#include "feed/feed_link.h"
#include "feed/feed_timestamp.h"
#include "model/session_state.h"
#include "text/json_document.h"

#include <string>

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

std::string feedBetMessage(Side side, std::int64_t amount, const FeedBetFields& fields) {
    if (amount <= 0) {
        return {};
    }
    JsonDocument message;
    // The stake goes first, under the side's bet key, as a number.
    message.setValue(feedBetKey(side), std::to_string(amount), true);
    message.setValue("pokerID", "");
    message.setValue("roundSerial", fields.roundSerial, true);
    message.setValue("ts", fields.timestamp, true);
    message.setValue("bs", "1", true);  // one stake per message
    message.setValue("gameType", partOfKey(fields.tableKey, 0), true);
    message.setValue("gameCode", partOfKey(fields.tableKey, 1), true);
    message.setValue("sid", fields.sid);
    message.setValue("action", "bet");
    return message.toJsonText();
}

std::string sendFeedBet(BettingContext& context, int table, std::string_view roundSerial, Side side,
                        std::int64_t amount, std::uint32_t connectionId) {
    TableSlot* slot = context.session.slot(table);
    if (slot == nullptr) {
        return {};
    }
    const std::string message =
        feedBetMessage(side, amount,
                       FeedBetFields{std::string(roundSerial), feedTimestamp(), slot->tableKey,
                                     slot->feedSid.get()});
    if (!message.empty()) {
        context.feed.sendFeedText(message, connectionId);
    }
    return slot->betReply.get();
}

}  // namespace velmora
