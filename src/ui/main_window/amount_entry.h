#pragma once

#include "client/client.h"

#include <QString>

#include <optional>

class QLabel;
class QLineEdit;

namespace velmora::ui {

// What a person typed in an amount box, read as pz.ini and the command line read amounts: the
// value, or the words that say why it is none.
struct AmountEntry {
    std::optional<Money> value;
    QString problem;  // empty when value is set
};

// Full-width digits and point, as a Chinese input method types them, in ASCII.
QString asciiDigits(QString text);

// An amount of zero or more (empty: 0) up to the largest limit amount; positive: above zero too.
AmountEntry readAmount(const QString& text, bool positive);

// Marks the box (the skin draws it red) and shows the problem in the label beside it, or clears
// both when the problem is empty.
void showAmountProblem(QLineEdit* box, QLabel* problem, const QString& text);

}  // namespace velmora::ui
