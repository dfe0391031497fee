/*
 * Turns amount-box text into a Money or a message saying why not, which callers hand to
 * showAmountProblem to mark or clear the box.
 */
#include "ui/main_window/amount_entry.h"

#include "ui/common/gui_thread.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>

namespace velmora::ui {

QString asciiDigits(QString text) {
    for (QChar& c : text) {
        if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19) {
            // Offset from the full-width zero: U+FF15 is 5 above U+FF10 and becomes '5'.
            c = QChar(u'0' + (c.unicode() - 0xFF10));
        } else if (c.unicode() == 0xFF0E) {
            c = QChar(u'.');
        }
    }
    return text;
}

AmountEntry readAmount(const QString& text, bool positive) {
    const std::string typed = coreText(asciiDigits(text.trimmed()));
    if (typed.empty() && !positive) {
        return {Money(), {}};
    }
    // Asked before the parse, so that an amount over the maximum gets the message that names it.
    if (limitAmountTooLarge(typed)) {
        return {std::nullopt, QStringLiteral("太大，最大 ") + qtText(kLargestLimitAmount.text())};
    }
    const std::optional<Money> amount = limitAmount(typed);
    if (!amount) {
        return {std::nullopt, positive ? QStringLiteral("须是正数，最多两位小数")
                                       : QStringLiteral("须是不小于 0 的金额，最多两位小数")};
    }
    if (positive && *amount <= Money()) {
        return {std::nullopt, QStringLiteral("须大于 0")};
    }
    return {amount, {}};
}

void showAmountProblem(QLineEdit* box, QLabel* problem, const QString& text) {
    const bool marked = !text.isEmpty();
    // Qt does not restyle a widget when a dynamic property changes, so it is polished again, and
    // only when the mark flips, not on each keystroke.
    if (box->property("problem").toBool() != marked) {
        box->setProperty("problem", marked);
        box->style()->unpolish(box);
        box->style()->polish(box);
    }
    box->setToolTip(text);
    box->setAccessibleDescription(text);
    problem->setText(text);
    problem->setVisible(marked);
}

}  // namespace velmora::ui
