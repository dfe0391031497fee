#include "ui/common/work_area.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace velmora::ui {

QSize roomOnScreen(const QWidget* window, QSize designed) {
    const QScreen* screen = window->screen();
    if (screen == nullptr) {
        return designed;
    }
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
    const int left = std::clamp(placed.left(), area.left(),
                                std::max(area.left(), area.right() + 1 - placed.width()));
    const int top = std::clamp(placed.top(), area.top(),
                               std::max(area.top(), area.bottom() + 1 - placed.height()));
    if (left != placed.left() || top != placed.top()) {
        window->move(left, top);
    }
}

}  // namespace velmora::ui
