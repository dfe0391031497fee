#include "service/http_headers.h"

#include "text/text_util.h"

#include <algorithm>
#include <array>
#include <vector>

namespace velmora {
namespace {

constexpr std::string_view kLineBreak = "\r\n";

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::size_t findIgnoringCase(std::string_view text, std::string_view needle) {
    const auto hit = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                 [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    return hit == text.end() ? std::string_view::npos
                             : static_cast<std::size_t>(hit - text.begin());
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    return findIgnoringCase(text, needle) != std::string_view::npos;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Splits at every separator; empty pieces are kept.
std::vector<std::string_view> splitAll(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(separator, from);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(from));
            return pieces;
        }
        pieces.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
}

std::string capitaliseName(std::string_view name) {
    std::string result(name);
    bool pieceStart = true;
    for (char& c : result) {
        if (pieceStart) {
            c = asciiUpper(c);
        }
        pieceStart = c == '-';
    }
    return result;
}

// A header value must stay on its line.
std::string firstLine(std::string_view text) {
    return std::string(text.substr(0, text.find_first_of("\r\n")));
}

}  // namespace

int normaliseMethod(int method) {
    return method >= 0 && method <= 7 ? method : 0;
}

std::string_view methodText(int method) {
    static constexpr std::array<std::string_view, 8> kMethods = {
        "GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    return kMethods[static_cast<std::size_t>(normaliseMethod(method))];
}

std::string userAgentFor(std::string_view extraHeaders) {
    if (!containsIgnoringCase(extraHeaders, "User-Agent:")) {
        return std::string(kDefaultUserAgent);
    }
    std::string withBreak(extraHeaders);
    withBreak.append(kLineBreak);
    std::string agent(trimmed(textBetween(withBreak, "User-Agent:", kLineBreak)));
    if (agent.empty()) {
        const std::size_t colon = extraHeaders.find(':');
        agent = trimmed(extraHeaders.substr(colon + 1));
    }
    return std::string(trimmed(firstLine(agent)));
}

std::string completeRequestHeaders(std::string headers, std::string_view url, int method) {
    if (headers.empty()) {
        headers = "Accept: */*";
    }
    if (!containsIgnoringCase(headers, "Accept:")) {
        headers.append(kLineBreak).append("Accept: */*");
    }
    if (!containsIgnoringCase(headers, "Referer:")) {
        headers.append(kLineBreak).append("Referer: ").append(url);
    }
    if (!containsIgnoringCase(headers, "Accept-Language:")) {
        headers.append(kLineBreak).append("Accept-Language: zh-cn");
    }
    if (normaliseMethod(method) == 1 && !containsIgnoringCase(headers, "Content-Type:")) {
        headers.append(kLineBreak).append("Content-Type: application/x-www-form-urlencoded");
    }
    return headers;
}

std::string normaliseRequestHeaders(std::string_view headers) {
    std::string result;
    for (const std::string_view line : splitAll(headers, kLineBreak)) {
        if (line.find(": ") == std::string_view::npos) {
            continue;
        }
        const std::vector<std::string_view> pieces = splitAll(line, ": ");
        if (!result.empty()) {
            result.append(kLineBreak);
        }
        result.append(capitaliseName(pieces[0])).append(": ");
        if (pieces.size() == 2) {
            result.append(pieces[1]);
        }
    }
    return result;
}

}  // namespace velmora
