// Feed frames into a session of 30 tables, on through the table updates, bets, bet replies, pool
// information, settlement and the road map, with table 1 played. Input: the service's answer to
// every ante request, then the frames, each after a 0x1E. Every table's queued updates are handled
// after each frame, on this thread, as the pool would handle them one by one.

#include "fuzz_support.h"

#include "betting/bet_outcome.h"
#include "betting/bet_placement.h"
#include "betting/betting_context.h"
#include "betting/round_settlement.h"
#include "feed/feed_link.h"
#include "feed/feed_protocol.h"
#include "model/session_state.h"
#include "platform/url_opener.h"
#include "service/service_channel.h"
#include "session/play_machine.h"
#include "support/fake_file_system.h"
#include "tables/table_update.h"

#include <boost/json/parse.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::fuzz {
namespace {

constexpr int kTables = 30;
constexpr int kPlayed = 1;

class AnsweringService : public ServiceChannel {
public:
    explicit AnsweringService(std::string anteAnswer) : anteAnswer_(std::move(anteAnswer)) {}
    std::string send(const std::string& pathAndQuery, Deadline) const override {
        return pathAndQuery.starts_with("/bet/ante?") ? anteAnswer_ : std::string();
    }

private:
    std::string anteAnswer_;
};

// Every bet we send must be a JSON object.
class CheckingFeedLink : public FeedLink {
public:
    void sendFeedText(std::string_view text, std::uint32_t) override {
        if (text.empty()) {
            return;  // no bet map: nothing to send
        }
        boost::system::error_code error;
        const boost::json::value value = boost::json::parse(text, error);
        require(!error && value.is_object(), "a bet message is a JSON object", text);
        // Only a clear decision is staked: one side, a whole amount from 1 to 2147483647.
        int stakes = 0;
        for (const char* key : {"b1", "b2", "b3"}) {
            if (const auto* stake = value.as_object().if_contains(key)) {
                ++stakes;
                const auto* amount = stake->if_int64();
                require(amount != nullptr && *amount >= 1 && *amount <= 2147483647,
                        "a stake is a whole amount that fits", text);
            }
        }
        require(stakes == 1, "a bet stakes on one side", text);
    }
};

class NoOpener : public UrlOpener {
public:
    bool openUrl(const std::string&) override { return false; }
};

// The played table's round steps in order once the frame is dispatched, as the client's lanes run
// them after the table's update: the real bet placement, settlement and report; no statistics.
class Actions : public RoundEvents {
public:
    explicit Actions(BettingContext& context) : context_(context) {}
    void bettingOpened(const BettingOpened& event) override {
        steps_.push_back([this, event] { placeBet(context_, event); });
    }
    void roundClosed(const RoundClosed& event) override {
        steps_.push_back([this, event] {
            const RoundReport report = settleRound(context_, event);
            context_.play.finishBet(event.table);
            reportRoundResult(context_, report.table, report.serial, report.result);
            finishSettledRound(context_, report.table);
        });
    }
    void run() {
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            steps_[i]();
        }
        steps_.clear();
    }

private:
    BettingContext& context_;
    std::vector<std::function<void()>> steps_;
};

std::vector<TableEntry> tables() {
    std::vector<TableEntry> entries;
    for (int n = 1; n <= kTables; ++n) {
        entries.push_back(TableEntry{"百家乐" + std::to_string(n), "2-" + std::to_string(n)});
    }
    return entries;
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    using namespace velmora::fuzz;
    FuzzInput input(data, size);

    SessionState session;
    installTables(session, tables());
    session.tableRuntime.programDir = "/program";
    PlayMachine play(session.main, ignoredEvents());
    play.requestStart();
    play.startGranted(false);
    play.selectDesk(kPlayed);

    testing::FakeFileSystem files;
    files.addFolder("/program/Log");
    const AnsweringService service{std::string(input.next())};
    CheckingFeedLink feed;
    NoOpener opener;
    PlayDelays delays;
    delays.anteRetry = delays.afterSettlement = delays.statisticsRetry = delays.deskBeforeAsk =
        delays.deskTurn = delays.startWait = delays.betAnswerWait = std::chrono::milliseconds(0);
    BettingContext context(session, play, service, feed, ignoredEvents(), opener, delays, &files);
    Actions actions(context);

    FeedHandlers handlers;
    handlers.onBet = [&](std::string_view text) { handleBetReply(context, text); };
    handlers.onPoolInfo = [&](std::string_view text) { handlePoolInfo(session, text); };
    handlers.onTableUpdate = [&](int table, const TableFeedUpdate& update,
                                 std::uint32_t connectionId) {
        processTableUpdate(session, play, actions, table, update, connectionId);
    };
    FeedProtocol protocol(
        session, [](std::string_view, std::uint32_t) {}, std::move(handlers),
        SubscriptionTiming{std::chrono::milliseconds(0), std::chrono::milliseconds(0)});

    constexpr std::uint32_t kConnection = 1;
    while (!input.empty()) {
        protocol.dispatchFeedMessage(kConnection, 1, input.next());
        actions.run();
    }
    protocol.stop();

    // Every bet-log line is whole.
    if (const auto log = files.file("/program/Log/中挂.txt")) {
        require(log->empty() || log->ends_with("\r\n"), "the bet log ends with a whole line", *log);
    }
    return 0;
}
