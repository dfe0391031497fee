/*
 * Serves the simulated tables to TLS WebSocket clients on loopback. An accept loop and a game
 * clock share one strand: accepted connections become sessions, and a tick advances the tables and
 * passes the resulting messages to the sessions that are streaming. The session map holds weak
 * pointers under sessionsMutex_, which also orders ticks against new subscribers and shutdown. The
 * port is known once start() has run, and an object goes through one start() and one stop(); it
 * does not restart.
 */
#include "casino_sim.h"

#include "casino_session.h"
#include "casino_tables.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace velmora::sim {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
constexpr auto kStopGrace = std::chrono::seconds(5);
}

struct CasinoSim::Impl final : CasinoHub {
    Impl(const Pki& pki, CasinoSimOptions opts)
        : options_(std::move(opts)),
          tables_(options_, records_),
          tls_(net::ssl::context::tls_server),
          strand_(net::make_strand(ioc_)),
          acceptor_(strand_),
          clock_(strand_) {
        // Written as a negation so that NaN is refused too; a plain test for <= 0 would let it
        // through to the tick period.
        if (!(options_.timeScale > 0)) {
            throw std::invalid_argument("timeScale must be positive");
        }
        if (options_.ioThreads < 1) {
            throw std::invalid_argument("ioThreads must be at least 1");
        }
        configureServerContext(tls_, pki);
    }

    ~Impl() override { stop(); }

    const CasinoSimOptions& options() const override { return options_; }
    CasinoRecords& records() override { return records_; }
    CasinoTables& tables() override { return tables_; }

    // Snapshot and flag change happen under the lock that tick() holds, so no tick can fall
    // between them: the client gets the state at one moment and then the changes after it. The
    // lock order is sessionsMutex_ first, then the tables' own mutex, as in tick().
    void startStreaming(const std::shared_ptr<CasinoSession>& session) override {
        std::lock_guard lock(sessionsMutex_);
        session->send(std::make_shared<const std::string>(tables_.snapshot()));
        session->setStreaming();
    }

    void start() {
        // stop() does not reset this flag, so a second start() does nothing, even after a stop.
        if (started_.exchange(true)) {
            return;
        }
        const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(net::socket_base::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        // The accept and the timer are pending before the threads exist; without outstanding work
        // ioc_.run() would return at once.
        accept();
        // The real length of one game second: a timeScale of 20 gives 1.0 / 20 s, or 50 ms a tick.
        tickPeriod_ = std::chrono::duration_cast<SimClock::duration>(
            std::chrono::duration<double>(1.0 / options_.timeScale));
        nextTick_ = SimClock::now() + tickPeriod_;
        scheduleTick();
        for (int i = 0; i < options_.ioThreads; ++i) {
            threads_.emplace_back([this] {
                ioc_.run();
                std::lock_guard lock(runningMutex_);
                --running_;
                runningChanged_.notify_all();
            });
            ++running_;
        }
    }

    // Raises stopping_, closes the acceptor, timer and sessions, waits for the threads to run dry
    // and joins them. A call before start() leaves stopped_ alone, so a later start() can still be
    // stopped. It must not run on one of threads_, since a thread cannot join itself.
    void stop() {
        if (!started_ || stopped_.exchange(true)) {
            return;
        }
        stopping_ = true;
        // Handlers on strand_ use the acceptor and the timer, so closing them is queued there and
        // not done from the calling thread.
        net::post(strand_, [this] {
            boost::system::error_code ignored;
            acceptor_.close(ignored);
            clock_.cancel();
        });
        for (auto& session : liveSessions()) {
            session->close();
        }
        // Every chain of handlers ends once its socket or timer is closed; should one not, the
        // loop is stopped outright after a grace period.
        std::unique_lock lock(runningMutex_);
        if (!runningChanged_.wait_for(lock, kStopGrace, [this] { return running_ == 0; })) {
            ioc_.stop();
        }
        // A finishing thread takes runningMutex_ to lower running_, so joining with the lock held
        // would deadlock after a forced stop.
        lock.unlock();
        for (auto& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

    // Takes one connection, then calls itself for the next. The handler runs on strand_, so
    // nextId_ needs no lock, while the new socket gets a strand of its own and can run in parallel
    // with the clock when there are several threads.
    void accept() {
        acceptor_.async_accept(net::make_strand(ioc_), [this](boost::system::error_code ec,
                                                              tcp::socket socket) {
            if (ec || stopping_) {
                return;  // the acceptor was closed
            }
            const std::uint64_t id = ++nextId_;
            // Both switches are read once, so the record and the treatment of the connection agree
            // even if one is flipped meanwhile.
            const bool refuse = refuse_.load();
            const bool stall = stall_.load();
            records_.update([&](CasinoLog& log) {
                ConnectionRecord record;
                record.id = id;
                record.refused = refuse;
                // Refusing wins over stalling. A refused connection is logged as closed right away
                // because it gets no session.
                record.stalled = stall && !refuse;
                record.closed = refuse;
                log.connections.push_back(std::move(record));
            });
            std::shared_ptr<CasinoSession> session;
            if (!refuse) {
                // Registered under the lock that stop() takes after setting stopping_, so that
                // stop() either sees this session or this handler sees stopping_.
                std::lock_guard lock(sessionsMutex_);
                if (!stopping_) {
                    session = std::make_shared<CasinoSession>(std::move(socket), tls_, *this, id);
                    sessions_[id] = session;
                }
            }
            if (session) {
                session->run(stall);
            } else {
                boost::system::error_code ignored;
                socket.shutdown(tcp::socket::shutdown_both, ignored);
                socket.close(ignored);
            }
            accept();
        });
    }

    void scheduleTick() {
        // An absolute deadline, moved on by whole periods, keeps the time spent in tick() from
        // adding up as drift.
        clock_.expires_at(nextTick_);
        clock_.async_wait([this](boost::system::error_code ec) {
            // Cancelling cannot recall a wait that has already expired, so stopping_ is checked as
            // well.
            if (ec || stopping_) {
                return;
            }
            tick();
            // At 50 ms a tick, a deadline more than 500 ms in the past is dropped; smaller delays
            // are caught up tick by tick.
            nextTick_ += tickPeriod_;
            // After a long stall, resume from now instead of firing a burst of late ticks.
            if (nextTick_ < SimClock::now() - 10 * tickPeriod_) {
                nextTick_ = SimClock::now() + tickPeriod_;
            }
            scheduleTick();
        });
    }

    // One game second: advance the tables and send what changed to every logged-in client.
    void tick() {
        std::lock_guard lock(sessionsMutex_);
        const auto out = tables_.tick();
        std::shared_ptr<const std::string> game;
        std::shared_ptr<const std::string> pool;
        if (!out.gameInfo.empty()) {
            game = std::make_shared<const std::string>(out.gameInfo);
        }
        if (!out.poolInfo.empty()) {
            pool = std::make_shared<const std::string>(out.poolInfo);
        }
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            auto session = it->second.lock();
            if (!session) {
                it = sessions_.erase(it);
                continue;
            }
            if (session->streaming() && !session->closed()) {
                if (game) {
                    session->send(game);
                }
                if (pool) {
                    session->send(pool);
                }
            }
            ++it;
        }
    }

    // Returns owning pointers so that callers can work on the sessions after sessionsMutex_ is
    // released, and erases expired entries on the way.
    std::vector<std::shared_ptr<CasinoSession>> liveSessions() {
        std::vector<std::shared_ptr<CasinoSession>> out;
        std::lock_guard lock(sessionsMutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (auto session = it->second.lock()) {
                out.push_back(std::move(session));
                ++it;
            } else {
                it = sessions_.erase(it);
            }
        }
        return out;
    }

    template <typename F>
    void forUpgraded(F&& f) {
        for (auto& session : liveSessions()) {
            if (session->upgraded() && !session->closed()) {
                f(*session);
            }
        }
    }

    // Members in the order they must be built; destroyed in reverse, so every session (held by
    // handlers of ioc_) is gone before the records, tables and TLS context it refers to.
    const CasinoSimOptions options_;
    CasinoRecords records_;
    CasinoTables tables_;
    net::ssl::context tls_;
    std::mutex sessionsMutex_;
    std::map<std::uint64_t, std::weak_ptr<CasinoSession>> sessions_;
    net::io_context ioc_;
    net::strand<net::io_context::executor_type> strand_;
    tcp::acceptor acceptor_;
    net::steady_timer clock_;
    // Set by start() before the threads exist and then used only by the timer handler on strand_,
    // so neither time field needs a lock.
    SimClock::duration tickPeriod_{};
    SimClock::time_point nextTick_{};
    unsigned short port_ = 0;
    std::uint64_t nextId_ = 0;
    std::atomic<bool> refuse_{false};
    std::atomic<bool> stall_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> stopping_{false};
    std::mutex runningMutex_;
    std::condition_variable runningChanged_;
    int running_ = 0;
    std::vector<std::thread> threads_;
};

CasinoSim::CasinoSim(const Pki& pki, CasinoSimOptions options)
    : impl_(std::make_unique<Impl>(pki, std::move(options))) {}

// Defined here because unique_ptr needs the complete Impl to destroy it.
CasinoSim::~CasinoSim() = default;

void CasinoSim::start() {
    impl_->start();
}
void CasinoSim::stop() {
    impl_->stop();
}
unsigned short CasinoSim::port() const {
    return impl_->port_;
}
std::string CasinoSim::baseUrl() const {
    return "wss://127.0.0.1:" + std::to_string(impl_->port_);
}
const std::vector<TableInfo>& CasinoSim::tables() const {
    return impl_->tables_.tables();
}
CasinoRecords& CasinoSim::records() {
    return impl_->records_;
}
std::int64_t CasinoSim::balanceCents() const {
    return impl_->tables_.balanceCents();
}

// Stalled connections count while their session is open; refused ones never had a session and do
// not.
std::size_t CasinoSim::openConnections() const {
    std::size_t n = 0;
    for (auto& session : impl_->liveSessions()) {
        n += session->closed() ? 0 : 1;
    }
    return n;
}

void CasinoSim::dropConnections() {
    for (auto& session : impl_->liveSessions()) {
        session->close();
    }
}

void CasinoSim::refuseConnections(bool refuse) {
    impl_->refuse_ = refuse;
}
void CasinoSim::stallUpgrades(bool stall) {
    impl_->stall_ = stall;
}

void CasinoSim::sendText(std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    impl_->forUpgraded([&](CasinoSession& s) { s.send(shared); });
}

void CasinoSim::sendMalformed() {
    // The text breaks off right after a key's colon, so a parser sees a good start and fails at
    // the end of input.
    sendText(R"({"action":"onUpdateGameInfo","sl":{"2-1":)");
}

void CasinoSim::sendFragmented(std::string text, int fragments) {
    impl_->forUpgraded([&](CasinoSession& s) { s.sendFragmented(text, fragments); });
}

void CasinoSim::sendInPieces(std::string text, int pieces) {
    impl_->forUpgraded([&](CasinoSession& s) { s.sendInPieces(text, pieces); });
}

void CasinoSim::sendWsPing(std::string payload) {
    impl_->forUpgraded([&](CasinoSession& s) { s.sendPing(payload); });
}

void CasinoSim::sendJsonPing() {
    impl_->forUpgraded([](CasinoSession& s) { s.sendJsonPing(); });
}

}  // namespace velmora::sim
