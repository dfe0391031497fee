/*
 * BettingFixture joins a session, a PlayMachine and a BettingContext to fakes. A test scripts the
 * service's answers, brings play into the state it needs and runs betting code, then reads back
 * what was requested, sent, opened and raised. The fakes lock a mutex on each call and hand out
 * copies, so worker threads may still be using them while the test looks. Bet logs and other files
 * go to a temporary folder that lives as long as the fixture.
 */
#pragma once

// Fakes for the betting tests: a scripted service, a recorder of feed frames and a session with
// tables bound to panels.

#include "betting/betting_context.h"
#include "client/client_core.h"
#include "model/session_state.h"
#include "platform/path_text.h"
#include "platform/url_opener.h"
#include "session/play_machine.h"
#include "support/temp_path.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::testing {

// Answers service requests by endpoint ("/bet/ante"): queued answers first, then the standing
// answer (empty text unless set). Records every request path in order.
class ScriptedService : public ServiceChannel {
public:
    using ServiceChannel::send;
    // The interface is const, but answering uses up the queue and records the request, hence the
    // cast; it is valid as long as the object itself was not created const. The deadline is
    // ignored because answers come at once. Failures set with fail() are not consulted here, just
    // in request().
    std::string send(const std::string& pathAndQuery, Deadline) const override {
        return const_cast<ScriptedService*>(this)->answer(pathAndQuery);
    }
    ServiceAnswer request(const std::string& pathAndQuery, Deadline) const override {
        auto* self = const_cast<ScriptedService*>(this);
        // Both helpers take the lock themselves and the mutex is not recursive, so it must not be
        // held here. A failure leaves the queued texts alone: after one fail() and one queued "A",
        // the first request fails and the second gets "A".
        if (std::optional<ServiceAnswer> failed = self->takeFailure(pathAndQuery)) {
            return *failed;
        }
        return ServiceAnswer{self->answer(pathAndQuery), HttpFailure::None, {}};
    }
    // The endpoint's next request brings nothing, for that reason (before any queued answer).
    void fail(std::string endpoint, HttpFailure failure, std::string detail) {
        // Failures add up, and each is spent on one request to that endpoint.
        std::lock_guard lock(mutex_);
        failures_[std::move(endpoint)].push_back(ServiceAnswer{{}, failure, std::move(detail)});
    }
    // Texts are added behind those still waiting and are used once each, oldest first.
    void queue(std::string endpoint, std::vector<std::string> answers) {
        std::lock_guard lock(mutex_);
        for (auto& text : answers) {
            queued_[endpoint].push_back(std::move(text));
        }
    }
    // A second call replaces the text, and answering does not use it up.
    void standing(std::string endpoint, std::string text) {
        std::lock_guard lock(mutex_);
        standing_[std::move(endpoint)] = std::move(text);
    }
    // An empty endpoint returns every request. Otherwise the query is cut from the recorded path
    // but not from the argument, so pass "/bet/ante" to find "/bet/ante?x=1".
    std::vector<std::string> requests(std::string_view endpoint = {}) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> matching;
        for (const auto& path : requests_) {
            if (endpointOf(path) == endpoint || endpoint.empty()) {
                matching.push_back(path);
            }
        }
        return matching;
    }

    static std::string endpointOf(std::string_view path) {
        // Without a "?" find() returns npos, and substr() then keeps the whole path.
        return std::string(path.substr(0, path.find('?')));
    }

private:
    std::string answer(const std::string& path) {
        std::lock_guard lock(mutex_);
        // Recorded before any answer is looked up, so a request to an endpoint nobody scripted
        // still shows in the list.
        requests_.push_back(path);
        const std::string endpoint = endpointOf(path);
        auto& queued = queued_[endpoint];
        if (!queued.empty()) {
            // The text is moved out first, because pop_front() destroys the element.
            std::string text = std::move(queued.front());
            queued.pop_front();
            return text;
        }
        // For an endpoint without a standing answer, operator[] creates an empty text, which
        // becomes the answer.
        return standing_[endpoint];
    }

    std::optional<ServiceAnswer> takeFailure(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto& failures = failures_[endpointOf(path)];
        if (failures.empty()) {
            return std::nullopt;
        }
        // The request is noted here because request() skips answer() after a failure. When there
        // is no failure, nothing is noted, as answer() will do it; either way the request is
        // listed once.
        requests_.push_back(path);
        ServiceAnswer failed = std::move(failures.front());
        failures.pop_front();
        return failed;
    }

    mutable std::mutex mutex_;
    std::map<std::string, std::deque<ServiceAnswer>> failures_;
    std::vector<std::string> requests_;
    std::map<std::string, std::deque<std::string>> queued_;
    std::map<std::string, std::string> standing_;
};

struct FeedFrame {
    std::string text;
    std::uint32_t connectionId = 0;
};

class FeedRecorder : public FeedLink {
public:
    void sendFeedText(std::string_view text, std::uint32_t connectionId) override {
        std::lock_guard lock(mutex_);
        // The view may not outlive the call, so the text is copied.
        frames_.push_back(FeedFrame{std::string(text), connectionId});
    }
    std::vector<FeedFrame> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<FeedFrame> frames_;
};

// Stands in for the system's browser: it notes the address and reports success without opening
// anything.
class RecordingOpener : public UrlOpener {
public:
    bool openUrl(const std::string& url) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(url);
        return true;
    }
    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

// Every event the core raised, in order.
class EventRecorder : public EventSink {
public:
    void deskSelected(const DeskSelectedEvent& event) override { add(desks_, event); }
    void deskWait(const DeskWaitEvent& event) override { add(waits_, event); }
    void betPlaced(const BetPlacedEvent& event) override { add(placed_, event); }
    void betAnswered(const BetAnsweredEvent& event) override { add(answered_, event); }
    void betSettled(const BetSettledEvent& event) override { add(settled_, event); }
    void roundReported(const RoundReportedEvent& event) override { add(reported_, event); }
    void statistics(const StatisticsEvent& event) override { add(statistics_, event); }
    void betLog(const BetLogEvent& event) override { add(betLog_, event); }
    void play(const PlayEvent& event) override { add(play_, event); }
    void message(const UserMessage& event) override { add(messages_, event); }
    void limitReached(const LimitHit& hit) override { add(limits_, hit); }

    std::vector<DeskSelectedEvent> desks() const { return get(desks_); }
    std::vector<DeskWaitEvent> waits() const { return get(waits_); }
    std::vector<BetPlacedEvent> placed() const { return get(placed_); }
    std::vector<BetAnsweredEvent> answered() const { return get(answered_); }
    std::vector<BetSettledEvent> settled() const { return get(settled_); }
    std::vector<RoundReportedEvent> reported() const { return get(reported_); }
    std::vector<StatisticsEvent> statistics() const { return get(statistics_); }
    std::vector<BetLogEvent> betLog() const { return get(betLog_); }
    std::vector<PlayEvent> play() const { return get(play_); }
    std::vector<UserMessage> messages() const { return get(messages_); }
    std::vector<LimitHit> limits() const { return get(limits_); }

private:
    // One mutex guards all the lists. Order is kept within each kind of event, but how events of
    // different kinds followed one another is not recorded.
    template <typename T>
    void add(std::vector<T>& into, const T& event) {
        std::lock_guard lock(mutex_);
        into.push_back(event);
    }
    template <typename T>
    std::vector<T> get(const std::vector<T>& from) const {
        // The getters pass a reference without reading the list, so the copy made under this lock
        // is the first access to it.
        std::lock_guard lock(mutex_);
        return from;
    }

    mutable std::mutex mutex_;
    std::vector<DeskSelectedEvent> desks_;
    std::vector<DeskWaitEvent> waits_;
    std::vector<BetPlacedEvent> placed_;
    std::vector<BetAnsweredEvent> answered_;
    std::vector<BetSettledEvent> settled_;
    std::vector<RoundReportedEvent> reported_;
    std::vector<StatisticsEvent> statistics_;
    std::vector<BetLogEvent> betLog_;
    std::vector<PlayEvent> play_;
    std::vector<UserMessage> messages_;
    std::vector<LimitHit> limits_;
};

// Tables named "百家乐1".. with feed keys "2-1"..
inline std::vector<TableEntry> tableEntries(int count) {
    std::vector<TableEntry> entries;
    for (int n = 1; n <= count; ++n) {
        entries.push_back(TableEntry{"百家乐" + std::to_string(n), "2-" + std::to_string(n)});
    }
    return entries;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        path_ = uniqueTempPath("velmora-betting-");
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        // A destructor must not throw, so a file that cannot be removed is left behind without an
        // error.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// A session with bound tables and a context wired to the fakes; no waits. The program folder is
// a temporary one with its Log folder.
struct BettingFixture {
    // The body runs after all members are built, so the context exists before the tables are
    // installed and the program folder is set. Both are done by the time a test gets the fixture.
    explicit BettingFixture(int tables = 3) {
        installTables(session, tableEntries(tables));
        session.tableRuntime.programDir = pathText(programDir.path());
        std::filesystem::create_directories(programDir.path() / "Log");
    }
    // Neither pointer is checked, so the number must be that of an installed table.
    TableStore& panel(int table) { return *session.slot(table)->display.store; }
    // Play running on that table (0: none chosen yet), as after a granted start and the
    // service's choice of it.
    void playOn(int desk, bool simulated = false) {
        play.requestStart();
        play.startGranted(simulated);
        // Any desk still selected is dropped first, so that desk 0 leaves play running without
        // one, even on a second call.
        play.dropDesk();
        if (desk != 0) {
            play.selectDesk(desk);
        }
    }
    // Play stopped, with nothing left to wait for.
    void stopPlay() {
        // Stopping takes two steps; the second follows at once instead of waiting for bets or
        // workers.
        play.beginStop(PlayCause::User, {});
        play.stopDone();
    }
    // The table's bet in flight, if any.
    std::optional<PendingBet> betOf(int table) const {
        // The state is kept in a local so that the iterator and end() belong to the same map and
        // the bet stays valid while it is copied.
        const PlayState state = play.state();
        const auto found = state.bets.find(table);
        return found == state.bets.end() ? std::nullopt : std::optional<PendingBet>(found->second);
    }
    std::filesystem::path betLog() const { return context.betLogPath(); }
    std::vector<UserMessage> shownMessages() const { return events.messages(); }

    // With all these waits at zero, retries and pauses take no time in a test. A delay added to
    // PlayDelays later is not covered until it is named here.
    static PlayDelays noDelays() {
        PlayDelays delays;
        delays.anteRetry = delays.afterSettlement = delays.statisticsRetry = delays.deskBeforeAsk =
            delays.deskTurn = delays.startWait = delays.betAnswerWait =
                std::chrono::milliseconds(0);
        return delays;
    }

    // The order of these members matters: they are built from top to bottom, and play and context
    // take the ones above them. Destruction runs the other way, so the context goes first and the
    // folder last, once nothing here can write to it.
    TempDir programDir;
    SessionState session;
    ScriptedService service;
    FeedRecorder feed;
    RecordingOpener opener;
    EventRecorder events;
    PlayMachine play{session.main, events};
    BettingContext context{session, play, service, feed, events, opener, noDelays()};
};

}  // namespace velmora::testing
