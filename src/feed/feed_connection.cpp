/*
 * Keeps the client end of the feed's connections. FeedConnection holds the settings, the callbacks
 * and the current Client; a Client owns one io_context, the thread that runs it, and its sessions
 * by connection id. initFeedClient() must succeed before a connect, which opens a session and
 * blocks the caller until the network thread reports the outcome through a ConnectWaiter. Closing
 * detaches the Client and shuts it down; if that happens on its own network thread, it is set
 * aside in retired_ and joined by a later start or the destructor. Where both mutexes are needed,
 * FeedConnection's is taken before the Client's.
 */
#include "feed/feed_connection.h"
#include "platform/diagnostic_log.h"
#include "platform/path_text.h"
#include "platform/system_trust.h"

#include "feed/feed_session.h"
#include "feed/feed_url.h"

#include <condition_variable>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

namespace velmora {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;

// One started client. Declaration order matters: the TLS context outlives the io_context, whose
// destruction releases the sessions still held by pending handlers.
class FeedConnection::Client {
public:
    Client(bool secure, std::optional<ssl::context> tls, FeedTimeouts timeouts)
        : secure_(secure), tls_(std::move(tls)), timeouts_(timeouts) {
        // Started in the body, when the members runNetwork() uses have all been constructed.
        thread_ = std::thread([this] { runNetwork(); });
        threadId_ = thread_.get_id();
    }

    ~Client() {
        shutdown();
        if (thread_.joinable()) {
            // Only reachable when the last owner is the network thread itself.
            thread_.detach();
        }
    }

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Compares with a stored id because thread_ itself loses its id once joined.
    bool onNetworkThread() const { return std::this_thread::get_id() == threadId_; }

    // Stops the network thread; connections end unreported (open ones with a close handshake,
    // unless this is the network thread itself) and a waiting connectFeed returns. Joins unless
    // called from the network thread itself (then the owner joins later).
    void shutdown() {
        // The sessions move into locals so that they stay alive until the end of this function,
        // while a remove() arriving meanwhile finds an empty map. A second shutdown finds nothing
        // to close and is left with the join.
        std::unordered_map<std::uint32_t, std::shared_ptr<feed_detail::FeedSession>> sessions;
        std::unordered_map<std::uint32_t, std::shared_ptr<feed_detail::ConnectWaiter>> waiters;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            sessions.swap(sessions_);
            waiters.swap(waiters_);
        }
        stopping_->store(true);
        // Done before the close handshakes, so that a caller blocked in a connect need not sit
        // through closeWait as well.
        for (auto& [id, waiter] : waiters) {
            waiter->markFailed(feed_reason::kStopped);
        }
        // Waiting here on the network thread would block the thread that has to carry the peers'
        // answers.
        if (!onNetworkThread()) {
            closeHandshakes(sessions);
        }
        // Makes io_.run() return without running the handlers still queued; the work guard would
        // otherwise keep it going for good.
        io_.stop();
        std::lock_guard join(joinMutex_);
        if (thread_.joinable() && !onNetworkThread()) {
            thread_.join();
        }
        // No handler runs any more (or this is the network thread itself): the peers learn of
        // the end now rather than when the io_context goes.
        for (auto& [id, session] : sessions) {
            session->closeNow();
        }
        // sessions are released here, while the io_context still exists.
    }

    std::shared_ptr<feed_detail::FeedSession> open(
        std::uint32_t id, const FeedUrl& url, FeedConnection::MessageHandler onMessage,
        FeedConnection::ClosedHandler onClosed,
        std::shared_ptr<feed_detail::ConnectWaiter> waiter) {
        feed_detail::SessionContext context;
        context.id = id;
        context.onMessage = std::move(onMessage);
        context.onClosed = std::move(onClosed);
        context.waiter = waiter;
        context.stopping = stopping_;
        context.onEnded = [this](std::uint32_t ended) { remove(ended); };
        context.timeouts = timeouts_;

        // The stopped_ check and the insertion share one lock: either shutdown() finds this
        // session in the map, or open() sees stopped_ and creates none. Starting it under the same
        // lock also means that remove() cannot look for the id before it has been entered.
        std::lock_guard lock(mutex_);
        if (stopped_) {
            return nullptr;
        }
        // tls_ holds a value whenever secure_ is true; initFeedClient() sets both from the same
        // flag.
        auto session = secure_ ? feed_detail::makeSecureSession(io_, *tls_, std::move(context))
                               : feed_detail::makePlainSession(io_, std::move(context));
        sessions_.emplace(id, session);
        waiters_.emplace(id, std::move(waiter));
        session->start(url.host, url.port, url.path);
        return session;
    }

    // True means that the session was open and has been given the bytes, not that the peer has
    // received them.
    bool send(std::uint32_t id, std::string bytes) {
        std::lock_guard lock(mutex_);
        const auto it = sessions_.find(id);
        if (it == sessions_.end() || !it->second->isOpen()) {
            return false;
        }
        it->second->send(std::move(bytes));
        return true;
    }

    bool isOpen(std::uint32_t id) const {
        std::lock_guard lock(mutex_);
        const auto it = sessions_.find(id);
        return it != sessions_.end() && it->second->isOpen();
    }

    // The map entry stays in place here; it goes when the session reports its end through onEnded,
    // which calls remove().
    void drop(std::uint32_t id) {
        std::lock_guard lock(mutex_);
        const auto it = sessions_.find(id);
        if (it != sessions_.end()) {
            it->second->drop();
        }
    }

private:
    // Sends every session a close frame and waits, at most closeWait in all, until the peers
    // have answered. What is still open afterwards is closed by the caller.
    void closeHandshakes(
        const std::unordered_map<std::uint32_t, std::shared_ptr<feed_detail::FeedSession>>&
            sessions) {
        if (sessions.empty()) {
            return;
        }
        struct Pending {
            std::mutex mutex;
            std::condition_variable done;
            std::size_t left = 0;
        };
        // Shared with the handlers, which may outlive this wait.
        auto pending = std::make_shared<Pending>();
        // Set to the full count before the first close is requested, as an answer may come in
        // while the loop is still running. With three sessions and two answers, left stands at 1
        // and the wait lasts until closeWait is over.
        pending->left = sessions.size();
        for (const auto& [id, session] : sessions) {
            session->closeGracefully([pending] {
                std::lock_guard lock(pending->mutex);
                --pending->left;
                pending->done.notify_all();
            });
        }
        std::unique_lock lock(pending->mutex);
        pending->done.wait_for(lock, timeouts_.closeWait, [&] { return pending->left == 0; });
    }

    void runNetwork() {
        // A handler that throws must not end the feed's only network thread.
        for (;;) {
            try {
                // Returns normally once shutdown() stops the context. After an exception the loop
                // calls it again, which asio permits without a restart.
                io_.run();
                return;
            } catch (...) {
                diag::caught("the feed's network thread");
            }
        }
    }

    void remove(std::uint32_t id) {
        // Declared before the lock so that it is destroyed after it: if this was the last
        // reference, the session's destructor runs with mutex_ free.
        std::shared_ptr<feed_detail::FeedSession> released;
        std::lock_guard lock(mutex_);
        const auto it = sessions_.find(id);
        if (it != sessions_.end()) {
            released = std::move(it->second);
            sessions_.erase(it);
        }
        waiters_.erase(id);
    }

    const bool secure_;
    std::optional<ssl::context> tls_;
    const FeedTimeouts timeouts_;
    net::io_context io_{1};
    // Keeps run() from returning while there is no connection, as before the first connect.
    net::executor_work_guard<net::io_context::executor_type> work_{io_.get_executor()};
    std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
    mutable std::mutex mutex_;  // guards the maps and stopped_
    std::unordered_map<std::uint32_t, std::shared_ptr<feed_detail::FeedSession>> sessions_;
    // Kept beside the sessions so that shutdown() can wake callers still waiting for a connect to
    // finish.
    std::unordered_map<std::uint32_t, std::shared_ptr<feed_detail::ConnectWaiter>> waiters_;
    bool stopped_ = false;
    std::mutex joinMutex_;
    std::thread thread_;
    std::thread::id threadId_;  // set once, before the client is shared
};

FeedConnection::FeedConnection() = default;

FeedConnection::~FeedConnection() {
    closeFeed();
    joinRetired();
}

// Takes effect at the next initFeedClient(); a client already running keeps the TLS context it was
// built with.
void FeedConnection::setTrustedCaFile(std::filesystem::path caFile) {
    std::lock_guard lock(mutex_);
    caFile_ = std::move(caFile);
}

void FeedConnection::setTimeouts(FeedTimeouts timeouts) {
    std::lock_guard lock(mutex_);
    timeouts_ = timeouts;
}

// Replaces a running client, whose connections end. False means that the CA file could not be
// loaded; by then the former client is closed, so the feed is left not started. The thread count
// is ignored, as a Client runs a single network thread.
bool FeedConnection::initFeedClient(int secure, int /*workerThreads*/) {
    // Held throughout, so that two starts cannot interleave their closing and creating of clients.
    std::lock_guard lifecycle(lifecycleMutex_);
    closeFeed();
    joinRetired();

    std::filesystem::path caFile;
    FeedTimeouts timeouts;
    {
        std::lock_guard lock(mutex_);
        caFile = caFile_;
        timeouts = timeouts_;
    }
    secure_.store(secure != 0 ? 1 : 0);

    std::optional<ssl::context> tls;
    if (secure != 0) {
        tls.emplace(ssl::context::tls_client);
        boost::system::error_code ec;
        tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3);
        tls->set_verify_mode(ssl::verify_peer);
        addSystemTrust(SSL_CTX_get_cert_store(tls->native_handle()));
        // The file adds to the system's trusted roots rather than replacing them.
        if (!caFile.empty()) {
            // UTF-8: OpenSSL opens it with the wide call on Windows.
            tls->load_verify_file(pathText(caFile), ec);
            if (ec) {
                return false;
            }
        }
    }

    auto client = std::make_shared<Client>(secure != 0, std::move(tls), timeouts);
    std::lock_guard lock(mutex_);
    client_ = std::move(client);
    return true;
}

// Applies to connections opened afterwards; each connect copies the handlers held at that moment.
void FeedConnection::registerFeedCallbacks(MessageHandler onMessage, ClosedHandler onClosed) {
    std::lock_guard lock(mutex_);
    onMessage_ = std::move(onMessage);
    onClosed_ = std::move(onClosed);
}

std::uint32_t FeedConnection::connectFeed(std::string_view url, std::chrono::milliseconds timeout) {
    return tryConnectFeed(url, timeout).connectionId;
}

FeedConnectResult FeedConnection::tryConnectFeed(std::string_view url,
                                                 std::chrono::milliseconds timeout) {
    const auto parsed = parseFeedUrl(url);
    // Ports 1 to 65535 pass; 0 and 65536 are refused as a bad URL before a client is looked for.
    if (!parsed || parsed->host.empty() || parsed->port <= 0 || parsed->port > 65535) {
        return {.failure = feed_reason::kBadUrl};
    }
    // This shared reference keeps the Client alive through the wait below, even if closeFeed()
    // lets go of it meanwhile; the shutdown then fails the waiter, which ends the wait.
    const auto client = currentClient();
    if (!client) {
        return {.failure = feed_reason::kNotStarted};
    }
    // Waiting on the network thread would stall the very thread that completes the connect.
    if (client->onNetworkThread()) {
        return {.failure = feed_reason::kOnNetworkThread};
    }

    MessageHandler onMessage;
    ClosedHandler onClosed;
    {
        std::lock_guard lock(mutex_);
        onMessage = onMessage_;
        onClosed = onClosed_;
    }
    std::uint32_t id = nextId_.fetch_add(1);
    // The counter wraps from 4294967295 to 0. That value is never given to a connection, so the
    // next one, 1, is taken.
    if (id == 0) {
        id = nextId_.fetch_add(1);
    }

    auto waiter = std::make_shared<feed_detail::ConnectWaiter>();
    if (!client->open(id, *parsed, std::move(onMessage), std::move(onClosed), waiter)) {
        return {.failure = feed_reason::kStopped};
    }
    FeedConnectResult result;
    if (waiter->waitOpen(timeout, result)) {
        result.connectionId = id;
        return result;
    }
    // After a timeout the attempt may still be under way; dropping it keeps a late success from
    // leaving a connection whose id the caller never received.
    client->drop(id);
    return result;
}

void FeedConnection::sendFeedText(std::string_view text, std::uint32_t connectionId) {
    sendFeedBytes(connectionId, text);
}

bool FeedConnection::sendFeedBytes(std::uint32_t connectionId, std::string_view bytes) {
    // Held across the call so that closeFeed() cannot take the client away in the middle of it.
    std::lock_guard lock(mutex_);
    return client_ && client_->send(connectionId, std::string(bytes));
}

bool FeedConnection::isFeedConnected(std::uint32_t connectionId) const {
    std::lock_guard lock(mutex_);
    return client_ && client_->isOpen(connectionId);
}

void FeedConnection::dropFeedConnection(std::uint32_t connectionId) {
    std::lock_guard lock(mutex_);
    if (client_) {
        client_->drop(connectionId);
    }
}

void FeedConnection::closeFeed() {
    std::shared_ptr<Client> client;
    {
        std::lock_guard lock(mutex_);
        // Whoever moves the pointer out does the shutdown; a concurrent caller finds it empty and
        // returns. The shutdown itself runs without mutex_, because it can last as long as
        // closeWait and callbacks on the network thread may need that mutex to finish.
        client = std::move(client_);
    }
    if (!client) {
        return;
    }
    client->shutdown();
    if (client->onNetworkThread()) {
        // Called from a callback: the thread ends when the callback returns; join it later.
        std::lock_guard lock(mutex_);
        // Keeps the Client alive: dropping the last reference here would destroy the io_context
        // while its thread is still inside run().
        retired_.push_back(std::move(client));
    }
}

bool FeedConnection::isStarted() const {
    std::lock_guard lock(mutex_);
    return client_ != nullptr;
}

std::shared_ptr<FeedConnection::Client> FeedConnection::currentClient() const {
    std::lock_guard lock(mutex_);
    return client_;
}

void FeedConnection::joinRetired() {
    std::vector<std::shared_ptr<Client>> retired;
    {
        std::lock_guard lock(mutex_);
        retired.swap(retired_);
    }
    for (auto& client : retired) {
        // A thread cannot join itself, so a client whose own callback led here goes back on the
        // list for a later call.
        if (client->onNetworkThread()) {
            std::lock_guard lock(mutex_);
            retired_.push_back(std::move(client));
        } else {
            // The maps were emptied by the first shutdown, so what this adds is the join that
            // could not be done then.
            client->shutdown();
        }
    }
}

}  // namespace velmora
