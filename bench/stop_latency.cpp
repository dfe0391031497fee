// How long "停止" takes from the click to Stopped, with the client driven through its front-end
// interface against both simulators on loopback: with nothing in flight (the service answers every
// ante with code 3, so no bet is ever open), and right after a bet went out, when the stop waits
// for that bet's round to end and its report to be answered. Each case runs five times; the
// figures are the medians. For the bet in flight, the time from the click to the bet's settlement
// (its round's end as the client saw it) is printed beside it: the stop should take about that.
//
//   stop_latency [--runs N] [--time-scale S]

#include "client/client.h"
#include "platform/path_text.h"
#include "platform/process_info.h"
#include "text/ini_file.h"

#include "casino_sim.h"
#include "pki.h"
#include "program_config.h"
#include "service_sim.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace sim = velmora::sim;

constexpr const char* kPhone = "13800138000";

struct Options {
    int runs = 5;
    double timeScale = 10;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    // Arguments are read as pairs of name and value. An unknown name is skipped with its value,
    // and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--runs") {
            // atoi gives 0 for text that is no number, so the floor of 1 also covers that, and at
            // least one run of each case is made.
            options.runs = std::max(1, std::atoi(argv[i + 1]));
        } else if (name == "--time-scale") {
            options.timeScale = std::max(1.0, std::atof(argv[i + 1]));
        }
    }
    return options;
}

// Takes a copy, so the caller's samples keep their order. For an even count it gives the upper of
// the two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// For what no event tells: looked at every millisecond.
template <typename Condition>
bool pollUntil(Condition condition, Clock::duration limit = 120s) {
    const auto deadline = Clock::now() + limit;
    // The condition is tried before the deadline is looked at, so one that already holds succeeds
    // at once.
    while (!condition()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What the client told, with the time it was told, and a wait for it.
class Watch {
public:
    // Each handler records its event through note, under the mutex, and wakes the waiter. They
    // capture this, so a Watch must stay where it was made while its subscriptions live.
    explicit Watch(velmora::Client& client) {
        subscriptions_.push_back(client.onPlay([this](const velmora::PlayEvent& event) {
            note([&] {
                if (event.stopped()) {
                    stoppedAt_ = Clock::now();
                }
                // Stays true once set, so that a later play event cannot hide the start from a
                // waiter that wakes late; only reset clears it.
                started_ = started_ || event.started();
            });
        }));
        subscriptions_.push_back(client.onBetPlaced([this](const velmora::BetPlacedEvent& event) {
            // Holds the latest bet only: a second bet replaces the serial of the first.
            note([&] { placed_ = event.roundSerial; });
        }));
        subscriptions_.push_back(client.onBetSettled([this](const velmora::BetSettledEvent& event) {
            note([&] { settled_.emplace_back(event.roundSerial, Clock::now()); });
        }));
        subscriptions_.push_back(client.onFeed([this](const velmora::FeedEvent& event) {
            // Follows the latest feed state, so it turns false again when any other state is told
            // after the login.
            note([&] { hall_ = event.state == velmora::FeedState::HallLoginDone; });
        }));
    }

    // Must come before the commands of a new run, or the waits would be satisfied by what the
    // previous run left. The settlements stay, as they are looked up by round serial and old ones
    // do no harm.
    void reset() {
        std::lock_guard lock(mutex_);
        stoppedAt_.reset();
        started_ = false;
        placed_.reset();
        hall_ = false;
    }
    // Runs the condition with the mutex held, at the start and after each wake-up, and returns
    // false when the limit passes first. The condition may use the plain getters but must not call
    // settledAtNow or reset, which lock the same mutex again.
    template <typename Condition>
    bool waitFor(Condition condition, Clock::duration limit = 120s) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return condition(); });
    }
    // The plain getters take no lock themselves; waitFor's condition is where the mutex is already
    // held for them.
    bool hall() const { return hall_; }
    bool started() const { return started_; }
    std::optional<Clock::time_point> stoppedAt() const { return stoppedAt_; }
    std::optional<std::string> placed() const { return placed_; }
    // Inside waitFor's condition, or once nothing more is told.
    std::optional<Clock::time_point> settledAt(const std::string& serial) const {
        for (const auto& [round, at] : settled_) {
            if (round == serial) {
                return at;
            }
        }
        return std::nullopt;
    }
    // For callers outside waitFor: takes the lock, since a handler may be adding to the list,
    // which can move its elements.
    std::optional<Clock::time_point> settledAtNow(const std::string& serial) {
        std::lock_guard lock(mutex_);
        return settledAt(serial);
    }

private:
    template <typename Change>
    void note(Change&& change) {
        {
            // The lock covers the change only and is released before the notice, so the woken
            // thread does not run straight into a held mutex.
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> stoppedAt_;
    bool started_ = false;
    bool hall_ = false;
    std::optional<std::string> placed_;
    std::vector<std::pair<std::string, Clock::time_point>> settled_;
    // Declared last and so destroyed first, while the mutex and the values that the handlers use
    // still exist.
    std::vector<velmora::SubscriptionPtr> subscriptions_;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const sim::Pki pki = sim::makeTestPki();

    sim::ServiceSimOptions serviceOptions;
    serviceOptions.deskTables = {1};
    sim::ServiceSim service(pki, serviceOptions);
    service.addAccount(kPhone, "123456");

    sim::CasinoSimOptions casinoOptions;
    casinoOptions.timeScale = options.timeScale;
    casinoOptions.bettingSeconds = 6;
    casinoOptions.waitingSeconds = 2;
    sim::CasinoSim casino(pki, casinoOptions);
    casino.start();

    const auto folder = std::filesystem::temp_directory_path() /
                        ("velmora-stop-latency-" + std::to_string(velmora::currentProcessId()));
    // The certificate, the program's configuration and the phone setting must be in this folder
    // before the client is made, as it is given the folder as its program directory.
    std::filesystem::create_directories(folder);
    sim::writePem(folder / "ca.pem", pki.caCertPem);
    sim::writeProgramConfig(folder, service.baseUrl(), casino.baseUrl(),
                            velmora::pathText(folder / "ca.pem"), casino.tables());
    velmora::IniFile ini(folder / "pz.ini");
    ini.writeSetting("pz", "phone", kPhone);

    velmora::ClientOptions clientOptions;
    clientOptions.programDir = folder;
    // The pauses set here are zero or 10 ms, so that the client's configured waiting adds next to
    // nothing to the figures.
    clientOptions.delays.deskBeforeAsk = 0ms;
    clientOptions.delays.deskTurn = 10ms;
    clientOptions.delays.startWait = 0ms;
    clientOptions.delays.afterSettlement = 0ms;
    clientOptions.subscription.initialDelay = 0ms;
    clientOptions.subscription.betweenTables = 0ms;

    std::vector<double> idle;
    std::vector<double> inFlight;
    std::vector<double> roundEnd;
    int failures = 0;
    {
        const auto client = velmora::makeClient(clientOptions);
        // Made after the client and so destroyed before it, which lets the subscriptions go while
        // the client still exists.
        Watch watch(*client);
        std::atomic<bool> setUp{false};
        client->setUpMainWindow([&](const velmora::SetUpResult&) { setUp = true; });
        pollUntil([&] { return setUp.load(); }, 30s);

        // One run: connect, start, wait for what the case needs, stop, and time it.
        const auto run = [&](bool withBet) -> bool {
            watch.reset();
            client->startFeed(2);
            if (!watch.waitFor([&] { return watch.hall(); })) {
                return false;
            }
            // The answer to an ante is set before play starts; otherwise the idle case could open
            // a bet, or the other case could still meet the refusal left by the run before it.
            if (withBet) {
                service.clearBehaviour(sim::kAntePath);
            } else {
                service.setBehaviour(sim::kAntePath, sim::EndpointBehaviour::fixed(3, "不下注"));
            }
            client->startAutoPlay();
            if (!watch.waitFor([&] { return watch.started(); })) {
                return false;
            }
            if (withBet) {
                if (!watch.waitFor([&] { return watch.placed().has_value(); })) {
                    return false;
                }
            } else {
                // Asked and answered at least once: play is in its stride.
                const std::size_t antes = service.requestCount(sim::kAntePath);
                if (!pollUntil([&] { return service.requestCount(sim::kAntePath) > antes; })) {
                    return false;
                }
            }
            // Taken before the command, so the time spent inside stopAutoPlay itself is part of
            // the latency.
            const auto click = Clock::now();
            client->stopAutoPlay();
            if (!watch.waitFor([&] { return watch.stoppedAt().has_value(); })) {
                return false;
            }
            // The end is the time noted in the handler, so the delay in waking this thread is not
            // measured.
            const double took = ms(*watch.stoppedAt() - click);
            if (!withBet) {
                idle.push_back(took);
                return true;
            }
            // Looks up the round of the last bet placed. Without its settlement there is nothing
            // to compare the stop with, and the run counts as failed.
            const auto settled = watch.settledAtNow(*watch.placed());
            if (!settled) {
                return false;
            }
            // Both figures are added together, so the two lists cover the same runs. The second is
            // negative if the round was settled before the click.
            inFlight.push_back(took);
            roundEnd.push_back(ms(*settled - click));
            return true;
        };
        // The cases alternate, so a slow spell of the machine touches both. Each failure counts by
        // itself: 5 rounds can give up to 10.
        for (int i = 0; i < options.runs; ++i) {
            failures += run(false) ? 0 : 1;
            failures += run(true) ? 0 : 1;
        }
        // The client shuts down before the simulators stop, so it does not see its servers vanish
        // while it works.
        client->shutdown();
    }
    casino.stop();
    service.stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    std::printf("runs: %zu with nothing in flight, %zu with a bet in flight (time scale %.0f)\n",
                idle.size(), inFlight.size(), options.timeScale);
    // The target is only printed; the exit status depends on failed runs, not on the latency.
    std::printf("nothing in flight: median %.1f ms (target <= 1000)\n", median(idle));
    std::printf("bet in flight: median %.1f ms; its round settled %.1f ms after the click\n",
                median(inFlight), median(roundEnd));
    if (failures > 0) {
        std::fprintf(stderr, "%d runs did not complete\n", failures);
    }
    std::printf("stop_latency idle_ms=%.1f in_flight_ms=%.1f round_end_ms=%.1f\n", median(idle),
                median(inFlight), median(roundEnd));
    return failures > 0 ? 1 : 0;
}
