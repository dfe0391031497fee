#pragma once

#include "feed/table_dispatch.h"
#include "model/timings.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velmora {

class JsonDocument;
class SessionState;

// Sends one message text on the feed connection with that id (the client's sendFeedText).
using FeedSender = std::function<void(std::string_view text, std::uint32_t connectionId)>;

// Where the messages that other subsystems interpret go. Empty handlers do nothing.
struct FeedHandlers {
    std::function<void(std::string_view text)> onBet;       // handleBetReply
    std::function<void(std::string_view text)> onPoolInfo;  // handlePoolInfo
    TableHandler onTableUpdate;                             // processTableUpdate
    // After "onUserInfo" (the hall login's answer) was handled on that connection; the
    // composition root passes it on to FeedStarter::hallLoginDone.
    std::function<void(std::uint32_t connectionId)> onHallLogin;
};

// The feed's message protocol: answers the hall login handshake, subscribes the configured tables,
// echoes keep-alive messages and routes game updates, bet replies and pool information.
// dispatchFeedMessage runs on the network thread and never blocks for long: each frame is parsed
// once and every table's part handed to its update as a parsed value, right there (an update only
// changes the table's state and passes the round's events on; nothing in it waits for the
// network), and the subscription runs on a thread owned by this object.
class FeedProtocol {
public:
    FeedProtocol(SessionState& session, FeedSender sender, FeedHandlers handlers = {},
                 SubscriptionTiming timing = {});
    ~FeedProtocol();  // stop()
    FeedProtocol(const FeedProtocol&) = delete;
    FeedProtocol& operator=(const FeedProtocol&) = delete;

    // One complete message from the connection. Control frames (opcode 8 and above: close, PING,
    // PONG) are not messages and are ignored; text that is not JSON is ignored. A message that is
    // not valid UTF-8 is read with U+FFFD for each invalid sequence, like every other text
    // received, and handled (and echoed) in that form.
    void dispatchFeedMessage(std::uint32_t connectionId, int opcode, std::string_view data);

    // Runs the update of every configured table named in the message's "sl" with its part, in the
    // order of the table list. A null part is no update.
    void routeGameInfo(std::string_view text, std::uint32_t connectionId);

    // After the initial delay, sends the share, join-table and start-game messages of every
    // configured table, one table per step. Runs on this object's subscription thread and
    // replaces a subscription that is still pending or under way.
    void subscribeTables(std::uint32_t connectionId);

    // Abandons a pending or running subscription (for example when its connection closed).
    void cancelSubscription();

    // Cancels the subscription for good and joins its thread. Later subscriptions are ignored.
    // Not to be called from the sender while it sends a subscription message.
    void stop();

private:
    void routeGameInfo(const JsonDocument& document, std::uint32_t connectionId);
    void dispatchParsed(const JsonDocument& document, std::uint32_t connectionId,
                        std::string_view text);
    void send(std::string_view text, std::uint32_t connectionId) const;
    void handleUserInfo(std::string_view text, std::uint32_t connectionId);
    void copySidToSlots();
    void noteLoginSent(std::uint32_t connectionId);
    bool loginSent(std::uint32_t connectionId) const;
    void subscriptionLoop();
    // Waits up to `delay`; true when the subscription of `generation` should go on.
    bool waitStillWanted(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds delay,
                         std::uint64_t generation);
    void sendSubscription(std::uint32_t connectionId, std::uint64_t generation,
                          std::unique_lock<std::mutex>& lock);

    SessionState& session_;
    const FeedSender sender_;
    const std::function<void(std::string_view)> onBet_;
    const std::function<void(std::string_view)> onPoolInfo_;
    const std::function<void(std::uint32_t)> onHallLogin_;
    const TableHandler onTableUpdate_;
    const SubscriptionTiming timing_;

    // The connections on which the login was sent ("onHallLogin" answered), newest last.
    static constexpr std::size_t kRememberedLogins = 8;
    mutable std::mutex loginMutex_;
    std::vector<std::uint32_t> loggedIn_;  // guarded by loginMutex_

    std::mutex mutex_;  // guards everything below
    std::condition_variable wake_;
    std::optional<std::uint32_t> pendingConnection_;
    std::uint64_t generation_ = 0;  // bumped by every new request and every cancellation
    bool stopping_ = false;
    std::thread subscriber_;  // started with the first subscription
};

}  // namespace velmora
