/*
 * Cuts host, port and path out of a URL by plain text search, without checking that the URL is
 * well formed. urlPort builds on urlHost with the port kept, while urlPath looks up an offset in a
 * lower-cased copy and cuts the original text there. No state is kept between calls.
 */
#include "service/url_parts.h"

#include "text/text_util.h"

#include <algorithm>
#include <climits>

namespace velmora {
namespace {

// Changes only A to Z and keeps the length, so an offset found in the copy also fits the original.
std::string asciiLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

// Where the host begins in the lower-cased URL, by the same rule urlHost uses.
std::size_t hostStart(std::string_view lowerUrl) {
    if (lowerUrl.starts_with("https://")) {
        return 8;
    }
    const std::size_t http = lowerUrl.find("http://");
    return http == std::string_view::npos ? 0 : http + 7;
}

}  // namespace

std::string urlHost(std::string_view url, bool keepPort) {
    std::string lower = asciiLower(url);
    if (!lower.ends_with('/')) {
        lower.push_back('/');
    }
    std::string host;
    if (lower.starts_with("https://")) {
        host = textBetween(lower, "https://", "/");
    } else {
        if (lower.find("http://") == std::string::npos) {
            lower.insert(0, "http://");
        }
        host = textBetween(lower, "http://", "/");
    }
    if (!keepPort) {
        const std::size_t colon = host.find(':');
        if (colon != std::string::npos) {
            host.erase(colon);
        }
    }
    return host;
}

int urlPort(std::string_view url) {
    const std::string host = urlHost(url, true);
    const std::size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        // Text without leading digits gives port 0, as in "host:"; the clamp keeps the narrowing
        // to int in range.
        const std::int64_t port = leadingInteger(std::string_view(host).substr(colon + 1));
        return static_cast<int>(std::clamp<std::int64_t>(port, INT_MIN, INT_MAX));
    }
    return asciiLower(url.substr(0, 5)) == "https" ? 443 : 80;
}

std::string urlPath(std::string_view url) {
    const std::size_t slash = url.find('/', hostStart(asciiLower(url)));
    return slash == std::string_view::npos ? std::string("/") : std::string(url.substr(slash));
}

}  // namespace velmora
