#pragma once

// The front-end interface: everything a window or a terminal program needs of the core, and
// nothing else. Plain values in, plain values out; no Qt and no terminal types.
//
// - Subscriptions: each onX() returns a handle; the handler is called until the handle is
//   destroyed. Handlers run on the core thread that raised the event (a worker, the network
//   thread, a command lane, the timers): they must return quickly and hand the value to their own
//   thread (a queued call, a flag). They may call any method here except shutdown().
// - Change notices are coalesced per panel and for the window: after a notice, the next one for
//   the same panel (or the window) comes only once it has been read with panelState() (or
//   windowState()). Snapshots are taken under one lock and never torn.
// - Commands return at once; their completion goes to the Completion the caller gave (if any),
//   and whatever the user must be told comes as a UserMessage event.
// - The session's timers (service 15 s, title marquee 200 ms, run clock 1 s) run inside the core
//   from the main window's set-up on; front-ends only show what they produce.

#include "model/account_outcome.h"
#include "model/bet_mode.h"
#include "model/events.h"
#include "model/history_event.h"
#include "model/history_report.h"
#include "model/session_rules.h"
#include "model/setting_faults.h"
#include "model/start_outcome.h"
#include "model/timings.h"
#include "model/user_message.h"
#include "model/view_state.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

// What a command came to, handed to the one caller that issued it. Completions run on the core
// thread that finished the command: like the handlers, they must return quickly.
template <typename Result>
using Completion = std::function<void(const Result&)>;

struct CommandResult {
    bool ok = false;     // the command did what was asked
    std::string reason;  // why not, for a log line; empty when ok
};

// "登录", "注册", "获取注册码". For a login, ok means the main window opens.
struct AccountResult : CommandResult {
    AccountOutcome account;
};

struct SetUpResult : CommandResult {
    int tables = 0;  // the configured tables
    // Configured tables whose feed key is no key: not followed; the person is to be told.
    std::vector<LeftOutTable> leftOut;
};

struct StartResult : CommandResult {
    StartOutcome start = StartOutcome::Refused;
    std::optional<SettingFault> setting;  // BadSetting: the value that stopped it
};

// The bet history's report; not ok (reason set) when the history cannot be read.
struct ReportResult : CommandResult {
    HistoryReport report;
};

// Disconnects its handler when destroyed.
class Subscription {
public:
    virtual ~Subscription() = default;
};
using SubscriptionPtr = std::unique_ptr<Subscription>;

template <typename Event>
using Handler = std::function<void(const Event&)>;

class Client {
public:
    virtual ~Client() = default;

    virtual SubscriptionPtr onViewChanged(Handler<ViewChange> handler) = 0;
    virtual SubscriptionPtr onFeed(Handler<FeedEvent> handler) = 0;
    virtual SubscriptionPtr onDeskSelected(Handler<DeskSelectedEvent> handler) = 0;
    // Automatic play waits on a selected table that brings no round (not followed, or quiet).
    virtual SubscriptionPtr onDeskWait(Handler<DeskWaitEvent> handler) = 0;
    virtual SubscriptionPtr onBetPlaced(Handler<BetPlacedEvent> handler) = 0;
    virtual SubscriptionPtr onBetSettled(Handler<BetSettledEvent> handler) = 0;
    virtual SubscriptionPtr onRoundReported(Handler<RoundReportedEvent> handler) = 0;
    virtual SubscriptionPtr onStatistics(Handler<StatisticsEvent> handler) = 0;
    virtual SubscriptionPtr onBetLog(Handler<BetLogEvent> handler) = 0;
    virtual SubscriptionPtr onPlay(Handler<PlayEvent> handler) = 0;
    virtual SubscriptionPtr onMessage(Handler<UserMessage> handler) = 0;
    // A session rule was reached (setSessionRules).
    virtual SubscriptionPtr onSessionRule(Handler<SessionRuleEvent> handler) = 0;
    // The bet history cannot be written, or can again; its file was damaged and moved aside; bets
    // a killed run left unsettled were found (at the main window's set-up: subscribe before).
    virtual SubscriptionPtr onHistory(Handler<HistoryEvent> handler) = 0;

    // The main window, and table n's panel (1..panelCount; any other n gives a state with table
    // 0 and nothing in it). Reading re-arms that part's change notices.
    virtual WindowState windowState() = 0;
    virtual PanelState panelState(int table) = 0;

    // The login window: the remembered phone and password ("pz" "phone" and the credential
    // store), "登录", "注册" and "获取注册码". The boxes' texts go in as they stand (a box may
    // still show its hint).
    // The remembered login, password included, goes to that caller's completion alone.
    virtual void loadRememberedLogin(Completion<RememberedLogin> done) = 0;
    virtual void logIn(LoginInput input, Completion<AccountResult> done = {}) = 0;
    virtual void registerAccount(RegistrationInput input, Completion<AccountResult> done = {}) = 0;
    virtual void requestVerificationCode(std::string phone,
                                         Completion<AccountResult> done = {}) = 0;

    // The main window's creation: the notice, the worker pool, the phone and token boxes, the Log
    // folder, the tables and their panels; then the session's timers start. Runs once: a second
    // call is refused (ok false).
    virtual void setUpMainWindow(Completion<SetUpResult> done = {}) = 0;
    // The token box changed: the new text is shown and saved to pz.ini ("pz" "sid"); ok when
    // saved.
    virtual void setToken(std::string token, Completion<CommandResult> done = {}) = 0;
    // The radio buttons "通道1" (1) and "通道2" (2).
    virtual void setChannel(int channel) = 0;
    // "登录平台" on that channel: (re)connects the feed; its progress comes as FeedEvents.
    virtual void startFeed(int channel) = 0;
    // "开始" and "停止". The start completes after its wait (ok: play runs); it is refused (Busy)
    // while play starts, runs or stops, and (BadSetting, with the value) while a pz.ini value in
    // force cannot be read (playSettingFault). The play limits in force are fixed at the start:
    // pz.ini's [limits] read then, with the session rules' limits in their place. The stop makes
    // play Stopping at once (no ante is asked and no bet sent from then on), waits with the feed
    // open for the rounds of the bets the casino took (their remaining betting time plus 30 s, at
    // most 90 s), for the reports of the settled rounds (the rules' reportWait), closes the betting
    // session and the feed, and completes once play is Stopped. A stop while one runs joins it.
    virtual void startAutoPlay(Completion<StartResult> done = {}) = 0;
    virtual void stopAutoPlay(Completion<CommandResult> done = {}) = 0;
    // The same stop for a program that is ending (the window closed while playing, Ctrl+C): the
    // session's cause is Exit.
    virtual void stopForExit(Completion<CommandResult> done = {}) = 0;

    // The limits this run keeps by itself: the hall login's time limit (counted from each
    // startFeed), and automatic play stopped after so many bets won or lost or so many minutes
    // (counted from this call); each reached rule comes as a SessionRuleEvent. None by default
    // but the wait for the reports at a stop.
    virtual void setSessionRules(SessionRules rules) = 0;
    // The play limits kept in pz.ini (section "limits"); none set: all off (a value that cannot
    // be read shows as off here, and stops the start). Saving writes them there (ok when
    // written); they take effect at the next start.
    virtual PlayLimits savedPlayLimits() = 0;
    // The first pz.ini value that a start would now refuse: a [limits] value the session rules do
    // not set in its place, or [play] simulate where the bet mode is remembered; none when all
    // can be read.
    virtual std::optional<SettingFault> playSettingFault() = 0;
    virtual void savePlayLimits(PlayLimits limits, Completion<CommandResult> done = {}) = 0;

    // The bet mode of the next start (real by default): refused while play runs. Simulated play
    // asks the service as real play does, but sends no bet to the casino and settles each one
    // here against a balance that starts from the mode's principal at every start. With the
    // options' rememberBetMode the choice is kept in pz.ini and read back at setUpMainWindow.
    virtual void setBetMode(BetMode mode, Completion<CommandResult> done = {}) = 0;

    // The report of the bet history (Log/history.sqlite3) for that range and mode, made off the
    // caller's thread; ok with an empty report when nothing was stored yet. A settled bet comes
    // as onBetSettled once it is stored, so a report asked for then includes it.
    virtual void historyReport(ReportQuery query, Completion<ReportResult> done) = 0;

    // The program is ending (a close, Ctrl+C): the service calls in flight end at once and no new
    // one starts, except the stop's own (closing the betting session, reporting the rounds
    // already settled), which keep their limits. Returns at once; shutdown() does it too.
    virtual void stopServiceCalls() = 0;

    // Ends every wait, stops the timers, the commands, automatic play's threads, the feed and the
    // pool, and releases the session. Runs once; blocks until every thread has ended. Never from a
    // handler.
    virtual void shutdown() = 0;

    // pz.ini and the Log folder are here.
    virtual std::filesystem::path programDir() const = 0;
};

// The machine's parts the core uses (ClientOptions).
class Clock;
class CredentialStore;
class FileSystem;
class ServiceChannel;
class UrlOpener;

struct ClientOptions {
    std::filesystem::path programDir;  // where pz.ini and the Log folder are
    PlayDelays delays;
    SubscriptionTiming subscription;
    FeedStartOptions feed;
    // Collaborators; each one left out is the real thing or, where there is none, nothing.
    Clock* clock = nullptr;                   // the session's timers; none: the system clock
    UrlOpener* urlOpener = nullptr;           // none: download addresses are not opened
    CredentialStore* credentials = nullptr;   // none: no password is remembered
    const ServiceChannel* service = nullptr;  // the betting requests; none: the service of pz.ini
    FileSystem* files = nullptr;              // pz.ini and the bet log; none: the real disk
    // The bet mode is read from pz.ini at set-up and saved there at each change (the windows);
    // otherwise every run starts in real play unless told (velmora-cli).
    bool rememberBetMode = false;
};

// The version the program tells the service ("version=").
const char* programVersion();

// The core, ready for a front-end: nothing runs until the first command.
std::unique_ptr<Client> makeClient(ClientOptions options);

}  // namespace velmora
