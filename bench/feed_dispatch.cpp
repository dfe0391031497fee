// Game updates through the whole feed path (dispatch, routing into the inboxes, the worker pool and
// a table routine that pops and parses its state) beside a plain Boost.JSON parse of the same
// bytes. Prints frames/s of both, the peak resident memory, and last `feed_dispatch ratio=R`
// (pipeline frames/s divided by plain-parse frames/s).

#include "feed/feed_protocol.h"
#include "feed/worker_pool.h"
#include "model/session_state.h"
#include "platform/process_info.h"
#include "text/json_document.h"

#include <boost/json.hpp>
#include <boost/json/monotonic_resource.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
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
            sl[tableKey(tables[i])] = tableState(rng, tables[i], f / 20 + 1);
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

class Pipeline {
public:
    Pipeline() {
        session_.tableRuntime.sid.set("bench-sid");
        session_.tableRuntime.slots.clear();
        session_.tableBetStates.clear();
        for (int table = 1; table <= kTables; ++table) {
            auto slot = std::make_unique<TableSlot>();
            slot->tableKey = tableKey(table);
            session_.tableRuntime.slots.push_back(std::move(slot));
            session_.tableBetStates.push_back(std::make_unique<TableBetState>());
        }
        pool_.createPool(10, 50);  // the main window's pool

        FeedHandlers handlers;
        handlers.onTableUpdate = [this](int table, std::uint32_t) { handle(table); };
        protocol_ = std::make_unique<FeedProtocol>(
            session_, pool_, [](std::string_view, std::uint32_t) {}, std::move(handlers));
    }

    ~Pipeline() {
        protocol_.reset();
        pool_.stopPool(1);
    }

    struct Timing {
        double dispatchSeconds = 0;  // until the last frame had been dispatched (network thread)
        double totalSeconds = 0;     // until the last table state had been handled
    };

    Timing run(const std::vector<std::string>& frames, std::size_t tableStates) {
        const std::size_t expected = handled_.load() + tableStates * kPasses;
        target_.store(expected);
        const auto start = Clock::now();
        for (int pass = 0; pass < kPasses; ++pass) {
            for (const auto& frame : frames) {
                protocol_->dispatchFeedMessage(1, 2, frame);
            }
        }
        Timing timing;
        timing.dispatchSeconds = seconds(Clock::now() - start);
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return handled_.load() >= expected; });
        timing.totalSeconds = seconds(Clock::now() - start);
        return timing;
    }

    std::uint64_t checksum() const { return checksum_.load(); }
    int poolThreads() const { return pool_.liveThreads(); }

private:
    // What a table routine does first: take one state and read it.
    void handle(int table) {
        std::string text;
        if (session_.slot(table)->inbox.popText(text)) {
            unsigned char arenaBuffer[4096];  // as the table routine reads its state
            boost::json::monotonic_resource arena(arenaBuffer, sizeof arenaBuffer);
            JsonDocument document(&arena);
            document.parse(text);
            checksum_ += document.getText("st").size() + document.getText("pk").size();
        }
        if (handled_.fetch_add(1) + 1 >= target_.load()) {
            std::lock_guard lock(mutex_);
            done_.notify_all();
        }
    }

    SessionState session_;
    WorkerPool pool_;
    std::unique_ptr<FeedProtocol> protocol_;
    std::atomic<std::size_t> handled_{0};
    std::atomic<std::size_t> target_{0};
    std::atomic<std::uint64_t> checksum_{0};
    std::mutex mutex_;
    std::condition_variable done_;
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
    double bestDispatch = 1e300;
    double bestPlain = 1e300;
    for (int round = 0; round < kRounds; ++round) {
        bestPlain = std::min(bestPlain, plainParse(frames, sink));
        const auto timing = pipeline.run(frames, tableStates);
        bestPipeline = std::min(bestPipeline, timing.totalSeconds);
        bestDispatch = std::min(bestDispatch, timing.dispatchSeconds);
    }
    const double total = static_cast<double>(kFrames) * kPasses;
    const double plainFps = total / bestPlain;
    const double pipelineFps = total / bestPipeline;
    std::printf("plain boost::json::parse: %.0f frames/s\n", plainFps);
    std::printf("network thread alone (dispatch and route, while the pool runs): %.0f frames/s\n",
                total / bestDispatch);
    std::printf("pipeline (dispatch, route, pool, table parse): %.0f frames/s\n", pipelineFps);
    std::printf("pool threads at the end: %d\n", pipeline.poolThreads());
    std::printf("peak resident memory with %d tables: %ld KiB\n", kTables, peakResidentKb());
    std::printf("(checksums %llu %llu)\n", static_cast<unsigned long long>(sink),
                static_cast<unsigned long long>(pipeline.checksum()));
    std::printf("feed_dispatch ratio=%.2f\n", pipelineFps / plainFps);
    return 0;
}
