#pragma once

#include <QColor>
#include <QLabel>

namespace velmora::ui {

// A label that acts as a small button (the frameless window's close and minimise marks): it is
// clicked, and its text colour changes while the mouse is over it.
class HoverLabel : public QLabel {
    Q_OBJECT
public:
    HoverLabel(const QString& text, QColor normal, QColor hovered, QWidget* parent = nullptr);

    QColor textColour() const;

Q_SIGNALS:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setTextColour(const QColor& colour);

    QColor normal_;
    QColor hovered_;
};

}  // namespace velmora::ui
