#pragma once

#include "client/client.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace velmora::ui {

// "限额设置": stop-loss, take-profit, losing streak and maximum stake, each 0 for off. OK is taken
// only when every amount is a number of zero or more with at most two decimals.
class LimitsDialog : public QDialog {
    Q_OBJECT
public:
    explicit LimitsDialog(const PlayLimits& limits, QWidget* parent = nullptr);

    // What the boxes say; valid once the dialog was accepted.
    PlayLimits limits() const { return limits_; }

    void accept() override;

private:
    QLineEdit* stopLoss_ = nullptr;
    QLineEdit* takeProfit_ = nullptr;
    QSpinBox* losingStreak_ = nullptr;
    QLineEdit* maxStake_ = nullptr;
    QLabel* problem_ = nullptr;
    PlayLimits limits_;
};

}  // namespace velmora::ui
