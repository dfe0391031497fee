#pragma once

// Callers have long found CredentialStore here as well.
#include "platform/credential_store.h"

#include <string>
#include <string_view>

namespace velmora {

// Opening an address in the default browser; SystemUrlOpener is the real one, tests use fakes.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Opens the address with the platform's default handler; true when it was handed over.
    virtual bool openUrl(const std::string& url) = 0;
};

// Only web addresses are opened: an address from outside must never start a program or open a
// local file.
inline bool isWebAddress(std::string_view url) {
    auto startsWithIgnoringCase = [url](std::string_view prefix) {
        if (url.size() <= prefix.size()) {
            return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const char c = url[i];
            const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            if (lower != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return startsWithIgnoringCase("http://") || startsWithIgnoringCase("https://");
}

// Opens url when it is an http or https address; false when it was not opened.
inline bool openWebAddress(UrlOpener& opener, const std::string& url) {
    return isWebAddress(url) && opener.openUrl(url);
}

}  // namespace velmora
