#include "client/client_core.h"

#include "betting/bet_outcome.h"
#include "feed/worker_pool.h"
#include "service/account_endpoints.h"
#include "session/title_marquee.h"
#include "tables/table_update.h"

#include <memory>
#include <string>
#include <system_error>

namespace velmora {
namespace {

constexpr int kPoolMinThreads = 10;
constexpr int kPoolMaxThreads = 50;

}  // namespace

void installTables(SessionState& session, const std::vector<TableEntry>& entries) {
    session.tableRuntime.slots.clear();
    session.tableBetStates.clear();
    for (const TableEntry& entry : entries) {
        auto slot = std::make_unique<TableSlot>();
        slot->name = entry.name;
        slot->tableKey = entry.tableKey;
        session.tableRuntime.slots.push_back(std::move(slot));
        session.tableBetStates.push_back(std::make_unique<TableBetState>());
    }
    session.view.bindPanels(static_cast<int>(entries.size()));
    for (int table = 1; table <= session.view.panelCount(); ++table) {
        TablePanelView* panel = session.view.panel(table);
        session.slot(table)->controls.view = panel;
        panel->setText(TablePanelView::Label::Title, entries[table - 1].name);
    }
}

ClientCore::ClientCore(ClientCoreOptions options)
    : options_(std::move(options)), settings_(options_.programDir), service_(settings_) {
    betting_.delays = options_.delays;
    betting_.service = [this](const std::string& pathAndQuery) {
        return service_.send(pathAndQuery);
    };
    betting_.feed = [this](std::string_view text, std::uint32_t connectionId) {
        sendFeedText(text, connectionId);
    };
    betting_.message = options_.message;
    betting_.urlOpener = options_.urlOpener;
    betting_.stopAutoPlay = [this] { stopAutoPlay(); };

    // Registered first, so it runs last: no task may run once the tables go, and the feed's
    // network thread pushes into the inboxes.
    session_.addStopHook([this] {
        pool_.stopPool(0);
        pool_.waitStopped();
        feed_.closeFeed();
    });

    FeedHandlers handlers;
    handlers.onBet = [this](std::string_view text) { handleBetReply(session_, text); };
    handlers.onPoolInfo = [this](std::string_view text) { handlePoolInfo(session_, text); };
    handlers.onTableUpdate = [this](int table, std::uint32_t connectionId) {
        processTableUpdate(betting_, table, connectionId);
    };
    handlers.onHallLogin = [this](std::uint32_t connectionId) {
        feedStarter_->hallLoginDone(connectionId);
    };
    protocol_ = std::make_unique<FeedProtocol>(
        session_, pool_,
        [this](std::string_view text, std::uint32_t connectionId) {
            sendFeedText(text, connectionId);
        },
        std::move(handlers), options_.subscription);
    feedStarter_ = std::make_unique<FeedStarter>(
        session_, feed_, pool_, [this] { return settings_.net(); },
        [this](std::uint32_t connectionId, int opcode, std::string_view data) {
            dispatch(connectionId, opcode, data);
        },
        noFeedStatus(), options_.feed);
    autoPlay_ = std::make_unique<AutoPlay>(betting_, runClock_, deskSelection_,
                                           [this] { feedStarter_->closeFeed(); });
}

ClientCore::~ClientCore() {
    shutdown();
}

void ClientCore::sendFeedText(std::string_view text, std::uint32_t connectionId) {
    feed_.sendFeedText(text, connectionId);
}

void ClientCore::dispatch(std::uint32_t connectionId, int opcode, std::string_view data) {
    if (options_.feedTap) {
        options_.feedTap(connectionId, opcode, data);
    }
    protocol_->dispatchFeedMessage(connectionId, opcode, data);
}

bool ClientCore::setUpMainWindow() {
    MainView& view = session_.view;
    fetchNotice(service_, session_);

    const bool poolCreated = pool_.createPool(kPoolMinThreads, kPoolMaxThreads);
    if (!poolCreated) {
        betting_.show(UserMessage{UserMessage::Kind::MessageBox, "", "创建线程池失败，重试！"});
    }

    const std::string phone = session_.phone.get();
    view.setText(control::kPhoneBox, phone.empty() ? settings_.readPz("phone") : phone);

    const std::filesystem::path programDir = settings_.programDir();
    const std::u8string folder = programDir.u8string();
    session_.tableRuntime.programDir.assign(folder.begin(), folder.end());
    std::error_code ignored;  // a missing Log folder only loses the bet log's lines
    std::filesystem::create_directories(programDir / "Log", ignored);

    view.setText(control::kTokenBox, settings_.readPz("sid", kDefaultFeedToken));
    installTables(session_, settings_.loadTableList());
    return poolCreated;
}

void ClientCore::startFeed() {
    feedStarter_->startFeed();
}

StartOutcome ClientCore::startAutoPlay() {
    return autoPlay_->startAutoPlay();
}

void ClientCore::stopAutoPlay() {
    autoPlay_->stopAutoPlay();
}

void ClientCore::tickTitleMarquee() {
    velmora::tickTitleMarquee(session_);
}

void ClientCore::tickServiceTimer() {
    reportLoginTime(service_, session_);
    fetchNotice(service_, session_);
}

void ClientCore::tickRunClock() {
    velmora::tickRunClock(session_);
}

void ClientCore::saveToken() {
    settings_.writePz("sid", session_.view.text(control::kTokenBox));
}

void ClientCore::shutdown() {
    std::call_once(shutdownOnce_, [this] {
        betting_.stop.requestStop();  // every wait of the play ends now
        deskSelection_.stop();
        feedStarter_->stop();  // no more messages, no reconnects
        protocol_->stop();
        session_.cleanUp();  // stops the pool (running tasks end first), then releases
    });
}

}  // namespace velmora
