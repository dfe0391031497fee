#pragma once

#include "client/client.h"
#include "ui/common/completion_relay.h"

#include <QPoint>
#include <QWidget>

class QCheckBox;
class QGraphicsOpacityEffect;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace velmora::ui {

class HintRule;
class HoverLabel;
class SteppedAnimation;

// The first window: login and registration pages chosen from a list, a notice line that fades in
// and out, close and minimise marks. Account actions go to the core and come back queued; the
// window never waits for them.
class LoginWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 724;
    static constexpr int kHeight = 484;
    static constexpr int kSlideFrom = 600;
    static constexpr int kPageLeft = 68;
    static constexpr int kSlideStepAtStart = 35;
    static constexpr int kSlideStepOnSwitch = 30;

    explicit LoginWindow(Client& client, QWidget* parent = nullptr);
    ~LoginWindow() override;

    // The notice line: the text fades in, then out. An error looks like one (a red mark, not
    // the tick) and stays until the person's next action.
    void showNotice(const QString& text, bool error = false);
    int currentPage() const { return currentPage_; }

Q_SIGNALS:
    // A login goes out (what the window is told from now on may be about it).
    void loginSent();
    // The login succeeded: the main window is due.
    void loggedIn();
    // The close mark: the program ends at once.
    void closeRequested();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindowControls();
    void buildLoginPage(QWidget* page);
    void buildRegisterPage(QWidget* page);
    void fillPageList();
    void chainTabOrder();
    void switchPage(int page);
    QWidget* firstBoxOfPage() const;
    void setNoticeMark(bool error);
    void clearErrorNotice();
    void focusAfterFailedLogin();
    // A button is disabled while its request is out, and Qt takes the keyboard away from a
    // disabled button: it comes back when the button is enabled again.
    QWidget* disableWhileBusy(QPushButton* button);
    void enableAfterBusy(QPushButton* button, QWidget* movedTo);
    void fillRemembered(const RememberedLogin& remembered);
    void logIn();
    void requestCode();
    void registerAccount();

    Client& client_;
    QListWidget* pageList_ = nullptr;
    QTabWidget* pages_ = nullptr;
    QGroupBox* loginGroup_ = nullptr;
    QGroupBox* registerGroup_ = nullptr;
    QLineEdit* phone_ = nullptr;
    QLineEdit* password_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QPushButton* loginButton_ = nullptr;
    QLineEdit* registerPhone_ = nullptr;
    QLineEdit* code_ = nullptr;
    QPushButton* codeButton_ = nullptr;
    QLineEdit* registerPassword_ = nullptr;
    QLineEdit* invitation_ = nullptr;
    QPushButton* registerButton_ = nullptr;
    QLabel* notice_ = nullptr;
    QLabel* noticeTick_ = nullptr;
    HoverLabel* close_ = nullptr;
    HoverLabel* minimise_ = nullptr;
    QWidget* keyTarget_ = nullptr;
    HintRule* phoneHint_ = nullptr;
    HintRule* passwordHint_ = nullptr;
    QGraphicsOpacityEffect* noticeOpacity_ = nullptr;
    QGraphicsOpacityEffect* tickOpacity_ = nullptr;
    SteppedAnimation* loginSlide_ = nullptr;
    SteppedAnimation* registerSlide_ = nullptr;
    SteppedAnimation* noticeFadeIn_ = nullptr;
    SteppedAnimation* noticeFadeOut_ = nullptr;
    int currentPage_ = 0;
    bool noticeError_ = false;
    QPoint dragOffset_;
    bool dragging_ = false;
    CompletionRelay completions_{this};
};

}  // namespace velmora::ui
