#include "ui/common/message_presenter.h"

#include "ui/common/gui_thread.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <utility>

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

// Above its owner, as a dialog of that window is: the window system keeps it there and gives the
// owner back its activation when the box goes.
void keepAbove(QMessageBox* box, QWidget* owner) {
    if (owner == nullptr || owner->windowHandle() == nullptr) {
        return;
    }
    box->winId();  // the box's native window, to carry the hint
    box->windowHandle()->setTransientParent(owner->windowHandle());
}

bool isCancel(const std::string& button) {
    return button == "取消";
}

}  // namespace

MessagePresenter::~MessagePresenter() {
    const QList<Shown> shown = std::exchange(open_, {});
    for (const Shown& s : shown) {
        delete s.box.data();
    }
}

MessagePresenter::Shown* MessagePresenter::find(const QMessageBox* box) {
    for (Shown& s : open_) {
        if (s.box == box) {
            return &s;
        }
    }
    return nullptr;
}

void MessagePresenter::watchOwner(QWidget* owner) {
    if (owner == nullptr || watched_.contains(owner)) {
        return;
    }
    watched_.append(owner);
    // The last moment to close its boxes, for an owner that goes without closeBoxesOf.
    connect(owner, &QObject::destroyed, this, [this](QObject* gone) {
        watched_.removeAll(gone);
        closeBoxesOf(gone);
    });
}

void MessagePresenter::closeBoxesOf(const QObject* owner) {
    if (owner == nullptr) {
        return;
    }
    QList<QMessageBox*> closing;
    for (auto it = open_.begin(); it != open_.end();) {
        if (it->ownerKey == owner) {
            closing.append(it->box.data());
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
    for (QMessageBox* box : closing) {
        delete box;  // nothing to give the focus back to: its window goes
    }
}

void MessagePresenter::handOver(const QWidget* from, QWidget* to, quint64 since) {
    for (Shown& s : open_) {
        if (s.ownerKey == from && s.serial >= since && s.box) {
            s.owner = to;
            s.ownerKey = to;
            keepAbove(s.box.data(), to);
        }
    }
    watchOwner(to);
}

bool MessagePresenter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowActivate || type == QEvent::WindowDeactivate) {
        // A box being destroyed is no QMessageBox any more: nothing to mark then.
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (Shown* shown = box != nullptr ? find(box) : nullptr) {
            // A box loses the activation as it hides (already marked hidden, still visible): that
            // is its going, not the person leaving.
            if (type == QEvent::WindowActivate) {
                shown->active = true;
            } else if (!static_cast<QWidget*>(watched)->isHidden()) {
                shown->active = false;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void MessagePresenter::returnFocus(QMessageBox* box) {
    const Shown* shown = find(box);
    if (shown == nullptr) {
        return;
    }
    QWidget* owner = shown->owner.data();
    const bool personWasInBox = shown->active;
    open_.removeIf([box](const Shown& s) { return s.box == box || s.box.isNull(); });
    // Only from a box the person was in: a timed box that goes while they type elsewhere takes
    // nothing from them.
    if (owner == nullptr || !owner->isVisible() || owner->isMinimized() || !personWasInBox) {
        return;
    }
    owner->activateWindow();
    if (QWidget* control = owner->focusWidget()) {
        control->setFocus(Qt::OtherFocusReason);
    }
}

QMessageBox* MessagePresenter::present(const UserMessage& message, QWidget* owner) {
    auto* box = new QMessageBox;
    open_.removeIf([](const Shown& s) { return s.box.isNull(); });
    open_.append(Shown{box, owner, owner, next_++});
    watchOwner(owner);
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
        box->addButton(qtText(button),
                       isCancel(button) ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    }
    if (message.kind == UserMessage::Kind::TimedMessage) {
        QTimer::singleShot(kTimedMessageMs, box, &QMessageBox::accept);
    }
    makeRoomForCaption(box);
    placeOver(box, owner);
    keepAbove(box, owner);
    // Closed by its button, Esc, the window's close or its time: the focus goes back.
    box->installEventFilter(this);
    connect(box, &QDialog::finished, this, [this, box] { returnFocus(box); });
    box->show();
    return box;
}

}  // namespace velmora::ui
