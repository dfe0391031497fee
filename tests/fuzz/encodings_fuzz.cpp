// Encodings and percent coding against simple reference versions written from their definitions.
// Input: any bytes.

#include "fuzz_support.h"

#include "platform/code_page.h"
#include "text/encodings.h"
#include "text/percent_coding.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::fuzz {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 character at the start of bytes (the Unicode standard's
// table of well-formed byte sequences), or nothing.
std::optional<std::size_t> utf8CharAt(std::string_view bytes) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto in = [](unsigned char b, unsigned char low, unsigned char high) {
        return b >= low && b <= high;
    };
    if (bytes.empty()) {
        return std::nullopt;
    }
    const unsigned char lead = at(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // Leads 0xC0 and 0xC1 are left out because they could only spell ASCII in two bytes, an
    // overlong form.
    if (in(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
        length = 3;
        // Only the second byte has a range that depends on the lead: after 0xE0 it starts at 0xA0
        // to bar overlong forms, and after 0xED it ends at 0x9F to bar the surrogates U+D800 to
        // U+DFFF.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (in(lead, 0xF0, 0xF4)) {
        length = 4;
        // After 0xF0 the range starts at 0x90, since less would fit in three bytes; after 0xF4 it
        // ends at 0x8F, which keeps the result within U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return std::nullopt;
    }
    // The size is tested first, so at(1) and the loop below stay inside bytes; a character cut off
    // by the end counts as ill-formed.
    if (bytes.size() < length || !in(at(1), low, high)) {
        return std::nullopt;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!in(at(i), 0x80, 0xBF)) {
            return std::nullopt;
        }
    }
    return length;
}

// Each byte that does not start a well-formed character becomes one U+FFFD.
std::string repairedUtf8(std::string_view bytes) {
    std::string text;
    while (!bytes.empty()) {
        // A bad lead costs one byte only, and the next byte is then tried as a lead itself: E2 82
        // 41 gives two U+FFFD and then "A".
        const auto length = utf8CharAt(bytes);
        text += length ? bytes.substr(0, *length) : kReplacement;
        bytes.remove_prefix(length.value_or(1));
    }
    return text;
}

// A U+FFFD already in the input is a well-formed character and is copied as it is, so it does not
// make the text count as bad.
bool isUtf8(std::string_view bytes) {
    return repairedUtf8(bytes) == bytes;
}

// The code points of well-formed UTF-8.
std::vector<std::uint32_t> codePoints(std::string_view utf8) {
    std::vector<std::uint32_t> points;
    while (!utf8.empty()) {
        // The result is used unchecked, so the text must be well-formed: callers pass repaired
        // text or text that isUtf8 has been asked about first.
        const std::size_t length = *utf8CharAt(utf8);
        std::uint32_t point = static_cast<unsigned char>(utf8[0]);
        if (length > 1) {
            // Drops the length marker from the lead: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4
            // bytes. E2 82 AC starts as 0x02, becomes 0x82, then 0x20AC.
            point &= 0xFFu >> (length + 1);
            for (std::size_t i = 1; i < length; ++i) {
                point = point << 6 | (static_cast<unsigned char>(utf8[i]) & 0x3Fu);
            }
        }
        points.push_back(point);
        utf8.remove_prefix(length);
    }
    return points;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string decoded;
    std::size_t i = 0;
    while (i < text.size()) {
        // A "%" without two hex digits after it is kept as an ordinary character. Decoded bytes
        // are not looked at again, so "%2541" gives "%41" and not "A".
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            decoded.push_back(
                static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 3;
        } else {
            decoded.push_back(text[i]);
            ++i;
        }
    }
    return decoded;
}

std::string percentEncoded(std::string_view bytes) {
    static constexpr std::string_view kUnreserved =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : bytes) {
        if (c != '\0' && kUnreserved.find(c) != std::string_view::npos) {
            encoded.push_back(c);
        } else {
            // The byte is made unsigned before the shift: a negative char would give a negative
            // index into kHex. 0xD6 becomes "%D6".
            const auto byte = static_cast<unsigned char>(c);
            encoded += {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
        }
    }
    return encoded;
}

}  // namespace
}  // namespace velmora::fuzz

// The fuzzer calls this once for each input. The bytes go through the real converters and the
// reference versions above, and the results must agree; the GBK text made midway is used again for
// the query checks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velmora;
    using namespace velmora::fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // UTF-8 in: every ill-formed byte is one U+FFFD, the rest is kept; an answer ends at a zero.
    const std::string repaired = repairedUtf8(bytes);
    require(fromUtf16le(toUtf16le(bytes, CodePage::Utf8), CodePage::Utf8) == repaired,
            "UTF-8 through UTF-16 keeps characters and replaces each bad byte", bytes);
    // With no zero byte find gives npos, and substr then keeps the whole input.
    require(answerToText(bytes) == repairedUtf8(bytes.substr(0, bytes.find('\0'))),
            "an answer is its UTF-8 up to the first zero byte", bytes);

    // GBK out and back: each character comes back as itself, or as '?' when GBK lacks it.
    const std::string gbk = utf8ToGbk(bytes);
    const std::string back = gbkToUtf8(gbk);
    // Comes before codePoints(back), which can only take well-formed text.
    require(isUtf8(back), "GBK is read as UTF-8", gbk);
    const std::vector<std::uint32_t> sent = codePoints(repaired);
    const std::vector<std::uint32_t> received = codePoints(back);
    // Equal counts let the loop below compare the characters pair by pair with one index.
    require(sent.size() == received.size(), "GBK keeps one character for each", bytes);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        require(received[i] == sent[i] || received[i] == '?', "GBK keeps each character it has",
                bytes);
    }
    // Here the raw input itself is taken as GBK, so broken sequences that utf8ToGbk would not
    // produce are tried too.
    require(isUtf8(gbkToUtf8(bytes)), "any bytes read as GBK give UTF-8", bytes);

    // Percent coding.
    require(urlDecode(bytes) == percentDecoded(bytes), "percent decoding", bytes);
    // With the flag set, percent decoding comes first and the conversion to GBK second, so a
    // character spread over several escapes is whole when it is converted.
    require(urlDecode(bytes, true) == utf8ToGbk(percentDecoded(bytes)),
            "percent decoding of UTF-8 gives GBK", bytes);
    const std::string query = encodeQueryValue(bytes);
    require(query == percentEncoded(gbk), "a query value is its GBK bytes percent-encoded", bytes);
    require(urlDecode(query) == gbk, "a query value decodes to its GBK bytes", bytes);
    return 0;
}
