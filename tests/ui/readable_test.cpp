// What a person sees: message boxes that can be read over either window and that outlive the
// login window.
#include "support/qt_test_main.h"
#include "support/readability.h"
#include "support/ui_fixture.h"
#include "ui/app/velmora_app.h"
#include "ui/common/message_presenter.h"
#include "ui/login/login_window.h"
#include "ui/main_window/main_window.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>

#include <memory>

using namespace velmora;
using namespace velmora::testing;

namespace {

constexpr int kWait = 20000;

struct Windows {
    explicit Windows(UiProgram& program) {
        ClientOptions options;
        options.programDir = program.dir();
        options.credentials = &store;
        client = makeClient(options);
        login = std::make_unique<ui::LoginWindow>(*client);
        login->show();
        main = std::make_unique<ui::MainWindow>(*client);
        QSignalSpy setUp(main.get(), &ui::MainWindow::setUpDone);
        main->move(60, 40);
        main->show();
        ok = setUp.wait(kWait);
    }
    ~Windows() {
        main.reset();
        login.reset();
        client->shutdown();
    }
    FakeCredentialStore store;
    std::unique_ptr<Client> client;
    std::unique_ptr<ui::LoginWindow> login;
    std::unique_ptr<ui::MainWindow> main;
    bool ok = false;
};

UserMessage warning(const char* caption, const char* text) {
    UserMessage message;
    message.kind = UserMessage::Kind::MessageBox;
    message.caption = caption;
    message.text = text;
    message.icon = UserMessage::Icon::Warning;
    return message;
}

}  // namespace

class ReadableTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void messageBoxesAreReadableOverEveryWindow();
    void aBoxOutlivesTheLoginWindow();
};

void ReadableTest::messageBoxesAreReadableOverEveryWindow() {
    UiProgram program(3);
    Windows w(program);
    QVERIFY(w.ok);
    ui::MessagePresenter presenter;
    const struct {
        const char* over;
        QWidget* owner;
        UserMessage message;
    } rows[] = {
        {"login window", w.login.get(), warning("提示", "账号或密码错误")},
        {"login window", w.login.get(),
         UserMessage{UserMessage::Kind::TimedMessage,
                     "友情提醒",
                     "请输入密码",
                     UserMessage::Icon::None,
                     {}}},
        {"main window", w.main.get(), warning("友情提醒", "请填写正确的手机号")},
        {"no window", nullptr, warning("提示", "创建线程池失败，重试！")},
    };
    for (const auto& row : rows) {
        const QString what = QStringLiteral("%1: %2").arg(QString::fromLatin1(row.over),
                                                          QString::fromStdString(row.message.text));
        QMessageBox* box = presenter.present(row.message, row.owner);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label != nullptr);
        const double contrast = renderedContrast(box, label);
        QVERIFY2(contrast >= kReadableContrast,
                 qPrintable(what + QStringLiteral(" contrast %1").arg(contrast)));
        QVERIFY2(textFits(label, label->text()), qPrintable(what));
        // Its own window: no style sheet of the window it is shown over reaches it.
        QCOMPARE(box->parentWidget(), nullptr);
        // Wide enough for its caption in a title bar (a narrow box gets "友…").
        QVERIFY2(box->width() >= box->fontMetrics().horizontalAdvance(box->windowTitle()) + 100,
                 qPrintable(what));
        if (row.owner != nullptr) {
            QVERIFY2(row.owner->frameGeometry().contains(box->frameGeometry().center()),
                     qPrintable(what));
        }
        delete box;
    }
}

void ReadableTest::aBoxOutlivesTheLoginWindow() {
    UiProgram program(0);
    FakeCredentialStore store;
    ClientOptions options;
    options.programDir = program.dir();
    options.credentials = &store;
    const std::unique_ptr<Client> client = makeClient(options);
    auto login = std::make_unique<ui::LoginWindow>(*client);
    login->show();
    ui::MessagePresenter presenter;
    QPointer<QMessageBox> box =
        presenter.present(warning("提示", "记住的密码仍以明文保存在 pz.ini"), login.get());
    login.reset();  // as 2 s after a login
    QVERIFY(!box.isNull());
    QVERIFY(box->isVisible());
    client->shutdown();
}

VELMORA_QTEST_MAIN(ReadableTest)
#include "readable_test.moc"
