#pragma once

#include "model/money.h"

#include <optional>
#include <string>

namespace velmora {

// Who plays: the feed's user id, the phone the service knows the user by, and the balance the
// feed last reported. The balance keeps the text as sent ("4900.50"), which is what the window
// shows and what the service is told; the amount is empty when that text is no amount.
struct Account {
    std::string userId;       // "编辑框用户名"
    std::string phone;        // "编辑框手机号"
    std::string balanceText;  // "Label_余额", empty until the feed reports it
    std::optional<Money> balance;

    void setBalance(std::string text) {
        balance = Money::parse(text);
        balanceText = std::move(text);
    }
    friend bool operator==(const Account&, const Account&) = default;
};

}  // namespace velmora
