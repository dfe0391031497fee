#include "ui/common/message_presenter.h"

#include "ui/common/gui_thread.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>

#include <algorithm>

namespace velmora::ui {
namespace {

QMessageBox::Icon boxIcon(UserMessage::Icon icon) {
    switch (icon) {
        case UserMessage::Icon::Information:
            return QMessageBox::Information;
        case UserMessage::Icon::Warning:
            return QMessageBox::Warning;
        case UserMessage::Icon::Error:
            return QMessageBox::Critical;
        case UserMessage::Icon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

const char* boxName(UserMessage::Kind kind) {
    switch (kind) {
        case UserMessage::Kind::TimedMessage:
            return "timedMessage";
        case UserMessage::Kind::MessageBox:
            return "messageBox";
        case UserMessage::Kind::Dialog:
        case UserMessage::Kind::Notice:
            break;
    }
    return "messageDialog";
}

// Dark text on a light box, whichever window it is shown over.
const char* const kBoxStyle =
    "QMessageBox { background: #ffffff; }"
    "QMessageBox QLabel { color: #1f2d3d; background: transparent; }"
    "QMessageBox QPushButton { color: #ffffff; background: #3d7be0; border: none;"
    " border-radius: 3px; padding: 4px 18px; min-width: 48px; }"
    "QMessageBox QPushButton:hover { background: #5590ee; }";

// Room for the caption in the title bar: a box as narrow as its text lets the window manager cut
// a caption such as "友情提醒" down to "友…". The title bar's buttons and margins need about
// kTitleBarExtra besides the caption.
constexpr int kTitleBarExtra = 140;

void makeRoomForCaption(QMessageBox* box) {
    auto* grid = qobject_cast<QGridLayout*>(box->layout());
    if (grid == nullptr) {
        return;
    }
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const int width =
        QFontMetrics(titleFont).horizontalAdvance(box->windowTitle()) * 5 / 4 + kTitleBarExtra;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// Centred over the owner, kept on the owner's screen.
void placeOver(QMessageBox* box, const QWidget* owner) {
    box->adjustSize();
    if (owner == nullptr || !owner->isVisible()) {
        return;
    }
    QRect frame(QPoint(), box->sizeHint().expandedTo(box->size()));
    frame.moveCenter(owner->frameGeometry().center());
    if (const QScreen* screen = owner->screen()) {
        const QRect available = screen->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), available.left(),
                                  std::max(available.left(), available.right() - frame.width())));
        frame.moveTop(std::clamp(frame.top(), available.top(),
                                 std::max(available.top(), available.bottom() - frame.height())));
    }
    box->move(frame.topLeft());
}

}  // namespace

MessagePresenter::~MessagePresenter() {
    for (const QPointer<QMessageBox>& box : open_) {
        delete box.data();
    }
}

QMessageBox* MessagePresenter::present(const UserMessage& message, QWidget* owner) {
    auto* box = new QMessageBox;
    open_.removeAll(nullptr);
    open_.append(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setStyleSheet(QString::fromLatin1(kBoxStyle));
    box->setObjectName(QString::fromLatin1(boxName(message.kind)));
    box->setWindowTitle(qtText(message.caption));
    box->setText(qtText(message.text));
    box->setIcon(boxIcon(message.icon));
    box->setWindowModality(Qt::NonModal);
    if (message.buttons.empty()) {
        box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    }
    for (const std::string& button : message.buttons) {
        box->addButton(qtText(button), QMessageBox::AcceptRole);
    }
    if (message.kind == UserMessage::Kind::TimedMessage) {
        QTimer::singleShot(kTimedMessageMs, box, &QMessageBox::accept);
    }
    makeRoomForCaption(box);
    placeOver(box, owner);
    box->show();
    return box;
}

}  // namespace velmora::ui
