/*
 * Judges whether a control can be read by three separate measures: contrast, room for the text and
 * position. The contrast comes from pixels grabbed from the window, scored by the relative
 * luminance of two colours. The room is worked out by widget class, because a label, an edit box
 * and a button each leave different space around their text. The position is checked parent by
 * parent, up to the window.
 */
#include "support/readability.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace velmora::testing {
namespace {

// Turns an 8-bit sRGB value into linear light from 0 to 1, with a straight line for the darkest
// values and a power curve above: 128 gives about 0.216, not 0.5.
double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
           0.0722 * channel(colour.blue());
}

}  // namespace

// The order of the colours does not matter, as the lighter is always divided by the darker. Black
// and white give 1.05 / 0.05 = 21, equal colours 1; the 0.05 also keeps the divisor above zero.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double renderedContrast(QWidget* window, const QWidget* area) {
    // mapTo needs window to be an ancestor of area.
    const QRect rect(area->mapTo(window, QPoint(0, 0)), area->size());
    // One fixed format without alpha makes equal colours equal keys in the count.
    const QImage image = window->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    // An area without pixels counts as no contrast; leaving here also keeps constBegin() below
    // from being read on an empty hash.
    if (counts.isEmpty()) {
        return 1.0;
    }
    QRgb background = counts.constBegin().key();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > counts.value(background)) {
            background = it.key();
        }
    }
    // One pixel is enough to set the score, so a border or an icon inside the area counts as much
    // as the text.
    double best = 1.0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        best = std::max(best, contrastRatio(QColor(background), QColor(it.key())));
    }
    return best;
}

bool textFits(const QWidget* control, const QString& text) {
    const QFontMetrics metrics = control->fontMetrics();
    const int width = metrics.horizontalAdvance(text);
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            // Wrapping breaks only between words, so a single long word can still be too wide;
            // hence both width and height are compared.
            const QRect needed = metrics.boundingRect(room, Qt::TextWordWrap, text);
            return needed.height() <= room.height() && needed.width() <= room.width();
        }
        return width <= room.width() && metrics.height() <= room.height();
    }
    if (const auto* box = qobject_cast<const QLineEdit*>(control)) {
        // QLineEdit keeps 2 px on each side of its text besides the frame and margins.
        const QMargins margins = box->textMargins();
        const int frame = box->hasFrame() ? 2 * box->style()->pixelMetric(
                                                    QStyle::PM_DefaultFrameWidth, nullptr, box)
                                          : 0;
        // With a contents width of 100, no text margins and a frame width of 1, the room is 100 -
        // 2 - 4 = 94.
        const int room = box->contentsRect().width() - margins.left() - margins.right() - frame - 4;
        return width <= room && metrics.height() <= box->contentsRect().height();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        // The button's own idea of the room it needs for this text.
        auto* probe = const_cast<QAbstractButton*>(button);
        const QString kept = probe->text();
        // sizeHint() answers for the text the button holds, so the text is swapped in for the
        // question and the old one put back.
        probe->setText(text);
        const QSize needed = probe->sizeHint();
        probe->setText(kept);
        return needed.width() <= button->width() && metrics.height() <= button->height();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(control)) {
        return width + 16 <= group->width();
    }
    return width <= control->width() && metrics.height() <= control->height();
}

bool liesInsideVisibleArea(const QWidget* control, QString* why) {
    // A widget without a parent is a window, so the loop ends before parentWidget() could be null.
    for (const QWidget* w = control; w != nullptr && !w->isWindow(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        const QRect visible = parent->rect();
        // geometry() is in the parent's coordinates, as is the parent's rect(), so no mapping is
        // needed.
        if (!visible.contains(w->geometry())) {
            if (why != nullptr) {
                *why = QStringLiteral("%1 (%2,%3 %4x%5) outside %6 (%7x%8)")
                           .arg(w->objectName())
                           .arg(w->x())
                           .arg(w->y())
                           .arg(w->width())
                           .arg(w->height())
                           .arg(parent->objectName())
                           .arg(visible.width())
                           .arg(visible.height());
            }
            return false;
        }
    }
    return true;
}

}  // namespace velmora::testing
