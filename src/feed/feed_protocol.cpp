#include "feed/feed_protocol.h"
#include "platform/diagnostic_log.h"

#include "feed/feed_templates.h"
#include "feed/feed_timestamp.h"
#include "model/session_state.h"
#include "text/encodings.h"
#include "text/json_document.h"
#include "text/json_text.h"
#include "text/text_util.h"

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// WebSocket opcodes 8 to 15 are control frames (close, PING, PONG and reserved ones).
constexpr int kFirstControlOpcode = 8;

// A frame's parsed values live on the stack for the length of its dispatch; a larger frame
// takes further blocks from the heap, released together at the end.
constexpr std::size_t kFrameArenaBytes = 16 * 1024;

std::string replaceAll(std::string_view text, std::string_view placeholder,
                       std::string_view value) {
    std::string result;
    result.reserve(text.size() + value.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(placeholder); at != std::string_view::npos;
         at = text.find(placeholder, from)) {
        result.append(text.substr(from, at - from));
        result.append(value);
        from = at + placeholder.size();
    }
    result.append(text.substr(from));
    return result;
}

}  // namespace

FeedProtocol::FeedProtocol(SessionState& session, FeedSender sender, FeedHandlers handlers,
                           SubscriptionTiming timing)
    : session_(session),
      sender_(std::move(sender)),
      onBet_(std::move(handlers.onBet)),
      onPoolInfo_(std::move(handlers.onPoolInfo)),
      onHallLogin_(std::move(handlers.onHallLogin)),
      onTableUpdate_(std::move(handlers.onTableUpdate)),
      timing_(timing) {}

FeedProtocol::~FeedProtocol() {
    stop();
}

void FeedProtocol::dispatchFeedMessage(std::uint32_t connectionId, int opcode,
                                       std::string_view data) {
    if (opcode >= kFirstControlOpcode) {
        return;
    }
    copySidToSlots();

    unsigned char arenaBuffer[kFrameArenaBytes];
    boost::json::monotonic_resource arena(arenaBuffer, sizeof arenaBuffer);
    JsonDocument document(&arena);
    if (document.parse(data)) {
        dispatchParsed(document, connectionId, data);
        return;
    }
    // The parser also rejects bytes that are not UTF-8; only a frame that failed pays for the
    // conversion. The conversion ends a text at its first zero byte, which is never valid JSON:
    // such a frame stays rejected rather than being read up to the zero.
    if (data.find('\0') != std::string_view::npos) {
        return;
    }
    const std::string text = answerToText(data);
    if (text != data && document.parse(text)) {
        dispatchParsed(document, connectionId, text);
    }
    // Anything else is not JSON: no action and no ping.
}

void FeedProtocol::dispatchParsed(const JsonDocument& document, std::uint32_t connectionId,
                                  std::string_view data) {
    const std::string action = document.getText("action");
    const std::string ping = document.getText("ping");

    if (action == "ready") {
        send(replaceAll(feedtext::kHallLogin, feedtext::kSidPlaceholder,
                        session_.tableRuntime.sid.get()),
             connectionId);
    } else if (action == "onHallLogin") {
        const std::string withSid = replaceAll(feedtext::kLogin, feedtext::kSidPlaceholder,
                                               session_.tableRuntime.sid.get());
        send(replaceAll(withSid, feedtext::kTimePlaceholder, feedTimestamp()), connectionId);
        noteLoginSent(connectionId);
    } else if (action == "onUserInfo") {
        // The user's information answers our login; before it was sent, anything that says it
        // is someone else's word, and would start play on a user id and balance of its choice.
        if (loginSent(connectionId)) {
            handleUserInfo(data, connectionId);
            if (onHallLogin_) {
                onHallLogin_(connectionId);
            }
        } else {
            diag::warn("feed connection {}: user information before the login was ignored",
                       connectionId);
        }
    } else if (action == "onUpdateGameInfo") {
        routeGameInfo(document, connectionId);
    } else if (action == "onPromotions") {
        send(feedtext::kPromotionsRequest, connectionId);
    } else if (action == "onBet") {
        if (onBet_) {
            onBet_(data);
        }
    } else if (action == "onPoolInfo") {
        if (onPoolInfo_) {
            onPoolInfo_(data);
        }
    }
    // "onJoinVTable" and unknown actions need no answer.

    if (!ping.empty()) {
        send(data, connectionId);  // the keep-alive echo carries the received bytes unchanged
    }
}

void FeedProtocol::send(std::string_view text, std::uint32_t connectionId) const {
    if (sender_) {
        sender_(text, connectionId);
    }
}

void FeedProtocol::handleUserInfo(std::string_view text, std::uint32_t connectionId) {
    send(feedtext::kRoomMapRequest, connectionId);

    // Read from the raw text as the server writes it: "credit" is a string, "userID" a number
    // followed by another member.
    std::string balance = textBetween(text, "credit\":\"", "\"");
    if (session_.main.setBalance(balance)) {
        session_.hallBalance.set(balance);
    } else {
        // The window keeps the last amount it showed, and the service is told that one.
        diag::warn("the hall login carries no balance (\"credit\" {}); kept the last",
                   balance.empty() ? "missing" : balance);
    }

    std::string user = textBetween(text, "userID\":", ",");
    session_.hallUserName.set(user);
    session_.main.setUserId(std::move(user));

    subscribeTables(connectionId);
}

void FeedProtocol::noteLoginSent(std::uint32_t connectionId) {
    std::lock_guard lock(loginMutex_);
    if (std::find(loggedIn_.begin(), loggedIn_.end(), connectionId) != loggedIn_.end()) {
        return;
    }
    // Connections follow one another; the last few are all that can still send.
    if (loggedIn_.size() >= kRememberedLogins) {
        loggedIn_.erase(loggedIn_.begin());
    }
    loggedIn_.push_back(connectionId);
}

bool FeedProtocol::loginSent(std::uint32_t connectionId) const {
    std::lock_guard lock(loginMutex_);
    return std::find(loggedIn_.begin(), loggedIn_.end(), connectionId) != loggedIn_.end();
}

void FeedProtocol::copySidToSlots() {
    // Every slot: a bet reads the sid from the slot of its own table.
    const std::string sid = session_.tableRuntime.sid.get();
    const int count = session_.tableCount();
    for (int table = 1; table <= count; ++table) {
        if (TableSlot* slot = session_.slot(table)) {
            slot->feedSid.assign(sid);  // copied only when it changed: this runs on every frame
        }
    }
}

void FeedProtocol::routeGameInfo(std::string_view text, std::uint32_t connectionId) {
    JsonDocument document;
    if (document.parse(text)) {
        routeGameInfo(document, connectionId);
    }
}

void FeedProtocol::routeGameInfo(const JsonDocument& document, std::uint32_t connectionId) {
    if (!onTableUpdate_) {
        return;
    }
    // "sl" is looked up once and each table's member by key: the same value as the member path
    // "sl['" + key + "']" gives, without reading a path and copying the value per table.
    const boost::json::value* root = document.value();
    if (root == nullptr || !root->is_object()) {
        return;
    }
    const auto slMember = root->get_object().find("sl");
    if (slMember == root->get_object().end() || !slMember->value().is_object()) {
        return;
    }
    const boost::json::object& states = slMember->value().get_object();

    const int count = session_.tableCount();
    for (int table = 1; table <= count; ++table) {
        TableSlot* slot = session_.slot(table);
        if (slot == nullptr || slot->tableKey.empty()) {
            continue;
        }
        const auto member = states.find(slot->tableKey);
        if (member == states.end() || member->value().is_null()) {
            continue;
        }
        runTableUpdate(session_, onTableUpdate_, table, tableFeedUpdateOf(member->value()),
                       connectionId);
    }
}

void FeedProtocol::subscribeTables(std::uint32_t connectionId) {
    std::lock_guard lock(mutex_);
    if (stopping_) {
        return;
    }
    ++generation_;
    pendingConnection_ = connectionId;
    if (!subscriber_.joinable()) {
        try {
            subscriber_ = std::thread(&FeedProtocol::subscriptionLoop, this);
        } catch (const std::system_error&) {
            diag::caught("starting the table subscription");
            pendingConnection_.reset();  // no thread to send it: this subscription is lost
            return;
        }
    }
    wake_.notify_all();
}

void FeedProtocol::cancelSubscription() {
    std::lock_guard lock(mutex_);
    ++generation_;
    pendingConnection_.reset();
    wake_.notify_all();
}

void FeedProtocol::stop() {
    std::thread subscriber;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ++generation_;
        pendingConnection_.reset();
        subscriber = std::move(subscriber_);
        wake_.notify_all();
    }
    if (subscriber.joinable()) {
        subscriber.join();
    }
}

void FeedProtocol::subscriptionLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pendingConnection_.has_value(); });
        if (stopping_) {
            return;
        }
        const std::uint32_t connectionId = *pendingConnection_;
        pendingConnection_.reset();
        const std::uint64_t generation = generation_;
        if (waitStillWanted(lock, timing_.initialDelay, generation)) {
            sendSubscription(connectionId, generation, lock);
        }
    }
}

bool FeedProtocol::waitStillWanted(std::unique_lock<std::mutex>& lock,
                                   std::chrono::milliseconds delay, std::uint64_t generation) {
    wake_.wait_for(lock, delay, [&] { return stopping_ || generation_ != generation; });
    return !stopping_ && generation_ == generation;
}

void FeedProtocol::sendSubscription(std::uint32_t connectionId, std::uint64_t generation,
                                    std::unique_lock<std::mutex>& lock) {
    for (int table = 1; table <= session_.tableCount(); ++table) {
        const TableSlot* slot = session_.slot(table);
        if (slot == nullptr) {
            return;
        }
        // An empty key still gets its three messages, as the server has always seen them.
        const std::string key = slot->tableKey;
        lock.unlock();
        send(replaceAll(feedtext::kShareRequest, feedtext::kKeyPlaceholder, key), connectionId);
        send(replaceAll(feedtext::kJoinTable, feedtext::kKeyPlaceholder, key), connectionId);
        send(replaceAll(feedtext::kStartGame, feedtext::kKeyPlaceholder, key), connectionId);
        lock.lock();
        if (!waitStillWanted(lock, timing_.betweenTables, generation)) {
            return;
        }
    }
}

}  // namespace velmora
