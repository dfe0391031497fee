#include "service/cookies.h"

#include "text/text_util.h"

#include <algorithm>
#include <vector>

namespace velmora {
namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string withoutAll(std::string_view text, std::string_view unwanted) {
    std::string result;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(unwanted, from);
        result.append(text.substr(from, at == std::string_view::npos ? at : at - from));
        if (at == std::string_view::npos) {
            return result;
        }
        from = at + unwanted.size();
    }
}

// Blanks removed, split at ";"; empty entries carry nothing and are skipped.
std::vector<std::string> cookieEntries(std::string_view cookies) {
    const std::string compact = withoutAll(cookies, " ");
    std::vector<std::string> entries;
    std::size_t from = 0;
    while (from <= compact.size()) {
        std::size_t at = compact.find(';', from);
        if (at == std::string::npos) {
            at = compact.size();
        }
        if (at > from) {
            entries.push_back(compact.substr(from, at - from));
        }
        from = at + 1;
    }
    return entries;
}

std::string_view cookieName(std::string_view entry) {
    return trimmed(entry.substr(0, entry.find('=')));
}

}  // namespace

std::string parseSetCookies(std::string_view responseHeaders) {
    std::string cookies;
    std::size_t from = 0;
    while (from < responseHeaders.size()) {
        std::size_t end = responseHeaders.find("\r\n", from);
        if (end == std::string_view::npos) {
            end = responseHeaders.size();
        }
        const std::string_view line = responseHeaders.substr(from, end - from);
        from = end + 2;
        const std::size_t separator = line.find(": ");
        if (separator == std::string_view::npos || line.substr(0, separator) != "Set-Cookie") {
            continue;
        }
        if (line.find(';') != std::string_view::npos) {
            cookies.append(trimmed(textBetween(line, "Set-Cookie:", ";")));
        } else {
            cookies.append(trimmed(withoutAll(line, "Set-Cookie:")));
        }
        cookies.append("; ");
    }
    if (cookies.size() >= 2) {
        cookies.resize(cookies.size() - 2);
    }
    return cookies;
}

std::string mergeCookies(std::string_view oldCookies, std::string_view newCookies) {
    std::vector<std::string> merged = cookieEntries(oldCookies);
    for (std::string& entry : cookieEntries(newCookies)) {
        const std::string_view name = cookieName(entry);
        const auto same = std::find_if(merged.begin(), merged.end(), [&](const std::string& old) {
            return cookieName(old) == name;
        });
        if (same != merged.end()) {
            *same = std::move(entry);
        } else {
            merged.push_back(std::move(entry));
        }
    }
    std::vector<std::string> kept;
    for (std::string& entry : merged) {
        const bool deleted = entry.size() >= 8 && entry.ends_with("=deleted");
        if (!deleted && std::find(kept.begin(), kept.end(), entry) == kept.end()) {
            kept.push_back(std::move(entry));
        }
    }
    std::string result;
    for (const std::string& entry : kept) {
        if (!result.empty()) {
            result.append("; ");
        }
        result.append(entry);
    }
    return result;
}

}  // namespace velmora
