#pragma once

#include "model/money.h"

#include <optional>
#include <string>

namespace velmora {

// Who plays: the feed's user id, the phone the service knows the user by, and the balance the
// feed last reported. Only an amount is taken as the balance; the window shows it and the service
// is told it ("accountMoney") as the feed wrote it ("4900.50").
struct Account {
    std::string userId;       // "编辑框用户名"
    std::string phone;        // "编辑框手机号"
    std::string balanceText;  // "Label_余额", empty until the feed reports an amount
    std::optional<Money> balance;

    // False, and the last balance kept, when the text is no amount ("abc", "1e308", "12.345"):
    // the service would be told what nobody has.
    bool setBalance(std::string text) {
        const std::optional<Money> amount = Money::parse(text);
        if (!amount) {
            return false;
        }
        balance = amount;
        balanceText = std::move(text);
        return true;
    }
    // The balance as the service is told it: the last amount as the feed wrote it (an amount, so
    // digits with at most two decimals), or nothing before the first one.
    std::string serviceText() const { return balance ? balanceText : std::string(); }
    friend bool operator==(const Account&, const Account&) = default;
};

}  // namespace velmora
