#pragma once

#include "client/client.h"

#include <QObject>
#include <QPointer>

class QMessageBox;
class QWidget;

namespace velmora::ui {

// Shows what the core asks the user to be told, in the form its kind names: a message box that
// closes itself after 5 s ("友情提醒"), a message box with an icon, a dialog with its buttons.
// Every box is non-modal and deletes itself: the GUI thread never waits on one.
class MessagePresenter : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimedMessageMs = 5000;

    explicit MessagePresenter(QObject* parent = nullptr) : QObject(parent) {}

    // owner: the window the box belongs to (may be null).
    QMessageBox* present(const UserMessage& message, QWidget* owner);
};

}  // namespace velmora::ui
