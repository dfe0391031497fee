/*
 * Shows text that changes colour under the mouse and acts as a button. Each colour change goes
 * through a style sheet, and textColour() reads the result back from the palette.
 */
#include "ui/common/hover_label.h"

#include <QMouseEvent>

namespace velmora::ui {

HoverLabel::HoverLabel(const QString& text, QColor normal, QColor hovered, QWidget* parent)
    : QLabel(text, parent), normal_(normal), hovered_(hovered) {
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setTextColour(normal_);
}

QColor HoverLabel::textColour() const {
    // A style sheet's colour reaches the palette when the widget is polished, which may not have
    // happened before the first show.
    ensurePolished();
    return palette().color(foregroundRole());
}

void HoverLabel::setTextColour(const QColor& colour) {
    // A style sheet of its own: the window's skin colours every label.
    setStyleSheet(QStringLiteral("color: rgba(%1, %2, %3, %4);")
                      .arg(colour.red())
                      .arg(colour.green())
                      .arg(colour.blue())
                      .arg(colour.alpha()));
}

void HoverLabel::enterEvent(QEnterEvent* event) {
    setTextColour(hovered_);
    QLabel::enterEvent(event);
}

void HoverLabel::leaveEvent(QEvent* event) {
    setTextColour(normal_);
    QLabel::leaveEvent(event);
}

void HoverLabel::mouseReleaseEvent(QMouseEvent* event) {
    // A release arrives here even after the mouse was dragged off the label, so leaving it before
    // letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
    QLabel::mouseReleaseEvent(event);
}

}  // namespace velmora::ui
