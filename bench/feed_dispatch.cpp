// Game updates through the client's whole feed path (the dispatcher parsing each frame once and
// the real update of every table it names) beside a plain Boost.JSON parse of the same bytes.
// Prints frames/s of both, the peak resident memory, and last `feed_dispatch ratio=R` (pipeline
// frames/s divided by plain-parse frames/s).

#include "feed/feed_protocol.h"
#include "model/session_state.h"
#include "platform/process_info.h"
#include "session/play_machine.h"
#include "tables/table_update.h"

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr int kTables = 30;
constexpr int kFrames = 4000;  // distinct frames, replayed kPasses times per measurement
constexpr int kPasses = 3;
constexpr int kRounds = 5;  // measurements of each side; the best counts

std::string tableKey(int table) {
    return "2-" + std::to_string(table);
}

std::string card(std::mt19937& rng) {
    static const char* const suits[] = {"s", "h", "c", "d"};
    return std::string(suits[rng() % 4]) + "." + std::to_string(1 + rng() % 13);
}

// One table's state as the casino sends it: cards, round state, round number and serial,
// countdown, and the road and result members the client ignores.
boost::json::object tableState(std::mt19937& rng, int table, int round) {
    static const char* const states[] = {"initing", "betting", "dealing", "waiting"};
    const char* st = states[rng() % 4];
    const int dealt = std::string_view(st) == "dealing"   ? 1 + static_cast<int>(rng() % 6)
                      : std::string_view(st) == "waiting" ? 4 + static_cast<int>(rng() % 3)
                                                          : 0;
    std::string pk;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            pk += ",";
        }
        if (i < dealt) {
            pk += card(rng);
        }
    }
    std::string map;
    for (int i = 0; i < 40 + static_cast<int>(rng() % 30); ++i) {
        map += "BPBBPTPB"[rng() % 8];
    }
    boost::json::object state;
    state["pk"] = pk;
    state["st"] = st;
    state["rn"] = "GB" + std::to_string(250412000 + table) + "-" + std::to_string(round);
    state["rs"] = std::to_string(2504120000 + static_cast<long long>(round) * 100 + table);
    state["cd"] = std::string_view(st) == "betting" ? std::to_string(1 + rng() % 15) : "0";
    state["map"] = map;
    state["res"] = boost::json::object{
        {"b", rng() % 40}, {"p", rng() % 40},       {"t", rng() % 8},      {"bp", rng() % 6},
        {"pp", rng() % 6}, {"shoe", 1 + rng() % 9}, {"dealer", "Anna K."}, {"vip", false}};
    return state;
}

// Frames naming 3 to 8 tables each, in a fixed pseudo-random order.
std::vector<std::string> makeFrames(std::size_t& tableStates) {
    std::mt19937 rng(20240412);
    std::vector<std::string> frames;
    tableStates = 0;
    for (int f = 0; f < kFrames; ++f) {
        std::vector<int> tables(kTables);
        for (int t = 0; t < kTables; ++t) {
            tables[t] = t + 1;
        }
        std::shuffle(tables.begin(), tables.end(), rng);
        const int named = 3 + static_cast<int>(rng() % 6);
        boost::json::object sl;
        for (int i = 0; i < named; ++i) {
            // A new round every 20 frames; a shoe holds 70 rounds, as the casino's do, so that a
            // table's road and history stay as long as in a real shoe.
            sl[tableKey(tables[i])] = tableState(rng, tables[i], (f / 20) % 70 + 1);
        }
        tableStates += named;
        frames.push_back(boost::json::serialize(boost::json::object{
            {"action", "onUpdateGameInfo"}, {"ts", 1712345678000 + f * 250}, {"sl", sl}}));
    }
    return frames;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

long peakResidentKb() {
    const auto bytes = peakResidentBytes();
    return bytes ? static_cast<long>(*bytes / 1024) : -1;
}

// Counts the played table's round events; with play off there are none, as while following.
class CountingEvents final : public RoundEvents {
public:
    void bettingOpened(const BettingOpened&) override { ++events; }
    void roundClosed(const RoundClosed&) override { ++events; }
    std::uint64_t events = 0;
};

// The client's own feed path: the real dispatcher and, for each table a frame names, the real
// table update (cards, round state, countdown, road map) on tables bound to panels, as in the
// main window. Every update runs on the dispatching thread, so the dispatch time is the whole.
class Pipeline {
public:
    Pipeline() {
        session_.tableRuntime.sid.set("bench-sid");
        std::vector<TableEntry> entries;
        for (int table = 1; table <= kTables; ++table) {
            entries.push_back(TableEntry{"百家乐" + std::to_string(table), tableKey(table)});
        }
        installTables(session_, entries);

        FeedHandlers handlers;
        handlers.onTableUpdate = [this](int table, const TableFeedUpdate& update,
                                        std::uint32_t connectionId) {
            processTableUpdate(session_, play_, events_, table, update, connectionId);
            ++handled_;
        };
        protocol_ = std::make_unique<FeedProtocol>(
            session_, [](std::string_view, std::uint32_t) {}, std::move(handlers));
    }

    // Seconds until the last table state of every pass had been handled.
    double run(const std::vector<std::string>& frames, std::size_t tableStates) {
        const std::size_t expected = handled_ + tableStates * kPasses;
        const auto start = Clock::now();
        for (int pass = 0; pass < kPasses; ++pass) {
            for (const auto& frame : frames) {
                protocol_->dispatchFeedMessage(1, 2, frame);
            }
        }
        const double elapsed = seconds(Clock::now() - start);
        if (handled_ != expected) {
            std::fprintf(stderr, "handled %zu table states, expected %zu\n", handled_, expected);
            std::exit(1);
        }
        return elapsed;
    }

    std::uint64_t checksum() const {
        std::uint64_t sum = events_.events;
        for (int table = 1; table <= kTables; ++table) {
            sum += session_.slot(table)->history.size() + session_.slot(table)->listRow;
        }
        return sum;
    }

private:
    SessionState session_;
    // Play off, as while following.
    PlayMachine play_{session_.main, ignoredEvents()};
    CountingEvents events_;
    std::unique_ptr<FeedProtocol> protocol_;
    std::size_t handled_ = 0;
};

double plainParse(const std::vector<std::string>& frames, std::uint64_t& sink) {
    const auto start = Clock::now();
    for (int pass = 0; pass < kPasses; ++pass) {
        for (const auto& frame : frames) {
            const boost::json::value value = boost::json::parse(frame);
            sink += value.as_object().size();
        }
    }
    return seconds(Clock::now() - start);
}

}  // namespace

int main() {
    std::size_t tableStates = 0;
    const std::vector<std::string> frames = makeFrames(tableStates);
    std::size_t bytes = 0;
    for (const auto& frame : frames) {
        bytes += frame.size();
    }
    std::printf("frames: %d distinct x %d passes, %zu table states, %.0f bytes per frame\n",
                kFrames, kPasses, tableStates * kPasses,
                static_cast<double>(bytes) / static_cast<double>(frames.size()));

    Pipeline pipeline;
    std::uint64_t sink = 0;
    double bestPipeline = 1e300;
    double bestPlain = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        bestPlain = std::min(bestPlain, plainParse(frames, sink));
        bestPipeline = std::min(bestPipeline, pipeline.run(frames, tableStates));
    }
    const double total = static_cast<double>(kFrames) * kPasses;
    const double plainFps = total / bestPlain;
    const double pipelineFps = total / bestPipeline;
    std::printf("plain boost::json::parse: %.0f frames/s\n", plainFps);
    std::printf("pipeline (dispatch, one parse, every table's update): %.0f frames/s\n",
                pipelineFps);
    std::printf("peak resident memory with %d tables: %ld KiB\n", kTables, peakResidentKb());
    std::printf("(checksums %llu %llu)\n", static_cast<unsigned long long>(sink),
                static_cast<unsigned long long>(pipeline.checksum()));
    std::printf("feed_dispatch ratio=%.2f\n", pipelineFps / plainFps);
    return 0;
}
