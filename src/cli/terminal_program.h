#pragma once

#include "cli/cli_options.h"
#include "cli/inbox.h"
#include "cli/live_screen.h"
#include "cli/live_view.h"
#include "client/client.h"
#include "client/host.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace velmora::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitBadOptions = 2;
inline constexpr int kExitRefused = 3;
inline constexpr int kExitNoHallLogin = 4;
// Another program runs on the same program folder.
inline constexpr int kExitFolderBusy = 5;

// A password typed at the prompt and refused by the service may be typed again, this many tries in
// all; one from a file or the environment is not asked for again.
inline constexpr int kPasswordTries = 3;

struct ProgramSettings {
    CliOptions options;
    std::string version;
    bool live = false;  // the live view (stdout is a terminal and --plain was not given)
    std::optional<std::string> environmentPassword;  // VELMORA_PASSWORD
    // Asks for the password without echo, with that prompt; empty when there is nobody to ask
    // (the input is no terminal). Nothing when the input ended.
    std::function<std::optional<std::string>(const std::string& prompt)> askPassword;
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    // Standard error is the terminal that the live view covers: what must go there waits until
    // the terminal is itself again.
    bool errBehindLiveView = false;
};

// The terminal front-end: drives the core through the Client interface only (log in, set the main
// window up, connect the feed, start and stop automatic play) and shows what the core reports,
// as a live view or as one line per event. Its own thread runs everything; the core's handlers
// only hand their events over.
class TerminalProgram {
public:
    TerminalProgram(Client& client, ProgramSettings settings);
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    // Ctrl+C or a termination request; from the signal watcher's thread, returning at once. A
    // second Ctrl+C ends the process at once (exit code 130), saying which bets were left
    // unsettled.
    void requestStop(SignalWatcher::Signal signal);

    // The whole run, up to the core's shutdown; the exit code.
    int run();

private:
    enum class Phase { Preparing, LoggingIn, SettingUp, WaitingForHall, Running, Stopping, Done };
    using Clock = std::chrono::steady_clock;

    int runToEnd();
    void subscribe();
    std::optional<std::string> phoneToUse();
    std::optional<RememberedLogin> waitForRemembered(Clock::duration limit);
    void eventLoop();
    Clock::time_point nextWake(Clock::time_point now) const;

    void handle(const RememberedDone& done);
    void handle(const LoginDone& done);
    void handle(const SetUpDone& done);
    void handle(const StartDone& done);
    void handle(const StopDone& done);
    void handle(const FeedEvent& event);
    void handle(const BetPlacedEvent& event);
    void handle(const StatisticsEvent& event);
    void handle(const PlayEvent& event);
    void handle(const BetSettledEvent& event);
    void handle(const RoundReportedEvent& event);
    void handle(const SessionRuleEvent& event);
    void handle(const UserMessage& message);
    void handle(const BetLogEvent& event);
    void handle(const HistoryEvent& event);
    void handle(const ViewChange& change);
    void handle(const StopRequest& request);
    template <typename Event>
    void handle(const Event& event);  // the rest: a line each

    void loginFailed(const AccountResult& done);
    // The typed password was refused: asks again and logs in with it; false when it may not be
    // asked again (no tries left, a stop requested, nothing typed).
    bool askAgain(const AccountResult& done);
    std::optional<std::string> prompt(int attempt);
    void logIn(std::string password);
    void showLiveView();
    // The completion of a command, into the inbox as its own kind of item.
    template <typename Item, typename Result>
    Completion<Result> into() {
        return [this](const Result& result) { inbox_.push(Item{result}); };
    }
    void beginStop(const std::string& reason);
    void stopForRule(const std::string& reason, bool coreStops);
    void finish(int exitCode, std::string message);

    void line(const std::string& raw);
    void line(Pieces pieces);
    // A warning on standard error (held while the live view covers the screen).
    void warn(const std::string& text);
    void toStandardError(const std::string& text);
    void redraw(bool force);
    LiveState liveState();

    Client& client_;
    const ProgramSettings settings_;
    bool playStarted_ = false;        // automatic play ran in this run
    std::vector<BetRecord> runBets_;  // this run's settled bets, for its closing summary
    Inbox inbox_;
    std::vector<SubscriptionPtr> subscriptions_;
    std::atomic<bool> prompting_{false};
    std::atomic<bool> stopRequested_{false};  // a first Ctrl+C (or termination request) came

    Phase phase_ = Phase::Preparing;
    int exitCode_ = kExitDone;
    std::string finalMessage_;               // for stderr once the terminal is back
    std::vector<std::string> heldWarnings_;  // likewise, when stderr is behind the live view
    bool autoStartIssued_ = false;
    bool playing_ = false;
    std::string phone_;
    bool passwordTyped_ = false;  // the password came from the prompt
    int passwordTries_ = 0;
    std::string ruleReached_;  // the --rounds or --minutes stop, in words, once reached

    // What the live view shows.
    FeedLine feed_;
    Clock::time_point feedEventAt_{};
    std::chrono::milliseconds feedRetryIn_{0};
    std::string stage_;
    std::string lastMessage_;
    std::deque<Pieces> recentEvents_;
    WindowState window_;
    std::vector<PanelState> panels_;
    std::vector<bool> panelDirty_;
    bool windowDirty_ = true;
    bool viewDirty_ = true;
    Clock::time_point lastDraw_{};
    std::unique_ptr<LiveScreen> screen_;
};

}  // namespace velmora::cli
