/*
 * Converts between percent-encoded text and raw bytes, in both directions. urlDecode turns escapes
 * into bytes and, on request, converts the result to GBK. encodeQueryValue converts to GBK first
 * and then escapes, because the escapes must stand for GBK bytes.
 */
#include "text/percent_coding.h"

#include "text/encodings.h"

namespace velmora {
namespace {

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string urlDecode(std::string_view text, bool fromUtf8) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hexadecimal digits after it is an ordinary character.
        const bool escape = text[i] == '%' && i + 2 < text.size();
        const int high = escape ? hexDigitValue(text[i + 1]) : -1;
        // Looked up only when the first digit is valid, so text[i + 2] is never read past the end.
        const int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
        // "%4a" gives 4 * 16 + 10 = 74, the letter J. Output is not scanned again, so "%2541"
        // gives "%41".
        if (high >= 0 && low >= 0) {
            decoded.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    // Converted only after the loop, since one character's bytes may come from several escapes.
    return fromUtf8 ? utf8ToGbk(decoded) : decoded;
}

std::string encodeQueryValue(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string gbk = utf8ToGbk(utf8);
    std::string encoded;
    encoded.reserve(gbk.size() * 3);
    for (const char c : gbk) {
        // Unsigned, so that the shift below gives a table index from 0 to 15.
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0x0F]);
        }
    }
    return encoded;
}

}  // namespace velmora
