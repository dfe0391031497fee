#pragma once

// What the window tests share: a program folder whose pz.ini points at an in-process service
// simulator, fakes of the credential store and the URL opener, and a client that counts its
// clean-ups.
#include "casino_sim.h"
#include "client/client_core.h"
#include "pki.h"
#include "service_sim.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora::testing {

inline constexpr const char* kDemoPhone = "13800138000";
inline constexpr const char* kDemoPassword = "123456";

// Sets QT_QPA_PLATFORM=offscreen unless the caller chose a platform.
void useOffscreenUnlessChosen();

// A program folder whose pz.ini points at an in-process betting service and casino feed.
// The screens of the people's machines for the offscreen platform (unless the caller chose
// another platform), instead of its one screen of 800 x 800: a 1920 x 1080 screen, and right of
// it 1366 x 768 at 125 % scaling less a task bar of 40 px, a work area of 1093 x 582
// device-independent pixels (the offscreen platform's screens are all work area). Made before the
// application and kept while it lives.
class PeoplesScreens {
public:
    static constexpr QRect kLarge{0, 0, 1920, 1080};
    static constexpr QRect kSmall{1920, 0, 1093, 582};
    PeoplesScreens();
    ~PeoplesScreens();
    PeoplesScreens(const PeoplesScreens&) = delete;
    PeoplesScreens& operator=(const PeoplesScreens&) = delete;
    // Whether the windows run on these screens (not when the caller chose a platform).
    static bool inUse();

private:
    std::string file_;
};

class UiProgram {
public:
    // tables: how many Table entries pz.ini gets ("A", "B", ...); trustCa: whether pz.ini names the
    // simulator's CA (without it the service's certificate is not trusted). The feed is connected
    // only when a test asks for it ("登录平台", or "开始" without a feed).
    explicit UiProgram(int tables = 30, bool trustCa = true);
    ~UiProgram();

    const std::filesystem::path& dir() const { return dir_; }
    sim::ServiceSim& service() { return *service_; }
    sim::CasinoSim& casino() { return *casino_; }
    void writePz(const std::string& key, const std::string& gbkValue) const;
    std::string iniBytes() const;
    std::string readPz(const std::string& key) const;  // as stored (GBK), empty when absent

    // Table n's configured name: A..Z, then AA, AB, ...
    static std::string tableName(int n);

private:
    std::filesystem::path dir_;
    std::unique_ptr<sim::ServiceSim> service_;
    std::unique_ptr<sim::CasinoSim> casino_;
};

class FakeCredentialStore : public CredentialStore {
public:
    explicit FakeCredentialStore(bool reachable = true) : reachable_(reachable) {}
    bool savePassword(const std::string& password) override;
    std::string loadPassword() override;
    std::string held() const;
    void hold(std::string password);

private:
    mutable std::mutex mutex_;
    bool reachable_;
    std::string held_;
};

class FakeUrlOpener : public UrlOpener {
public:
    bool openUrl(const std::string& url) override;
    std::vector<std::string> opened() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

// Everything goes to the core inside; a test overrides what it changes.
class ForwardingClient : public Client {
public:
    explicit ForwardingClient(std::unique_ptr<Client> inner) : inner_(std::move(inner)) {}
    SubscriptionPtr onViewChanged(Handler<ViewChange> h) override {
        return inner_->onViewChanged(std::move(h));
    }
    SubscriptionPtr onFeed(Handler<FeedEvent> h) override { return inner_->onFeed(std::move(h)); }
    SubscriptionPtr onDeskSelected(Handler<DeskSelectedEvent> h) override {
        return inner_->onDeskSelected(std::move(h));
    }
    SubscriptionPtr onDeskWait(Handler<DeskWaitEvent> h) override {
        return inner_->onDeskWait(std::move(h));
    }
    SubscriptionPtr onBetPlaced(Handler<BetPlacedEvent> h) override {
        return inner_->onBetPlaced(std::move(h));
    }
    SubscriptionPtr onBetSettled(Handler<BetSettledEvent> h) override {
        return inner_->onBetSettled(std::move(h));
    }
    SubscriptionPtr onRoundReported(Handler<RoundReportedEvent> h) override {
        return inner_->onRoundReported(std::move(h));
    }
    SubscriptionPtr onStatistics(Handler<StatisticsEvent> h) override {
        return inner_->onStatistics(std::move(h));
    }
    SubscriptionPtr onBetLog(Handler<BetLogEvent> h) override {
        return inner_->onBetLog(std::move(h));
    }
    SubscriptionPtr onPlay(Handler<PlayEvent> h) override { return inner_->onPlay(std::move(h)); }
    SubscriptionPtr onMessage(Handler<UserMessage> h) override {
        return inner_->onMessage(std::move(h));
    }
    SubscriptionPtr onSessionRule(Handler<SessionRuleEvent> h) override {
        return inner_->onSessionRule(std::move(h));
    }
    SubscriptionPtr onHistory(Handler<HistoryEvent> h) override {
        return inner_->onHistory(std::move(h));
    }
    WindowState windowState() override { return inner_->windowState(); }
    PanelState panelState(int table) override { return inner_->panelState(table); }
    void loadRememberedLogin(Completion<RememberedLogin> done) override {
        inner_->loadRememberedLogin(std::move(done));
    }
    void logIn(LoginInput input, Completion<AccountResult> done = {}) override {
        inner_->logIn(std::move(input), std::move(done));
    }
    void registerAccount(RegistrationInput input, Completion<AccountResult> done = {}) override {
        inner_->registerAccount(std::move(input), std::move(done));
    }
    void requestVerificationCode(std::string phone, Completion<AccountResult> done = {}) override {
        inner_->requestVerificationCode(std::move(phone), std::move(done));
    }
    void setUpMainWindow(Completion<SetUpResult> done = {}) override {
        inner_->setUpMainWindow(std::move(done));
    }
    void setToken(std::string token, Completion<CommandResult> done = {}) override {
        inner_->setToken(std::move(token), std::move(done));
    }
    void setChannel(int channel) override { inner_->setChannel(channel); }
    void startFeed(int channel) override { inner_->startFeed(channel); }
    void startAutoPlay(Completion<StartResult> done = {}) override {
        inner_->startAutoPlay(std::move(done));
    }
    void stopAutoPlay(Completion<CommandResult> done = {}) override {
        inner_->stopAutoPlay(std::move(done));
    }
    void stopForExit(Completion<CommandResult> done = {}) override {
        inner_->stopForExit(std::move(done));
    }
    void setSessionRules(SessionRules rules) override { inner_->setSessionRules(rules); }
    void setBetMode(BetMode mode, Completion<CommandResult> done = {}) override {
        inner_->setBetMode(mode, std::move(done));
    }
    PlayLimits savedPlayLimits() override { return inner_->savedPlayLimits(); }
    std::optional<SettingFault> playSettingFault() override { return inner_->playSettingFault(); }
    void savePlayLimits(PlayLimits limits, Completion<CommandResult> done = {}) override {
        inner_->savePlayLimits(limits, std::move(done));
    }
    void historyReport(ReportQuery query, Completion<ReportResult> done) override {
        inner_->historyReport(query, std::move(done));
    }
    void stopServiceCalls() override { inner_->stopServiceCalls(); }
    void shutdown() override { inner_->shutdown(); }
    std::filesystem::path programDir() const override { return inner_->programDir(); }

protected:
    std::unique_ptr<Client> inner_;
};

// The real core, counting how often the program shuts it down.
class CountingClient final : public ForwardingClient {
public:
    explicit CountingClient(std::unique_ptr<Client> inner, int& shutdowns)
        : ForwardingClient(std::move(inner)), shutdowns_(shutdowns) {}
    void shutdown() override {
        ++shutdowns_;
        inner_->shutdown();
    }

private:
    int& shutdowns_;
};

// A child widget by its designed name.
template <typename W>
W* named(const QWidget* parent, const char* name) {
    return parent->findChild<W*>(QString::fromUtf8(name));
}

// The visible message boxes of the program (non-modal, they live as top-level windows).
QWidget* visibleMessageBox(const QString& caption);

// Hands the window the keyboard as the window system does when one is shown or clicked; true once
// it is the active window. (QWidget::activateWindow does nothing for a box whose owner is active:
// Qt counts a window as active while the window it belongs to is.)
bool giveKeyboardTo(QWidget* window);

// Whether any of the window's stepped animations (a page's slide, the notice's fade) still runs.
// A slide swings about its end on an elastic curve, passing its final place on the way: only its
// end says the page has arrived.
bool animating(const QWidget* window);

}  // namespace velmora::testing
