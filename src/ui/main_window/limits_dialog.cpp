#include "ui/main_window/limits_dialog.h"

#include "ui/common/gui_thread.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace velmora::ui {
namespace {

QLineEdit* amountBox(const char* name, Money value, QWidget* parent) {
    auto* box = new QLineEdit(qtText(value.text()), parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setPlaceholderText(QStringLiteral("0 = 不限"));
    return box;
}

// Full-width digits and point, as a Chinese input method types them, in ASCII: the amount is then
// read as pz.ini's and the command line's are.
QString asciiDigits(QString text) {
    for (QChar& c : text) {
        if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19) {
            c = QChar(u'0' + (c.unicode() - 0xFF10));
        } else if (c.unicode() == 0xFF0E) {
            c = QChar(u'.');
        }
    }
    return text;
}

}  // namespace

LimitsDialog::LimitsDialog(const PlayLimits& limits, QWidget* parent)
    : QDialog(parent), limits_(limits) {
    setObjectName(QStringLiteral("限额设置"));
    setWindowTitle(QStringLiteral("限额设置"));
    stopLoss_ = amountBox("编辑框_止损", limits.stopLoss, this);
    takeProfit_ = amountBox("编辑框_止盈", limits.takeProfit, this);
    losingStreak_ = new QSpinBox(this);
    losingStreak_->setObjectName(QStringLiteral("编辑框_连输"));
    losingStreak_->setRange(0, 1000000);
    losingStreak_->setValue(limits.maxLosingStreak);
    maxStake_ = amountBox("编辑框_最大注额", limits.maxStake, this);
    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("限额错误"));
    problem_->hide();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("止损（本次亏损达到）："), stopLoss_);
    form->addRow(QStringLiteral("止盈（本次盈利达到）："), takeProfit_);
    form->addRow(QStringLiteral("连输（局）："), losingStreak_);
    form->addRow(QStringLiteral("最大注额："), maxStake_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("限额按钮"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &LimitsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LimitsDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("0 表示不限。从每次“开始”起计算。"), this));
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
}

void LimitsDialog::accept() {
    PlayLimits limits;
    limits.maxLosingStreak = losingStreak_->value();
    const struct {
        QLineEdit* box;
        Money* into;
        const char* name;
    } amounts[] = {{stopLoss_, &limits.stopLoss, "止损"},
                   {takeProfit_, &limits.takeProfit, "止盈"},
                   {maxStake_, &limits.maxStake, "最大注额"}};
    for (const auto& amount : amounts) {
        const std::string text = coreText(asciiDigits(amount.box->text().trimmed()));
        const std::optional<Money> value = text.empty() ? Money() : limitAmount(text);
        if (!value) {
            problem_->setText(QString::fromUtf8(amount.name) +
                              QStringLiteral("须是不小于 0 的金额，最多两位小数"));
            problem_->show();
            amount.box->setFocus();
            return;
        }
        *amount.into = *value;
    }
    limits_ = limits;
    QDialog::accept();
}

}  // namespace velmora::ui
