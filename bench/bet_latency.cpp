// Time from the betting update of the played table leaving the casino to the arrival of the bet
// message back at the casino, with the client between them driven through its front-end
// interface, both simulators on loopback and an ante that answers at once.
//
// The client's own share leaves the ante call out: from the betting update leaving the casino to
// the ante request's start, plus from the ante answer to the bet frame arriving at the casino. It
// includes the loopback delivery of those two feed frames, which no client can avoid.
//
//   bet_latency [--rounds N] [--time-scale S]

#include "client/client_core.h"
#include "model/settings.h"
#include "platform/path_text.h"
#include "platform/process_info.h"
#include "service/service_channel.h"
#include "service/service_client.h"
#include "text/ini_file.h"

#include "casino_sim.h"
#include "pki.h"
#include "service_sim.h"

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace sim = velmora::sim;

constexpr const char* kPhone = "13800138000";
// The played table: its betting updates are what the client reacts to.
constexpr const char* kPlayedTable = "2-1";

struct Options {
    int rounds = 500;
    double timeScale = 200;
};

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view name = argv[i];
        if (name == "--rounds") {
            options.rounds = std::max(1, std::atoi(argv[i + 1]));
        } else if (name == "--time-scale") {
            options.timeScale = std::max(1.0, std::atof(argv[i + 1]));
        }
    }
    return options;
}

struct AnteCall {
    Clock::time_point start;
    Clock::time_point end;
};

// The real service, with the ante calls timed.
class TimedService final : public velmora::ServiceChannel {
public:
    explicit TimedService(const velmora::ServiceClient& service) : service_(service) {}

    using velmora::ServiceChannel::send;
    std::string send(const std::string& pathAndQuery, Deadline deadline) const override;

    std::map<std::string, AnteCall> antes() const {
        std::lock_guard lock(mutex_);
        return antes_;
    }

private:
    const velmora::ServiceClient& service_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, AnteCall> antes_;  // by round serial
};

std::string queryValue(const std::string& pathAndQuery, std::string_view key) {
    const std::string marker = std::string(key) + "=";
    auto at = pathAndQuery.find("&" + marker);
    at = at == std::string::npos ? pathAndQuery.find("?" + marker) : at;
    if (at == std::string::npos) {
        return {};
    }
    const auto begin = at + 1 + marker.size();
    return pathAndQuery.substr(begin, pathAndQuery.find('&', begin) - begin);
}

std::string TimedService::send(const std::string& pathAndQuery, Deadline deadline) const {
    const bool ante = pathAndQuery.starts_with("/bet/ante?");
    const auto start = Clock::now();
    std::string answer = service_.send(pathAndQuery, deadline);
    if (ante) {
        std::lock_guard lock(mutex_);
        antes_[queryValue(pathAndQuery, "roundNo")] = AnteCall{start, Clock::now()};
    }
    return answer;
}

double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index =
        static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const sim::Pki pki = sim::makeTestPki();

    sim::ServiceSimOptions serviceOptions;
    serviceOptions.deskTables = {1};  // always the same table, so that every round of it is played
    sim::ServiceSim service(pki, serviceOptions);

    sim::CasinoSimOptions casinoOptions;
    casinoOptions.timeScale = options.timeScale;
    casinoOptions.bettingSeconds = 4;
    casinoOptions.waitingSeconds = 3;
    casinoOptions.wsPingInterval = 0ms;
    casinoOptions.jsonPingInterval = 0ms;
    casinoOptions.recordBettingStates = true;
    sim::CasinoSim casino(pki, casinoOptions);
    casino.start();

    std::random_device random;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("velmora-bet-latency-" + std::to_string(velmora::currentProcessId()));
    std::filesystem::create_directories(folder);
    sim::writePem(folder / "ca.pem", pki.caCertPem);
    velmora::IniFile ini(folder / "pz.ini");
    ini.writeSetting("net", "service", service.baseUrl());
    ini.writeSetting("net", "feed2", casino.baseUrl());
    ini.writeSetting("net", "ca", velmora::pathText(folder / "ca.pem"));
    int n = 0;
    for (const auto& table : casino.tables()) {
        ini.writeSetting("Table", "Table" + std::to_string(++n),
                         R"({"Name":")" + table.name + R"(","Subscr":")" + table.key + "\"}");
    }

    ini.writeSetting("pz", "phone", kPhone);

    const velmora::ServiceClient serviceClient{velmora::Settings(folder)};
    TimedService timed(serviceClient);
    velmora::ClientOptions clientOptions;
    clientOptions.programDir = folder;
    clientOptions.service = &timed;
    clientOptions.delays.anteRetry = 1ms;
    clientOptions.delays.afterSettlement = 0ms;
    clientOptions.delays.statisticsRetry = 1ms;
    clientOptions.delays.deskBeforeAsk = 0ms;
    clientOptions.delays.deskTurn = 1ms;
    clientOptions.delays.startWait = 0ms;
    clientOptions.subscription.initialDelay = 0ms;
    clientOptions.subscription.betweenTables = 0ms;
    {
        const auto client = velmora::makeClient(clientOptions);
        std::mutex mutex;
        std::condition_variable changed;
        std::atomic<bool> setUp{false};
        std::atomic<bool> started{false};
        auto raise = [&](std::atomic<bool>& flag) {
            {
                std::lock_guard lock(mutex);
                flag = true;
            }
            changed.notify_all();
        };
        auto waitFor = [&](std::atomic<bool>& flag) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, 30s, [&] { return flag.load(); });
        };
        client->setUpMainWindow([&](const velmora::SetUpResult&) { raise(setUp); });
        if (!waitFor(setUp)) {
            std::fprintf(stderr, "the main window was not set up\n");
            return 1;
        }
        client->startFeed(2);
        const auto loggedIn = casino.records().waitFor(
            [](const sim::CasinoLog& log) {
                return std::any_of(log.connections.begin(), log.connections.end(),
                                   [](const auto& c) { return c.loggedIn; });
            },
            30s);
        if (!loggedIn) {
            std::fprintf(stderr, "the feed did not log in\n");
            return 1;
        }
        while (client->windowState().user.empty()) {
            std::this_thread::sleep_for(1ms);
        }
        client->startAutoPlay([&](const velmora::StartResult& result) {
            if (result.ok) {
                raise(started);
            }
        });
        if (!waitFor(started)) {
            std::fprintf(stderr, "play did not start\n");
            return 1;
        }
        const auto enough = [&](const sim::CasinoLog& log) {
            return static_cast<int>(log.bets.size()) >= options.rounds;
        };
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(options.rounds * 40.0 / options.timeScale) + 60s);
        if (!casino.records().waitFor(enough, limit)) {
            std::fprintf(stderr, "only %zu bets before the time limit\n",
                         casino.records().snapshot().bets.size());
        }
        client->stopAutoPlay();
        client->shutdown();
    }

    // Pair each bet with the betting update that set it off: the last one of its round with more
    // than 2 seconds left that arrived before the bet did.
    const auto antes = timed.antes();
    const sim::CasinoLog log = casino.records().snapshot();
    casino.stop();
    service.stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    std::vector<double> latencies;
    std::vector<double> anteTimes;
    std::vector<double> toTask;        // the update leaving the casino until the ante call begins
    std::vector<double> toWire;        // end of the ante call until the frame is at the casino
    std::vector<double> clientShares;  // both of the above, per round
    double latencyTotal = 0;
    double anteTotal = 0;
    for (const auto& frame : log.frames) {
        boost::system::error_code error;
        const auto value = boost::json::parse(frame.text, error);
        if (error || !value.is_object() || !value.as_object().contains("action") ||
            value.as_object().at("action") != "bet") {
            continue;
        }
        const std::string serial =
            std::to_string(value.as_object().at("roundSerial").to_number<std::int64_t>());
        const auto ante = antes.find(serial);
        if (ante == antes.end()) {
            continue;
        }
        // The update that set the bet off: the last betting state of its round with more than 2
        // seconds left that left before the ante call began.
        const sim::BettingStateSent* trigger = nullptr;
        for (const auto& sent : log.bettingSent) {
            if (sent.tableKey == kPlayedTable && sent.rs == serial && sent.cd > 2 &&
                sent.time <= ante->second.start) {
                trigger = &sent;
            }
        }
        if (trigger == nullptr) {
            continue;
        }
        toTask.push_back(ms(ante->second.start - trigger->time));
        toWire.push_back(ms(frame.time - ante->second.end));
        clientShares.push_back(toTask.back() + toWire.back());
        const double latency = ms(frame.time - trigger->time);
        const double anteTime = ms(ante->second.end - ante->second.start);
        latencies.push_back(latency);
        anteTimes.push_back(anteTime);
        latencyTotal += latency;
        anteTotal += anteTime;
    }

    std::printf("rounds bet: %zu (time scale %.0f)\n", latencies.size(), options.timeScale);
    std::printf("update -> bet frame: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                percentile(latencies, 0.5), percentile(latencies, 0.99),
                percentile(latencies, 1.0));
    std::printf("update sent -> ante call: p50 %.3f ms, p99 %.3f ms\n", percentile(toTask, 0.5),
                percentile(toTask, 0.99));
    std::printf("ante answer -> frame at the casino: p50 %.3f ms, p99 %.3f ms\n",
                percentile(toWire, 0.5), percentile(toWire, 0.99));
    std::printf("ante call: p50 %.3f ms, p99 %.3f ms, share of the latency %.1f%%\n",
                percentile(anteTimes, 0.5), percentile(anteTimes, 0.99),
                latencyTotal > 0 ? 100.0 * anteTotal / latencyTotal : 0.0);
    std::printf(
        "client share (update -> ante call, plus ante answer -> frame): p50 %.3f ms, p99 %.3f ms, "
        "max %.3f ms\n",
        percentile(clientShares, 0.5), percentile(clientShares, 0.99),
        percentile(clientShares, 1.0));
    std::printf("bet_latency p99_ms=%.3f\n", percentile(latencies, 0.99));
    std::printf("bet_latency client_p99_ms=%.3f\n", percentile(clientShares, 0.99));
    return latencies.empty() ? 1 : 0;
}
