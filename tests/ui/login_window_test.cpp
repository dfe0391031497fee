// The login window on the real core, against the service simulator.
#include "ui/login/login_window.h"
#include "support/qt_test_main.h"
#include "support/ui_fixture.h"
#include "text/encodings.h"
#include "ui/app/velmora_app.h"
#include "ui/common/hover_label.h"
#include "ui/main_window/main_window.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <cstdlib>
#include <memory>
#include <utility>

using namespace velmora;
using namespace velmora::testing;

namespace {

// In milliseconds. QTRY waits return as soon as their condition holds, so the large limit costs
// time only when a test fails.
constexpr int kWait = 20000;  // generous: requests go through TLS to the simulator

// A login window on its own core, in the program (which shows the core's messages).
struct LoginSetUp {
    // Builds the options, starts the app and picks up its login window. Whatever a test wants the
    // core to find at start (lines in pz.ini, a simulator behaviour, a held password) must be
    // prepared before this runs. Without a store argument the credentials pointer stays null.
    explicit LoginSetUp(UiProgram& program, CredentialStore* store = nullptr) {
        ClientOptions options;
        options.programDir = program.dir();
        options.credentials = store;
        options.urlOpener = &opener;
        app = std::make_unique<ui::VelmoraApp>(makeClient(options));
        app->start();
        window = app->loginWindow();
    }
    QLineEdit* box(const char* name) const { return named<QLineEdit>(window, name); }

    // The options hold this member's address, so a LoginSetUp must not be moved or copied. It is
    // declared before app because members are destroyed in reverse order: the app goes first,
    // while the opener still exists.
    FakeUrlOpener opener;
    std::unique_ptr<ui::VelmoraApp> app;
    // Borrowed from app and not reset when the app lets the window go. After a successful login
    // the app gives up its login window, so the tests that log in for real build their own app and
    // ask it for loginWindow() again.
    ui::LoginWindow* window = nullptr;
};

}  // namespace

// QtTest runs each private slot as a test of its own, and a slot ending in _data feeds rows to the
// one it is named after. Every test builds a fresh UiProgram before its window or app, so nothing
// carries over between tests and the program directory and simulator outlive the core that uses
// them. The Chinese strings given to named<>() and box() are the widgets' names, so renaming a
// control breaks its lookup here.
class LoginWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layoutAsDesigned();
    void rememberedLoginFillsTheBoxesMasked();
    void everyBoxShowsItsHintFromTheStart();
    void hintRuleOfEveryBox_data();
    void hintRuleOfEveryBox();
    void enterInThePasswordBoxLogsInEnterInThePhoneBoxDoesNot();
    void enterThatClosesTheRefusalLogsInNoMoreAndTheRetypingStartsInThePassword();
    void tabRunsThroughEveryControlOfThePageAndTheList_data();
    void tabRunsThroughEveryControlOfThePageAndTheList();
    void registrationChecksItsInputAndItsErrorsStayUntilTheNextAction();
    void theLoginWindowsBoxesGoWithItButWhatTheLoginSaidStays();
    void pagesSlideInOnlyWhenTheyChange();
    void pageListRowsLineUp();
    void closeAndMinimiseMarksLightUpUnderTheMouse();
    void untrustedCertificateSaysWhy();
    void oldVersionShowsTheUpdateDialogAndOpensTheAddress();
    void legacyPasswordMovesIntoTheStore();
    void withoutAStoreTheLegacyPasswordStaysAndThePersonIsToldOnce();
    void loginOpensTheMainWindowAndTheLoginWindowGoesTwoSecondsLater();
    void emptyBoxesGetATimedMessageThatClosesItself();
    void noticeFadesInThenOut();
};

// Compares rest positions as soon as the window is built, then handles the sliding login page
// separately. Widget geometry is relative to the parent, which is why boxes on the two pages can
// share the same coordinates, such as 76, 108 for both password boxes.
void LoginWindowTest::layoutAsDesigned() {
    UiProgram program(0);
    LoginSetUp s(program);
    ui::LoginWindow& w = *s.window;
    QVERIFY(w.windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(w.geometry(), QRect(50, 50, 724, 484));

    struct Control {
        const char* name;
        QRect geometry;
    };
    // The login page's own group box is left out because it is still sliding when this table is
    // compared. The registration page's group box can be listed, since its page has not been shown
    // yet and it lies at its final place.
    const Control controls[] = {
        {"列表框EX1", {5, 168, 146, 302}},
        {"选择夹EX1", {160, 83, 520, 376}},
        {"编辑框打码账号", {76, 49, 239, 36}},
        {"编辑框打码密码", {76, 108, 239, 36}},
        {"选择框登录记住密码", {238, 160, 80, 32}},
        {"按钮打码登录", {58, 220, 248, 44}},
        {"图片框EX3", {47, 57, 22, 22}},
        {"图片框EX5", {47, 116, 22, 22}},
        {"分组框注册", {68, 75, 376, 280}},
        {"编辑框注册账号", {76, 20, 239, 36}},
        {"编辑框验证码", {76, 64, 100, 36}},
        {"按钮发送验证码", {184, 65, 131, 34}},
        {"编辑框注册密码", {76, 108, 239, 36}},
        {"编辑框注册邀请码", {76, 155, 239, 36}},
        {"按钮注册", {71, 220, 248, 44}},
        {"标签版本", {332, 103, 340, 32}},  // room for the longest notice
        {"图片框版本勾", {295, 103, 28, 28}},
        {"标签关闭", {663, 16, 14, 22}},
        {"标签最小化", {640, 22, 13, 13}},
        {"窗口EX1", {644, 36, 24, 24}},
    };
    for (const Control& c : controls) {
        QWidget* widget = named<QWidget>(&w, c.name);
        QVERIFY2(widget != nullptr, c.name);
        QCOMPARE(widget->geometry(), c.geometry);
    }
    QCOMPARE(named<QPushButton>(&w, "按钮打码登录")->text(), QStringLiteral("登录"));
    QCOMPARE(named<QPushButton>(&w, "按钮发送验证码")->text(), QStringLiteral("获取注册码"));
    QCOMPARE(named<QLabel>(&w, "标签版本")->text(), QStringLiteral("当前已是最新版本"));

    // The page list: two items with their icons, the first selected.
    auto* list = named<QListWidget>(&w, "列表框EX1");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("登录"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("注册"));
    QVERIFY(!list->item(0)->icon().isNull());
    QVERIFY(!list->item(1)->icon().isNull());
    QCOMPARE(list->currentRow(), 0);

    // The login page slides in from 600 to its place; the focus waits in the phone box.
    auto* page = named<QGroupBox>(&w, "分组框登录");
    // Read before any wait, while the slide is still under way. Once the wait below has run, x is
    // 68 and this check could not hold.
    QVERIFY(page->x() > 68);
    QTRY_VERIFY_WITH_TIMEOUT(!animating(&w), 5000);
    QCOMPARE(page->geometry(), QRect(68, 75, 376, 280));
    // QWidget::focusWidget() names the child that would get the keyboard, even while the window is
    // not active, so this needs no real activation by the window system.
    QCOMPARE(w.focusWidget(), s.box("编辑框打码账号"));
}

// The phone comes from pz.ini and the password from the credential store. Both reach the window
// after its construction, hence the two separate waits. The password mixes ASCII, a space and
// Chinese, so a wrong conversion from UTF-8 would show.
void LoginWindowTest::rememberedLoginFillsTheBoxesMasked() {
    UiProgram program(0);
    program.writePz("phone", kDemoPhone);
    FakeCredentialStore store;
    store.hold("pw 密码");
    LoginSetUp s(program, &store);
    QTRY_COMPARE_WITH_TIMEOUT(s.box("编辑框打码账号")->text(), QString::fromLatin1(kDemoPhone),
                              kWait);
    QTRY_COMPARE_WITH_TIMEOUT(s.box("编辑框打码密码")->text(), QStringLiteral("pw 密码"), kWait);
    // Worth checking by itself: an empty password box shows its hint in Normal mode, so filling
    // the box from the store has to switch the mode as well as the text.
    QCOMPARE(s.box("编辑框打码密码")->echoMode(), QLineEdit::Password);
    // The phone is known: the cursor waits where the typing is left to do.
    QCOMPARE(s.window->focusWidget(), s.box("编辑框打码密码"));
}

// A hint is shown in one of two ways. A box without the keyboard carries it as its actual text in
// grey; the box with the keyboard is empty and shows it as placeholder text.
void LoginWindowTest::everyBoxShowsItsHintFromTheStart() {
    UiProgram program(0);
    LoginSetUp s(program);
    QVERIFY(QTest::qWaitForWindowExposed(s.window));
    const struct {
        const char* box;
        const char* hint;
    } boxes[] = {
        {"编辑框打码账号", "手机号"}, {"编辑框打码密码", "密码"},
        {"编辑框注册账号", "手机号"}, {"编辑框验证码", "验证码"},
        {"编辑框注册密码", "密码"},   {"编辑框注册邀请码", "邀请码(可选)"},
    };
    const QColor grey(0xB3, 0xB3, 0xB3);
    for (const auto& b : boxes) {
        QLineEdit* edit = s.box(b.box);
        const QString hint = QString::fromUtf8(b.hint);
        // Whether a box really has the focus depends on the window system having activated the
        // window, so the test accepts either form instead of assuming that the phone box is the
        // focused one.
        if (edit->hasFocus()) {
            // The box the typing goes to keeps the hint in view until something is typed.
            QCOMPARE(edit->text(), QString());
            QCOMPARE(edit->placeholderText(), hint);
            QCOMPARE(edit->palette().color(QPalette::PlaceholderText), grey);
            continue;
        }
        // The hint is what text() returns here. Code that reads a box must therefore tell a hint
        // from typed input, or "手机号" would be taken for a phone number.
        QVERIFY2(edit->text() == hint, b.box);
        QCOMPARE(edit->palette().color(QPalette::Text), grey);
        QCOMPARE(edit->echoMode(), QLineEdit::Normal);  // "密码" in letters, not dots
    }
}

// One row for each of the six boxes. The values must be streamed in the order of the columns:
// name, hint, masked. Only the two password boxes are masked.
void LoginWindowTest::hintRuleOfEveryBox_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<bool>("masked");
    QTest::newRow("login phone") << "编辑框打码账号"
                                 << "手机号" << false;
    QTest::newRow("login password") << "编辑框打码密码"
                                    << "密码" << true;
    QTest::newRow("registration phone") << "编辑框注册账号"
                                        << "手机号" << false;
    QTest::newRow("code") << "编辑框验证码"
                          << "验证码" << false;
    QTest::newRow("registration password") << "编辑框注册密码"
                                           << "密码" << true;
    QTest::newRow("invitation") << "编辑框注册邀请码"
                                << "邀请码(可选)" << false;
}

// Walks one box through leaving it empty, entering it, and leaving it with text. The order
// matters, as each step starts from the state the one before left behind.
void LoginWindowTest::hintRuleOfEveryBox() {
    QFETCH(QString, box);
    QFETCH(QString, hint);
    QFETCH(bool, masked);
    UiProgram program(0);
    LoginSetUp s(program);
    QLineEdit* edit = s.box(box.toUtf8().constData());
    QVERIFY(edit != nullptr);
    // Hands the focus event straight to the box, so the result does not depend on which window is
    // active. sendEvent returns after the event has been handled, so the comparisons can follow
    // without waiting.
    auto focus = [&](QEvent::Type type) {
        QFocusEvent event(type, Qt::OtherFocusReason);
        QApplication::sendEvent(edit, &event);
    };

    // Left empty: the grey hint, readable.
    focus(QEvent::FocusOut);
    QCOMPARE(edit->text(), hint);
    QCOMPARE(edit->palette().color(QPalette::Text), QColor(0xB3, 0xB3, 0xB3));
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    // Into it: the hint goes, typing is white and masked where it is a password.
    focus(QEvent::FocusIn);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(edit->palette().color(QPalette::Text), QColor(0xFF, 0xFF, 0xFF));
    QCOMPARE(edit->echoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
    // Text of one's own survives leaving and coming back.
    edit->setText(QStringLiteral("x"));
    // With text in the box, leaving must not put the hint over it and coming back must not clear
    // it. A rule that always emptied the box on entry would pass the checks above and fail here.
    focus(QEvent::FocusOut);
    focus(QEvent::FocusIn);
    QCOMPARE(edit->text(), QStringLiteral("x"));
}

void LoginWindowTest::enterInThePasswordBoxLogsInEnterInThePhoneBoxDoesNot() {
    UiProgram program(0);
    LoginSetUp s(program);
    s.box("编辑框打码账号")->setText(QString::fromLatin1(kDemoPhone));
    s.box("编辑框打码密码")->setText(QStringLiteral("wrong"));
    QSignalSpy loggedIn(s.window, &ui::LoginWindow::loggedIn);

    // The phone box gets its Enter first, with both boxes filled, so nothing but the rule for that
    // box keeps it from logging in. Two keys and one request show that only the password box
    // sends.
    QTest::keyClick(s.box("编辑框打码账号"), Qt::Key_Return);
    QTest::keyClick(s.box("编辑框打码密码"), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(program.service().requestCount(sim::kLoginPath), std::size_t{1},
                              kWait);
    // The refusal comes back as the "提示" dialog with the service's message; no main window.
    QTRY_VERIFY_WITH_TIMEOUT(visibleMessageBox(QStringLiteral("提示")) != nullptr, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(named<QPushButton>(s.window, "按钮打码登录")->isEnabled(), kWait);
    QCOMPARE(loggedIn.count(), 0);
    // Counted again after the refusal is shown and the button is enabled. The wait above ends the
    // moment the count reaches one, so a second request arriving a little later would be noticed
    // only here.
    QCOMPARE(program.service().requestCount(sim::kLoginPath), std::size_t{1});
    // The box is removed by hand so that it does not stay on screen for a later search by the same
    // title.
    delete visibleMessageBox(QStringLiteral("提示"));
}

// Presses and releases are sent separately, because a held Enter can cross from one window to
// another: the press lands in one and the release in the next. Each of the three rounds must add
// exactly one login request.
void LoginWindowTest::enterThatClosesTheRefusalLogsInNoMoreAndTheRetypingStartsInThePassword() {
    UiProgram program(0);
    LoginSetUp s(program);
    // Real activation is needed here. The keys go to QApplication::focusWidget(), which is null
    // while no window of the program has the keyboard.
    QVERIFY(giveKeyboardTo(s.window));
    QLineEdit* password = s.box("编辑框打码密码");
    auto* loginButton = named<QPushButton>(s.window, "按钮打码登录");
    s.box("编辑框打码账号")->setText(QString::fromLatin1(kDemoPhone));
    password->setFocus();
    password->setText(QStringLiteral("typo"));

    // A person answering each refusal with Enter, and trying again with Enter: one login each.
    for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
        // Only the press: its release comes later, once the refusal has the keyboard. The password
        // is still the wrong one from the round before, so every attempt is refused again.
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(program.service().requestCount(sim::kLoginPath), attempt, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(visibleMessageBox(QStringLiteral("提示")) != nullptr, kWait);
        // The QPointer turns null when the box is destroyed, so the wait on isNull() below proves
        // that Enter deleted it and did not merely hide it.
        QPointer<QWidget> box = visibleMessageBox(QStringLiteral("提示"));
        QTRY_VERIFY_WITH_TIMEOUT(loginButton->isEnabled(), kWait);
        // The window system hands the new box the keyboard; the key that closes it is pressed
        // there and released wherever the keyboard is by then.
        QVERIFY(giveKeyboardTo(box));
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);  // the first press's
        QTest::keyPress(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(box.isNull());
        QTRY_COMPARE(QApplication::activeWindow(), s.window);
        QCOMPARE(QApplication::focusWidget(), password);
        QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Return);
        // The release of the Enter that closed the box has just landed in the password box. Had it
        // started a login, the button would be disabled, as it is while a request is out.
        QVERIFY2(loginButton->isEnabled(), "the release sent another login");
        // Ready to be typed over.
        QCOMPARE(password->selectedText(), QStringLiteral("typo"));
    }
    QCOMPARE(program.service().requestCount(sim::kLoginPath), std::size_t{3});
}

// Each row gives the page's row in the list and the names in Tab order, beginning with the control
// after the list and ending with the list itself. That closing entry lets the test run the order
// twice without special handling.
void LoginWindowTest::tabRunsThroughEveryControlOfThePageAndTheList_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("login") << 0
                           << QStringList{"编辑框打码账号", "编辑框打码密码", "选择框登录记住密码",
                                          "按钮打码登录", "列表框EX1"};
    QTest::newRow("registration") << 1 << QStringList{"编辑框注册账号",   "编辑框验证码",
                                                      "按钮发送验证码",   "编辑框注册密码",
                                                      "编辑框注册邀请码", "按钮注册",
                                                      "列表框EX1"};
}

void LoginWindowTest::tabRunsThroughEveryControlOfThePageAndTheList() {
    QFETCH(int, page);
    QFETCH(QStringList, order);
    UiProgram program(0);
    LoginSetUp s(program);
    QVERIFY(giveKeyboardTo(s.window));
    // The page is chosen from the keyboard too: the list, then an arrow key.
    auto* list = named<QListWidget>(s.window, "列表框EX1");
    list->setFocus(Qt::TabFocusReason);
    // The list starts on row 0. Up therefore changes nothing and keeps the login page, while Down
    // moves to row 1, the registration page.
    QTest::keyClick(list, page == 0 ? Qt::Key_Up : Qt::Key_Down);
    QCOMPARE(s.window->currentPage(), page);

    // Returns a readable word instead of failing on a null pointer, so a lost focus appears in the
    // comparison's output.
    auto focused = [&] {
        QWidget* w = QApplication::focusWidget();
        return w == nullptr ? QStringLiteral("(none)") : w->objectName();
    };
    // From the list round the page and back to the list; twice, so that the wrap is seen.
    for (int round = 0; round < 2; ++round) {
        for (const QString& next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(focused(), next);
        }
    }
    // Shift+Tab walks back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    // After two rounds the keyboard is on the list, the last entry, so one step back is the entry
    // before it: index 3 of 5 on the login page and index 5 of 7 on the registration page, the
    // page's main button both times.
    QCOMPARE(focused(), order[order.size() - 2]);
}

void LoginWindowTest::registrationChecksItsInputAndItsErrorsStayUntilTheNextAction() {
    UiProgram program(0);
    LoginSetUp s(program);
    QVERIFY(giveKeyboardTo(s.window));
    auto* list = named<QListWidget>(s.window, "列表框EX1");
    list->setCurrentRow(1);
    auto* line = named<QLabel>(s.window, "标签版本");
    auto* mark = named<QLabel>(s.window, "图片框版本勾");
    // The cast is unchecked: both the notice label and its mark must carry a
    // QGraphicsOpacityEffect for this to work.
    auto opacity = [](QLabel* label) {
        return static_cast<QGraphicsOpacityEffect*>(label->graphicsEffect())->opacity();
    };
    auto* registerButton = named<QPushButton>(s.window, "按钮注册");

    struct Case {
        const char* phone;
        const char* code;
        const char* notice;
    };
    // The first with the boxes as they start, showing their hints: they count as empty.
    bool untouched = true;
    // Each case breaks one rule. The second phone has ten digits; the third has eleven characters
    // but ends in a letter, so a check of length alone would let it through. The first case has
    // neither phone nor code and expects the phone's message, so the phone is checked before the
    // code.
    for (const Case& c :
         {Case{"", "", "请输入手机号"}, Case{"1380013800", "1234", "请输入正确格式的手机号"},
          Case{"1380013800x", "1234", "请输入正确格式的手机号"},
          Case{kDemoPhone, "", "请输入验证码"}}) {
        // exchange returns the old value, so the first pass sees true and leaves the boxes alone,
        // hints and all; later passes see false and type their values. The first case's empty
        // strings are never set.
        if (!std::exchange(untouched, false)) {
            s.box("编辑框注册账号")->setText(QString::fromUtf8(c.phone));
            s.box("编辑框验证码")->setText(QString::fromUtf8(c.code));
        }
        // From the keyboard: Enter on the button, which keeps the keyboard for the next try.
        registerButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(registerButton, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(line->text(), QString::fromUtf8(c.notice), kWait);
        QTRY_COMPARE(QApplication::focusWidget(), registerButton);
        QCOMPARE(line->property("error").toBool(), true);
        QCOMPARE(mark->accessibleName(), QStringLiteral("错误"));
        // It fades in and stays: no fade-out follows.
        QTRY_VERIFY_WITH_TIMEOUT(!animating(s.window), 5000);
        QCOMPARE(opacity(line), 1.0);
        QCOMPARE(opacity(mark), 1.0);
    }
    // All four inputs were turned down in the window itself, before any registration request went
    // out.
    QCOMPARE(program.service().requestCount(sim::kRegisterPath), std::size_t{0});

    // The next action takes the error away; a success comes with the tick and goes by itself.
    QTest::mouseClick(named<QPushButton>(s.window, "按钮发送验证码"), Qt::LeftButton);
    QVERIFY(animating(s.window));  // the error fades out at once
    QTRY_COMPARE_WITH_TIMEOUT(line->text(), QStringLiteral("获取注册码成功"), kWait);
    QCOMPARE(line->property("error").toBool(), false);
    QCOMPARE(mark->accessibleName(), QStringLiteral("成功"));
    QTRY_COMPARE_WITH_TIMEOUT(opacity(line), 0.0, 5000);
}

// Leaves two messages open across a successful login: the refusal of the wrong password, which
// must go with the login window, and the one about the password not being remembered, which must
// last until shutDown(). It builds its own app because the login window disappears on the way.
void LoginWindowTest::theLoginWindowsBoxesGoWithItButWhatTheLoginSaidStays() {
    UiProgram program(3);
    // Constructed with false, the fake store keeps nothing, which is what brings up the message
    // about remembering.
    FakeCredentialStore noStore(false);
    ClientOptions options;
    options.programDir = program.dir();
    options.credentials = &noStore;
    ui::VelmoraApp app(makeClient(options));
    app.start();
    ui::LoginWindow* w = app.loginWindow();
    // Searches by the words inside the box, not by its title, so the two messages can be told
    // apart while both are open.
    auto boxSaying = [](const QString& words) -> QMessageBox* {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box != nullptr && box->isVisible() && box->text().contains(words)) {
                return box;
            }
        }
        return nullptr;
    };
    auto* password = named<QLineEdit>(w, "编辑框打码密码");
    named<QLineEdit>(w, "编辑框打码账号")->setText(QString::fromLatin1(kDemoPhone));
    password->setText(QStringLiteral("typo"));
    QTest::mouseClick(named<QPushButton>(w, "按钮打码登录"), Qt::LeftButton);
    const QString refusal = QStringLiteral("账号或密码错误");
    QTRY_VERIFY_WITH_TIMEOUT(boxSaying(refusal) != nullptr, kWait);
    QPointer<QMessageBox> stale = boxSaying(refusal);

    // The refusal left open, the right password, remembered where no store takes it.
    named<QCheckBox>(w, "选择框登录记住密码")->setChecked(true);
    password->setText(QString::fromLatin1(kDemoPassword));
    QSignalSpy opened(&app, &ui::VelmoraApp::mainWindowOpened);
    QTest::mouseClick(named<QPushButton>(w, "按钮打码登录"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, kWait);
    QPointer<QMessageBox> notRemembered = boxSaying(QStringLiteral("密码没有被记住"));
    // No wait here: the message must already be up when the main window is reported open.
    QVERIFY(notRemembered);
    QTRY_VERIFY_WITH_TIMEOUT(app.loginWindow() == nullptr, 2000 + kWait);
    // Checked without a wait, so the refusal must be gone by the time the app no longer has a
    // login window.
    QVERIFY2(stale.isNull(), "the refusal outlived the login window");
    QVERIFY(!notRemembered.isNull() && notRemembered->isVisible());
    app.shutDown();
    QVERIFY(notRemembered.isNull());
}

void LoginWindowTest::pagesSlideInOnlyWhenTheyChange() {
    UiProgram program(0);
    LoginSetUp s(program);
    auto* list = named<QListWidget>(s.window, "列表框EX1");
    auto* tabs = named<QTabWidget>(s.window, "选择夹EX1");
    auto* page = named<QGroupBox>(s.window, "分组框注册");
    // A list view takes mouse events on its viewport, and visualItemRect gives viewport
    // coordinates, so the click goes there and not to the list widget.
    auto click = [&](int row) {
        const QRect item = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
    };

    click(1);
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(s.window->currentPage(), 1);
    QVERIFY(page->x() > 68);  // sliding in from the right
    QTRY_VERIFY_WITH_TIMEOUT(!animating(s.window), 5000);
    QCOMPARE(page->x(), 68);
    click(1);  // the page already shown: no second slide
    QCOMPARE(page->x(), 68);
    // Gives a slide that starts late the time to move the page; the check just before would miss
    // it.
    QTest::qWait(100);
    QCOMPARE(page->x(), 68);

    click(0);
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(named<QGroupBox>(s.window, "分组框登录")->x() > 68);
}

// Measures the drawn picture, because the selected row and the other one may be styled differently
// and only the pixels show whether their contents start at the same column.
void LoginWindowTest::pageListRowsLineUp() {
    UiProgram program(0);
    LoginSetUp s(program);
    QVERIFY(QTest::qWaitForWindowExposed(s.window));
    auto* list = named<QListWidget>(s.window, "列表框EX1");
    // Drawn over the window's own background, as on screen.
    const QImage image =
        s.window
            ->grab(QRect(list->viewport()->mapTo(s.window, QPoint(0, 0)), list->viewport()->size()))
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    // Where each row's drawing starts: the first column that differs from the row's background.
    auto firstInk = [&](int row) {
        const QRect rect = list->visualItemRect(list->item(row));
        // Each row is measured against its own background, since the selected row may have another
        // colour. The sample is taken two pixels in from the top right corner, away from where the
        // icon and text begin.
        const QRgb background = image.pixel(rect.right() - 2, rect.top() + 2);
        // Columns form the outer loop, so the first hit is the leftmost one. A pixel counts when
        // its grey value differs by more than 40 of 255, which passes over faint shading. A row
        // with no such pixel gives -1.
        for (int x = rect.left(); x < rect.right(); ++x) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                const QRgb p = image.pixel(x, y);
                if (std::abs(qGray(p) - qGray(background)) > 40) {
                    return x;
                }
            }
        }
        return -1;
    };
    const int selected = firstInk(0);
    const int other = firstInk(1);
    // Rejects -1, where nothing was found, and also 0, where the drawing would touch the row's
    // left edge.
    QVERIFY(selected > 0);
    QVERIFY2(std::abs(selected - other) <= 2,
             qPrintable(QStringLiteral("登录 at %1, 注册 at %2").arg(selected).arg(other)));
}

void LoginWindowTest::closeAndMinimiseMarksLightUpUnderTheMouse() {
    UiProgram program(0);
    LoginSetUp s(program);
    for (const char* name : {"标签关闭", "标签最小化"}) {
        auto* mark = named<ui::HoverLabel>(s.window, name);
        QVERIFY(mark != nullptr);
        QCOMPARE(mark->textColour(), QColor(0xE6, 0xE6, 0xE6, 0xBB));
        // The events are made by hand, so the test does not depend on where the real pointer is.
        // The colour must change at once, from a light grey at alpha 0xBB (187 of 255) to opaque
        // white, and go back on leaving.
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(mark, &enter);
        QCOMPARE(mark->textColour(), QColor(0xFF, 0xFF, 0xFF, 0xFF));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(mark, &leave);
        QCOMPARE(mark->textColour(), QColor(0xE6, 0xE6, 0xE6, 0xBB));
    }
}

void LoginWindowTest::untrustedCertificateSaysWhy() {
    UiProgram program(0, false);  // pz.ini names no CA: the simulator's certificate is unknown
    LoginSetUp s(program);
    // Phone and password are the right ones, so the certificate is all that can stop this login,
    // and the message has to name it.
    s.box("编辑框打码账号")->setText(QString::fromLatin1(kDemoPhone));
    s.box("编辑框打码密码")->setText(QString::fromLatin1(kDemoPassword));
    QTest::mouseClick(named<QPushButton>(s.window, "按钮打码登录"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(visibleMessageBox(QStringLiteral("提示")) != nullptr, kWait);
    auto* box = static_cast<QMessageBox*>(visibleMessageBox(QStringLiteral("提示")));
    QVERIFY2(box->text().contains(QStringLiteral("证书")), qPrintable(box->text()));
    delete box;
}

void LoginWindowTest::oldVersionShowsTheUpdateDialogAndOpensTheAddress() {
    UiProgram program(0);
    const std::string download = program.service().downloadUrl();
    // Set before the window exists, so the very first login is answered with 406 and the download
    // address.
    program.service().setBehaviour(sim::kLoginPath, sim::EndpointBehaviour::fixed(406, download));
    LoginSetUp s(program);
    QSignalSpy loggedIn(s.window, &ui::LoginWindow::loggedIn);
    s.box("编辑框打码账号")->setText(QString::fromLatin1(kDemoPhone));
    s.box("编辑框打码密码")->setText(QString::fromLatin1(kDemoPassword));
    QTest::mouseClick(named<QPushButton>(s.window, "按钮打码登录"), Qt::LeftButton);

    QTRY_VERIFY_WITH_TIMEOUT(visibleMessageBox(QStringLiteral("更新提示")) != nullptr, kWait);
    auto* box = static_cast<QMessageBox*>(visibleMessageBox(QStringLiteral("更新提示")));
    QCOMPARE(box->text(), QStringLiteral("请下载最新版本软件"));
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->buttons().front()->text(), QStringLiteral("确定"));
    // The list must hold exactly this one address: opening it twice, or opening another as well,
    // fails the comparison.
    QTRY_COMPARE_WITH_TIMEOUT(s.opener.opened(), std::vector<std::string>{download}, kWait);
    QCOMPARE(loggedIn.count(), 0);
    QVERIFY(s.window->isVisible());
    delete box;
}

// pz.ini holds the old password in GBK, while the box and the store are compared with Unicode text
// and UTF-8 bytes, so the move must convert it as well as carry it over.
void LoginWindowTest::legacyPasswordMovesIntoTheStore() {
    UiProgram program(0);
    program.writePz("phone", kDemoPhone);
    program.writePz("password", utf8ToGbk("旧pw"));
    FakeCredentialStore store;
    LoginSetUp s(program, &store);
    QTRY_COMPARE_WITH_TIMEOUT(s.box("编辑框打码密码")->text(), QStringLiteral("旧pw"), kWait);
    // Only the box is waited for. By the time it is filled, the store must already hold the
    // password and pz.ini must have lost its line, while the phone stays.
    QCOMPARE(store.held(), std::string("旧pw"));
    QVERIFY(program.iniBytes().find("password") == std::string::npos);
    QCOMPARE(program.readPz("phone"), std::string(kDemoPhone));
    QCOMPARE(visibleMessageBox(QStringLiteral("提示")), nullptr);
}

// With a store that takes nothing, the old password has to stay in pz.ini, or it would be lost.
// The box is still filled from it, and one message tells the person that it lies there in plain
// text.
void LoginWindowTest::withoutAStoreTheLegacyPasswordStaysAndThePersonIsToldOnce() {
    UiProgram program(0);
    program.writePz("phone", kDemoPhone);
    program.writePz("password", "old");
    FakeCredentialStore store(false);
    int shutdowns = 0;
    FakeUrlOpener opener;
    ClientOptions options;
    options.programDir = program.dir();
    options.credentials = &store;
    options.urlOpener = &opener;
    ui::VelmoraApp app(std::make_unique<CountingClient>(makeClient(options), shutdowns));
    app.start();
    ui::LoginWindow* w = app.loginWindow();
    auto* password = named<QLineEdit>(w, "编辑框打码密码");
    QTRY_COMPARE_WITH_TIMEOUT(password->text(), QStringLiteral("old"), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(visibleMessageBox(QStringLiteral("提示")) != nullptr, kWait);
    auto* told = static_cast<QMessageBox*>(visibleMessageBox(QStringLiteral("提示")));
    QVERIFY2(told->text().contains(QStringLiteral("明文")), qPrintable(told->text()));
    // Removed so that the search near the end can find only a new message, not this one.
    delete told;
    QVERIFY(program.iniBytes().find("password=old") != std::string::npos);

    // "Remember" with no store: the login works, no password is written, nobody is told again.
    named<QCheckBox>(w, "选择框登录记住密码")->setChecked(true);
    password->setText(QString::fromLatin1(kDemoPassword));
    QSignalSpy opened(&app, &ui::VelmoraApp::mainWindowOpened);
    QTest::mouseClick(named<QPushButton>(w, "按钮打码登录"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, kWait);
    // Time for a second message to appear if one were coming; without the pause the check below
    // could run too early.
    QTest::qWait(200);
    QCOMPARE(visibleMessageBox(QStringLiteral("提示")), nullptr);
    QVERIFY(program.iniBytes().find(kDemoPassword) == std::string::npos);
    // The old line is left exactly as it was, neither deleted nor replaced by the password that
    // has just logged in.
    QVERIFY(program.iniBytes().find("password=old") != std::string::npos);
}

// Follows a whole successful login: both windows stand together, the login window goes after its
// delay, and the phone and password end up in their separate places.
void LoginWindowTest::loginOpensTheMainWindowAndTheLoginWindowGoesTwoSecondsLater() {
    UiProgram program(3);
    FakeCredentialStore store;
    // Declared before the app, whose client counts into it, so that it outlives them both.
    int shutdowns = 0;
    ClientOptions options;
    options.programDir = program.dir();
    options.credentials = &store;
    ui::VelmoraApp app(std::make_unique<CountingClient>(makeClient(options), shutdowns));
    app.start();
    ui::LoginWindow* w = app.loginWindow();
    named<QLineEdit>(w, "编辑框打码账号")->setText(QString::fromLatin1(kDemoPhone));
    named<QLineEdit>(w, "编辑框打码密码")->setText(QString::fromLatin1(kDemoPassword));
    named<QCheckBox>(w, "选择框登录记住密码")->setChecked(true);
    QSignalSpy opened(&app, &ui::VelmoraApp::mainWindowOpened);
    QTest::mouseClick(named<QPushButton>(w, "按钮打码登录"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, kWait);

    QVERIFY(app.mainWindow()->isVisible());
    QVERIFY(app.loginWindow() != nullptr);  // both windows for a while
    // The two seconds of the delay are added to the usual limit, so a slow machine keeps its full
    // margin.
    QTRY_VERIFY_WITH_TIMEOUT(app.loginWindow() == nullptr, 2000 + kWait);
    QVERIFY(app.mainWindow()->isVisible());
    // Remembered: the phone in pz.ini, the password in the store only.
    QCOMPARE(program.readPz("phone"), std::string(kDemoPhone));
    QCOMPARE(store.held(), std::string(kDemoPassword));
    QVERIFY(program.iniBytes().find(kDemoPassword) == std::string::npos);
    app.shutDown();
    // Read while the app still exists, so it shows that shutDown() itself ended the client, and
    // did so once, without leaving it to the destructor.
    QCOMPARE(shutdowns, 1);
}

void LoginWindowTest::emptyBoxesGetATimedMessageThatClosesItself() {
    UiProgram program(0);
    LoginSetUp s(program);
    // Nothing has been typed, so both boxes hold at most their hints. These must count as empty,
    // and the phone is asked for first.
    QTest::mouseClick(named<QPushButton>(s.window, "按钮打码登录"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(visibleMessageBox(QStringLiteral("友情提醒")) != nullptr, kWait);
    auto* box = static_cast<QMessageBox*>(visibleMessageBox(QStringLiteral("友情提醒")));
    QCOMPARE(box->text(), QStringLiteral("请输入手机号"));
    QCOMPARE(box->buttons().size(), 1);
    // Nobody clicks: it goes by itself after 5 s, and nothing was sent.
    QTRY_VERIFY_WITH_TIMEOUT(visibleMessageBox(QStringLiteral("友情提醒")) == nullptr,
                             5000 + kWait);
    // Checked after the message has gone, so a login sent when it closed would be counted too.
    QCOMPARE(program.service().requestCount(sim::kLoginPath), std::size_t{0});
}

void LoginWindowTest::noticeFadesInThenOut() {
    UiProgram program(0);
    LoginSetUp s(program);
    auto* line = named<QLabel>(s.window, "标签版本");
    auto* tick = named<QLabel>(s.window, "图片框版本勾");
    auto opacity = [](QLabel* label) {
        return static_cast<QGraphicsOpacityEffect*>(label->graphicsEffect())->opacity();
    };
    s.window->showNotice(QStringLiteral("登录成功"));
    QCOMPARE(line->text(), QStringLiteral("登录成功"));
    QCOMPARE(opacity(line), 0.0);  // the fade-in starts from transparent
    // Waits for more than 0.9 and not for exactly 1.0, since the polling could step over the short
    // moment at the top before the fade-out begins.
    QTRY_VERIFY_WITH_TIMEOUT(opacity(line) > 0.9, 5000);
    // No events are handled between the two readings, so equal values show that the label and its
    // tick fade together.
    QCOMPARE(opacity(tick), opacity(line));
    QTRY_COMPARE_WITH_TIMEOUT(opacity(line), 0.0, 5000);  // and fades out again
    QCOMPARE(opacity(tick), 0.0);
}

// Supplies the program's main. The generated moc file included after it is needed because the
// Q_OBJECT class is declared in this source file and not in a header.
VELMORA_QTEST_MAIN(LoginWindowTest)
#include "login_window_test.moc"
