#pragma once

// One WebSocket connection of the feed client. Internal to the client (feed_connection.cpp); the
// rest of the program uses FeedConnection.

#include "feed/feed_connection.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

namespace velmora::feed_detail {

// Hands the outcome of one connect attempt from the network thread to the waiting connectFeed.
// Whichever comes first wins: the upgrade (open), a failure, or the caller giving up (abandoned).
class ConnectWaiter {
public:
    // False when the caller already gave up: the connection must then be closed unreported.
    bool markOpen();
    void markFailed(std::string reason);
    // True once open; false on failure or when the time-out passed first (the attempt is then
    // abandoned). Fills in when it opened, or why it failed.
    bool waitOpen(std::chrono::milliseconds timeout, FeedConnectResult& result);

private:
    enum class State { Pending, Open, Failed, Abandoned };
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Pending;
    std::chrono::steady_clock::time_point openedAt_{};
    std::string reason_;
};

// What a session needs from its client. The handlers are copies, so a session never reaches into
// a client that is being stopped.
struct SessionContext {
    std::uint32_t id = 0;
    FeedConnection::MessageHandler onMessage;
    FeedConnection::ClosedHandler onClosed;
    std::shared_ptr<ConnectWaiter> waiter;
    // Set while the client is being stopped: ends seen then are not reported.
    std::shared_ptr<std::atomic<bool>> stopping;
    // Removes the session from its client's registry; called on the network thread when it ends.
    std::function<void(std::uint32_t)> onEnded;
    FeedTimeouts timeouts;
};

class FeedSession {
public:
    virtual ~FeedSession() = default;

    // Resolve, connect, TLS (secure sessions), upgrade, then read until the connection ends.
    virtual void start(std::string host, int port, std::string target) = 0;
    // Queues one binary message; ignored once the connection has ended.
    virtual void send(std::string bytes) = 0;
    // Forced close; reported like any other end.
    virtual void drop() = 0;
    // Sends a close frame (1000, normal) on an open connection and calls done once the peer has
    // answered and the connection is closed, or at once when it is not open. done may never be
    // called if the network thread stops first. The end is not reported.
    virtual void closeGracefully(std::function<void()> done) = 0;
    // Closes the socket at once, unreported. Only while no handler of the session can run
    // elsewhere: after the network thread has stopped, or on that thread.
    virtual void closeNow() = 0;

    bool isOpen() const { return open_.load(); }

protected:
    std::atomic<bool> open_{false};
};

std::shared_ptr<FeedSession> makeSecureSession(boost::asio::io_context& io,
                                               boost::asio::ssl::context& tls,
                                               SessionContext context);
std::shared_ptr<FeedSession> makePlainSession(boost::asio::io_context& io, SessionContext context);

}  // namespace velmora::feed_detail
