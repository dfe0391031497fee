/*
 * Builds the parts of a betting client, wires their events together and carries out a front end's
 * commands. Most commands post their work to a lane, where tasks run in order, and answer through
 * a Completion; what happens in between reaches subscribers through the hub. Feed messages go from
 * the feed starter to the protocol, whose handlers update the session and the play. A start of
 * play passes from the settings lane to the play lane, may wait there for the hall login, and ends
 * on the start lane. The feed flags and the waiting start share feedMutex_. Shutdown takes the
 * parts down in a fixed order.
 */
#include "client/client_core.h"

#include "betting/bet_outcome.h"
#include "client/history_access.h"
#include "platform/diagnostic_log.h"
#include "platform/file_system.h"
#include "platform/path_text.h"
#include "platform/url_opener.h"
#include "service/account_endpoints.h"
#include "session/title_marquee.h"
#include "tables/table_update.h"

#include <chrono>
#include <string>
#include <system_error>
#include <utility>

namespace velmora {
namespace {

// The period of the login time report and the notice fetch. It is a rhythm, not a promise: a tick
// that is due while the last one still runs is dropped.
constexpr std::chrono::milliseconds kServiceInterval{15000};
constexpr std::chrono::milliseconds kMarqueeInterval{200};
// How often lines of the bet log that wait for the file are tried again between settlements.
constexpr std::chrono::milliseconds kBetLogRetryInterval{10000};

// Hands a command's result to its caller, with a diagnostic line when it failed.
template <typename Result>
void complete(const Completion<Result>& done, const Result& result, std::string_view command) {
    if (!result.ok) {
        diag::warn("could not {}: {}", command, result.reason);
    }
    // An empty completion is allowed: the command has run all the same, and its failure already
    // has its line in the log.
    if (done) {
        done(result);
    }
}

}  // namespace

// A null option falls back to a member or to the real file system; the casts give both branches of
// each conditional the same base type, so that a reference can bind to either. Members are built
// in the order the class declares them, not in the order of this list, so options_ has to be
// declared before those that read it. Objects passed in through the options are used in place and
// must outlive this client.
ClientCore::ClientCore(ClientOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : static_cast<Clock&>(systemClock_)),
      urlOpener_(options_.urlOpener ? *options_.urlOpener : static_cast<UrlOpener&>(noUrlOpener_)),
      credentials_(options_.credentials ? *options_.credentials
                                        : static_cast<CredentialStore&>(noCredentials_)),
      files_(options_.files ? *options_.files : realFileSystem()),
      settings_(options_.programDir, files_),
      serviceClient_(settings_),
      service_(options_.service ? *options_.service
                                : static_cast<const ServiceChannel&>(serviceChannel_)),
      history_({[] {
                    // The history takes its times from the system's wall clock, in milliseconds
                    // since the epoch. A clock handed in through the options drives the scheduler
                    // but does not change these times.
                    return std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                        .count();
                },
                [this](const HistoryEvent& event) { hub_.historyChanged(event); }}),
      betting_(session_, play_, service_, feedLink_, hub_, urlOpener_, options_.delays, &files_),
      autoPlay_(
          betting_, play_, runClock_, deskSelection_,
          PlaySteps{[this](std::function<void()> task) { return playLane_.post(std::move(task)); },
                    [this](std::chrono::milliseconds wait, std::function<void()> task) {
                        // The id is kept inside the returned function, so whoever asked for the
                        // wait can cancel it without knowing the scheduler.
                        const Scheduler::Id id = scheduler_.after(wait, std::move(task));
                        return std::function<void()>([this, id] { scheduler_.cancel(id); });
                    },
                    [this] { return rules_.reportWait(); }, [this] { closeFeed(); }}),
      scheduler_(clock_) {
    hub_.history = &historySink_;
    // Beside the bet log, from the start on: a failed login is worth a line too.
    openDiagnosticLog(options_.programDir / "Log");
    diag::info("Velmora {} starting in {}", kProgramVersion, pathText(options_.programDir));
    // A process killed while it wrote pz.ini leaves the temporary file of that write behind.
    const StaleTemporaries stale = files_.removeStaleTemporaries(settings_.iniPath());
    if (stale.removed > 0) {
        diag::info("removed {} temporary files of pz.ini left by interrupted writes",
                   stale.removed);
    }
    // Leftovers that cannot be removed are only reported; the start goes on with them in place.
    if (stale.kept > 0) {
        diag::warn(
            "{} temporary files of pz.ini left by interrupted writes could not be removed "
            "(a read-only folder?)",
            stale.kept);
    }
    if (const auto problem = settings_.readProblem()) {
        configProblem_ = "pz.ini 无法使用：" + *problem +
                         "。程序改用内置的服务器地址；记住的账号和桌台列表也读不到。";
        diag::warn("pz.ini cannot be used ({}): {}", pathText(settings_.iniPath()), *problem);
    }
    // Registered first, so it runs last: the feed's network thread updates the tables, and no
    // update may run once they go.
    session_.addStopHook([this] { feed_.closeFeed(); });
    session_.view.setObserver([this](const ViewChange& change) { hub_.viewChanged(change); });

    // The handlers reach the parts through this object and run when messages come in. Shutdown
    // therefore stops the feed starter and the protocol before the session they write to is
    // cleaned up.
    FeedHandlers handlers;
    handlers.onBet = [this](std::string_view text) { handleBetReply(betting_, text); };
    handlers.onPoolInfo = [this](std::string_view text) { handlePoolInfo(session_, text); };
    handlers.onTableUpdate = [this](int table, const TableFeedUpdate& update,
                                    std::uint32_t connectionId) {
        processTableUpdate(session_, play_, roundPlay_, table, update, connectionId);
    };
    // The order matters: the starter and the rules learn of the login first, feedSeen then
    // releases a start that waited for it, and only after that do subscribers hear of it.
    handlers.onHallLogin = [this](std::uint32_t connectionId) {
        feedStarter_->hallLoginDone(connectionId);
        rules_.hallLoginDone();
        FeedEvent event;
        event.state = FeedState::HallLoginDone;
        event.connectionId = connectionId;
        feedSeen(event);
        hub_.feed(event);
    };
    // The protocol's handlers use feedStarter_ and the starter's handler uses protocol_. Both look
    // the member up when they are called, so creating them one after the other works as long as no
    // feed is started before both exist.
    protocol_ = std::make_unique<FeedProtocol>(
        session_,
        [this](std::string_view text, std::uint32_t connectionId) {
            // An answer carries the id of the connection it belongs to, so that it is sent for
            // that connection and not simply for the latest one.
            feed_.sendFeedText(text, connectionId);
        },
        std::move(handlers), options_.subscription);

    // The network settings are passed as a function, so they are read when the starter asks for
    // them and not fixed here.
    feedStarter_ = std::make_unique<FeedStarter>(
        session_, feed_, [this] { return settings_.net(); },
        [this](std::uint32_t connectionId, int opcode, std::string_view data) {
            protocol_->dispatchFeedMessage(connectionId, opcode, data);
        },
        feedStatus_, options_.feed);

    // The rules handle the settlement before the figures are refreshed, so the tally shown is the
    // one read after they are done with it.
    hub_.afterBetSettled = [this](const BetSettledEvent& event) {
        rules_.betSettled(event);
        showLimitFigures();
    };
    hub_.afterLimitReached = [this](const LimitHit& hit) { rules_.limitReached(hit); };

    // Registered with a zero interval as a placeholder; the run clock's observer sets the real
    // one. The timer has to exist before that observer, which changes it through runClockTimer_.
    runClockTimer_ =
        scheduler_.every(std::chrono::milliseconds(0), [this] { tickRunClock(session_); });
    runClock_.setObserver([this](int intervalMs) {
        scheduler_.setInterval(runClockTimer_, std::chrono::milliseconds(intervalMs));
    });
}

// An explicit shutdown beforehand does no harm, because its steps run once at most.
ClientCore::~ClientCore() {
    shutdown();
}

// ---------------------------------------------------------------------------------------------
// Subscriptions and snapshots

SubscriptionPtr ClientCore::onViewChanged(Handler<ViewChange> handler) {
    // The handler moves into the hub's event and the caller gets the subscription that stands for
    // it. The functions below do the same, each for its own event.
    return hub_.viewChanged_.connect(std::move(handler));
}
SubscriptionPtr ClientCore::onFeed(Handler<FeedEvent> handler) {
    return hub_.feed_.connect(std::move(handler));
}
SubscriptionPtr ClientCore::onDeskSelected(Handler<DeskSelectedEvent> handler) {
    return hub_.deskSelected_.connect(std::move(handler));
}

SubscriptionPtr ClientCore::onDeskWait(Handler<DeskWaitEvent> handler) {
    return hub_.deskWait_.connect(std::move(handler));
}
SubscriptionPtr ClientCore::onBetPlaced(Handler<BetPlacedEvent> handler) {
    return hub_.betPlaced_.connect(std::move(handler));
}
SubscriptionPtr ClientCore::onBetSettled(Handler<BetSettledEvent> handler) {
    return hub_.betSettled_.connect(std::move(handler));
}
SubscriptionPtr ClientCore::onRoundReported(Handler<RoundReportedEvent> handler) {
    return hub_.roundReported_.connect(std::move(handler));
}
SubscriptionPtr ClientCore::onStatistics(Handler<StatisticsEvent> handler) {
    return hub_.statistics_.connect(std::move(handler));
}
SubscriptionPtr ClientCore::onBetLog(Handler<BetLogEvent> handler) {
    return hub_.betLog_.connect(std::move(handler));
}

SubscriptionPtr ClientCore::onHistory(Handler<HistoryEvent> handler) {
    return hub_.historyEvent_.connect(std::move(handler));
}
SubscriptionPtr ClientCore::onPlay(Handler<PlayEvent> handler) {
    return hub_.play_.connect(std::move(handler));
}
SubscriptionPtr ClientCore::onMessage(Handler<UserMessage> handler) {
    return hub_.message_.connect(std::move(handler));
}
SubscriptionPtr ClientCore::onSessionRule(Handler<SessionRuleEvent> handler) {
    return hub_.sessionRule_.connect(std::move(handler));
}

WindowState ClientCore::windowState() {
    return session_.view.snapshot();
}

PanelState ClientCore::panelState(int table) {
    return session_.view.panelSnapshot(table);
}

// ---------------------------------------------------------------------------------------------
// The login window

void ClientCore::showAccountOutcome(const AccountOutcome& outcome) {
    // The parts of an outcome are independent: one that carries a notice, a dialog and an address
    // shows both messages and then opens the address. An empty part is skipped.
    if (!outcome.notice.empty()) {
        hub_.message(noticeMessage(outcome.notice, outcome.noticeIsError));
    }
    if (!outcome.timedMessage.empty()) {
        hub_.message(timedMessage(outcome.timedMessage));
    }
    if (outcome.dialog) {
        hub_.message(UserMessage{UserMessage::Kind::Dialog,
                                 outcome.dialog->caption,
                                 outcome.dialog->text,
                                 UserMessage::Icon::Information,
                                 {outcome.dialog->button}});
    }
    if (!outcome.openUrl.empty()) {
        openWebAddress(urlOpener_, outcome.openUrl);
    }
}

// Runs on the account lane, so that it cannot interleave with a login or a registration working on
// the same session and settings.
void ClientCore::loadRememberedLogin(Completion<RememberedLogin> done) {
    tellConfigProblem();
    accountLane_.post([this, done = std::move(done)] {
        // The qualifier is needed: without it the name would find this member function instead of
        // the free one.
        const RememberedLogin remembered = velmora::loadRememberedLogin(settings_, credentials_);
        // The phone is in the session before the caller is answered, so a front end that reads the
        // session from its completion finds it there.
        session_.phone.set(remembered.phone);
        if (remembered.passwordInClear) {
            tellNoCredentialStore(
                "没有可用的系统凭据存储：记住的密码仍以明文保存在 pz.ini 中。"
                "凭据存储可用后，下次启动时会移入其中。");
        }
        // Called directly and not through complete, since a remembered login has no failure to
        // log; an empty one is an ordinary answer.
        if (done) {
            done(remembered);
        }
    });
}

// The service is asked on the account lane, so the caller does not wait. The outcome is applied to
// the session and the settings first, then shown, then reported, which means the completion runs
// when everything else about this login is done.
void ClientCore::logIn(LoginInput input, Completion<AccountResult> done) {
    tellConfigProblem();
    accountLane_.post([this, input = std::move(input), done = std::move(done)] {
        AccountResult result;
        result.account = login(serviceClient_, input);
        // Starts as true so that the message appears only when applyAccountOutcome reports that a
        // password could not be stored.
        bool passwordStored = true;
        applyAccountOutcome(result.account, session_, settings_, credentials_, &passwordStored);
        if (!passwordStored) {
            tellNoCredentialStore("没有可用的系统凭据存储：密码没有被记住（不会以明文保存）。");
        }
        showAccountOutcome(result.account);
        // Success is judged by whether the main window may open, not by the presence of a notice,
        // which can come with a good login too.
        result.ok = result.account.openMainWindow;
        if (!result.ok) {
            // The first text found becomes the reason: a timed message wins over a dialog, and a
            // dialog over the notice. With a dialog and a notice but no timed message, the reason
            // is the dialog's text; with none of them it stays empty.
            result.reason = !result.account.timedMessage.empty() ? result.account.timedMessage
                            : result.account.dialog              ? result.account.dialog->text
                                                                 : result.account.notice;
        }
        complete(done, result, "log in");
    });
}

void ClientCore::tellConfigProblem() {
    // With the first thing the person does: the message would reach nobody any earlier.
    if (configProblem_ && !configProblemTold_.exchange(true)) {
        // The flag's old value decides who gets here, so two commands at the same time still show
        // one box. The flag is tested after the problem itself and stays untouched when pz.ini is
        // fine.
        hub_.message(UserMessage{UserMessage::Kind::MessageBox,
                                 "配置文件",
                                 *configProblem_,
                                 UserMessage::Icon::Warning,
                                 {"确定"}});
    }
}

// Both callers share one flag although their texts differ: once the remembered login has told that
// passwords lie in clear text, a later login that cannot store one stays silent for this run.
void ClientCore::tellNoCredentialStore(std::string text) {
    // Once a run: the person needs to know, not to be reminded at every login.
    if (!noCredentialStoreTold_.exchange(true)) {
        hub_.message(UserMessage{UserMessage::Kind::MessageBox,
                                 "提示",
                                 std::move(text),
                                 UserMessage::Icon::Warning,
                                 {"确定"}});
    }
}

void ClientCore::registerAccount(RegistrationInput input, Completion<AccountResult> done) {
    tellConfigProblem();
    accountLane_.post([this, input = std::move(input), done = std::move(done)] {
        AccountResult result;
        result.account = velmora::registerAccount(serviceClient_, input);
        applyAccountOutcome(result.account, session_, settings_, credentials_);
        showAccountOutcome(result.account);
        // A registration counts as done when its outcome brings a phone for the session. The
        // notice becomes the reason only when it does not.
        result.ok = result.account.sessionPhone.has_value();
        result.reason = result.ok ? std::string() : result.account.notice;
        complete(done, result, "register");
    });
}

void ClientCore::requestVerificationCode(std::string phone, Completion<AccountResult> done) {
    tellConfigProblem();
    accountLane_.post([this, phone = std::move(phone), done = std::move(done)] {
        AccountResult result;
        result.account = velmora::requestVerificationCode(serviceClient_, phone);
        showAccountOutcome(result.account);
        // The answer is judged by its wording: the request must have gone out and the notice must
        // be exactly this text. If the wording changes where the outcome is made, it has to change
        // here as well, or a sent code is reported as a failure.
        result.ok = result.account.requestSent && result.account.notice == "获取注册码成功";
        result.reason = result.ok ? std::string() : result.account.notice;
        complete(done, result, "request a verification code");
    });
}

// ---------------------------------------------------------------------------------------------
// The main window

void ClientCore::setUpMainWindow(Completion<SetUpResult> done) {
    tellConfigProblem();
    accountLane_.post([this, done = std::move(done)] {
        // The flag is set before the work starts and is not taken back, so the timers and tables
        // are installed once at most. A second call is answered with a refusal instead of being
        // ignored.
        if (setUpBegun_.exchange(true)) {
            SetUpResult refused;
            refused.reason = "the main window is already set up";
            complete(done, refused, "set up the main window");
            return;
        }
        setUp(done);
    });
}

// Runs on the account lane, after any login posted before it, so the session's phone is already
// the one logged in with. Problems with the folder, the history or single tables are logged and do
// not make the set-up fail.
void ClientCore::setUp(const Completion<SetUpResult>& done) {
    fetchNotice(serviceClient_, session_);

    const std::string phone = session_.phone.get();
    // The phone of this session's login goes first; the one stored in pz.ini serves only when the
    // session has none.
    session_.main.setPhone(phone.empty() ? settings_.readPz("phone") : phone);

    const std::filesystem::path programDir = settings_.programDir();
    const std::u8string folder = programDir.u8string();
    // The path is copied byte by byte because a u8string does not convert to a plain string; the
    // result stays UTF-8 whatever encoding the platform uses for paths.
    session_.tableRuntime.programDir.assign(folder.begin(), folder.end());
    if (!files_.createDirectories(programDir / "Log")) {
        // Only the bet log's lines are lost.
        diag::error("the Log folder could not be created in {}", pathText(programDir));
    }
    // With an error code the check answers false for a missing or unreadable folder instead of
    // throwing on the lane.
    std::error_code noFolder;
    if (std::filesystem::is_directory(programDir / "Log", noFolder)) {
        history_.open(historyFile(programDir));
    } else {
        // No Log folder on this disk (its creation failed, told above): no history either.
        diag::warn("no bet history: {} is not a folder", pathText(programDir / "Log"));
    }

    session_.main.setToken(settings_.readPz("sid", kDefaultFeedToken));
    if (options_.rememberBetMode) {
        // Changes one field of the current mode: pz.ini supplies whether betting is simulated, and
        // the rest of the mode keeps the session's values.
        BetMode mode = session_.main.betMode();
        mode.simulated = settings_.simulate();
        session_.main.setBetMode(mode);
    }
    SetUpResult result;
    // The entries that could not be used come back through the pointer and travel on in the
    // result, so a front end can name them. The number of tables reported below counts the loaded
    // ones.
    const std::vector<TableEntry> tables = settings_.loadTableList(&result.leftOut);
    for (const LeftOutTable& table : result.leftOut) {
        diag::warn("table {} ({}) is not followed: its Subscr \"{}\" is not two plain numbers",
                   table.number, table.name, table.key);
    }
    installTables(session_, tables);
    showLimitFigures();  // the limits the first start will take, shown from the first look
    startTimers();

    result.ok = true;
    result.tables = static_cast<int>(tables.size());
    complete(done, result, "set up the main window");
}

// Called from setUp, which runs once at most. A second call would register every timer again and
// double its rate.
void ClientCore::startTimers() {
    scheduler_.every(kMarqueeInterval, [this] { tickTitleMarquee(session_); });
    // The timer itself only posts, and skips its turn while the lane is busy. With 15 seconds
    // between calls, a tick that takes 40 seconds makes the next two calls skip, and the third, at
    // 45 seconds, posts again. Without the check, ticks would pile up behind a slow service.
    scheduler_.every(kServiceInterval, [this] {
        // A tick never overlaps one still waiting for the service.
        if (serviceLane_.busy()) {
            diag::info("service timer: the last tick still waits for the service; none now");
            return;
        }
        serviceLane_.post([this] { tickServiceTimer(); });
    });
    scheduler_.every(kBetLogRetryInterval, [this] {
        // On the settlements' lane, so that the lines keep their order with the next one.
        if (betting_.betLog.failing()) {
            roundLane_.post([this] { betting_.retryBetLog(); });
        }
    });
}

void ClientCore::tickServiceTimer() {
    // Both calls go out one after the other on the service lane, so a slow report delays the
    // notice as well.
    reportLoginTime(serviceClient_, session_, play_.state().running());
    fetchNotice(serviceClient_, session_);
}

void ClientCore::setToken(std::string token, Completion<CommandResult> done) {
    // The session uses the new token at once, before it is saved. If the write fails, the token
    // still holds for this run, but the next one reads the old value from pz.ini.
    session_.main.setToken(token);
    // Saved in the order typed, off the caller's thread.
    settingsLane_.post([this, token = std::move(token), done = std::move(done)] {
        CommandResult result;
        result.ok = settings_.writePz("sid", token);
        result.reason = result.ok ? std::string() : "pz.ini could not be written";
        complete(done, result, "save the token");
    });
}

void ClientCore::setChannel(int channel) {
    session_.main.chooseChannel(channel);
}

void ClientCore::startFeed(int channel) {
    {
        // The lock covers the flag alone. feedSeen takes the same mutex, so holding it across the
        // start could make an event raised there wait for this very call.
        std::lock_guard lock(feedMutex_);
        feedOn_ = true;
    }
    // The starter's call takes no channel, so the choice has to be in the session before it.
    setChannel(channel);
    rules_.feedStarted();
    feedStarter_->startFeed();
}

// The claim on play is made on the caller's thread, pz.ini is read on the settings lane, and the
// decision falls on the play lane. The completion can therefore run on the caller's thread, for a
// refusal as busy, or later on a lane.
void ClientCore::startAutoPlay(Completion<StartResult> done) {
    // Taken at once, so that a stop asked for right after it finds play starting.
    if (!play_.requestStart()) {
        hub_.message(timedMessage("自动投注正在停止或已在运行，停止完成后才能重新开始"));
        StartResult result;
        result.start = StartOutcome::Busy;
        result.reason = "play is starting, running or stopping";
        complete(done, result, "start automatic play");
        return;
    }
    // pz.ini is read on its own lane, after the limits and the bet mode saved before this start.
    settingsLane_.post([this, done = std::move(done)] {
        // Only the reading happens here. The values are handed on by copy, so a save that follows
        // on this lane does not change a start already on its way.
        const PlaySettings settings = readPlaySettings();
        playLane_.post([this, settings, done = std::move(done)] {
            if (settings.fault) {
                // A limit that cannot be read is never taken as off, a bet mode never as real.
                play_.startFailed();
                // startFailed has just given back the claim made by requestStart. Without that,
                // the next start would find play still starting and be refused as busy.
                diag::warn("no start: pz.ini [{}] {}={} cannot be read", settings.fault->section,
                           settings.fault->key, settings.fault->value);
                StartResult result;
                result.start = StartOutcome::BadSetting;
                result.setting = settings.fault;
                result.reason = "pz.ini [" + settings.fault->section + "] " + settings.fault->key +
                                " cannot be read";
                complete(done, result, "start automatic play");
                return;
            }
            beginStartWhenFeedUp(settings.limits, done);
        });
    });
}

void ClientCore::beginStartWhenFeedUp(const PlayLimits& limits,
                                      const Completion<StartResult>& done) {
    // Runs on the play lane: a waiting start's end, posted there too, comes after this.
    bool connect = false;
    // Waiting and connecting are separate questions. Feed up: neither, the start goes on. Feed on
    // but not up, as while it is dialling: wait is true and connect false, so no second connection
    // is opened. Feed off: both are true.
    bool wait = false;
    {
        // The test of feedUp_ and the storing of the waiting start share one lock. A hall login
        // arriving between them would otherwise find no start to release, and this one would wait
        // until its time ran out.
        std::lock_guard lock(feedMutex_);
        wait = !feedUp_;
        if (wait) {
            connect = !feedOn_;
            // The third value remembers that this start opened the feed itself, which decides
            // later whether a failure closes it again. The timer's id is filled in under the same
            // lock, so feedSeen cannot take the start before it knows what to cancel.
            waitingStart_ = WaitingStart{limits, done, connect, 0};
            waitingStart_->timer = scheduler_.after(options_.delays.feedWait, [this] {
                feedWaitEnded("the hall login did not come in time");
            });
        }
    }
    if (!wait) {
        beginStart(limits, done);
        return;
    }
    session_.main.setConnectingFeed(true);
    const int channel = session_.main.feedChoice().channel;
    diag::info("start: no feed is up; {} on channel {} first",
               connect ? "connecting" : "waiting for it", channel);
    // Comes after the lock is released, since startFeed takes the same mutex.
    if (connect) {
        startFeed(channel);
    }
}

// The starter is called without the lock, as in startFeed. A waiting start is not touched here; it
// ends through a feed event or its timer.
void ClientCore::closeFeed() {
    feedStarter_->closeFeed();
    std::lock_guard lock(feedMutex_);
    feedOn_ = false;
    feedUp_ = false;
}

// Keeps the flags in step with the feed and settles a start that waits for it. The waiting start
// is taken out under the lock, so login, failure and timeout cannot each answer it; the work that
// follows runs after the lock is released.
void ClientCore::feedSeen(const FeedEvent& event) {
    std::optional<WaitingStart> ready;
    std::optional<WaitingStart> failed;
    {
        std::lock_guard lock(feedMutex_);
        switch (event.state) {
            case FeedState::Connecting:
                feedOn_ = true;  // also after a restart's close of the client it replaces
                feedUp_ = false;
                break;
            case FeedState::Connected:
            // Connected is not yet up, because the hall login is still to come. Neither state ends
            // a waiting start: after a drop it goes on waiting until a login, a failed attempt or
            // its timer decides.
            case FeedState::Dropped:
                feedUp_ = false;
                break;
            case FeedState::HallLoginDone:
                feedUp_ = true;
                ready = std::exchange(waitingStart_, std::nullopt);
                break;
            case FeedState::Reconnecting:
                // An attempt failed: a start waiting on it fails rather than wait for the next.
                feedUp_ = false;
                failed = std::exchange(waitingStart_, std::nullopt);
                break;
            case FeedState::Closed:
                feedUp_ = false;
                feedOn_ = false;
                failed = std::exchange(waitingStart_, std::nullopt);
                break;
        }
    }
    // What the panels show stops being live when the feed goes, and is again once it is back.
    const bool live = event.state == FeedState::HallLoginDone;
    // Connecting and Connected are neither live nor gone and leave the panels as they are. After a
    // drop the panels are marked closed, stay so through the new connection, and are opened again
    // by the hall login.
    const bool gone = event.state == FeedState::Dropped || event.state == FeedState::Reconnecting ||
                      event.state == FeedState::Closed;
    if (live || gone) {
        // Panels count from 1 up to and including panelCount; a number without a panel is skipped.
        for (int table = 1; table <= session_.view.panelCount(); ++table) {
            if (TableStore* panel = session_.view.panel(table)) {
                panel->setFeedClosed(gone);
            }
        }
    }
    if (ready) {
        // If the timer has fired already, its handler finds no waiting start and does nothing, so
        // a cancel that comes too late causes no second answer.
        scheduler_.cancel(ready->timer);
        playLane_.post([this, waiting = std::move(*ready)] {
            session_.main.setConnectingFeed(false);
            // The person may have stopped play during the wait. Starting then would undo that
            // stop, so the phase is checked again here, on the play lane, right before the start
            // goes on.
            if (play_.state().phase != PlayPhase::Starting) {
                StartResult result;
                result.start = StartOutcome::Stopping;
                result.reason = "a stop came while the feed was connecting";
                complete(waiting.done, result, "start automatic play");
                return;
            }
            beginStart(waiting.limits, waiting.done);
        });
    }
    if (failed) {
        scheduler_.cancel(failed->timer);
        // The feed's own reason is passed on when it gives one; otherwise a general text stands
        // in, so the result is not left without an explanation.
        failStartWithoutFeed(std::move(*failed),
                             event.reason.empty() ? "the feed could not connect" : event.reason);
    }
}

void ClientCore::feedWaitEnded(std::string why) {
    std::optional<WaitingStart> failed;
    {
        std::lock_guard lock(feedMutex_);
        failed = std::exchange(waitingStart_, std::nullopt);
    }
    // Empty when a login or a failed connection took the start first; it has its answer coming
    // then, and there is nothing left to do.
    if (failed) {
        failStartWithoutFeed(std::move(*failed), std::move(why));
    }
}

// Posted to the play lane so that it comes after the step that stored the waiting start, and does
// not overlap another step of the play.
void ClientCore::failStartWithoutFeed(WaitingStart waiting, std::string why) {
    playLane_.post([this, waiting = std::move(waiting), why = std::move(why)] {
        session_.main.setConnectingFeed(false);
        // A feed that was already on before this start is left running; only one opened for its
        // sake is closed.
        if (waiting.openedFeed) {
            closeFeed();  // nothing keeps dialling for a start that did not happen
        }
        StartResult result;
        result.reason = "no feed: " + why;
        // When a stop has moved the phase on, startFailed must not be called: the phase belongs to
        // the stop by then. The caller still gets its answer.
        if (play_.state().phase != PlayPhase::Starting) {
            result.start = StartOutcome::Stopping;
            complete(waiting.done, result, "start automatic play");
            return;
        }
        play_.startFailed();
        diag::warn("no start: the feed did not come up ({})", why);
        result.start = StartOutcome::NoFeed;  // each front-end words it
        complete(waiting.done, result, "start automatic play");
    });
}

void ClientCore::beginStart(const PlayLimits& limits, const Completion<StartResult>& done) {
    // The limits count from this start, and the rest of the start comes after its wait,
    // whatever happens meanwhile ("停止" too): both in place before play is seen running.
    const StartOutcome begun = autoPlay_.beginStart([this, limits, done] {
        rules_.playStarted(limits);
        scheduler_.after(options_.delays.startWait, [this, done] {
            // The timer only posts: finishStart runs on the start lane, and the play lane stays
            // free for a stop during the wait.
            startLane_.post([this, done] {
                autoPlay_.finishStart();
                StartResult result;
                result.ok = true;
                result.start = StartOutcome::Started;
                complete(done, result, "start automatic play");
            });
        });
    });
    // A refused start is answered here and now. An accepted one is answered after startWait, from
    // the start lane.
    if (begun != StartOutcome::Started) {
        StartResult result;
        result.start = begun;
        // Two refusals have their own wording; any other outcome reads as the service's refusal,
        // so a new StartOutcome needs a branch here.
        result.reason = begun == StartOutcome::BadPhone   ? "the phone is not 11 digits"
                        : begun == StartOutcome::Stopping ? "a stop came while starting"
                                                          : "the service refused the start";
        complete(done, result, "start automatic play");
        return;
    }
    // Once play runs, the figures switch from the limits saved in pz.ini to those fixed for this
    // start.
    showLimitFigures();
}

// Reads what a start needs and reports the first fault found. Faults in the limits come before one
// in the bet mode, so with two bad limits and a bad mode the person hears of the first limit, and
// of the next after mending it.
ClientCore::PlaySettings ClientCore::readPlaySettings() {
    Settings::LimitsReading limits = settings_.readLimits(rules_.limitOverrides());
    PlaySettings settings{limits.limits, std::nullopt};
    if (!limits.faults.empty()) {
        settings.fault = std::move(limits.faults.front());
    } else if (options_.rememberBetMode) {
        // Only the fault is taken. The mode itself is already in the session, put there by setUp
        // or setBetMode.
        settings.fault = settings_.readSimulate().fault;
    }
    return settings;
}

// Reads pz.ini on the caller's thread, unlike a start, so a save still queued on the settings lane
// is not seen yet.
std::optional<SettingFault> ClientCore::playSettingFault() {
    return readPlaySettings().fault;
}

void ClientCore::stopAutoPlay(Completion<CommandResult> done) {
    stopPlay(PlayCause::User, {}, std::move(done));
}

void ClientCore::stopForExit(Completion<CommandResult> done) {
    stopPlay(PlayCause::Exit, {}, std::move(done));
}

// Both kinds of stop come through here and differ only in their cause. A stop has no failing
// result: when the play calls back, it is reported as done.
void ClientCore::stopPlay(PlayCause cause, std::string reason, Completion<CommandResult> done) {
    // Stopping from this instant; the stop's steps follow on their own events.
    autoPlay_.stop(cause, std::move(reason), [done = std::move(done)] {
        CommandResult result;
        result.ok = true;
        complete(done, result, "stop automatic play");
    });
}

void ClientCore::setSessionRules(SessionRules rules) {
    // The rules go in first, because the figures are worked out with the overrides they hold.
    rules_.setRules(rules);
    showLimitFigures();
}

// Asks for the limits without the rules' overrides, which readPlaySettings passes in; the figures
// on show can therefore differ from these.
PlayLimits ClientCore::savedPlayLimits() {
    return settings_.limits();
}

void ClientCore::savePlayLimits(PlayLimits limits, Completion<CommandResult> done) {
    settingsLane_.post([this, limits, done = std::move(done)] {
        CommandResult result;
        result.ok = settings_.writeLimits(limits);
        result.reason = result.ok ? std::string() : "pz.ini could not be written";
        // Refreshed after a failed write too: the figures are read from pz.ini again and so show
        // what the next start would really take. While play runs they keep showing the limits of
        // that start.
        showLimitFigures();
        complete(done, result, "save the play limits");
    });
}

// Called from several lanes as well as from the caller's thread, so it must not rely on running on
// one of them.
void ClientCore::showLimitFigures() {
    // While play runs, the limits fixed at its start; otherwise those the next start would take.
    const PlayLimits limits =
        play_.state().running() ? session_.limits.limits() : readPlaySettings().limits;
    session_.main.setLimitFigures(limits, session_.limits.tally());
}

void ClientCore::setBetMode(BetMode mode, Completion<CommandResult> done) {
    CommandResult result;
    // A mode changed in mid-play would mix simulated and real bets in one run, so anything but
    // idle, including starting and stopping, is refused.
    if (!play_.state().idle()) {
        result.reason = "the bet mode changes only while play is stopped";
        complete(done, result, "set the bet mode");
        return;
    }
    // Takes effect before it is saved. If the write below fails, the caller is told, but the
    // session keeps the new mode for this run.
    session_.main.setBetMode(mode);
    if (!options_.rememberBetMode) {
        result.ok = true;
        complete(done, result, "set the bet mode");
        return;
    }
    // Of the mode, only whether it is simulated is written. In this case the completion runs on
    // the settings lane, in the cases above on the caller's thread.
    settingsLane_.post([this, mode, done = std::move(done)] {
        CommandResult saved;
        saved.ok = settings_.writeSimulate(mode.simulated);
        saved.reason = saved.ok ? std::string() : "pz.ini could not be written";
        complete(done, saved, "save the bet mode");
    });
}

void ClientCore::historyReport(ReportQuery query, Completion<ReportResult> done) {
    // done is copied into the task and not moved, because it is needed again below when the lane
    // refuses the task.
    const bool posted = historyLane_.post([this, query, done] {
        ReportResult result;
        // Without a history file the report is empty and still a success: a person who has not bet
        // yet should not see an error.
        if (std::filesystem::exists(historyFile(programDir()))) {
            result = readHistoryReport(programDir(), query);
        } else {
            result.ok = true;  // nothing stored yet
            result.report.query = query;
        }
        complete(done, result, "make the history report");
    });
    // A lane that no longer takes tasks would drop this one silently, and a front end waiting for
    // its report would wait for good.
    if (!posted) {
        ReportResult result;
        result.report.query = query;
        result.reason = "the program is ending";
        complete(done, result, "make the history report");
    }
}

void ClientCore::stopServiceCalls() {
    serviceClient_.stopCalls();
}

void ClientCore::shutdown() {
    // A second caller arriving during the shutdown waits until the first has finished, so on
    // return the parts are down for both. The steps must not call shutdown themselves, or it would
    // wait for itself.
    std::call_once(shutdownOnce_, [this] {
        // No lane waits for the service to time out: the stop's own calls end too, since a stop
        // that is still under way now is given up.
        serviceClient_.abandonCalls();
        betting_.stop.requestStop();  // every wait of the play ends now
        // Whatever play was doing ends here; the bets still in flight keep the state they had.
        const std::vector<PendingBet> left = play_.abandon();
        if (!left.empty()) {
            diag::warn("the program ended with {} bets unsettled: {}", left.size(),
                       leftOpenText(left, session_));
        }
        // The timers go before the lanes, since their callbacks post to them.
        scheduler_.stop();
        accountLane_.stop();
        playLane_.stop();
        startLane_.stop();
        settingsLane_.stop();
        serviceLane_.stop();
        historyLane_.stop();
        roundLane_.stop();
        reportLane_.stop();
        betting_.finishBetLog();  // no settlement writes any more
        deskSelection_.stop();
        // The starter goes before the protocol, because its message handler calls into it.
        feedStarter_->stop();  // no more messages, no reconnects
        protocol_->stop();
        session_.cleanUp();  // stops the feed (its update under way ends first), then releases
        history_.close();    // after every lane that writes it: what is still kept gets a last try
        diag::info("stopped");
        // The diagnostic log closes last, so that the steps above can still write to it.
        closeDiagnosticLog();
    });
}

const char* programVersion() {
    return kProgramVersion;
}

// The caller gets the interface and owns the client; front ends need not know the class behind it.
std::unique_ptr<Client> makeClient(ClientOptions options) {
    return std::make_unique<ClientCore>(std::move(options));
}

}  // namespace velmora
