#include "platform/secret_mask.h"

#include <array>
#include <cstddef>
#include <optional>

namespace velmora {
namespace {

constexpr std::array<std::string_view, 4> kQueryKeys = {"password", "sid", "pwd", "token"};
constexpr std::array<std::string_view, 3> kJsonKeys = {"password", "sid", "token"};
constexpr std::string_view kMask = "***";

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (asciiLower(text[at + i]) != prefix[i]) {
            return false;
        }
    }
    return true;
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && isBlank(text[at])) {
        ++at;
    }
    return at;
}

std::size_t backslashesBefore(std::string_view text, std::size_t at) {
    std::size_t count = 0;
    while (at > count && text[at - count - 1] == '\\') {
        ++count;
    }
    return count;
}

// The end of a string value whose opening quote ends just before `at`. In plain JSON the closing
// quote has an even number of backslashes before it; in a JSON text quoted inside another one the
// closing quote is written \" and a quote inside the value \\\" (4k+1 against 4k+3 backslashes).
std::size_t stringEnd(std::string_view text, std::size_t at, bool nested) {
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] != '"') {
            continue;
        }
        const std::size_t backslashes = backslashesBefore(text, i);
        if (nested ? backslashes % 4 == 1 : backslashes % 2 == 0) {
            return nested ? i - 1 : i;  // where the closing quote (with its backslash) starts
        }
    }
    return text.size();  // a cut-off text: mask to its end
}

// The end of a value that is not a string: a number or word ends at a separator, an object or
// array at its matching bracket (brackets inside strings do not count).
std::size_t otherValueEnd(std::string_view text, std::size_t at) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            inString = !(c == '"' && backslashesBefore(text, i) % 2 == 0);
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) {
                return i;
            }
            if (--depth == 0) {
                return i + 1;
            }
        } else if (depth == 0 && (c == ',' || isBlank(c))) {
            return i;
        }
    }
    return text.size();
}

// A JSON member with a secret name starting at `at` ("sid":... or \"sid\":...): appends it masked
// and returns where the text goes on.
std::optional<std::size_t> maskJsonMember(std::string_view text, std::size_t at, std::string& out) {
    const bool nested = text[at] == '\\';
    const std::string_view quote = nested ? "\\\"" : "\"";
    if (text.substr(at, quote.size()) != quote) {
        return std::nullopt;
    }
    for (const std::string_view key : kJsonKeys) {
        std::size_t i = at + quote.size();
        if (!startsWithIgnoringCase(text, i, key) ||
            text.substr(i + key.size(), quote.size()) != quote) {
            continue;
        }
        i = skipBlanks(text, i + key.size() + quote.size());
        if (i >= text.size() || text[i] != ':') {
            return std::nullopt;
        }
        i = skipBlanks(text, i + 1);
        if (i >= text.size()) {
            return std::nullopt;
        }
        out.append(text.substr(at, i - at));
        if (text.substr(i, quote.size()) == quote) {
            const std::size_t end = stringEnd(text, i + quote.size(), nested);
            out.append(quote).append(kMask);
            return end;  // the closing quote is copied as ordinary text
        }
        out.append(kMask);
        return otherValueEnd(text, i);
    }
    return std::nullopt;
}

// A query pair with a secret key starting at `at` (sid=...): appends it masked and returns where
// the text goes on.
std::optional<std::size_t> maskQueryPair(std::string_view text, std::size_t at, std::string& out) {
    if (at > 0 && isNameChar(text[at - 1])) {
        return std::nullopt;  // "presid=" is not "sid="
    }
    for (const std::string_view key : kQueryKeys) {
        if (!startsWithIgnoringCase(text, at, key) || at + key.size() >= text.size() ||
            text[at + key.size()] != '=') {
            continue;
        }
        const std::size_t valueStart = at + key.size() + 1;
        std::size_t end = text.find_first_of("&#\"' \t\r\n", valueStart);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        out.append(text.substr(at, valueStart - at));
        if (end > valueStart) {
            out.append(kMask);
        }
        return end;
    }
    return std::nullopt;
}

}  // namespace

std::string maskSecrets(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::optional<std::size_t> next;
        if (text[i] == '"' || text[i] == '\\') {
            next = maskJsonMember(text, i, out);
        } else {
            next = maskQueryPair(text, i, out);
        }
        if (next) {
            i = *next;
        } else {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

}  // namespace velmora
