#include "feed/feed_start.h"

#include "feed/worker_pool.h"
#include "model/session_state.h"
#include "model/view_state.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace velmora {

namespace {
// The client's own thread count is fixed; this is what the start asks for.
constexpr int kAgentWorkerThreads = 30;
}  // namespace

std::string feedChannelUrl(const MainView& view, const NetSettings& net) {
    const bool channel1 = view.checked(control::kChannel1);
    const bool channel2 = view.checked(control::kChannel2);
    if (channel1 && !channel2) {
        return net.feed1Url + kFeedChannel1Path;
    }
    if (channel2 && !channel1) {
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
    Core(SessionState& session, FeedConnection& feed, WorkerPool& pool, NetSource net,
         FeedConnection::MessageHandler onMessage, FeedStartOptions options)
        : session_(session),
          feed_(feed),
          pool_(pool),
          net_(std::move(net)),
          onMessage_(std::move(onMessage)),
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

    void post(std::uint32_t closedId, bool closed) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
            events_.push_back({closed ? Kind::Closed : Kind::Start, closedId});
        }
        wake_.notify_all();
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
    enum class Kind { Start, Closed, Retry };
    struct Event {
        Kind kind = Kind::Start;
        std::uint32_t id = 0;
    };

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
                        event = events_.front();
                        events_.pop_front();
                        break;
                    }
                    if (retryAt_) {
                        if (std::chrono::steady_clock::now() >= *retryAt_) {
                            retryAt_.reset();
                            event.kind = Kind::Retry;
                            break;
                        }
                        wake_.wait_until(lock, *retryAt_);
                    } else {
                        wake_.wait(lock);
                    }
                }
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
                // Only the close of the current connection matters; older ones were replaced.
                if (event.id == 0 || event.id != feed_.connectionId()) {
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
        attempt();
    }

    bool stale(std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        return stopping_ || generation_ != generation;
    }

    // One start: the steps run under stepMutex_ so that closeFeed never interleaves with them;
    // the wait for the upgrade runs outside it, so that closeFeed can cut it short.
    void attempt() {
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex_);
            generation = generation_;
        }
        std::unique_lock step(stepMutex_);
        if (stale(generation)) {
            return;
        }
        session_.tableRuntime.sid.set(session_.view.text(control::kTokenBox));
        pool_.createPool();  // does nothing when the pool runs

        FeedConnection& feed = feed_;
        feed.closeFeed();  // one client at a time: the old one is gone before the new one starts
        const NetSettings net = net_();
        const std::string url = feedChannelUrl(session_.view, net);
        feed.setTrustedCaFile(net.caFile);
        feed.setTimeouts(options_.timeouts);
        const bool started = feed.initFeedClient(1, kAgentWorkerThreads);
        feed.registerFeedCallbacks(onMessage_, [weak = weak_from_this()](std::uint32_t id) {
            if (auto core = weak.lock()) {
                core->post(id, true);
            }
        });
        if (url.empty()) {
            step.unlock();
            report({url, 0, std::chrono::milliseconds(0)});
            return;
        }
        step.unlock();

        const std::uint32_t id = started ? feed.connectFeed(url, options_.connectTimeout) : 0;

        step.lock();
        if (stale(generation)) {
            return;  // closed or stopped meanwhile; the closing side has released the client
        }
        feed.setConnectionId(id);
        FeedAttempt outcome{url, id, std::chrono::milliseconds(0)};
        if (id != 0) {
            backoff_.reset();
        } else {
            outcome.retryIn = backoff_.nextDelay();
            std::lock_guard lock(mutex_);
            retryAt_ = std::chrono::steady_clock::now() + outcome.retryIn;
        }
        step.unlock();
        report(outcome);
    }

    void closeClient() {
        feed_.closeFeed();
        feed_.setConnectionId(0);
    }

    void report(const FeedAttempt& outcome) {
        if (options_.onAttempt) {
            options_.onAttempt(outcome);
        }
    }

    SessionState& session_;
    FeedConnection& feed_;
    WorkerPool& pool_;
    const NetSource net_;
    const FeedConnection::MessageHandler onMessage_;
    const FeedStartOptions options_;
    ReconnectBackoff backoff_;  // the starter's thread only

    std::mutex mutex_;  // guards the fields below
    std::condition_variable wake_;
    std::deque<Event> events_;
    std::optional<std::chrono::steady_clock::time_point> retryAt_;
    bool stopping_ = false;
    std::uint64_t generation_ = 0;  // bumped by closeFeed and stop: starts begun earlier are void

    std::mutex stepMutex_;  // the steps of one start, or one close
    std::mutex stopMutex_;
    bool stopped_ = false;
    std::thread thread_;
};

FeedStarter::FeedStarter(SessionState& session, FeedConnection& feed, WorkerPool& pool,
                         NetSource net, FeedConnection::MessageHandler onMessage,
                         FeedStartOptions options)
    : core_(std::make_shared<Core>(session, feed, pool, std::move(net), std::move(onMessage),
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
    core_->post(0, false);
}

void FeedStarter::closeFeed() {
    core_->closeFeed();
}

void FeedStarter::stop() {
    core_->stop();
}

}  // namespace velmora
