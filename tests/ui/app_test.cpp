// The program's life: the login window alone at start, exit code 0 and one clean-up whichever
// window ends it.
#include "platform/folder_lock.h"
#include "platform/path_text.h"
#include "platform/process_info.h"
#include "platform/raise_channel.h"
#include "support/qt_test_main.h"
#include "support/ui_fixture.h"
#include "text/ini_file.h"
#include "ui/app/velmora_app.h"
#include "ui/common/hover_label.h"
#include "ui/login/login_window.h"
#include "ui/main_window/main_window.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using namespace velmora;
using namespace velmora::testing;
using namespace std::chrono_literals;

namespace {

constexpr int kWait = 20000;

struct AppSetUp {
    explicit AppSetUp(UiProgram& program) {
        ClientOptions options;
        options.programDir = program.dir();
        options.credentials = &store;
        app = std::make_unique<ui::VelmoraApp>(
            std::make_unique<CountingClient>(makeClient(options), shutdowns));
    }
    FakeCredentialStore store;
    int shutdowns = 0;
    std::unique_ptr<ui::VelmoraApp> app;
};

// Runs the program until its message loop ends, with a deadline in case it never does.
int runWithDeadline(ui::VelmoraApp& app) {
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    deadline.start(60000);
    return app.run();
}

}  // namespace

class AppTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closeMarkOfTheLoginWindowEndsWithExitCodeZero();
    void closingTheLoginWindowEndsWithExitCodeZero();
    void closingTheMainWindowEndsWithExitCodeZero();
    void closingDuringALoginToASilentServiceCutsTheLogin();
    void aSecondProgramOnTheFolderIsRefusedAndTheHoldersIdGoesToTheLog();
    void aRaiseRequestBringsTheProgramsWindowForward();
};

void AppTest::closeMarkOfTheLoginWindowEndsWithExitCodeZero() {
    UiProgram program(0);
    AppSetUp s(program);
    QTimer::singleShot(300, [&] {
        // The login window is the only window.
        QCOMPARE(s.app->mainWindow(), nullptr);
        QVERIFY(s.app->loginWindow()->isVisible());
        auto* mark = named<ui::HoverLabel>(s.app->loginWindow(), "标签关闭");
        QTest::mouseClick(mark, Qt::LeftButton);
    });
    QCOMPARE(runWithDeadline(*s.app), 0);
    QCOMPARE(s.shutdowns, 1);
    s.app.reset();  // the destructor does not clean up a second time
    QCOMPARE(s.shutdowns, 1);
}

void AppTest::closingTheLoginWindowEndsWithExitCodeZero() {
    UiProgram program(0);
    AppSetUp s(program);
    QTimer::singleShot(300, [&] { s.app->loginWindow()->close(); });
    QCOMPARE(runWithDeadline(*s.app), 0);
    QCOMPARE(s.shutdowns, 1);
}

void AppTest::closingTheMainWindowEndsWithExitCodeZero() {
    UiProgram program(3);
    AppSetUp s(program);
    QObject::connect(s.app.get(), &ui::VelmoraApp::mainWindowOpened, [&] {
        // Closed while the login window still exists: the program ends all the same.
        QTimer::singleShot(300, [&] {
            QVERIFY(s.app->loginWindow() != nullptr);
            s.app->mainWindow()->close();
        });
    });
    QTimer::singleShot(300, [&] {
        ui::LoginWindow* w = s.app->loginWindow();
        named<QLineEdit>(w, "编辑框打码账号")->setText(QString::fromLatin1(kDemoPhone));
        named<QLineEdit>(w, "编辑框打码密码")->setText(QString::fromLatin1(kDemoPassword));
        QTest::mouseClick(named<QPushButton>(w, "按钮打码登录"), Qt::LeftButton);
    });
    QCOMPARE(runWithDeadline(*s.app), 0);
    QCOMPARE(s.shutdowns, 1);
    QCOMPARE(program.service().requestCount(sim::kLoginPath), std::size_t{1});
}

void AppTest::closingDuringALoginToASilentServiceCutsTheLogin() {
    UiProgram program(0);
    // The service takes the login and never answers; the program's own limit is far away.
    program.service().setBehaviour(sim::kLoginPath, sim::EndpointBehaviour{}.delayedBy(600s));
    IniFile(program.dir() / "pz.ini").writeSetting("net", "timeout", "600");
    AppSetUp s(program);
    QTimer::singleShot(300, [&] {
        ui::LoginWindow* w = s.app->loginWindow();
        named<QLineEdit>(w, "编辑框打码账号")->setText(QString::fromLatin1(kDemoPhone));
        named<QLineEdit>(w, "编辑框打码密码")->setText(QString::fromLatin1(kDemoPassword));
        QTest::mouseClick(named<QPushButton>(w, "按钮打码登录"), Qt::LeftButton);
    });
    auto* waiting = new QTimer(s.app.get());
    QObject::connect(waiting, &QTimer::timeout, [&, waiting] {
        if (program.service().requestCount(sim::kLoginPath) == 1) {
            waiting->stop();
            s.app->loginWindow()->close();  // while the login waits for its answer
        }
    });
    waiting->start(20);
    QCOMPARE(runWithDeadline(*s.app), 0);
    QCOMPARE(s.shutdowns, 1);
    // The login was given up, not timed out, and nothing was sent after it.
    std::ifstream log(program.dir() / "Log" / "velmora.log", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    QVERIFY2(text.find("请求已取消") != std::string::npos, text.c_str());
    QVERIFY2(text.find("服务器响应超时") == std::string::npos, text.c_str());
    QCOMPARE(program.service().requestCount(sim::kNoticePath), std::size_t{0});
}

void AppTest::aSecondProgramOnTheFolderIsRefusedAndTheHoldersIdGoesToTheLog() {
    UiProgram program(0);
    const FolderLock::Result held = FolderLock::acquire(program.dir());
    QVERIFY(held.lock);
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    second.setProcessEnvironment(environment);
    second.start(
        QStringLiteral(VELMORA_APP_PATH),
        {QStringLiteral("--program-dir"), QString::fromStdString(pathText(program.dir()))});
    QVERIFY(second.waitForStarted(kWait));
    QByteArray err;
    const QByteArray told("velmora: 该目录已有程序在运行");  // "\r\n" follows on Windows
    QTRY_VERIFY_WITH_TIMEOUT((err += second.readAllStandardError()).contains(told), kWait);
    // In words only; the process that holds the folder is named in the folder's log.
    QVERIFY2(!err.contains("进程") && !err.contains(QByteArray::number(currentProcessId())),
             err.constData());
    std::ifstream log(program.dir() / "Log" / "velmora.log", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    QVERIFY2(
        text.find("held by process " + std::to_string(currentProcessId())) != std::string::npos,
        text.c_str());
    // It says so in a box that waits for the person, and goes no further: no login window, no
    // request.
    QCOMPARE(second.state(), QProcess::Running);
    QCOMPARE(program.service().requests().size(), std::size_t{0});
    second.kill();
    second.waitForFinished(kWait);
}

void AppTest::aRaiseRequestBringsTheProgramsWindowForward() {
    UiProgram program(0);
    AppSetUp s(program);
    s.app->start();
    QVERIFY(s.app->listenForRaise(program.dir()));
    ui::LoginWindow* login = s.app->loginWindow();
    QVERIFY(QTest::qWaitForWindowExposed(login));
    // The person is in another window, the program's window minimised behind it.
    QWidget elsewhere;
    elsewhere.show();
    QVERIFY(giveKeyboardTo(&elsewhere));
    login->showMinimized();
    QTRY_VERIFY(login->isMinimized());

    // A second program on the folder asks: the window comes back, in front, with the keyboard.
    QVERIFY(requestRaise(program.dir()));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), login, kWait);
    QVERIFY(!login->isMinimized());
    QVERIFY(login->isVisible());
}

VELMORA_QTEST_MAIN(AppTest)
#include "app_test.moc"
