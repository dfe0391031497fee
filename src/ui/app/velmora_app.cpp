#include "ui/app/velmora_app.h"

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
    Q_EMIT mainWindowOpened();
    QTimer::singleShot(kLoginWindowCloseDelayMs, this, [this] { login_.reset(); });
}

void VelmoraApp::present(const UserMessage& message) {
    if (message.kind == UserMessage::Kind::Notice) {
        if (login_) {
            login_->showNotice(qtText(message.text));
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
    messages_.reset();
    betLog_.reset();
    history_.reset();
    main_.reset();
    login_.reset();
    client_->shutdown();
}

}  // namespace velmora::ui
