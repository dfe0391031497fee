#pragma once

#include "model/timings.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// WebSocket opcodes as reported to the message callback.
namespace feed_opcode {
inline constexpr int kText = 1;
inline constexpr int kBinary = 2;
inline constexpr int kClose = 8;
inline constexpr int kPing = 9;
inline constexpr int kPong = 10;
}  // namespace feed_opcode

// Why a connect failed or a connection ended, as reported by the client. Other network errors
// are reported with their own text.
namespace feed_reason {
inline constexpr const char* kCertificateNotTrusted = "TLS certificate not trusted";
inline constexpr const char* kCertificateForOtherHost = "TLS certificate names another host";
inline constexpr const char* kTlsFailed = "TLS handshake failed";
inline constexpr const char* kRefused = "connection refused";
inline constexpr const char* kTimeOut = "time-out";
inline constexpr const char* kHostNotFound = "host not found";
inline constexpr const char* kUpgradeRefused = "upgrade refused";
inline constexpr const char* kClosedByPeer = "closed by peer";
inline constexpr const char* kNotUtf8 = "text frame that is not UTF-8";
inline constexpr const char* kProtocolViolation = "WebSocket protocol violation";
inline constexpr const char* kTooLarge = "message too large";
inline constexpr const char* kDropped = "dropped by the client";
inline constexpr const char* kBadUrl = "not a ws:// or wss:// address";
inline constexpr const char* kNotStarted = "feed client not started";
inline constexpr const char* kOnNetworkThread = "connect called on the network thread";
inline constexpr const char* kStopped = "feed client stopped";
inline constexpr const char* kPeerNotReading =
    "the feed stopped reading: more than 1 MiB waited to be sent";
}  // namespace feed_reason

// What may wait to be sent on one connection. A peer that stops reading while it keeps sending
// (echoed pings) would otherwise grow the queue without end; beyond this the connection fails.
inline constexpr std::size_t kMaxQueuedSendBytes = 1024 * 1024;

// The outcome of one connect: the connection id and when the upgrade succeeded, or 0 and why it
// failed (feed_reason or the network error's text).
struct FeedConnectResult {
    std::uint32_t connectionId = 0;
    std::chrono::steady_clock::time_point upgradedAt{};
    std::string failure;
};

// The live-feed client: TLS WebSocket connections on one network thread. Every operation may be
// called from any thread. From inside a callback, connectFeed fails at once (it would wait for the
// very thread it blocks) and closeFeed leaves joining the thread to the next start or the
// destructor; the destructor itself must not run there.
//
// Callbacks run on the network thread. onMessage receives every complete message (fragments
// joined) with opcode 1 or 2, and every control frame (8 close, 9 ping, 10 pong) with its payload;
// a ping is answered with a pong carrying the same payload. onClosed reports the end of a
// connection that connectFeed returned, with the reason when known, except connections ended by
// closeFeed. closeFeed ends open connections with a close handshake (code 1000), bounded by
// FeedTimeouts::closeWait; called from a callback it closes them at once.
class FeedConnection {
public:
    using MessageHandler =
        std::function<void(std::uint32_t connectionId, int opcode, std::string_view data)>;
    using ClosedHandler = std::function<void(std::uint32_t connectionId, std::string_view reason)>;

    static constexpr std::chrono::milliseconds kDefaultConnectTimeout = kFeedConnectTimeout;
    // A message larger than this closes its connection.
    static constexpr std::size_t kMaxMessageBytes = 16u * 1024u * 1024u;

    FeedConnection();
    ~FeedConnection();  // closeFeed()
    FeedConnection(const FeedConnection&) = delete;
    FeedConnection& operator=(const FeedConnection&) = delete;

    // Trusted authorities besides the system store: a PEM file (pz.ini "net"/"ca"); empty for
    // none. Read by the next initFeedClient.
    void setTrustedCaFile(std::filesystem::path caFile);
    void setTimeouts(FeedTimeouts timeouts);

    // Stops a running client, then starts a fresh one: a new network thread and TLS context.
    // secure 0 selects plain WebSocket. The worker thread count is accepted for compatibility:
    // the client always uses one network thread. False when the CA file cannot be loaded.
    bool initFeedClient(int secure = 1, int workerThreads = 0);

    // Applies to connections opened afterwards.
    void registerFeedCallbacks(MessageHandler onMessage, ClosedHandler onClosed);

    // Connects and upgrades; returns the connection id once the server has accepted the upgrade,
    // 0 on failure, when the client is not started, or after the time-out (the attempt is then
    // abandoned and its connection closed).
    std::uint32_t connectFeed(std::string_view url,
                              std::chrono::milliseconds timeout = kDefaultConnectTimeout);
    // connectFeed that also tells why it failed.
    FeedConnectResult tryConnectFeed(std::string_view url,
                                     std::chrono::milliseconds timeout = kDefaultConnectTimeout);

    // Queues the text's bytes as one binary message.
    void sendFeedText(std::string_view text, std::uint32_t connectionId);
    // Queues one binary message; true when queued on an open connection.
    bool sendFeedBytes(std::uint32_t connectionId, std::string_view bytes);

    bool isFeedConnected(std::uint32_t connectionId) const;
    // Forced disconnect; onClosed follows on the network thread.
    void dropFeedConnection(std::uint32_t connectionId);
    // Closes every connection (close handshake first, see above) and stops the network thread.
    // Safe to call when not started.
    void closeFeed();

    bool isStarted() const;
    bool secure() const { return secure_.load(); }

    // The feed's current connection, as recorded by whoever starts the feed; 0 = none.
    std::uint32_t connectionId() const { return connectionId_.load(); }
    void setConnectionId(std::uint32_t id) { connectionId_.store(id); }

    class Client;  // one started client: io_context, network thread, TLS context, connections

private:
    std::shared_ptr<Client> currentClient() const;
    void joinRetired();

    mutable std::mutex mutex_;  // guards client_, retired_, the settings below and the callbacks
    std::shared_ptr<Client> client_;
    // Clients closed from their own network thread; joined by the next call from another thread.
    std::vector<std::shared_ptr<Client>> retired_;
    std::filesystem::path caFile_;
    FeedTimeouts timeouts_;
    MessageHandler onMessage_;
    ClosedHandler onClosed_;
    std::mutex lifecycleMutex_;  // one initFeedClient at a time
    std::atomic<int> secure_{1};
    std::atomic<std::uint32_t> nextId_{1};
    std::atomic<std::uint32_t> connectionId_{0};
};

}  // namespace velmora
