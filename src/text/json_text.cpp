/*
 * Writes a Boost.JSON value as text at the end of a caller's string. appendJsonText walks the
 * value recursively, and every branch appends to the same out string, so the pieces come out in
 * order and text already there stays. Strings and object keys go through appendQuoted, integers
 * through appendInteger and finite doubles through appendJsNumber. That last one can also be
 * called alone, and then spells NaN and infinity as JavaScript does. No state is kept between
 * calls.
 */
#include "text/json_text.h"

#include "platform/code_page.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace velmora {
namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there, compare below
// 0x20, and every UTF-8 sequence would be escaped as control characters.
bool needsEscape(char c) {
    return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void appendQuoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    // A value may hold bytes that are not UTF-8 (set from outside text); JSON may not. Each such
    // byte is written as U+FFFD, as the program reads every text from outside.
    std::string repaired;
    // ASCII text is valid UTF-8 already and skips the round trip through UTF-16. The repaired
    // string is declared outside this block because text views it until the function ends.
    if (!isAscii(text)) {
        repaired = fromUtf16le(toUtf16le(text, CodePage::Utf8), CodePage::Utf8);
        text = repaired;
    }
    out.push_back('"');
    // Start of the part not yet written. Each pass copies a plain run, then one escaped character:
    // for a"b it writes a, then \", then b, and stops when a run reaches the end.
    std::size_t from = 0;
    while (from < text.size()) {
        // Plain characters are copied a run at a time.
        std::size_t end = from;
        while (end < text.size() && !needsEscape(text[end])) {
            ++end;
        }
        out.append(text.substr(from, end - from));
        if (end == text.size()) {
            break;
        }
        const char c = text[end];
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out.push_back(kHex[(c >> 4) & 0x0F]);
                out.push_back(kHex[c & 0x0F]);
        }
        from = end + 1;
    }
    out.push_back('"');
}

template <typename Integer>
void appendInteger(std::string& out, Integer number) {
    // The longest 64-bit integers take 20 characters (-9223372036854775808 with its sign), so
    // to_chars cannot run out of room and its error code needs no check.
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number);
    out.append(buffer.data(), result.ptr);
}

}  // namespace

void appendJsNumber(std::string& out, double number) {
    if (std::isnan(number)) {
        out += "NaN";
        return;
    }
    if (std::isinf(number)) {
        out += number < 0 ? "-Infinity" : "Infinity";
        return;
    }
    if (number == 0) {
        out.push_back('0');  // also for -0, as JavaScript prints it
        return;
    }
    // Shortest round-trip digits in scientific form, e.g. "-1.425e+02", then laid out the way
    // JavaScript lays them out.
    std::array<char, 40> buffer{};
    // The buffer has room for any double, the longest form being about 24 characters. to_chars
    // writes no terminating zero; the zeros that fill the buffer end the exponent for atoi below.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number,
                                      std::chars_format::scientific);
    const std::string_view scientific(buffer.data(),
                                      static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t exponentAt = scientific.find('e');
    std::string digits;
    // Keeps the digits and drops sign and point. For "-1.425e+02" digits is 1425, k is 4 and n is
    // 3, so the point belongs after the third digit and the result is -142.5.
    for (const char c : scientific.substr(0, exponentAt)) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
        }
    }
    // value = 0.d1d2...dk * 10^n
    const int n = std::atoi(scientific.data() + exponentAt + 1) + 1;
    const int k = static_cast<int>(digits.size());
    if (number < 0) {
        out.push_back('-');
    }
    if (k <= n && n <= 21) {
        // A whole number, filled up with zeros: 1500 is 1.5e+03, so digits is 15, n is 4 and two
        // zeros follow.
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, static_cast<std::size_t>(n));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(n));
    } else if (-6 < n && n <= 0) {
        // Below 1, with -n zeros after the point: 0.00125 is 1.25e-03, so n is -2 and "0." is
        // followed by 00 and 125.
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        // Exponent form, where n - 1 is the exponent that to_chars gave. 1e21 has n = 22 and a
        // single digit, so no point is written: 1e+21. 1.5e-7 has n = -6 and gives 1.5e-7.
        out.push_back(digits.front());
        if (k > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        out.push_back(n - 1 < 0 ? '-' : '+');
        appendInteger(out, std::abs(n - 1));
    }
}

// Arrays and objects call this function again for each child, so the call depth follows the
// nesting depth of the value.
void appendJsonText(std::string& out, const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::null:
            out += "null";
            break;
        case boost::json::kind::bool_:
            out += value.get_bool() ? "true" : "false";
            break;
        case boost::json::kind::int64:
            // Integers do not pass through double, which would round values beyond 2^53.
            appendInteger(out, value.get_int64());
            break;
        case boost::json::kind::uint64:
            appendInteger(out, value.get_uint64());
            break;
        case boost::json::kind::double_:
            if (std::isfinite(value.get_double())) {
                appendJsNumber(out, value.get_double());
            } else {
                out += "null";  // JSON has no spelling for NaN or infinity
            }
            break;
        case boost::json::kind::string:
            appendQuoted(out, value.get_string());
            break;
        case boost::json::kind::array: {
            out.push_back('[');
            bool first = true;
            for (const boost::json::value& element : value.get_array()) {
                if (!first) {
                    out.push_back(',');
                }
                first = false;
                appendJsonText(out, element);
            }
            out.push_back(']');
            break;
        }
        case boost::json::kind::object: {
            out.push_back('{');
            bool first = true;
            for (const auto& member : value.get_object()) {
                if (!first) {
                    out.push_back(',');
                }
                first = false;
                appendQuoted(out, member.key());
                out.push_back(':');
                appendJsonText(out, member.value());
            }
            out.push_back('}');
            break;
        }
    }
}

}  // namespace velmora
