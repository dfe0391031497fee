#include "ui/app/velmora_app.h"

#include "client/host.h"
#include "ui/app/history_words.h"
#include "ui/common/bet_log_words.h"
#include "ui/common/gui_thread.h"
#include "ui/common/message_presenter.h"
#include "ui/login/login_window.h"
#include "ui/main_window/main_window.h"

#include <QApplication>
#include <QTimer>

#include <utility>

namespace velmora::ui {
namespace {

// After a login the login window stays this long beside the main window.
constexpr int kLoginWindowCloseDelayMs = 2000;

}  // namespace

VelmoraApp::VelmoraApp(std::unique_ptr<Client> client, QObject* parent)
    : QObject(parent),
      client_(std::move(client)),
      presenter_(std::make_unique<MessagePresenter>()) {
    messages_ = client_->onMessage([this](const UserMessage& message) {
        postTo(this, [this, message] { present(message); });
    });
    betLog_ = client_->onBetLog([this](const BetLogEvent& event) {
        postTo(this, [this, message = betLogMessage(event)] { present(message); });
    });
    history_ = client_->onHistory([this](const HistoryEvent& event) {
        postTo(this, [this, message = historyMessage(event)] { present(message); });
    });
}

VelmoraApp::~VelmoraApp() {
    shutDown();
}

void VelmoraApp::start() {
    login_ = std::make_unique<LoginWindow>(*client_);
    connect(login_.get(), &LoginWindow::loggedIn, this, &VelmoraApp::openMainWindow);
    connect(login_.get(), &LoginWindow::closeRequested, this, &VelmoraApp::quit);
    connect(login_.get(), &LoginWindow::loginSent, this,
            [this] { loginMark_ = presenter_->mark(); });
    login_->show();
}

int VelmoraApp::run() {
    start();
    const int code = QApplication::exec();
    shutDown();
    return code;
}

void VelmoraApp::quit() {
    QCoreApplication::exit(0);
}

void VelmoraApp::openMainWindow() {
    if (main_) {
        return;
    }
    main_ = std::make_unique<MainWindow>(*client_);
    connect(main_.get(), &MainWindow::closed, this, &VelmoraApp::quit);
    main_->show();
    // What the login that opened it said (a password that could not be remembered) stays in
    // view over the main window; boxes of earlier attempts go with the login window.
    presenter_->handOver(login_.get(), main_.get(), loginMark_);
    Q_EMIT mainWindowOpened();
    QTimer::singleShot(kLoginWindowCloseDelayMs, this, [this] { closeLoginWindow(); });
}

void VelmoraApp::closeLoginWindow() {
    // Its boxes first: a box must not outlive the window it belongs to.
    presenter_->closeBoxesOf(login_.get());
    login_.reset();
}

void VelmoraApp::bringForward() {
    QWidget* window = main_ ? static_cast<QWidget*>(main_.get()) : login_.get();
    if (window == nullptr) {
        return;
    }
    if (window->isMinimized()) {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

bool VelmoraApp::listenForRaise(const std::filesystem::path& folder) {
    raiseRequests_ =
        RaiseListener::listen(folder, [this] { postTo(this, [this] { bringForward(); }); });
    return raiseRequests_ != nullptr;
}

void VelmoraApp::present(const UserMessage& message) {
    if (message.kind == UserMessage::Kind::Notice) {
        if (login_) {
            login_->showNotice(qtText(message.text), message.icon == UserMessage::Icon::Error);
        }
        return;  // the notice line exists on the login window only
    }
    QWidget* owner = main_ ? static_cast<QWidget*>(main_.get()) : login_.get();
    presenter_->present(message, owner);
}

void VelmoraApp::shutDown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    // The windows' subscriptions end before the core stops; the core's clean-up runs once.
    raiseRequests_.reset();
    messages_.reset();
    betLog_.reset();
    history_.reset();
    presenter_->closeBoxesOf(main_.get());
    main_.reset();
    closeLoginWindow();
    client_->shutdown();
}

}  // namespace velmora::ui
