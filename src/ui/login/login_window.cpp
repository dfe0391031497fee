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
#include <QPushButton>
#include <QTabWidget>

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
    // page sliding in, the page list, the focus in the phone box.
    buildWindowControls();
    client_.loadRememberedLogin(completions_.to<RememberedLogin>(
        [this](const RememberedLogin& remembered) { fillRemembered(remembered); }));
    loginSlide_->start();
    fillPageList();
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
    connect(pageList_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { switchPage(pageList_->row(item)); });

    pages_ = place(new QTabWidget(this), "选择夹EX1", 160, 83, 520, 376);
    pages_->tabBar()->hide();  // the list box chooses the page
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
    auto fade = [this](double alpha) {
        tickOpacity_->setOpacity(alpha / 255.0);
        noticeOpacity_->setOpacity(alpha / 255.0);
    };
    noticeFadeIn_ = new SteppedAnimation({0, 255, QEasingCurve::InOutCirc, 25, 30}, fade, this);
    noticeFadeOut_ = new SteppedAnimation({255, 0, QEasingCurve::InOutCirc, 25, 20}, fade, this);
    connect(noticeFadeIn_, &SteppedAnimation::finished, noticeFadeOut_, &SteppedAnimation::start);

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
    picture(loginGroup_, "图片框EX3", "phone", 47, 57, 22);
    picture(loginGroup_, "图片框EX5", "lock", 47, 116, 22);
    // The designed progress picture is pure decoration that nothing ever starts or stops; a
    // spinner turning on the login button at all times would tell of work that is not going on,
    // so it stays hidden.
    place(new QLabel(loginGroup_), "图片框登录进度", 120, 229, 23, 23)->hide();

    connect(loginButton_, &QPushButton::clicked, this, &LoginWindow::logIn);
    phone_->installEventFilter(this);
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
    new HintRule(registerPhone_, QStringLiteral("手机号"), false);
    new HintRule(code_, QStringLiteral("验证码"), false);
    new HintRule(registerPassword_, QStringLiteral("密码"), true);
    new HintRule(invitation_, QStringLiteral("邀请码(可选)"), false);

    connect(codeButton_, &QPushButton::clicked, this, &LoginWindow::requestCode);
    connect(registerButton_, &QPushButton::clicked, this, &LoginWindow::registerAccount);
    registerPhone_->installEventFilter(this);
    registerPassword_->installEventFilter(this);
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

void LoginWindow::switchPage(int page) {
    pages_->setCurrentIndex(page);
    if (page == currentPage_) {
        return;  // the page already shown does not slide again
    }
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

void LoginWindow::showNotice(const QString& text) {
    notice_->setText(text);
    noticeFadeOut_->stop();
    noticeFadeIn_->start();
}

void LoginWindow::logIn() {
    if (!loginButton_->isEnabled()) {
        return;  // one login at a time: Enter while one is out sends nothing more
    }
    loginButton_->setEnabled(false);
    client_.logIn(
        LoginInput{coreText(phone_->text()), coreText(password_->text()), remember_->isChecked()},
        completions_.to<AccountResult>([this](const AccountResult& done) {
            loginButton_->setEnabled(true);
            if (done.ok) {
                Q_EMIT loggedIn();
            }
        }));
}

void LoginWindow::requestCode() {
    codeButton_->setEnabled(false);
    client_.requestVerificationCode(coreText(registerPhone_->text()),
                                    completions_.to<AccountResult>([this](const AccountResult&) {
                                        codeButton_->setEnabled(true);
                                    }));
}

void LoginWindow::registerAccount() {
    registerButton_->setEnabled(false);
    client_.registerAccount(
        RegistrationInput{coreText(registerPhone_->text()), coreText(code_->text()),
                          coreText(registerPassword_->text()), coreText(invitation_->text())},
        completions_.to<AccountResult>(
            [this](const AccountResult&) { registerButton_->setEnabled(true); }));
}

void LoginWindow::fillRemembered(const RememberedLogin& remembered) {
    // Only into boxes nobody has typed in meanwhile.
    if (phone_->text().isEmpty() || phoneHint_->showingHint()) {
        phoneHint_->fill(qtText(remembered.phone));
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
    if (key->key() == Qt::Key_Tab) {
        // The designed pairs; the focus moves once per press.
        QWidget* next = watched == phone_              ? static_cast<QWidget*>(password_)
                        : watched == password_         ? phone_
                        : watched == registerPhone_    ? registerPassword_
                        : watched == registerPassword_ ? registerPhone_
                        : watched == keyTarget_        ? phone_
                                                       : nullptr;
        if (next != nullptr) {
            if (type == QEvent::KeyPress) {
                next->setFocus(Qt::TabFocusReason);
            }
            return true;
        }
    }
    if (watched == password_ && type == QEvent::KeyRelease && !key->isAutoRepeat() &&
        (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        logIn();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool LoginWindow::event(QEvent* event) {
    // A Tab that reaches the window itself (no box has the focus) goes to the phone box.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
        phone_->setFocus(Qt::TabFocusReason);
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
