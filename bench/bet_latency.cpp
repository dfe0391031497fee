// Time from the arrival of the played table's betting update at the client to the arrival of the
// bet message at the casino, with both simulators on loopback and an ante that answers at once.
//
//   bet_latency [--rounds N] [--time-scale S]

#include "betting/bet_placement.h"
#include "client/client_core.h"
#include "text/ini_file.h"

#include "casino_sim.h"
#include "pki.h"
#include "service_sim.h"

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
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
constexpr std::string_view kBettingMarker = R"("2-1":{"st":"betting","rn":")";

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

// The text of a JSON string member that follows `from` in a frame, for example "rs".
std::string memberAfter(std::string_view text, std::size_t from, std::string_view name) {
    const std::string key = "\"" + std::string(name) + "\":\"";
    const auto at = text.find(key, from);
    if (at == std::string_view::npos) {
        return {};
    }
    const auto begin = at + key.size();
    return std::string(text.substr(begin, text.find('"', begin) - begin));
}

struct BettingUpdate {
    Clock::time_point arrival;
    std::string serial;
    int countdown = 0;
};

struct AnteCall {
    Clock::time_point start;
    Clock::time_point end;
};

class Recorder {
public:
    // On the network thread, before the message is dispatched: a cheap search only.
    void onFeedMessage(std::string_view data) {
        const auto now = Clock::now();
        const auto at = data.find(kBettingMarker);
        if (at == std::string_view::npos) {
            return;
        }
        BettingUpdate update{now, memberAfter(data, at, "rs"),
                             std::atoi(memberAfter(data, at, "cd").c_str())};
        std::lock_guard lock(mutex_);
        updates_.push_back(std::move(update));
    }

    void onAnte(std::string roundNo, AnteCall call) {
        std::lock_guard lock(mutex_);
        antes_[std::move(roundNo)] = call;
    }

    // When the table task decided to bet, keyed by round serial.
    void onPlaceBet(std::string roundSerial) {
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        placed_.emplace(std::move(roundSerial), now);
    }
    std::map<std::string, Clock::time_point> placed() const {
        std::lock_guard lock(mutex_);
        return placed_;
    }

    std::vector<BettingUpdate> updates() const {
        std::lock_guard lock(mutex_);
        return updates_;
    }
    std::map<std::string, AnteCall> antes() const {
        std::lock_guard lock(mutex_);
        return antes_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<BettingUpdate> updates_;
    std::map<std::string, AnteCall> antes_;
    std::map<std::string, Clock::time_point> placed_;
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
    sim::CasinoSim casino(pki, casinoOptions);
    casino.start();

    std::random_device random;
    const auto folder = std::filesystem::temp_directory_path() /
                        ("velmora-bet-latency-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    sim::writePem(folder / "ca.pem", pki.caCertPem);
    velmora::IniFile ini(folder / "pz.ini");
    ini.writeSetting("net", "service", service.baseUrl());
    ini.writeSetting("net", "feed2", casino.baseUrl());
    ini.writeSetting("net", "ca", (folder / "ca.pem").string());
    int n = 0;
    for (const auto& table : casino.tables()) {
        ini.writeSetting("Table", "Table" + std::to_string(++n),
                         R"({"Name":")" + table.name + R"(","Subscr":")" + table.key + "\"}");
    }

    Recorder recorder;
    velmora::ClientCoreOptions coreOptions;
    coreOptions.programDir = folder;
    coreOptions.delays.anteRetry = 1ms;
    coreOptions.delays.afterSettlement = 0ms;
    coreOptions.delays.statisticsRetry = 1ms;
    coreOptions.delays.deskBeforeAsk = 0ms;
    coreOptions.delays.deskTurn = 1ms;
    coreOptions.delays.startWait = 0ms;
    coreOptions.subscription.initialDelay = 0ms;
    coreOptions.subscription.betweenTables = 0ms;
    coreOptions.feedTap = [&](std::uint32_t, int, std::string_view data) {
        recorder.onFeedMessage(data);
    };
    {
        velmora::ClientCore core(coreOptions);
        auto& betting = core.betting();
        betting.service = [&core, &recorder](const std::string& pathAndQuery) {
            const bool ante = pathAndQuery.starts_with("/bet/ante?");
            const auto start = Clock::now();
            std::string answer = core.service().send(pathAndQuery);
            if (ante) {
                recorder.onAnte(queryValue(pathAndQuery, "roundNo"), AnteCall{start, Clock::now()});
            }
            return answer;
        };
        betting.placeBet = [&core, &recorder](int table, std::uint32_t connectionId) {
            recorder.onPlaceBet(core.session().slot(table)->roundSerial);
            velmora::placeBet(core.betting(), table, connectionId);
        };
        core.session().phone.set(kPhone);
        core.setUpMainWindow();
        core.startFeed();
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
        while (core.session().view.text(velmora::control::kUserBox).empty()) {
            std::this_thread::sleep_for(1ms);
        }
        core.startAutoPlay();
        const auto enough = [&](const sim::CasinoLog& log) {
            return static_cast<int>(log.bets.size()) >= options.rounds;
        };
        const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::duration<double>(options.rounds * 40.0 / options.timeScale) + 60s);
        if (!casino.records().waitFor(enough, limit)) {
            std::fprintf(stderr, "only %zu bets before the time limit\n",
                         casino.records().snapshot().bets.size());
        }
        core.stopAutoPlay();
        core.shutdown();
    }

    // Pair each bet with the betting update that set it off: the last one of its round with more
    // than 2 seconds left that arrived before the bet did.
    const auto updates = recorder.updates();
    const auto antes = recorder.antes();
    const auto placed = recorder.placed();
    const sim::CasinoLog log = casino.records().snapshot();
    casino.stop();
    service.stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    std::vector<double> latencies;
    std::vector<double> anteTimes;
    std::vector<double> toTask;  // arrival at the client until the table task decides to bet
    std::vector<double> toWire;  // end of the ante call until the frame is at the casino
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
        const BettingUpdate* trigger = nullptr;
        for (const auto& update : updates) {
            if (update.serial == serial && update.countdown > 2 && update.arrival <= frame.time) {
                trigger = &update;
            }
        }
        const auto ante = antes.find(serial);
        const auto decided = placed.find(serial);
        if (trigger == nullptr || ante == antes.end() || decided == placed.end()) {
            continue;
        }
        toTask.push_back(ms(decided->second - trigger->arrival));
        toWire.push_back(ms(frame.time - ante->second.end));
        const double latency = ms(frame.time - trigger->arrival);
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
    std::printf("arrival -> table task bets: p50 %.3f ms, p99 %.3f ms\n", percentile(toTask, 0.5),
                percentile(toTask, 0.99));
    std::printf("ante answer -> frame at the casino: p50 %.3f ms, p99 %.3f ms\n",
                percentile(toWire, 0.5), percentile(toWire, 0.99));
    std::printf("ante call: p50 %.3f ms, p99 %.3f ms, share of the latency %.1f%%\n",
                percentile(anteTimes, 0.5), percentile(anteTimes, 0.99),
                latencyTotal > 0 ? 100.0 * anteTotal / latencyTotal : 0.0);
    std::printf("bet_latency p99_ms=%.3f\n", percentile(latencies, 0.99));
    return latencies.empty() ? 1 : 0;
}
