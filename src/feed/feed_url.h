#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The parts of a feed address "wss://host[:port][/path?query]" or "ws://...".
struct FeedUrl {
    bool secure = true;  // "wss://"
    std::string host;
    int port = 0;            // 443 for "wss://", 80 for "ws://" when the address names none
    std::string path = "/";  // with its query
};

// The scheme must be exactly "wss://" or "ws://" (lower case); the host part before the first "/"
// must not be empty. A port is its leading digits (none: 0). No side effects.
std::optional<FeedUrl> parseFeedUrl(std::string_view url);

}  // namespace velmora
