#include "feed/feed_start.h"

#include "model/session_state.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace velmora {

namespace {
// The client's own thread count is fixed; this is what the start asks for.
constexpr int kAgentWorkerThreads = 30;
}  // namespace

std::string feedChannelUrl(const FeedChoice& choice, const NetSettings& net) {
    if (choice.channel == 1) {
        return net.feed1Url + kFeedChannel1Path;
    }
    if (choice.channel == 2) {
        return net.feed2Url + kFeedChannel2Path;
    }
    return {};
}

ReconnectBackoff::ReconnectBackoff(ReconnectPolicy policy, std::uint64_t seed)
    : policy_(policy), baseMs_(static_cast<double>(policy.initialDelay.count())), random_(seed) {}

std::chrono::milliseconds ReconnectBackoff::nextDelay() {
    const double maxMs = static_cast<double>(policy_.maxDelay.count());
    const double base = std::min(baseMs_, maxMs);
    baseMs_ = std::min(baseMs_ * policy_.growth, maxMs);
    double factor = 1.0;
    if (policy_.jitter > 0.0) {
        std::uniform_real_distribution<double> spread(-policy_.jitter, policy_.jitter);
        factor += spread(random_);
    }
    const double delay = std::clamp(base * factor, 1.0, std::max(maxMs, 1.0));
    return std::chrono::milliseconds(static_cast<std::int64_t>(delay));
}

void ReconnectBackoff::reset() {
    baseMs_ = static_cast<double>(policy_.initialDelay.count());
}

// Everything the starter's thread and the feed's close callback share. The callback holds it
// weakly, so a close reported while the starter goes away finds nothing to touch.
class FeedStarter::Core : public std::enable_shared_from_this<Core> {
public:
    Core(SessionState& session, FeedConnection& feed, NetSource net,
         FeedConnection::MessageHandler onMessage, FeedStatusObserver& status,
         FeedStartOptions options)
        : session_(session),
          feed_(feed),
          net_(std::move(net)),
          onMessage_(std::move(onMessage)),
          status_(status),
          options_(std::move(options)),
          backoff_(options_.reconnect) {}

    ~Core() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void launch() {
        thread_ = std::thread([this] { run(); });
    }

    void postStart() { post({Kind::Start, 0, {}, {}, 0}); }

    void postClosed(std::uint32_t id, std::string_view reason) {
        post({Kind::Closed, id, std::string(reason), Clock::now(), 0});
    }

    void hallLoginDone(std::uint32_t id) {
        std::lock_guard lock(mutex_);
        hallLoginId_ = id;
    }

    void closeFeed() {
        {
            std::lock_guard lock(mutex_);
            ++generation_;
            events_.clear();
            retryAt_.reset();
        }
        std::lock_guard step(stepMutex_);
        closeClient();
    }

    void stop() {
        std::lock_guard once(stopMutex_);
        if (stopped_) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            ++generation_;
            events_.clear();
            retryAt_.reset();
        }
        wake_.notify_all();
        {
            // Ends a connect in progress at once.
            std::lock_guard step(stepMutex_);
            closeClient();
        }
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
            thread_.join();
        }
        std::lock_guard step(stepMutex_);
        closeClient();
        stopped_ = true;
    }

private:
    using Clock = std::chrono::steady_clock;
    enum class Kind { Start, Closed, Retry };
    struct Event {
        Kind kind = Kind::Start;
        std::uint32_t id = 0;
        std::string reason;            // Closed: why the connection ended
        Clock::time_point at{};        // Closed: when it was reported
        std::uint64_t generation = 0;  // set when the event is taken
    };

    void post(Event event) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            events_.push_back(std::move(event));
        }
        wake_.notify_all();
    }

    void run() {
        for (;;) {
            Event event;
            {
                std::unique_lock lock(mutex_);
                for (;;) {
                    if (stopping_) {
                        return;
                    }
                    if (!events_.empty()) {
                        event = std::move(events_.front());
                        events_.pop_front();
                        break;
                    }
                    if (retryAt_) {
                        if (Clock::now() >= *retryAt_) {
                            retryAt_.reset();
                            event.kind = Kind::Retry;
                            break;
                        }
                        wake_.wait_until(lock, *retryAt_);
                    } else {
                        wake_.wait(lock);
                    }
                }
                // A closeFeed after this point voids the event.
                event.generation = generation_;
            }
            handle(event);
        }
    }

    void handle(const Event& event) {
        switch (event.kind) {
            case Kind::Start:
                backoff_.reset();
                break;
            case Kind::Closed:
                if (!reconnectAtOnce(event)) {
                    return;
                }
                break;
            case Kind::Retry:
                break;
        }
        {
            std::lock_guard lock(mutex_);
            retryAt_.reset();
        }
        attempt(event.generation);
    }

    // The close of the current connection (older ones were replaced): reported as a drop. True
    // when the connection was healthy and the next attempt starts now; otherwise the drop counts
    // as a failed attempt and a retry is scheduled.
    bool reconnectAtOnce(const Event& event) {
        std::lock_guard step(stepMutex_);
        if (stale(event.generation) || event.id == 0 || event.id != feed_.connectionId()) {
            return false;
        }
        feed_.setConnectionId(0);
        bool loggedIn = false;
        {
            std::lock_guard lock(mutex_);
            loggedIn = hallLoginId_ == event.id;
        }
        const bool healthy = loggedIn && event.at - connectedAt_ >= options_.minHealthy;
        FeedStatus status{FeedStatus::Kind::Dropped, url_, event.id, std::chrono::milliseconds(0),
                          event.reason};
        if (healthy) {
            backoff_.reset();
        } else {
            status.retryIn = backoff_.nextDelay();
            scheduleRetry(status.retryIn);
        }
        status_.feedStatus(status);
        return healthy;
    }

    bool stale(std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        return stopping_ || generation_ != generation;
    }

    void scheduleRetry(std::chrono::milliseconds delay) {
        std::lock_guard lock(mutex_);
        retryAt_ = Clock::now() + delay;
    }

    // One start: the steps run under stepMutex_ so that closeFeed never interleaves with them;
    // the wait for the upgrade runs outside it, so that closeFeed can cut it short. Statuses
    // are reported under stepMutex_ too, so that none follows the Closed of a closeFeed.
    void attempt(std::uint64_t generation) {
        std::unique_lock step(stepMutex_);
        if (stale(generation)) {
            return;
        }
        session_.tableRuntime.sid.set(session_.main.feedChoice().token);

        FeedConnection& feed = feed_;
        feed.closeFeed();  // one client at a time: the old one is gone before the new one starts
        feed.setConnectionId(0);
        const NetSettings net = net_();
        url_ = feedChannelUrl(session_.main.feedChoice(), net);
        feed.setTrustedCaFile(net.caFile);
        feed.setTimeouts(options_.timeouts);
        const bool started = feed.initFeedClient(1, kAgentWorkerThreads);
        feed.registerFeedCallbacks(
            onMessage_, [weak = weak_from_this()](std::uint32_t id, std::string_view reason) {
                if (auto core = weak.lock()) {
                    core->postClosed(id, reason);
                }
            });
        if (url_.empty()) {
            running_ = false;
            status_.feedStatus({FeedStatus::Kind::Failed, url_, 0, std::chrono::milliseconds(0),
                                feed_reason::kNoChannel});
            return;
        }
        running_ = true;
        if (!started) {
            fail(feed_reason::kCaFileUnreadable);
            return;
        }
        status_.feedStatus(
            {FeedStatus::Kind::Connecting, url_, 0, std::chrono::milliseconds(0), {}});
        const std::string url = url_;
        step.unlock();

        const FeedConnectResult result = feed.tryConnectFeed(url, options_.connectTimeout);

        step.lock();
        if (stale(generation)) {
            return;  // closed or stopped meanwhile; the closing side has released the client
        }
        feed.setConnectionId(result.connectionId);
        if (result.connectionId == 0) {
            fail(result.failure);
            return;
        }
        connectedAt_ = result.upgradedAt;
        status_.feedStatus({FeedStatus::Kind::Connected,
                            url_,
                            result.connectionId,
                            std::chrono::milliseconds(0),
                            {}});
    }

    // A failed attempt (caller holds stepMutex_): the next one follows after the back-off.
    void fail(std::string reason) {
        const auto delay = backoff_.nextDelay();
        scheduleRetry(delay);
        status_.feedStatus({FeedStatus::Kind::Failed, url_, 0, delay, std::move(reason)});
    }

    // Caller holds stepMutex_.
    void closeClient() {
        const std::uint32_t id = feed_.connectionId();
        feed_.closeFeed();
        feed_.setConnectionId(0);
        if (running_) {
            running_ = false;
            status_.feedStatus(
                {FeedStatus::Kind::Closed, url_, id, std::chrono::milliseconds(0), {}});
        }
    }

    SessionState& session_;
    FeedConnection& feed_;
    const NetSource net_;
    const FeedConnection::MessageHandler onMessage_;
    FeedStatusObserver& status_;
    const FeedStartOptions options_;
    ReconnectBackoff backoff_;  // the starter's thread only

    std::mutex mutex_;  // guards the fields below
    std::condition_variable wake_;
    std::deque<Event> events_;
    std::optional<Clock::time_point> retryAt_;
    bool stopping_ = false;
    std::uint64_t generation_ = 0;   // bumped by closeFeed and stop: starts begun earlier are void
    std::uint32_t hallLoginId_ = 0;  // the last connection whose hall login was answered

    std::mutex stepMutex_;  // the steps of one start, or one close; guards the fields below
    std::string url_;       // of the current or last attempt
    Clock::time_point connectedAt_{};  // when the current connection was upgraded
    bool running_ = false;             // started and not closed: a closeFeed or stop reports Closed
    std::mutex stopMutex_;
    bool stopped_ = false;
    std::thread thread_;
};

FeedStarter::FeedStarter(SessionState& session, FeedConnection& feed, NetSource net,
                         FeedConnection::MessageHandler onMessage, FeedStatusObserver& status,
                         FeedStartOptions options)
    : core_(std::make_shared<Core>(session, feed, std::move(net), std::move(onMessage), status,
                                   std::move(options))) {
    core_->launch();
    session.addStopHook([weak = std::weak_ptr<Core>(core_)] {
        if (auto core = weak.lock()) {
            core->stop();
        }
    });
}

FeedStarter::~FeedStarter() {
    core_->stop();
}

void FeedStarter::startFeed() {
    core_->postStart();
}

void FeedStarter::hallLoginDone(std::uint32_t connectionId) {
    core_->hallLoginDone(connectionId);
}

void FeedStarter::closeFeed() {
    core_->closeFeed();
}

void FeedStarter::stop() {
    core_->stop();
}

}  // namespace velmora
