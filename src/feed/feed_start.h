#pragma once

#include "feed/feed_connection.h"
#include "feed/feed_status.h"
#include "model/feed_choice.h"
#include "model/settings.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace velmora {

class SessionState;

// Paths of the two feed channels, appended to the channel's base URL.
inline constexpr const char* kFeedChannel1Path = "/fxLive/fxLB?gameType=singleline1";
inline constexpr const char* kFeedChannel2Path = "/fxLive/fxLB?gameType=h5multi3";

// The URL of the chosen channel ("单选框1" "通道1" or "单选框2" "通道2"); no channel chosen gives
// "" (nothing to connect).
std::string feedChannelUrl(const FeedChoice& choice, const NetSettings& net);

class ReconnectBackoff {
public:
    explicit ReconnectBackoff(ReconnectPolicy policy, std::uint64_t seed = std::random_device{}());

    std::chrono::milliseconds nextDelay();  // the wait before the next attempt; then grows
    void reset();                           // after a connection that proved healthy

private:
    ReconnectPolicy policy_;
    double baseMs_;
    std::mt19937_64 random_;
};

// Starts the live feed and keeps it running: `startFeed` reads the token box into the session's
// sid, closes the client that runs, and connects on the selected channel. When a healthy
// connection drops (hall login answered, older than minHealthy) it connects again at once and the
// waiting times start over; a failed attempt, and a connection that dies young, count as failures
// and wait (ReconnectPolicy), so that a server that drops every link at once is not re-dialled at
// handshake rate. All starts run one at a time on the starter's own thread, so the button and a
// reconnect never overlap and the window thread never waits for the network.
//
// Runs the given feed client. Registers a stop hook on the session, so that the session's clean-up
// stops the starter before it releases anything. The status observer must outlive the starter.
class FeedStarter {
public:
    using NetSource = std::function<NetSettings()>;  // read at every start (pz.ini "net")

    FeedStarter(SessionState& session, FeedConnection& feed, NetSource net,
                FeedConnection::MessageHandler onMessage, FeedStatusObserver& status,
                FeedStartOptions options = {});
    ~FeedStarter();  // stop()
    FeedStarter(const FeedStarter&) = delete;
    FeedStarter& operator=(const FeedStarter&) = delete;

    // Queues a start (the "登录平台" button); returns at once.
    void startFeed();
    // The feed protocol has answered the hall login ("onUserInfo") on that connection. Any
    // thread; returns at once.
    void hallLoginDone(std::uint32_t connectionId);
    // The stop action: cancels pending reconnects and a start in progress, then closes the client
    // (waiting up to FeedTimeouts::closeWait for the close handshake). A later startFeed starts
    // again.
    void closeFeed();
    // Final: closeFeed, then ends the starter's thread. Later calls do nothing.
    void stop();

    class Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace velmora
