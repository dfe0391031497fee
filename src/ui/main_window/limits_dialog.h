#pragma once

#include "client/client.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace velmora::ui {

// "限额设置": stop-loss, take-profit, losing streak and maximum stake, each 0 for off. OK is taken
// only when every amount is a number of zero or more with at most two decimals, up to the largest
// limit amount; each box that is not says why beside it.
class LimitsDialog : public QDialog {
    Q_OBJECT
public:
    explicit LimitsDialog(const PlayLimits& limits, QWidget* parent = nullptr);

    // What the boxes say; valid once the dialog was accepted.
    PlayLimits limits() const { return limits_; }

    void accept() override;

private:
    struct Amount {
        QLineEdit* box = nullptr;
        QLabel* problem = nullptr;  // beside the box, shown while its text is no limit
    };
    Amount amountRow(const char* name, Money value);
    // Reads the box and shows its problem; the amount when it is one.
    static std::optional<Money> check(const Amount& amount);

    Amount stopLoss_;
    Amount takeProfit_;
    QSpinBox* losingStreak_ = nullptr;
    Amount maxStake_;
    PlayLimits limits_;
};

}  // namespace velmora::ui
