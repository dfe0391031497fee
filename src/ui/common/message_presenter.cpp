#include "ui/common/message_presenter.h"

#include "ui/common/gui_thread.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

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

}  // namespace

QMessageBox* MessagePresenter::present(const UserMessage& message, QWidget* owner) {
    auto* box = new QMessageBox(owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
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
    box->show();
    return box;
}

}  // namespace velmora::ui
