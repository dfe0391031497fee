#pragma once

#include "client/client.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QMessageBox;
class QWidget;

namespace velmora::ui {

// Shows what the core asks the user to be told, in the form its kind names: a message box that
// closes itself after 5 s ("友情提醒"), a message box with an icon, a dialog with its buttons.
// Every box is non-modal and deletes itself: the GUI thread never waits on one.
//
// A box is a window of its own, placed over the window it belongs to but not its child: it keeps
// its own readable look whatever that window's style sheet says, and it outlives that window (the
// login window goes 2 s after a login, a warning shown just then stays until read). The boxes
// still open go with the presenter.
class MessagePresenter : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimedMessageMs = 5000;

    explicit MessagePresenter(QObject* parent = nullptr) : QObject(parent) {}
    ~MessagePresenter() override;

    // owner: the window the box is shown over (may be null).
    QMessageBox* present(const UserMessage& message, QWidget* owner);

private:
    QList<QPointer<QMessageBox>> open_;
};

}  // namespace velmora::ui
