#pragma once

#include "client/client.h"

#include <QObject>

#include <filesystem>
#include <memory>

namespace velmora {
class RaiseListener;
}

namespace velmora::ui {

class LoginWindow;
class MainWindow;
class MessagePresenter;

// The program: the core, the login window as the only window at start, the main window after a
// login (the login window goes 2 s later), the user's messages, and the one clean-up at the end.
class VelmoraApp : public QObject {
    Q_OBJECT
public:
    explicit VelmoraApp(std::unique_ptr<Client> client, QObject* parent = nullptr);
    ~VelmoraApp() override;  // shutDown()

    // Shows the login window, runs the message loop and cleans up; the exit code.
    int run();
    // Shows the login window (run() does it).
    void start();
    // Ends the message loop with exit code 0.
    void quit();
    // Windows first, then the core; runs once.
    void shutDown();
    // Brings the program's window (the main window, or the login window before it) to the front
    // and gives it the keyboard: a second program on the same folder asked for it.
    void bringForward();
    // Takes the requests of second programs on that folder to come forward; false (with the
    // reason in the diagnostic log) when none can reach this one.
    bool listenForRaise(const std::filesystem::path& folder);

    Client& client() { return *client_; }
    LoginWindow* loginWindow() const { return login_.get(); }
    MainWindow* mainWindow() const { return main_.get(); }

Q_SIGNALS:
    void mainWindowOpened();

private:
    void openMainWindow();
    void present(const UserMessage& message);

    void closeLoginWindow();

    std::unique_ptr<Client> client_;
    std::unique_ptr<MessagePresenter> presenter_;
    std::unique_ptr<RaiseListener> raiseRequests_;  // ended first: it posts to this object
    quint64 loginMark_ = 0;  // the first message box the last login may have caused
    std::unique_ptr<LoginWindow> login_;
    std::unique_ptr<MainWindow> main_;
    SubscriptionPtr messages_;
    SubscriptionPtr betLog_;   // its changes are told as messages too
    SubscriptionPtr history_;  // what the bet history tells, as messages
    bool shutDown_ = false;
};

}  // namespace velmora::ui
