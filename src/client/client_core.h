#pragma once

#include "betting/betting_context.h"
#include "betting/desk_selection.h"
#include "client/adapters.h"
#include "client/client.h"
#include "client/event_hub.h"
#include "client/feed_events.h"
#include "client/history_sink.h"
#include "client/lane.h"
#include "client/rule_keeper.h"
#include "client/scheduler.h"
#include "feed/feed_connection.h"
#include "feed/feed_protocol.h"
#include "feed/feed_start.h"
#include "history/history_recorder.h"
#include "model/session_state.h"
#include "model/settings.h"
#include "platform/clock.h"
#include "service/service_client.h"
#include "session/auto_play.h"
#include "session/play_machine.h"
#include "session/round_play.h"
#include "session/run_clock.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace velmora {

// The composition root: owns the session state, the settings, the service client, the feed with
// its protocol and starter, the betting context, the round play, the desk selection loop, the
// play commands, the timers and the command lanes, wires them together and offers them to the
// front-ends through the Client interface.
class ClientCore final : public Client {
public:
    explicit ClientCore(ClientOptions options);
    ~ClientCore() override;  // shutdown()
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

    SubscriptionPtr onViewChanged(Handler<ViewChange> handler) override;
    SubscriptionPtr onFeed(Handler<FeedEvent> handler) override;
    SubscriptionPtr onDeskSelected(Handler<DeskSelectedEvent> handler) override;
    SubscriptionPtr onDeskWait(Handler<DeskWaitEvent> handler) override;
    SubscriptionPtr onBetPlaced(Handler<BetPlacedEvent> handler) override;
    SubscriptionPtr onBetSettled(Handler<BetSettledEvent> handler) override;
    SubscriptionPtr onRoundReported(Handler<RoundReportedEvent> handler) override;
    SubscriptionPtr onStatistics(Handler<StatisticsEvent> handler) override;
    SubscriptionPtr onBetLog(Handler<BetLogEvent> handler) override;
    SubscriptionPtr onPlay(Handler<PlayEvent> handler) override;
    SubscriptionPtr onMessage(Handler<UserMessage> handler) override;
    SubscriptionPtr onSessionRule(Handler<SessionRuleEvent> handler) override;
    SubscriptionPtr onHistory(Handler<HistoryEvent> handler) override;

    WindowState windowState() override;
    PanelState panelState(int table) override;

    void loadRememberedLogin(Completion<RememberedLogin> done) override;
    void logIn(LoginInput input, Completion<AccountResult> done = {}) override;
    void registerAccount(RegistrationInput input, Completion<AccountResult> done = {}) override;
    void requestVerificationCode(std::string phone, Completion<AccountResult> done = {}) override;
    void setUpMainWindow(Completion<SetUpResult> done = {}) override;
    void setToken(std::string token, Completion<CommandResult> done = {}) override;
    void setChannel(int channel) override;
    void startFeed(int channel) override;
    void startAutoPlay(Completion<StartResult> done = {}) override;
    void stopAutoPlay(Completion<CommandResult> done = {}) override;
    void stopForExit(Completion<CommandResult> done = {}) override;
    void setSessionRules(SessionRules rules) override;
    void setBetMode(BetMode mode, Completion<CommandResult> done = {}) override;
    PlayLimits savedPlayLimits() override;
    std::optional<SettingFault> playSettingFault() override;
    void savePlayLimits(PlayLimits limits, Completion<CommandResult> done = {}) override;
    void historyReport(ReportQuery query, Completion<ReportResult> done) override;
    void stopServiceCalls() override;
    void shutdown() override;
    std::filesystem::path programDir() const override { return settings_.programDir(); }

private:
    void setUp(const Completion<SetUpResult>& done);
    void startTimers();
    void tickServiceTimer();
    void showAccountOutcome(const AccountOutcome& outcome);
    void tellNoCredentialStore(std::string text);
    void tellConfigProblem();
    void stopPlay(PlayCause cause, std::string reason, Completion<CommandResult> done);

    const ClientOptions options_;
    SystemClock systemClock_;
    NoUrlOpener noUrlOpener_;
    NoCredentialStore noCredentials_;
    Clock& clock_;
    UrlOpener& urlOpener_;
    CredentialStore& credentials_;
    FileSystem& files_;
    Settings settings_;
    ServiceClient serviceClient_;
    ServiceClientChannel serviceChannel_{serviceClient_};
    const ServiceChannel& service_;
    EventHub hub_;  // outlives everything that raises events
    FeedStatusRelay feedStatus_{hub_, [this](const FeedEvent& event) { feedSeen(event); }};
    SessionState session_;
    // Automatic play's one state: its phases and the bets in flight.
    PlayMachine play_{session_.main, hub_};
    // The bet history (Log/history.sqlite3), opened at the main window's set-up.
    history::HistoryRecorder history_;
    // The casino's answers come on the feed's network thread, which never waits on the file:
    // their writes go to the round lane, behind the bet's own.
    HistorySink historySink_{history_, session_, [this](std::function<void()> write) {
                                 return roundLane_.post(std::move(write));
                             }};
    // The feed client lives as long as the core, so that the threads that use it never see it
    // replaced; the session's clean-up stops it before it releases the tables.
    FeedConnection feed_;
    FeedConnectionLink feedLink_{feed_};
    BettingContext betting_;
    RunClock runClock_;
    DeskSelection deskSelection_{betting_};
    std::unique_ptr<FeedStarter> feedStarter_;
    AutoPlay autoPlay_;
    std::unique_ptr<FeedProtocol> protocol_;
    Scheduler scheduler_;
    Scheduler::Id runClockTimer_ = 0;
    // Commands run off the caller's thread, one lane per kind of work, so that "停止" never waits
    // behind a login and a slow service tick never delays the timers.
    Lane accountLane_{"account"};
    Lane playLane_{"play"};
    Lane startLane_{"start"};
    Lane settingsLane_{"settings"};
    Lane serviceLane_{"service"};
    Lane historyLane_{"history"};  // the reports: a long one never delays a command
    // The played table's rounds: ante, bet and settlement in order on one lane, the service's
    // reports and statistics on another, so that neither the feed nor "停止" waits for them.
    Lane roundLane_{"rounds"};
    Lane reportLane_{"round reports"};
    RoundPlay roundPlay_{
        betting_,
        autoPlay_,
        {[this](RoundRunners::Task task) { return roundLane_.post(std::move(task)); },
         [this](RoundRunners::Task task) { return reportLane_.post(std::move(task)); },
         [this](std::chrono::milliseconds delay, RoundRunners::Task task) {
             return reportLane_.postAfter(delay, std::move(task));
         }}};
    RuleKeeper rules_{scheduler_,
                      {[this] { return !play_.state().idle(); },
                       [this](PlayCause cause, std::string reason, std::function<void()> stopped) {
                           autoPlay_.stop(cause, std::move(reason), std::move(stopped));
                       },
                       [this](const SessionRuleEvent& event) { hub_.sessionRule_.raise(event); },
                       &session_.limits}};
    void showLimitFigures();
    // What a start reads of pz.ini: the limits it would put in force, and the first value in
    // force that cannot be read.
    struct PlaySettings {
        PlayLimits limits;
        std::optional<SettingFault> fault;
    };
    PlaySettings readPlaySettings();
    // The start once pz.ini's values are sound: from the service's "/bet/open" on.
    void beginStart(const PlayLimits& limits, const Completion<StartResult>& done);
    // "开始" with no feed up: the feed is connected first (as "登录平台" does) and play starts
    // once the hall has logged in, or the start fails with a message; the run clock never runs
    // with no feed.
    void beginStartWhenFeedUp(const PlayLimits& limits, const Completion<StartResult>& done);
    void feedSeen(const FeedEvent& event);
    // The stop's close of the feed, and a failed start's: a later start connects it again.
    void closeFeed();
    struct WaitingStart;
    void feedWaitEnded(std::string why);
    void failStartWithoutFeed(WaitingStart waiting, std::string why);
    struct WaitingStart {
        PlayLimits limits;
        Completion<StartResult> done;
        bool openedFeed = false;  // this start connected the feed: a failure closes it again
        Scheduler::Id timer = 0;
    };
    std::mutex feedMutex_;
    bool feedOn_ = false;  // started, and not closed since
    bool feedUp_ = false;  // the hall logged in on the connection that runs
    std::optional<WaitingStart> waitingStart_;
    std::atomic<bool> setUpBegun_{false};
    std::atomic<bool> noCredentialStoreTold_{false};
    std::optional<std::string> configProblem_;  // why pz.ini cannot be used, set at construction
    std::atomic<bool> configProblemTold_{false};
    std::once_flag shutdownOnce_;
};

}  // namespace velmora
