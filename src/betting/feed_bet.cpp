/*
 * Turns a decided stake into the feed's JSON bet message and sends it on the connection the caller
 * names. The fields are checked and the message built first; an empty message is the refusal, and
 * it keeps the send from happening.
 */
#include "betting/feed_bet.h"

#include "betting/betting_context.h"
#include "feed/feed_link.h"
#include "feed/feed_timestamp.h"
#include "model/session_state.h"
#include "model/table_key.h"
#include "text/json_document.h"
#include "text/plain_number.h"

#include <optional>
#include <string>

namespace velmora {

std::string feedBetMessage(Side side, std::int64_t amount, const FeedBetFields& fields) {
    const std::optional<std::int64_t> serial = plainNumber(fields.roundSerial);
    // A key of "3-12" gives gameType 3 and gameCode 12, written below as separate numbers.
    const std::optional<TableKey> key = parseTableKey(fields.tableKey);
    if (amount <= 0 || !serial || !key) {
        return {};
    }
    JsonDocument message;
    // The stake goes first, under the side's bet key, as a number.
    message.setValue(feedBetKey(side), std::to_string(amount), true);
    message.setValue("pokerID", "");
    message.setValue("roundSerial", std::to_string(*serial), true);
    message.setValue("ts", fields.timestamp, true);
    message.setValue("bs", "1", true);  // one stake per message
    message.setValue("gameType", std::to_string(key->gameType), true);
    message.setValue("gameCode", std::to_string(key->gameCode), true);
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
    // Read at once after the send, so it may still be an earlier bet's reply; it comes back even
    // when nothing was sent and does not tell whether the bet went out.
    return slot->betReply.get();
}

}  // namespace velmora
