#pragma once

#include "betting/betting_context.h"
#include "betting/desk_selection.h"
#include "feed/feed_connection.h"
#include "feed/feed_protocol.h"
#include "feed/feed_start.h"
#include "feed/worker_pool.h"
#include "model/session_state.h"
#include "model/settings.h"
#include "service/service_client.h"
#include "session/auto_play.h"
#include "session/run_clock.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {

class UrlOpener;

// The Qt-free part of the main window's set-up of its tables: one TableSlot and one TableBetState
// per entry (name and feed key filled, everything else fresh), and the panels of tables 1..30
// bound to their slots. Entries after the 30th get a slot but no panel. Call it before any feed
// traffic: it replaces the table arrays.
void installTables(SessionState& session, const std::vector<TableEntry>& entries);

struct ClientCoreOptions {
    std::filesystem::path programDir;  // where pz.ini and the Log folder are
    PlayDelays delays;
    SubscriptionTiming subscription;
    FeedStartOptions feed;
    // Where messages for the user go (dialogs, message boxes, timed messages); the windows show
    // them. Called on the thread of the operation that raised them.
    std::function<void(const UserMessage&)> message;
    UrlOpener* urlOpener = nullptr;  // opens download addresses; none: they are not opened
    // Sees every feed message before it is dispatched, on the network thread (benchmarks).
    FeedConnection::MessageHandler feedTap;
};

// The composition root: owns the session state, the settings, the service client, the feed with
// its protocol and starter, the worker pool, the betting context, the desk selection loop and the
// play commands, and wires them together. The windows and the headless tests drive the program
// through it. Every operation may be called from any thread; the blocking ones (set-up, starting
// play, the service timer) belong off the GUI thread.
class ClientCore {
public:
    explicit ClientCore(ClientCoreOptions options);
    ~ClientCore();  // shutdown()
    ClientCore(const ClientCore&) = delete;
    ClientCore& operator=(const ClientCore&) = delete;

    SessionState& session() { return session_; }
    const Settings& settings() const { return settings_; }
    const ServiceClient& service() const { return service_; }
    BettingContext& betting() { return betting_; }
    RunClock& runClock() { return runClock_; }
    WorkerPool& workerPool() { return pool_; }

    // The main window's set-up without the widgets: the notice, the worker pool, the phone and
    // token boxes, the program folder with its Log folder, the tables from pz.ini and their panels.
    // False when the worker pool could not be created (the message was shown; set-up went on).
    bool setUpMainWindow();

    // "登录平台": (re)starts the feed on the selected channel; returns at once.
    void startFeed();
    // "开始" and "停止".
    StartOutcome startAutoPlay();
    void stopAutoPlay();

    // Timer handlers and the token box's change handler.
    void tickTitleMarquee();
    void tickServiceTimer();
    void tickRunClock();
    void saveToken();

    // Ends every wait, stops the desk loop, the feed, the protocol and the worker pool, and
    // releases the session's members. Runs once; later calls do nothing.
    void shutdown();

private:
    void sendFeedText(std::string_view text, std::uint32_t connectionId);
    void dispatch(std::uint32_t connectionId, int opcode, std::string_view data);

    const ClientCoreOptions options_;
    Settings settings_;
    ServiceClient service_;
    SessionState session_;
    // The feed client and the pool live as long as the core, so that the threads that use them
    // never see them replaced; the session's clean-up stops them before it releases the tables.
    FeedConnection feed_;
    WorkerPool pool_;
    BettingContext betting_{session_};
    RunClock runClock_;
    DeskSelection deskSelection_{betting_};
    std::unique_ptr<FeedProtocol> protocol_;
    std::unique_ptr<FeedStarter> feedStarter_;
    std::unique_ptr<AutoPlay> autoPlay_;
    std::once_flag shutdownOnce_;
};

}  // namespace velmora
