#include "ui/login/login_window.h"

#include "ui/common/gui_thread.h"
#include "ui/common/hover_label.h"
#include "ui/common/stepped_animation.h"
#include "ui/login/hint_rule.h"
#include "ui/skin/skin.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include <iterator>

namespace velmora::ui {
namespace {

const QColor kMarkNormal(0xE6, 0xE6, 0xE6, 0xBB);
const QColor kMarkHovered(0xFF, 0xFF, 0xFF, 0xFF);

template <typename W>
W* place(W* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromUtf8(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

QLineEdit* editBox(QWidget* parent, const char* name, int left, int top, int width,
                   const char* underline) {
    auto* box = place(new QLineEdit(parent), name, left, top, width, 36);
    // The designed zero-width underline; nothing ever widens it.
    place(new QLabel(box), underline, 0, 29, 0, 2);
    return box;
}

QLabel* picture(QWidget* parent, const char* name, const char* icon, int left, int top, int size) {
    auto* label = place(new QLabel(parent), name, left, top, size, size);
    label->setPixmap(
        skinIcon(icon).scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return label;
}

}  // namespace

LoginWindow::LoginWindow(Client& client, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), client_(client) {
    setObjectName(QStringLiteral("登录窗口"));
    setWindowTitle(QStringLiteral("Velmora 登录"));
    setGeometry(50, 50, kWidth, kHeight);
    setFixedSize(kWidth, kHeight);
    setFont(designedFont(10));
    setStyleSheet(loginStyleSheet());
    setAttribute(Qt::WA_StyledBackground);

    // Creation, in the designed order: the remembered login (it comes back queued), the login
    // page sliding in, the page list, the focus in the phone box (the password box once a
    // remembered phone has come).
    buildWindowControls();
    chainTabOrder();
    client_.loadRememberedLogin(completions_.to<RememberedLogin>(
        [this](const RememberedLogin& remembered) { fillRemembered(remembered); }));
    loginSlide_->start();
    fillPageList();
    // Keys choose the page too, not only clicks: the list is on the Tab path.
    connect(pageList_, &QListWidget::currentRowChanged, this, &LoginWindow::switchPage);
    phone_->setFocus(Qt::OtherFocusReason);
}

LoginWindow::~LoginWindow() {
    // No handler may still run once the window is gone.
    completions_.close();
}

void LoginWindow::buildWindowControls() {
    pageList_ = place(new QListWidget(this), "列表框EX1", 5, 168, 146, 302);
    pageList_->setAccessibleName(QStringLiteral("页面"));
    pageList_->setIconSize(QSize(24, 24));
    pageList_->setFont(designedFont(13));

    pages_ = place(new QTabWidget(this), "选择夹EX1", 160, 83, 520, 376);
    pages_->tabBar()->hide();  // the list box chooses the page
    // Not a stop on the Tab path: its (hidden) tab bar would take the focus out of sight.
    pages_->setFocusPolicy(Qt::NoFocus);
    pages_->tabBar()->setFocusPolicy(Qt::NoFocus);
    auto* loginPage = new QWidget;
    auto* registerPage = new QWidget;
    pages_->addTab(loginPage, QStringLiteral("登录"));
    pages_->addTab(registerPage, QStringLiteral("注册"));
    buildLoginPage(loginPage);
    buildRegisterPage(registerPage);

    // 340 px, not the designed 199: the longest notice of our own
    // ("获取注册码失败网络连接失败，请检查网络") must fit.
    notice_ =
        place(new QLabel(QStringLiteral("当前已是最新版本"), this), "标签版本", 332, 103, 340, 32);
    noticeTick_ = picture(this, "图片框版本勾", "tick", 295, 103, 28);
    noticeOpacity_ = new QGraphicsOpacityEffect(notice_);
    noticeOpacity_->setOpacity(1.0);
    notice_->setGraphicsEffect(noticeOpacity_);
    tickOpacity_ = new QGraphicsOpacityEffect(noticeTick_);
    tickOpacity_->setOpacity(1.0);
    noticeTick_->setGraphicsEffect(tickOpacity_);
    noticeTick_->setAccessibleName(QStringLiteral("成功"));
    auto fade = [this](double alpha) {
        tickOpacity_->setOpacity(alpha / 255.0);
        noticeOpacity_->setOpacity(alpha / 255.0);
    };
    noticeFadeIn_ = new SteppedAnimation({0, 255, QEasingCurve::InOutCirc, 25, 30}, fade, this);
    noticeFadeOut_ = new SteppedAnimation({255, 0, QEasingCurve::InOutCirc, 25, 20}, fade, this);
    // An error stays in view until the next action; anything else goes by itself.
    connect(noticeFadeIn_, &SteppedAnimation::finished, this, [this] {
        if (!noticeError_) {
            noticeFadeOut_->start();
        }
    });

    close_ = new HoverLabel(QStringLiteral("×"), kMarkNormal, kMarkHovered, this);
    place(close_, "标签关闭", 663, 16, 14, 22);
    close_->setAccessibleName(QStringLiteral("关闭"));
    connect(close_, &HoverLabel::clicked, this, [this] {
        loginSlide_->stop();
        registerSlide_->stop();
        noticeFadeOut_->stop();
        Q_EMIT closeRequested();
    });
    minimise_ = new HoverLabel(QStringLiteral("–"), kMarkNormal, kMarkHovered, this);
    place(minimise_, "标签最小化", 640, 22, 13, 13);
    minimise_->setAccessibleName(QStringLiteral("最小化"));
    connect(minimise_, &HoverLabel::clicked, this, &QWidget::showMinimized);

    // The kit's window component: it takes the keys when no box has the focus.
    keyTarget_ = place(new QWidget(this), "窗口EX1", 644, 36, 24, 24);
    keyTarget_->setFocusPolicy(Qt::ClickFocus);
    keyTarget_->installEventFilter(this);
}

void LoginWindow::buildLoginPage(QWidget* page) {
    loginGroup_ = place(new QGroupBox(page), "分组框登录", kPageLeft, 75, 376, 280);
    loginGroup_->setAccessibleName(QStringLiteral("登录"));
    phone_ = editBox(loginGroup_, "编辑框打码账号", 76, 49, 239, "标签打码账号滑动");
    password_ = editBox(loginGroup_, "编辑框打码密码", 76, 108, 239, "标签打码密码滑动");
    phoneHint_ = new HintRule(phone_, QStringLiteral("手机号"), false);
    passwordHint_ = new HintRule(password_, QStringLiteral("密码"), true);
    remember_ = place(new QCheckBox(QStringLiteral("记住密码"), loginGroup_), "选择框登录记住密码",
                      238, 160, 80, 32);
    loginButton_ = place(new QPushButton(QStringLiteral("登录"), loginGroup_), "按钮打码登录", 58,
                         220, 248, 44);
    loginButton_->setAutoDefault(true);  // Enter presses the button that has the focus
    picture(loginGroup_, "图片框EX3", "phone", 47, 57, 22);
    picture(loginGroup_, "图片框EX5", "lock", 47, 116, 22);
    // The designed progress picture is pure decoration that nothing ever starts or stops; a
    // spinner turning on the login button at all times would tell of work that is not going on,
    // so it stays hidden.
    place(new QLabel(loginGroup_), "图片框登录进度", 120, 229, 23, 23)->hide();

    connect(loginButton_, &QPushButton::clicked, this, &LoginWindow::logIn);
    password_->installEventFilter(this);
    loginSlide_ = new SteppedAnimation(
        {kSlideFrom, kPageLeft, QEasingCurve::OutElastic, 25, kSlideStepAtStart},
        [this](double x) { loginGroup_->move(static_cast<int>(x), loginGroup_->y()); }, this);
}

void LoginWindow::buildRegisterPage(QWidget* page) {
    registerGroup_ = place(new QGroupBox(page), "分组框注册", kPageLeft, 75, 376, 280);
    registerGroup_->setAccessibleName(QStringLiteral("注册"));
    registerPhone_ = editBox(registerGroup_, "编辑框注册账号", 76, 20, 239, "标签注册账号滑动");
    code_ = editBox(registerGroup_, "编辑框验证码", 76, 64, 100, "标签验证码滑动");
    codeButton_ = place(new QPushButton(QStringLiteral("获取注册码"), registerGroup_),
                        "按钮发送验证码", 184, 65, 131, 34);
    registerPassword_ = editBox(registerGroup_, "编辑框注册密码", 76, 108, 239, "标签注册密码滑动");
    invitation_ = editBox(registerGroup_, "编辑框注册邀请码", 76, 155, 239, "标签注册邀请码滑动");
    registerButton_ = place(new QPushButton(QStringLiteral("注册"), registerGroup_), "按钮注册", 71,
                            220, 248, 44);
    codeButton_->setAutoDefault(true);
    registerButton_->setAutoDefault(true);
    new HintRule(registerPhone_, QStringLiteral("手机号"), false);
    new HintRule(code_, QStringLiteral("验证码"), false);
    new HintRule(registerPassword_, QStringLiteral("密码"), true);
    new HintRule(invitation_, QStringLiteral("邀请码(可选)"), false);

    connect(codeButton_, &QPushButton::clicked, this, &LoginWindow::requestCode);
    connect(registerButton_, &QPushButton::clicked, this, &LoginWindow::registerAccount);
    registerSlide_ = new SteppedAnimation(
        {kSlideFrom, kPageLeft, QEasingCurve::OutElastic, 25, kSlideStepOnSwitch},
        [this](double x) { registerGroup_->move(static_cast<int>(x), registerGroup_->y()); }, this);
}

void LoginWindow::fillPageList() {
    pageList_->setUpdatesEnabled(false);
    pageList_->clear();
    pageList_->addItem(new QListWidgetItem(QIcon(skinIcon("login")), QStringLiteral("登录")));
    pageList_->addItem(new QListWidgetItem(QIcon(skinIcon("register")), QStringLiteral("注册")));
    pageList_->setUpdatesEnabled(true);
    pageList_->setCurrentRow(0);
}

void LoginWindow::chainTabOrder() {
    // Every control of a page in reading order, then the page list; the page not shown is
    // skipped, so each page's chain runs on into the list and round to its own first box.
    QWidget* const order[] = {phone_,         password_,       remember_,   loginButton_,
                              registerPhone_, code_,           codeButton_, registerPassword_,
                              invitation_,    registerButton_, pageList_};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
}

QWidget* LoginWindow::firstBoxOfPage() const {
    return currentPage_ == 0 ? phone_ : registerPhone_;
}

void LoginWindow::switchPage(int page) {
    if (page < 0) {
        return;  // the list emptied while it is filled
    }
    pages_->setCurrentIndex(page);
    if (page == currentPage_) {
        return;  // the page already shown does not slide again
    }
    clearErrorNotice();
    if (page == 0) {
        loginGroup_->move(kSlideFrom, loginGroup_->y());
        // The start's slide ran with a larger step; a switch slides at the switch's pace.
        delete loginSlide_;
        loginSlide_ = new SteppedAnimation(
            {kSlideFrom, kPageLeft, QEasingCurve::OutElastic, 25, kSlideStepOnSwitch},
            [this](double x) { loginGroup_->move(static_cast<int>(x), loginGroup_->y()); }, this);
        loginSlide_->start();
    } else {
        registerGroup_->move(kSlideFrom, registerGroup_->y());
        registerSlide_->start();
    }
    currentPage_ = page;
}

void LoginWindow::showNotice(const QString& text, bool error) {
    notice_->setText(text);
    setNoticeMark(error);
    noticeFadeOut_->stop();
    noticeFadeIn_->start();
}

void LoginWindow::setNoticeMark(bool error) {
    noticeError_ = error;
    noticeTick_->setPixmap(
        skinIcon(error ? "cross" : "tick")
            .scaled(noticeTick_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    noticeTick_->setAccessibleName(error ? QStringLiteral("错误") : QStringLiteral("成功"));
    // The style sheet colours an error's text.
    notice_->setProperty("error", error);
    notice_->style()->unpolish(notice_);
    notice_->style()->polish(notice_);
}

void LoginWindow::clearErrorNotice() {
    if (!noticeError_) {
        return;
    }
    noticeError_ = false;
    noticeFadeIn_->stop();
    noticeFadeOut_->start();
}

void LoginWindow::logIn() {
    if (!loginButton_->isEnabled()) {
        return;  // one login at a time: Enter while one is out sends nothing more
    }
    clearErrorNotice();
    QPointer<QWidget> movedTo = disableWhileBusy(loginButton_);
    Q_EMIT loginSent();
    client_.logIn(
        LoginInput{coreText(phone_->text()), coreText(password_->text()), remember_->isChecked()},
        completions_.to<AccountResult>([this, movedTo](const AccountResult& done) {
            enableAfterBusy(loginButton_, movedTo);
            if (done.ok) {
                Q_EMIT loggedIn();
            } else {
                focusAfterFailedLogin();
            }
        }));
}

QWidget* LoginWindow::disableWhileBusy(QPushButton* button) {
    const bool hadFocus = button->hasFocus();
    button->setEnabled(false);
    return hadFocus ? focusWidget() : nullptr;  // where the keyboard went from the disabled button
}

void LoginWindow::enableAfterBusy(QPushButton* button, QWidget* movedTo) {
    button->setEnabled(true);
    // Back to the button that was pressed, unless the person has moved on meanwhile.
    if (movedTo != nullptr && focusWidget() == movedTo) {
        button->setFocus(Qt::OtherFocusReason);
    }
}

void LoginWindow::focusAfterFailedLogin() {
    if (currentPage_ != 0) {
        return;  // the person has gone to the other page meanwhile
    }
    // Where the retyping starts: the phone when it is missing, else the password, selected so
    // that typing replaces it. The window's message box gives the focus back here when it closes.
    if (phone_->text().isEmpty() || phoneHint_->showingHint()) {
        phone_->setFocus(Qt::OtherFocusReason);
        return;
    }
    password_->setFocus(Qt::OtherFocusReason);
    if (!passwordHint_->showingHint()) {
        password_->selectAll();
    }
}

void LoginWindow::requestCode() {
    clearErrorNotice();
    QPointer<QWidget> movedTo = disableWhileBusy(codeButton_);
    client_.requestVerificationCode(
        coreText(registerPhone_->text()),
        completions_.to<AccountResult>(
            [this, movedTo](const AccountResult&) { enableAfterBusy(codeButton_, movedTo); }));
}

void LoginWindow::registerAccount() {
    clearErrorNotice();
    QPointer<QWidget> movedTo = disableWhileBusy(registerButton_);
    client_.registerAccount(
        RegistrationInput{coreText(registerPhone_->text()), coreText(code_->text()),
                          coreText(registerPassword_->text()), coreText(invitation_->text())},
        completions_.to<AccountResult>(
            [this, movedTo](const AccountResult&) { enableAfterBusy(registerButton_, movedTo); }));
}

void LoginWindow::fillRemembered(const RememberedLogin& remembered) {
    // Only into boxes nobody has typed in meanwhile.
    if (phone_->text().isEmpty() || phoneHint_->showingHint()) {
        phoneHint_->fill(qtText(remembered.phone));
        // With the phone known, what is left to type is the password: the cursor waits there,
        // unless the person has already gone somewhere else.
        if (!remembered.phone.empty() && focusWidget() == phone_) {
            password_->setFocus(Qt::OtherFocusReason);
        }
    }
    if (password_->text().isEmpty() || passwordHint_->showingHint()) {
        passwordHint_->fill(qtText(remembered.password));
    }
}

bool LoginWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) {
        return QWidget::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (watched == keyTarget_ && key->key() == Qt::Key_Tab) {
        // The kit's window component hands a Tab to the page's first box, once per press.
        if (type == QEvent::KeyPress) {
            firstBoxOfPage()->setFocus(Qt::TabFocusReason);
        }
        return true;
    }
    // Enter logs in when it is pressed, not released: a message box closed by the press of the
    // same key (its own) leaves the release to this box, which must not log in again. A held
    // key's repeats log in no more than once.
    if (watched == password_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        if (type == QEvent::KeyPress && !key->isAutoRepeat()) {
            logIn();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool LoginWindow::event(QEvent* event) {
    // A Tab that reaches the window itself (no box has the focus) goes to the page's first box.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
        firstBoxOfPage()->setFocus(Qt::TabFocusReason);
        return true;
    }
    return QWidget::event(event);
}

void LoginWindow::mousePressEvent(QMouseEvent* event) {
    // A frameless window moves by its background.
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void LoginWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
    }
    QWidget::mouseMoveEvent(event);
}

}  // namespace velmora::ui
