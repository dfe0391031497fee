// What a person sees: message boxes that can be read over either window and that outlive the
// login window.
#include "support/qt_test_main.h"
#include "support/readability.h"
#include "support/ui_fixture.h"
#include "ui/app/velmora_app.h"
#include "ui/common/message_presenter.h"
#include "ui/login/login_window.h"
#include "ui/main_window/main_window.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QToolButton>

#include <memory>

// windows.h (through Asio, in the simulators' headers) makes MessageBox a macro on Windows.
#undef MessageBox

using namespace velmora;
using namespace velmora::testing;

namespace {

// In milliseconds, so 20 s. It is a ceiling and not a delay: the waits that use it return as soon
// as their condition holds.
constexpr int kWait = 20000;

// The login window and the main window on one client, brought up in that order. The constructor
// runs the event loop until the main window reports its set-up or the time is up, so a test can
// use both windows right after checking ok.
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
        // wait() counts only an emission that arrives while it runs, so setUpDone has to come from
        // the event loop after show() has returned. A run that gets no signal within kWait leaves
        // ok false.
        ok = setUp.wait(kWait);
    }
    ~Windows() {
        // Both windows were built on a reference to the client, so they go before it is shut down.
        main.reset();
        login.reset();
        client->shutdown();
    }
    // The client's options hold a pointer to this store. Declared first, it is destroyed last,
    // after the client.
    FakeCredentialStore store;
    std::unique_ptr<Client> client;
    std::unique_ptr<ui::LoginWindow> login;
    std::unique_ptr<ui::MainWindow> main;
    // A QVERIFY in the constructor would leave only the constructor and the test would run on, so
    // the result is kept here for the test to check.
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
    void everyTextFitsItsControlInView();
    void messageBoxesAreReadableOverEveryWindow();
    void aBoxOutlivesTheLoginWindow();
};

// Puts the longest text into each label and edit box, then checks that the control lies in view
// and that the text fits it. Failures are collected, so one run names every control that is too
// small.
void ReadableTest::everyTextFitsItsControlInView() {
    UiProgram program(3);
    Windows w(program);
    QVERIFY(w.ok);
    QTRY_COMPARE_WITH_TIMEOUT(w.main->boundPanels(), 3, kWait);
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    QVERIFY(QTest::qWaitForWindowExposed(w.login.get()));
    // Each control with the longest text it gets to show.
    enum Where { Login, Registration, Main };
    // The text is set on labels and edit boxes, but buttons must already show it. An empty text
    // means that only the control's position is checked, as for RoadmapT1.
    const struct {
        Where where;
        const char* control;
        const char* text;
    } rows[] = {
        {Login, "标签版本", "获取注册码失败网络连接失败，请检查网络"},
        {Login, "按钮打码登录", "登录"},
        {Registration, "按钮发送验证码", "获取注册码"},
        {Registration, "按钮注册", "注册"},
        {Login, "选择框登录记住密码", "记住密码"},
        {Login, "编辑框打码账号", "13800138000"},
        {Registration, "编辑框注册邀请码", "邀请码(可选)"},
        {Registration, "编辑框验证码", "验证码"},
        {Main, "Label_余额5", "当前余额："},
        {Main, "Label_余额", "-9999999.99"},
        {Main, "Label_今日流水", "9999999.99"},
        {Main, "Label_本月流水", "9999999.99"},
        {Main, "Label_累计流水", "9999999.99"},
        {Main, "Label_余额20", "累计流水："},
        {Main, "Label_时间", " 挂机时间：99小时59分钟59秒"},
        {Main, "Label_余额21", "SID"},
        {Main, "单选框1", "通道1"},
        {Main, "单选框2", "通道2"},
        {Main, "按钮1", "登录平台"},
        {Main, "工具条.开始", "开始"},
        {Main, "工具条.停止", "停止"},
        {Main, "标签_时间T1", "时间：99"},
        {Main, "标签_期号T1", "局号：1-13-100333"},
        {Main, "标签_庄总筹码数T1", "本桌庄筹码：9999999"},
        {Main, "标签_闲总筹码数T1", "本桌闲筹码：9999999"},
        {Main, "标签_庄总筹码数T3", "本桌庄筹码：9999999"},
        {Main, "标签_闲总筹码数T3", "本桌闲筹码：9999999"},
        {Main, "RoadmapT1", ""},
        {Main, "超级列表框_T3", ""},
    };
    QStringList problems;  // every control that fails, not just the first
    // A page is laid out while it is shown, and the login page slides in first.
    auto showPage = [&](int page, const char* group) {
        auto* list = named<QListWidget>(w.login.get(), "列表框EX1");
        // An item view takes mouse events on its viewport, and visualItemRect() answers in
        // viewport coordinates, so the click goes there and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(page)).center());
        QTRY_VERIFY_WITH_TIMEOUT(!animating(w.login.get()), 5000);
        // The page has to come to rest at x = 68; the end of the animation alone would not show
        // that it stopped in the right place.
        QCOMPARE(named<QWidget>(w.login.get(), group)->x(), 68);
    };
    showPage(0, "分组框登录");
    bool registrationShown = false;
    for (const auto& row : rows) {
        // The page is turned once, at the first Registration row, which is the third. The Login
        // rows after it are looked up with the registration page chosen.
        if (row.where == Registration && !registrationShown) {
            showPage(1, "分组框注册");
            registrationShown = true;
        }
        // The two windows have different types, so one side is cast to QWidget* to give the
        // conditional a common type.
        QWidget* window = row.where == Main ? static_cast<QWidget*>(w.main.get()) : w.login.get();
        auto* control = named<QWidget>(window, row.control);
        QVERIFY2(control != nullptr, row.control);
        const QString text = QString::fromUtf8(row.text);
        if (auto* label = qobject_cast<QLabel*>(control)) {
            label->setText(text);
        } else if (auto* box = qobject_cast<QLineEdit*>(control)) {
            box->setText(text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            // Compared and not set, because setting it would hide a button whose caption differs
            // from the table. A mismatch ends the test at once, unlike the collected problems.
            QCOMPARE(button->text(), text);
        }
        QString why;
        if (!liesInsideVisibleArea(control, &why)) {
            problems << why;
        }
        if (!text.isEmpty() && !textFits(control, text)) {
            problems << QStringLiteral("%1: \"%2\" (%3 px) in %4 x %5 px")
                            .arg(QString::fromUtf8(row.control), text)
                            .arg(control->fontMetrics().horizontalAdvance(text))
                            .arg(control->width())
                            .arg(control->height());
        }
    }
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("\n"))));
}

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
        // The object name Qt itself gives the text label inside a QMessageBox.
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
        // Only the centre of the box must lie within the owner's frame, so a box 400 px wide
        // centred over a window 300 px wide still passes. The row without an owner has nothing to
        // compare with.
        if (row.owner != nullptr) {
            QVERIFY2(row.owner->frameGeometry().contains(box->frameGeometry().center()),
                     qPrintable(what));
        }
        // Each box goes before the next row's is shown, so they do not pile up over the windows
        // being measured.
        delete box;
    }
}

// A plain QWidget stands in for the main window, since only the change of owner matters here.
void ReadableTest::aBoxOutlivesTheLoginWindow() {
    UiProgram program(0);
    FakeCredentialStore store;
    ClientOptions options;
    options.programDir = program.dir();
    options.credentials = &store;
    const std::unique_ptr<Client> client = makeClient(options);
    auto login = std::make_unique<ui::LoginWindow>(*client);
    login->show();
    QWidget mainWindow;
    mainWindow.show();
    ui::MessagePresenter presenter;
    // Taken before the box is presented: handOver() moves the boxes shown since the mark, and an
    // older one would go with the login window.
    const quint64 loginSent = presenter.mark();
    QPointer<QMessageBox> box =
        presenter.present(warning("提示", "记住的密码仍以明文保存在 pz.ini"), login.get());
    // What the login said goes over to the main window, and stays when the login window goes 2 s
    // later: it is a window of its own, not the login window's child.
    presenter.handOver(login.get(), &mainWindow, loginSent);
    // Destroying the window at once stands for its later close. The QPointer turns null if the box
    // is deleted with it, which makes the next check possible.
    login.reset();
    QVERIFY(!box.isNull());
    QVERIFY(box->isVisible());
    client->shutdown();
}

VELMORA_QTEST_MAIN_ON_PEOPLES_SCREENS(ReadableTest)
#include "readable_test.moc"
