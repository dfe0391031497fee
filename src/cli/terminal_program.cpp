#include "cli/terminal_program.h"

#include "cli/report_text.h"
#include "client/history_access.h"

#include "cli/event_lines.h"
#include "cli/password_source.h"
#include "cli/program_words.h"
#include "cli/text_width.h"
#include "client/host.h"

#include <algorithm>
#include <utility>

namespace velmora::cli {
namespace {

using namespace std::chrono_literals;

// The feed's hall login must have succeeded this long after the feed was started.
constexpr auto kHallLoginLimit = 60s;
// The remembered login is read from pz.ini; it takes no time, but nothing waits for ever.
constexpr auto kRememberedLoginLimit = 30s;
// The live view is redrawn at most this often, and at least once a second (the feed's countdown,
// a resized terminal).
constexpr auto kRedrawInterval = 250ms;
constexpr auto kIdleRedraw = 1s;
constexpr std::size_t kRecentEvents = 50;

// The service answered and said no: not unreachable, not an answer out of convention, not a
// version it no longer takes (a new password would not help with those).
bool refusedByService(const AccountResult& done) {
    const AccountOutcome& account = done.account;
    return account.requestSent && account.failure == HttpFailure::None && !account.invalidAnswer &&
           account.openUrl.empty();
}

}  // namespace

TerminalProgram::TerminalProgram(Client& client, ProgramSettings settings)
    : client_(client), settings_(std::move(settings)) {}

TerminalProgram::~TerminalProgram() {
    subscriptions_.clear();
}

void TerminalProgram::requestStop(SignalWatcher::Signal signal) {
    if (stopRequested_.exchange(true) && signal == SignalWatcher::Signal::Interrupt) {
        // A second Ctrl+C ends the program at once; what was left unsettled is said first, and
        // the history keeps each bet as it stood.
        std::string words = "\nvelmora-cli: ended at once (second Ctrl+C)";
        const std::string left = leftOpenLine(client_.windowState().play);
        words += left.empty() ? std::string(".\n") : "; " + left + "\n";
        endProcessNow(130, words);
    }
    if (prompting_.load()) {
        // The prompt keeps reading until Enter; a second Ctrl+C leaves at once.
        std::fputs("\n(stopping after the prompt; Ctrl+C again leaves at once)\n", settings_.err);
        std::fflush(settings_.err);
    }
    inbox_.push(StopRequest{signal});
}

void TerminalProgram::subscribe() {
    auto into = [this](auto& event) { inbox_.push(event); };
    subscriptions_.push_back(client_.onFeed([into](const FeedEvent& e) { into(e); }));
    subscriptions_.push_back(
        client_.onDeskSelected([into](const DeskSelectedEvent& e) { into(e); }));
    subscriptions_.push_back(client_.onDeskWait([into](const DeskWaitEvent& e) { into(e); }));
    subscriptions_.push_back(client_.onBetPlaced([into](const BetPlacedEvent& e) { into(e); }));
    subscriptions_.push_back(client_.onBetSettled([into](const BetSettledEvent& e) { into(e); }));
    subscriptions_.push_back(
        client_.onRoundReported([into](const RoundReportedEvent& e) { into(e); }));
    subscriptions_.push_back(client_.onStatistics([into](const StatisticsEvent& e) { into(e); }));
    subscriptions_.push_back(client_.onBetLog([into](const BetLogEvent& e) { into(e); }));
    subscriptions_.push_back(client_.onPlay([into](const PlayEvent& e) { into(e); }));
    subscriptions_.push_back(client_.onMessage([into](const UserMessage& e) { into(e); }));
    subscriptions_.push_back(client_.onSessionRule([into](const SessionRuleEvent& e) { into(e); }));
    subscriptions_.push_back(client_.onHistory([into](const HistoryEvent& e) { into(e); }));
    if (settings_.live) {
        subscriptions_.push_back(client_.onViewChanged([into](const ViewChange& e) { into(e); }));
    }
}

int TerminalProgram::run() {
    return runToEnd();
}

int TerminalProgram::runToEnd() {
    subscribe();
    SessionRules rules;
    rules.hallLoginLimit = kHallLoginLimit;
    rules.stopAfterBets = settings_.options.rounds;
    rules.stopAfter = std::chrono::minutes(settings_.options.minutes);
    rules.limits = settings_.options.limits;
    client_.setSessionRules(rules);
    client_.setBetMode(BetMode{settings_.options.simulate});
    if (settings_.options.autoPlay) {
        // Told before the login, as a bad option is: the start would refuse it later anyway.
        if (const std::optional<SettingFault> fault = client_.playSettingFault()) {
            finish(kExitBadOptions, settingFaultText(*fault));
        }
    }

    const std::optional<std::string> phone = phoneToUse();
    if (phase_ != Phase::Done && !phone) {
        finish(kExitBadOptions,
               "no phone number: give --phone PHONE, or remember one in pz.ini (section \"pz\", "
               "key \"phone\")");
    }
    std::optional<std::string> password;
    if (phase_ != Phase::Done) {
        PasswordSources sources;
        sources.file = settings_.options.passwordFile;
        sources.environment = settings_.environmentPassword;
        if (settings_.askPassword) {
            sources.prompt = [this]() {
                passwordTyped_ = true;
                return prompt(1);
            };
        }
        phone_ = *phone;
        PasswordResult result = obtainPassword(sources);
        if (!result.password) {
            finish(kExitBadOptions, result.problem);
        }
        password = std::move(result.password);
    }

    if (phase_ != Phase::Done) {
        if (!settings_.live) {
            // One line at a time reaches a pipe (a service manager's log) at once.
            std::setvbuf(settings_.out, nullptr, _IOLBF, 1 << 16);
        } else if (!passwordTyped_) {
            // A typed password may have to be typed again: the view waits for the login then.
            showLiveView();
        }
        phase_ = Phase::LoggingIn;
        stage_ = "logging in";
        line(settings_.options.simulate
                 ? "mode: 模拟投注 (simulated play: no bet is sent to the casino)"
                 : "mode: 真实投注 (real play)");
        if (const PlayLimits limits =
                withOverrides(client_.savedPlayLimits(), settings_.options.limits);
            limits.any()) {
            line("limits: " + limitsText(limits));
        }
        logIn(std::move(*password));
        password.reset();
        eventLoop();
    }

    stage_ = "shutting down";
    redraw(true);
    client_.shutdown();
    subscriptions_.clear();
    screen_.reset();  // the terminal is itself again
    // What the history said while the core ended (records it could not write after all).
    while (std::optional<InboxItem> item = inbox_.pop(Clock::now())) {
        if (const auto* history = std::get_if<HistoryEvent>(&*item)) {
            heldWarnings_.push_back("warning: " + eventLine(*history));
        }
    }
    for (const std::string& warning : heldWarnings_) {
        std::fprintf(settings_.err, "velmora-cli: %s\n", warning.c_str());
    }
    if (playStarted_) {
        // What this run's play came to, in three lines, also after a live view.
        const std::string summary = runSummaryText(summarizeBets(std::move(runBets_)));
        std::size_t from = 0;
        for (std::size_t end = summary.find('\n'); end != std::string::npos;
             from = end + 1, end = summary.find('\n', from)) {
            if (settings_.live) {
                std::fprintf(settings_.out, "%s\n", summary.substr(from, end - from).c_str());
            } else {
                line(summary.substr(from, end - from));
            }
        }
    }
    if (!finalMessage_.empty()) {
        std::FILE* stream = exitCode_ == kExitDone ? settings_.out : settings_.err;
        if (exitCode_ == kExitDone && !settings_.live) {
            line(finalMessage_);
        } else {
            std::fprintf(stream, "velmora-cli: %s\n", printableText(finalMessage_).c_str());
        }
    }
    std::fflush(settings_.out);
    std::fflush(settings_.err);
    return exitCode_;
}

std::optional<std::string> TerminalProgram::phoneToUse() {
    if (!settings_.options.phone.empty()) {
        return settings_.options.phone;
    }
    client_.loadRememberedLogin(into<RememberedDone, RememberedLogin>());
    const std::optional<RememberedLogin> remembered = waitForRemembered(kRememberedLoginLimit);
    if (!remembered || remembered->phone.empty()) {
        return std::nullopt;
    }
    return remembered->phone;
}

// Before the event loop: waits for the remembered login; a stop request ends the wait (and the
// program, with nothing begun yet).
std::optional<RememberedLogin> TerminalProgram::waitForRemembered(Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (std::optional<InboxItem> item = inbox_.pop(deadline)) {
        if (std::holds_alternative<StopRequest>(*item)) {
            finish(kExitDone, "stopped before the login");
            return std::nullopt;
        }
        if (auto* done = std::get_if<RememberedDone>(&*item)) {
            return std::move(done->remembered);
        }
    }
    return std::nullopt;
}

void TerminalProgram::eventLoop() {
    while (phase_ != Phase::Done) {
        if (std::optional<InboxItem> item = inbox_.pop(nextWake(Clock::now()))) {
            std::visit([this](const auto& event) { handle(event); }, *item);
            viewDirty_ = true;
        }
        redraw(false);
    }
}

TerminalProgram::Clock::time_point TerminalProgram::nextWake(Clock::time_point now) const {
    Clock::time_point wake = now + 1h;
    if (screen_) {
        wake = std::min(wake, lastDraw_ + (viewDirty_ ? kRedrawInterval : kIdleRedraw));
    }
    return std::max(wake, now);
}

void TerminalProgram::handle(const RememberedDone&) {
    // Only waited for before the event loop.
}

void TerminalProgram::logIn(std::string password) {
    line("logging in as " + phone_);
    client_.logIn(LoginInput{phone_, std::move(password), false}, into<LoginDone, AccountResult>());
}

std::optional<std::string> TerminalProgram::prompt(int attempt) {
    prompting_ = true;
    std::optional<std::string> typed =
        settings_.askPassword(passwordPrompt(phone_, attempt, kPasswordTries));
    prompting_ = false;
    ++passwordTries_;
    return typed;
}

bool TerminalProgram::askAgain(const AccountResult& done) {
    if (!passwordTyped_ || !refusedByService(done) || passwordTries_ >= kPasswordTries ||
        stopRequested_.load()) {
        return false;
    }
    std::fprintf(settings_.err, "velmora-cli: %s\n",
                 passwordRefusedText(done, kPasswordTries - passwordTries_).c_str());
    std::fflush(settings_.err);
    std::optional<std::string> typed = prompt(passwordTries_ + 1);
    if (stopRequested_.load()) {
        return true;  // the stop request waits in the inbox and ends the run
    }
    if (!typed || typed->empty()) {
        return false;
    }
    logIn(std::move(*typed));
    return true;
}

void TerminalProgram::showLiveView() {
    if (!screen_) {
        screen_ = std::make_unique<LiveScreen>(settings_.out);
        viewDirty_ = true;
    }
}

void TerminalProgram::handle(const LoginDone& login) {
    if (phase_ != Phase::LoggingIn) {
        return;
    }
    if (!login.result.ok) {
        if (!askAgain(login.result)) {
            loginFailed(login.result);
        }
        return;
    }
    if (settings_.live) {
        showLiveView();
    }
    line("logged in");
    phase_ = Phase::SettingUp;
    stage_ = "setting up";
    client_.setUpMainWindow(into<SetUpDone, SetUpResult>());
}

void TerminalProgram::handle(const SetUpDone& setUp) {
    const SetUpResult& done = setUp.result;
    if (phase_ != Phase::SettingUp) {
        return;
    }
    if (!done.ok) {
        finish(kExitFailure, "the main window could not be set up: " + done.reason);
        return;
    }
    line(std::to_string(done.tables) + " tables; connecting the feed on channel " +
         std::to_string(settings_.options.channel));
    if (!done.leftOut.empty()) {
        warn(leftOutTablesText(done.leftOut));
    }
    panels_.assign(static_cast<std::size_t>(done.tables), PanelState{});
    panelDirty_.assign(static_cast<std::size_t>(done.tables) + 1, true);
    windowDirty_ = true;
    phase_ = Phase::WaitingForHall;
    stage_ = "waiting for the hall login";
    feed_.started = true;
    client_.startFeed(settings_.options.channel);
}

void TerminalProgram::handle(const StartDone& start) {
    const StartResult& done = start.result;
    if (done.ok || phase_ >= Phase::Stopping) {
        return;
    }
    if (done.start == StartOutcome::BadPhone) {
        finish(kExitBadOptions, "automatic play needs an 11-digit phone number");
    } else if (done.start == StartOutcome::BadSetting && done.setting) {
        finish(kExitBadOptions, settingFaultText(*done.setting));
    } else if (done.start == StartOutcome::Stopping || done.start == StartOutcome::Busy) {
        // A stop came first: its own end ends the run.
        return;
    } else if (done.start == StartOutcome::NoFeed) {
        finish(kExitNoHallLogin, "the feed went down before automatic play could start");
    } else {
        finish(kExitRefused, "the betting service refused to start automatic play" +
                                 (lastMessage_.empty() ? std::string() : ": " + lastMessage_));
    }
}

void TerminalProgram::handle(const StopDone&) {
    // The core completes a stop once the reports of the settled bets are in.
    if (phase_ == Phase::Stopping) {
        phase_ = Phase::Done;
    }
}

void TerminalProgram::loginFailed(const AccountResult& done) {
    if (!done.account.requestSent) {
        finish(kExitBadOptions, "the login was not sent: " + done.reason);
        return;
    }
    finish(kExitRefused, loginFailureText(done));
}

void TerminalProgram::handle(const FeedEvent& event) {
    feed_.state = event.state;
    feed_.reason = event.reason;
    feedEventAt_ = Clock::now();
    feedRetryIn_ = event.retryIn;
    // Every connection logs in to the hall anew after it has connected.
    feed_.hallLoggedIn = event.state == FeedState::HallLoginDone;
    if (const std::optional<std::string> text = eventLine(event)) {
        line(*text);
    }
    if (event.state == FeedState::HallLoginDone && phase_ == Phase::WaitingForHall) {
        phase_ = Phase::Running;
        stage_.clear();
        if (settings_.options.autoPlay) {
            autoStartIssued_ = true;
            client_.startAutoPlay(into<StartDone, StartResult>());
        }
    }
}

void TerminalProgram::handle(const PlayEvent& event) {
    playing_ = event.phase == PlayPhase::Running || event.phase == PlayPhase::Stopping;
    playStarted_ = playStarted_ || event.started();
    // A stop the program asked for has said so already ("stopping: Ctrl+C").
    const bool told = event.phase == PlayPhase::Stopping && phase_ != Phase::Running;
    PlayEvent worded = event;
    if (worded.cause == PlayCause::Rule && worded.reason.empty()) {
        worded.reason = ruleReached_;
    }
    if (const std::optional<std::string> text = eventLine(worded); text && !told) {
        line(*text);
    }
    if (event.stopped()) {
        // The run's summary counts them: their stakes may be taken, their outcome is unknown.
        for (const PendingBet& left : event.leftOpen) {
            BetRecord bet;
            bet.placedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
            bet.table = left.table;
            bet.amount = left.amount;
            bet.status = BetStatus::Abandoned;
            bet.abandonedFrom = left.taken() ? BetStatus::Taken : BetStatus::Open;
            runBets_.push_back(std::move(bet));
        }
    }
    if (!event.leftOpen.empty()) {
        // The money at stake that no record settles: standard error too.
        warn(leftOpenLine(event.leftOpen));
    }
    if (event.phase == PlayPhase::Stopping && phase_ == Phase::Running) {
        // The core stops play by itself (the service's answer, a limit, a rule); the run ends
        // with its stop.
        if (finalMessage_.empty()) {
            finalMessage_ = "stopped: " + stopCauseText(worded);
        }
        phase_ = Phase::Stopping;
        stage_ = "stopping";
    }
    if (event.stopped() && phase_ == Phase::Stopping) {
        phase_ = Phase::Done;
    }
}

void TerminalProgram::handle(const BetPlacedEvent& event) {
    line(eventPieces(event));
}

void TerminalProgram::handle(const StatisticsEvent& event) {
    line(eventPieces(event));
}

void TerminalProgram::handle(const BetSettledEvent& event) {
    line(eventPieces(event));
    BetRecord bet;
    bet.settledMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    bet.placedMs = *bet.settledMs;
    bet.table = event.table;
    bet.tableName = event.name;
    bet.amount = event.amount;
    bet.status = betStatusOf(event.outcome);
    bet.profit = event.profit.value_or(Money());
    runBets_.push_back(std::move(bet));
}

void TerminalProgram::handle(const RoundReportedEvent& event) {
    line(eventLine(event));
}

void TerminalProgram::handle(const SessionRuleEvent& event) {
    if (event.stopDone) {
        handle(StopDone{});
        return;
    }
    switch (event.rule) {
        case RuleReached::HallLogin:
            if (phase_ == Phase::WaitingForHall) {
                finish(kExitNoHallLogin,
                       "the feed's hall login did not succeed within 60 s (the feed is " +
                           feedText(feed_) + ")");
            }
            return;
        case RuleReached::Bets:
        case RuleReached::Minutes:
            ruleReached_ = ruleReachedText(event, settings_.options.minutes);
            stopForRule(ruleReached_, event.stopping);
            return;
        case RuleReached::Limit:
            if (event.limit) {
                stopForRule(ruleReachedText(event, settings_.options.minutes), event.stopping);
            }
            return;
    }
}

void TerminalProgram::stopForRule(const std::string& reason, bool coreStops) {
    if (!coreStops) {
        beginStop(reason);
        return;
    }
    // The core stops play itself; the end of its stop ends the run.
    if (phase_ == Phase::Stopping || phase_ == Phase::Done) {
        return;
    }
    line("stopping: " + reason);
    finalMessage_ = "stopped: " + reason;
    phase_ = Phase::Stopping;
    stage_ = "stopping";
}

void TerminalProgram::handle(const UserMessage& message) {
    if (const std::optional<std::string> text = eventLine(message)) {
        lastMessage_ = printableText(message.text);
        line(*text);
    }
}

void TerminalProgram::handle(const BetLogEvent& event) {
    // The record of money is at stake: standard error too, which a service manager keeps apart;
    // its mending as well, so that whoever read the warning knows the record is whole again.
    const std::string text = eventLine(event);
    line((event.writable() ? "" : "warning: ") + text);
    if (event.writable()) {
        toStandardError(text);
    } else {
        warn(text);
    }
}

void TerminalProgram::warn(const std::string& text) {
    toStandardError("warning: " + printableText(text));
}

void TerminalProgram::toStandardError(const std::string& warning) {
    if (settings_.errBehindLiveView && screen_) {
        heldWarnings_.push_back(warning);
    } else {
        std::fprintf(settings_.err, "velmora-cli: %s\n", warning.c_str());
        std::fflush(settings_.err);
    }
}

void TerminalProgram::handle(const HistoryEvent& event) {
    const std::string text = eventLine(event);
    line(text);
    if (!isWarning(event)) {
        return;
    }
    // The record of money is at stake: standard error too, as for the bet log.
    const std::string warning = "warning: " + text;
    if (settings_.errBehindLiveView && screen_) {
        heldWarnings_.push_back(warning);
    } else {
        std::fprintf(settings_.err, "velmora-cli: %s\n", warning.c_str());
        std::fflush(settings_.err);
    }
}

void TerminalProgram::handle(const ViewChange& change) {
    if (change.table == 0) {
        windowDirty_ = true;
    } else if (change.table > 0 && static_cast<std::size_t>(change.table) < panelDirty_.size()) {
        panelDirty_[static_cast<std::size_t>(change.table)] = true;
    }
}

void TerminalProgram::handle(const StopRequest& request) {
    // The program ends: nothing waits for a login, a notice or a statistics answer any more; the
    // close of the betting session and the reports of settled bets still go out and are waited
    // for.
    client_.stopServiceCalls();
    beginStop(request.signal == SignalWatcher::Signal::Interrupt ? "Ctrl+C"
                                                                 : "termination request");
}

template <typename Event>
void TerminalProgram::handle(const Event& event) {
    line(eventLine(event));
}

void TerminalProgram::beginStop(const std::string& reason) {
    if (phase_ == Phase::Stopping || phase_ == Phase::Done) {
        return;
    }
    line("stopping: " + reason);
    finalMessage_ = "stopped: " + reason;
    // The core's stop when play was asked for or runs: the bets the casino took are settled, the
    // reports answered and the betting session closed before it completes.
    const bool loggedIn = phase_ >= Phase::SettingUp;
    if (loggedIn && (autoStartIssued_ || !client_.windowState().play.idle())) {
        phase_ = Phase::Stopping;
        stage_ = "stopping";
        client_.stopForExit([this](const CommandResult&) { inbox_.push(StopDone{}); });
        return;
    }
    phase_ = Phase::Done;
}

void TerminalProgram::finish(int exitCode, std::string message) {
    exitCode_ = exitCode;
    finalMessage_ = std::move(message);
    phase_ = Phase::Done;
}

void TerminalProgram::line(const std::string& raw) {
    line(Pieces{{raw}});
}

void TerminalProgram::line(Pieces pieces) {
    const auto now = std::chrono::system_clock::now();
    if (settings_.live) {
        // Kept from the start, also while the view waits for a typed password to be taken.
        pieces.insert(pieces.begin(), Piece{timeStamp(now).substr(11) + " "});
        recentEvents_.push_back(std::move(pieces));
        if (recentEvents_.size() > kRecentEvents) {
            recentEvents_.pop_front();
        }
        return;
    }
    // Some lines carry what the user or pz.ini gave (the phone): nothing may steer the terminal.
    // Every line of a simulated run says so: a log read later must not pass for real play.
    std::fprintf(settings_.out, "%s %s%s\n", timeStamp(now).c_str(),
                 settings_.options.simulate ? "[模拟] " : "",
                 printableText(plainText(pieces)).c_str());
}

LiveState TerminalProgram::liveState() {
    if (windowDirty_) {
        window_ = client_.windowState();
        windowDirty_ = false;
    }
    for (std::size_t table = 1; table < panelDirty_.size(); ++table) {
        if (panelDirty_[table]) {
            panels_[table - 1] = client_.panelState(static_cast<int>(table));
            panelDirty_[table] = false;
        }
    }
    LiveState state;
    state.version = settings_.version;
    state.window = window_;
    state.panels = panels_;
    state.feed = feed_;
    if (feed_.state == FeedState::Reconnecting) {
        const auto left = feedRetryIn_ - std::chrono::duration_cast<std::chrono::milliseconds>(
                                             Clock::now() - feedEventAt_);
        state.feed.retryIn =
            std::chrono::seconds(std::max<std::int64_t>(0, (left.count() + 999) / 1000));
    }
    state.playing = playing_;
    state.stage = stage_;
    state.lastMessage = lastMessage_;
    state.recentEvents.assign(recentEvents_.begin(), recentEvents_.end());
    return state;
}

void TerminalProgram::redraw(bool force) {
    if (!screen_) {
        return;
    }
    const auto now = Clock::now();
    const bool due =
        (viewDirty_ && now - lastDraw_ >= kRedrawInterval) || now - lastDraw_ >= kIdleRedraw;
    if (!force && !due) {
        return;
    }
    const ScreenSize size = screen_->size();
    screen_->draw(renderLiveView(liveState(), size), size);
    lastDraw_ = now;
    viewDirty_ = false;
}

}  // namespace velmora::cli
