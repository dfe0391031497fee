/*
 * Splits a feed address at its scheme, then at the first slash, then at the first colon, copying
 * each piece so that the result does not depend on the text it was read from.
 */
#include "feed/feed_url.h"

namespace velmora {

namespace {

// Leading decimal digits, saturating well above the largest port so that junk cannot overflow.
int leadingPort(std::string_view text) {
    constexpr int kSaturation = 1000000;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
        // Checked after each digit, so value is below 1000000 before the next multiplication and
        // cannot pass 9999999, well inside an int.
        if (value >= kSaturation) {
            return kSaturation;
        }
    }
    return value;
}

}  // namespace

std::optional<FeedUrl> parseFeedUrl(std::string_view url) {
    FeedUrl parsed;
    std::string_view rest;
    if (url.starts_with("wss://")) {
        parsed.secure = true;
        rest = url.substr(6);
    } else if (url.starts_with("ws://")) {
        parsed.secure = false;
        rest = url.substr(5);
    } else {
        return std::nullopt;
    }

    std::string_view hostPart = rest;
    const auto slash = rest.find('/');
    if (slash != std::string_view::npos) {
        hostPart = rest.substr(0, slash);
        parsed.path = std::string(rest.substr(slash));
    }
    if (hostPart.empty()) {
        return std::nullopt;
    }

    const auto colon = hostPart.find(':');
    if (colon != std::string_view::npos) {
        parsed.host = std::string(hostPart.substr(0, colon));
        const auto afterColon = hostPart.substr(colon + 1);
        parsed.port = leadingPort(afterColon.substr(0, afterColon.find(':')));
    } else {
        parsed.host = std::string(hostPart);
        parsed.port = parsed.secure ? 443 : 80;
    }
    return parsed;
}

}  // namespace velmora
