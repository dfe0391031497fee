// Request headers, cookies, the parts of service URLs and feed URLs. Input: a URL, 0x1E, a header
// text, 0x1E, cookies, 0x1E, more cookies.

#include "fuzz_support.h"

#include "feed/feed_url.h"
#include "service/cookies.h"
#include "service/http_headers.h"
#include "service/url_parts.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace velmora::fuzz {
namespace {

std::string lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    return lowered(text).find(lowered(needle)) != std::string::npos;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    for (std::size_t at; (at = text.find(separator)) != std::string_view::npos;) {
        pieces.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
    pieces.push_back(text);
    return pieces;
}

// The host of a service URL by its definition: the URL lower-cased with a "/" at the end; after
// "https://" when it begins with that, else after the first "http://" (the whole text being
// taken as following one when there is none); up to the next "/".
struct HostSpan {
    std::string lower;
    std::size_t begin = 0;  // in lower
    std::size_t end = 0;    // the "/" after the host, in lower
    std::size_t shift = 0;  // characters put in front of the URL in lower
};
HostSpan hostSpan(std::string_view url) {
    HostSpan span;
    span.lower = lowered(url);
    if (!span.lower.ends_with('/')) {
        span.lower.push_back('/');
    }
    if (span.lower.starts_with("https://")) {
        span.begin = 8;
    } else {
        std::size_t marker = span.lower.find("http://");
        if (marker == std::string::npos) {
            span.lower.insert(0, "http://");
            span.shift = 7;
            marker = 0;
        }
        span.begin = marker + 7;
    }
    span.end = span.lower.find('/', span.begin);
    return span;
}

}  // namespace
}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    using namespace velmora::fuzz;
    FuzzInput input(data, size);
    const std::string_view url = input.next();
    const std::string_view headers = input.next();
    const std::string_view oldCookies = input.next();
    const std::string_view newCookies = input.rest();

    // Service URL parts.
    const HostSpan span = hostSpan(url);
    const std::string hostAndPort = span.lower.substr(span.begin, span.end - span.begin);
    require(urlHost(url, true) == hostAndPort, "the host of a URL, with its port", url);
    require(urlHost(url) == hostAndPort.substr(0, hostAndPort.find(':')), "the host of a URL", url);
    const std::size_t pathAt = span.end - span.shift;
    require(urlPath(url) == (pathAt >= url.size() ? "/" : std::string(url.substr(pathAt))),
            "the path of a URL", url);
    if (hostAndPort.find(':') == std::string::npos) {
        require(urlPort(url) == (lowered(url.substr(0, 5)) == "https" ? 443 : 80),
                "the default port of a URL", url);
    }

    // Feed URLs: a host part, a path from its "/", a port that never runs away.
    if (const auto feed = parseFeedUrl(url)) {
        require(url.starts_with(feed->secure ? "wss://" : "ws://"), "a feed URL's scheme", url);
        require(feed->path.starts_with('/'), "a feed URL's path begins with a slash", url);
        require(feed->host.find('/') == std::string::npos, "a feed URL's host has no slash", url);
        require(feed->port >= 0 && feed->port <= 1000000, "a feed URL's port stays in range", url);
    }

    // Request headers.
    for (int method = -1; method <= 8; ++method) {
        const std::string complete = completeRequestHeaders(std::string(headers), url, method);
        for (const char* name : {"Accept:", "Referer:", "Accept-Language:"}) {
            require(containsIgnoringCase(complete, name), "the standard headers are completed",
                    complete);
        }
        if (normaliseMethod(method) == 1) {
            require(containsIgnoringCase(complete, "Content-Type:"), "a POST has a content type",
                    complete);
        }
    }
    const std::string normal = normaliseRequestHeaders(headers);
    if (!normal.empty()) {
        for (const std::string_view line : split(normal, "\r\n")) {
            require(line.find(": ") != std::string_view::npos, "a header line has a name and value",
                    normal);
        }
    }
    require(normaliseRequestHeaders(normal) == normal, "normalised headers stay as they are",
            normal);
    const std::string agent = userAgentFor(headers);
    require(agent.find_first_of("\r\n") == std::string::npos, "the user agent is one line", agent);

    // Cookies.
    (void)parseSetCookies(headers);
    const std::string merged = mergeCookies(oldCookies, newCookies);
    require(merged.find("  ") == std::string::npos, "merged cookies are compact", merged);
    std::set<std::string_view> entries;
    if (!merged.empty()) {
        for (const std::string_view entry : split(merged, "; ")) {
            require(!entry.empty() && entry.find(' ') == std::string_view::npos,
                    "a merged cookie has no blanks", merged);
            require(!entry.ends_with("=deleted"), "a deleted cookie is left out", merged);
            require(entries.insert(entry).second, "a merged cookie is kept once", merged);
        }
    }
    require(mergeCookies(merged, "") == merged, "merging nothing changes nothing", merged);
    return 0;
}
