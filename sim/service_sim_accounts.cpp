/*
 * Issues verification codes and keeps passwords in two maps keyed by phone; registerAccount() uses
 * up a code to store a password, while addAccount() stores one without any code.
 */
#include "service_sim_accounts.h"

#include "service_sim_wire.h"

namespace velmora::sim {

std::string AccountBook::issueCode(const std::string& phone) {
    const std::uint64_t h = mixText(seed_ ^ mix(++issued_), phone);
    // The remainder is 0 to 899999, so codes run from 100000 to 999999 and never start with 0.
    std::string code = std::to_string(100000 + h % 900000);
    codes_[phone] = code;
    return code;
}

std::optional<std::string> AccountBook::issuedCode(const std::string& phone) const {
    const auto it = codes_.find(phone);
    if (it == codes_.end()) {
        return std::nullopt;
    }
    return it->second;
}

AccountBook::Registration AccountBook::registerAccount(const std::string& phone,
                                                       const std::string& code,
                                                       const std::string& password) {
    const auto it = codes_.find(phone);
    // The code is checked first and survives the two later refusals, so it can be tried again
    // after an empty password.
    if (it == codes_.end() || code.empty() || it->second != code) {
        return Registration::wrongCode;
    }
    if (passwords_.contains(phone)) {
        return Registration::alreadyRegistered;
    }
    if (password.empty()) {
        return Registration::emptyPassword;
    }
    passwords_[phone] = password;
    codes_.erase(it);
    return Registration::ok;
}

void AccountBook::addAccount(const std::string& phone, const std::string& password) {
    passwords_[phone] = password;
}

bool AccountBook::checkPassword(const std::string& phone, const std::string& password) const {
    const auto it = passwords_.find(phone);
    return it != passwords_.end() && it->second == password;
}

}  // namespace velmora::sim
