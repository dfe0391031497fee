/*
 * Fills a form from the limits passed in and hands back a new set only if every amount box can be
 * read. Each amount row goes through check, both on OK and while the person mends a box already
 * marked wrong. Cancelling, or an OK with a wrong box, leaves limits_ as it was.
 */
#include "ui/main_window/limits_dialog.h"

#include "ui/common/gui_thread.h"
#include "ui/main_window/amount_entry.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace velmora::ui {

LimitsDialog::LimitsDialog(const PlayLimits& limits, QWidget* parent)
    : QDialog(parent), limits_(limits) {
    setObjectName(QStringLiteral("限额设置"));
    setWindowTitle(QStringLiteral("限额设置"));
    stopLoss_ = amountRow("止损", limits.stopLoss);
    takeProfit_ = amountRow("止盈", limits.takeProfit);
    losingStreak_ = new QSpinBox(this);
    losingStreak_->setObjectName(QStringLiteral("编辑框_连输"));
    // The range comes before the value: a QSpinBox starts at 0 to 99 and clamps, so a saved 150
    // set first would become 99.
    losingStreak_->setRange(0, 1000000);
    losingStreak_->setValue(limits.maxLosingStreak);
    maxStake_ = amountRow("最大注额", limits.maxStake);

    // Each box with its problem right beside it, in the same row.
    const auto row = [this](const Amount& amount) {
        auto* line = new QHBoxLayout;
        line->addWidget(amount.box);
        line->addWidget(amount.problem);
        return line;
    };
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("止损（本次亏损达到）："), row(stopLoss_));
    form->addRow(QStringLiteral("止盈（本次盈利达到）："), row(takeProfit_));
    form->addRow(QStringLiteral("连输（局）："), losingStreak_);
    form->addRow(QStringLiteral("最大注额："), row(maxStake_));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("限额按钮"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // This reaches the override below, so OK closes the dialog only after the amounts pass.
    connect(buttons, &QDialogButtonBox::accepted, this, &LimitsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LimitsDialog::reject);
    auto* intro = new QLabel(QStringLiteral("0 表示不限。从每次“开始”起计算。"), this);
    // When the limits act, so that nobody expects a stop to the cent.
    auto* how = new QLabel(
        QStringLiteral("止损、止盈和连输在每注结算时检查：停止前最多可能多输（或多赢）一注。\n"
                       "最大注额：平台要求的注额超过它时，该局不下注，自动投注停止。"),
        this);
    how->setObjectName(QStringLiteral("限额说明"));
    how->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(how);
    layout->addWidget(buttons);
}

LimitsDialog::Amount LimitsDialog::amountRow(const char* name, Money value) {
    Amount amount;
    amount.box = new QLineEdit(qtText(value.text()), this);
    amount.box->setObjectName(QStringLiteral("编辑框_") + QString::fromUtf8(name));
    amount.box->setAccessibleName(QString::fromUtf8(name));
    amount.box->setPlaceholderText(QStringLiteral("0 = 不限"));
    amount.problem = new QLabel(this);
    amount.problem->setObjectName(QStringLiteral("限额错误_") + QString::fromUtf8(name));
    amount.problem->hide();
    // A mended box says so at once; a wrong one waits for OK, so typing is not shouted at.
    connect(amount.box, &QLineEdit::textEdited, this, [amount] {
        // The label is hidden until an OK finds the box wrong, and check hides it again once the
        // text reads. The lambda copies the two pointers, because the local struct ends with this
        // call.
        if (amount.problem->isVisible()) {
            check(amount);
        }
    });
    return amount;
}

// An empty box reads as 0, which means no limit, since positive is false here.
std::optional<Money> LimitsDialog::check(const Amount& amount) {
    const AmountEntry entry = readAmount(amount.box->text(), false);
    showAmountProblem(amount.box, amount.problem, entry.problem);
    return entry.value;
}

void LimitsDialog::accept() {
    PlayLimits limits;
    limits.maxLosingStreak = losingStreak_->value();
    const struct {
        const Amount& amount;
        Money* into;
    } amounts[] = {{stopLoss_, &limits.stopLoss},
                   {takeProfit_, &limits.takeProfit},
                   {maxStake_, &limits.maxStake}};
    QLineEdit* firstWrong = nullptr;
    for (const auto& a : amounts) {
        // No early exit: the loop goes on past a wrong box, so one OK shows the problem of each.
        const std::optional<Money> value = check(a.amount);
        if (!value) {
            // The first in the order of the form gets the focus: with take-profit and maximum
            // stake both wrong, it is take-profit.
            firstWrong = firstWrong != nullptr ? firstWrong : a.amount.box;
            continue;
        }
        *a.into = *value;
    }
    if (firstWrong != nullptr) {
        firstWrong->setFocus();
        return;
    }
    // Stored before the base call, which emits accepted: the main window reads limits() in that
    // handler.
    limits_ = limits;
    QDialog::accept();
}

}  // namespace velmora::ui
