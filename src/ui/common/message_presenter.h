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
// A box is a window of its own, kept above the window it belongs to (its owner) but not its
// child: it keeps its own readable look whatever that window's style sheet says. It belongs to
// its owner all the same: it closes with it (closeBoxesOf, or at the latest when the owner is
// destroyed), and when the person closes it the keyboard focus goes back to the owner's control
// that had it (or that the owner has chosen meanwhile). Esc closes a box; a "取消" button is its
// answer to Esc.
class MessagePresenter : public QObject {
    Q_OBJECT
public:
    static constexpr int kTimedMessageMs = 5000;

    explicit MessagePresenter(QObject* parent = nullptr) : QObject(parent) {}
    ~MessagePresenter() override;

    // owner: the window the box is shown over and belongs to (may be null).
    QMessageBox* present(const UserMessage& message, QWidget* owner);

    // A mark in the order of the boxes shown: boxes presented from now on come after it.
    quint64 mark() const { return next_; }
    // The boxes of `from` shown since the mark now belong to `to` (still open when `from` goes).
    void handOver(const QWidget* from, QWidget* to, quint64 since);
    // Closes the boxes that belong to owner; before the owner is destroyed.
    void closeBoxesOf(const QObject* owner);

private:
    struct Shown {
        QPointer<QMessageBox> box;
        QPointer<QWidget> owner;
        const QObject* ownerKey = nullptr;  // owner's address, to match it while it is destroyed
        quint64 serial = 0;
        bool active = false;  // the person is in the box (its own going aside)
    };
    bool eventFilter(QObject* watched, QEvent* event) override;
    void watchOwner(QWidget* owner);
    void returnFocus(QMessageBox* box);
    Shown* find(const QMessageBox* box);

    QList<Shown> open_;
    QList<const QObject*> watched_;
    quint64 next_ = 0;
};

}  // namespace velmora::ui
