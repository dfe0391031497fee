#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velmora::sim {

// The simulator's in-memory accounts: verification codes issued per phone, registered phones
// with their passwords. Not thread-safe; the simulator serialises access.
class AccountBook {
public:
    enum class Registration { ok, wrongCode, alreadyRegistered, emptyPassword };

    explicit AccountBook(std::uint64_t seed) : seed_(seed) {}

    // A six-digit code for the phone, deterministic for the seed and the number of codes issued
    // so far; it replaces any earlier code of that phone.
    std::string issueCode(const std::string& phone);
    std::optional<std::string> issuedCode(const std::string& phone) const;

    // Registration needs the code last issued for that phone; the code is used up by success.
    Registration registerAccount(const std::string& phone, const std::string& code,
                                 const std::string& password);
    void addAccount(const std::string& phone, const std::string& password);
    bool hasAccount(const std::string& phone) const { return passwords_.contains(phone); }
    bool checkPassword(const std::string& phone, const std::string& password) const;

private:
    std::uint64_t seed_;
    std::uint64_t issued_ = 0;
    std::map<std::string, std::string> codes_;
    std::map<std::string, std::string> passwords_;
};

}  // namespace velmora::sim
