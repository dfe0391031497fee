/*
 * Fits a window, frame included, into its screen's work area and reports when that fit must be
 * redone. keepOnScreen() first shrinks the window to what roomOnScreen() allows, then moves it. A
 * follower object watches the window's events and its current screen, and runs the caller's fit
 * function.
 */
#include "ui/common/work_area.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace velmora::ui {

QSize roomOnScreen(const QWidget* window, QSize designed) {
    const QScreen* screen = window->screen();
    if (screen == nullptr) {
        return designed;
    }
    // The frame's own share: borders 2 wide and 32 high leave 1918 x 1008 of a 1920 x 1040 work
    // area.
    const QSize frame = window->frameGeometry().size() - window->size();
    return (screen->availableGeometry().size() - frame).expandedTo(QSize(1, 1));
}

void keepOnScreen(QWidget* window, QSize designed) {
    const QScreen* screen = window->screen();
    if (screen == nullptr ||
        (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0) {
        return;
    }
    window->resize(window->size().boundedTo(roomOnScreen(window, designed)));
    const QRect area = screen->availableGeometry();
    const QRect placed = window->frameGeometry();
    // QRect::right() is left + width - 1, hence the + 1: an 800 wide frame on an area from 0 to
    // 1919 may start at 1120 at most. For a frame wider than the area, std::max keeps the upper
    // bound from falling below the lower one, which std::clamp requires, and the window sits at
    // the left edge.
    const int left = std::clamp(placed.left(), area.left(),
                                std::max(area.left(), area.right() + 1 - placed.width()));
    const int top = std::clamp(placed.top(), area.top(),
                               std::max(area.top(), area.bottom() + 1 - placed.height()));
    if (left != placed.left() || top != placed.top()) {
        window->move(left, top);
    }
}

namespace {

class WorkAreaFollower : public QObject {
public:
    WorkAreaFollower(QWidget* window, std::function<void()> fit)
        : QObject(window), window_(window), fit_(std::move(fit)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) {
            return false;
        }
        if (event->type() == QEvent::Show && !shown_) {
            shown_ = true;
            if (QWindow* handle = window_->windowHandle()) {
                connect(handle, &QWindow::screenChanged, this, &WorkAreaFollower::follow);
            }
            follow(window_->screen());
        } else if (shown_ && !framed_ &&
                   (event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
                   window_->frameGeometry().size() != window_->size()) {
            // Set before fit_() runs, since a resize or move made there sends events back through
            // this filter.
            framed_ = true;
            fit_();
        }
        return false;
    }

private:
    void follow(QScreen* screen) {
        // Leaves the previous screen, so its work area no longer triggers a fit; on the first call
        // the connection is empty and nothing happens.
        disconnect(workAreaChanged_);
        if (screen != nullptr) {
            workAreaChanged_ =
                connect(screen, &QScreen::availableGeometryChanged, this, [this] { fit_(); });
            fit_();
        }
    }

    QWidget* window_;
    std::function<void()> fit_;
    bool shown_ = false;
    bool framed_ = false;
    QMetaObject::Connection workAreaChanged_;
};

}  // namespace

void followWorkArea(QWidget* window, std::function<void()> fit) {
    new WorkAreaFollower(window, std::move(fit));  // owned by the window
}

}  // namespace velmora::ui
