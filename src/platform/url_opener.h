#pragma once

#include <string>
#include <string_view>

// What the core asks of the desktop platform. The windows implement these (the default browser,
// the OS credential store); tests replace them with fakes.
namespace velmora {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Opens the address with the platform's default handler; true when it was handed over.
    virtual bool openUrl(const std::string& url) = 0;
};

// Keeps the one remembered login password out of pz.ini.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual bool savePassword(const std::string& password) = 0;
    // Empty when nothing is stored.
    virtual std::string loadPassword() = 0;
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
