#include "platform/code_page.h"

#include <windows.h>

#include <cstddef>
#include <cstdint>

// MultiByteToWideChar and WideCharToMultiByte do the conversions, always with their strict flags.
// Where they would stop, the replacement rules are the ones the iconv side applies: the input is
// cut into characters here and each character that does not convert is replaced by itself, so both
// platforms give the same text for the same bytes.
namespace velmora {
namespace {

constexpr std::string_view kReplacementUtf16 = "\xFD\xFF";  // U+FFFD, little-endian
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr char kGbkDefaultChar = '?';

unsigned char byteAt(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// The length of the well-formed UTF-8 character at the start of rest, or 0 when it is not one
// (stray or truncated sequence, overlong form, surrogate, beyond U+10FFFF).
std::size_t utf8CharLength(std::string_view rest) {
    const unsigned char lead = byteAt(rest, 0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char secondLow = 0x80;
    unsigned char secondHigh = 0xBF;
    if (inRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;
        secondHigh = lead == 0xED ? 0x9F : 0xBF;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (rest.size() < length || !inRange(byteAt(rest, 1), secondLow, secondHigh)) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!inRange(byteAt(rest, i), 0x80, 0xBF)) {
            return 0;
        }
    }
    return length;
}

// The length of the GBK character at the start of rest, as far as its bytes' shape tells (a lead
// byte takes a trail byte); whether code page 936 knows it is up to the conversion.
std::size_t gbkCharLength(std::string_view rest) {
    const unsigned char lead = byteAt(rest, 0);
    if (inRange(lead, 0x81, 0xFE)) {
        return rest.size() >= 2 ? 2 : 0;
    }
    return 1;
}

// Strict decoding of bytes that are expected to be whole characters; false when any is invalid.
bool decodeStrict(std::string_view bytes, UINT codePage, std::wstring& out) {
    if (bytes.empty()) {
        return true;
    }
    const int size = static_cast<int>(bytes.size());
    const int needed =
        ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (needed <= 0) {
        return false;
    }
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(needed));
    ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, out.data() + start,
                          needed);
    return true;
}

std::wstring decode(std::string_view bytes, CodePage from) {
    const UINT codePage = from == CodePage::Gbk ? 936 : CP_UTF8;
    std::wstring out;
    out.reserve(bytes.size());
    if (decodeStrict(bytes, codePage, out)) {
        return out;  // the usual case: all of it is valid
    }
    // Character by character, runs of valid ones converted together.
    out.clear();
    const auto charLength = from == CodePage::Gbk ? gbkCharLength : utf8CharLength;
    std::size_t runStart = 0;
    std::size_t i = 0;
    auto flushRun = [&](std::size_t end) {
        decodeStrict(bytes.substr(runStart, end - runStart), codePage, out);
    };
    while (i < bytes.size()) {
        const std::string_view rest = bytes.substr(i);
        const std::size_t length = charLength(rest);
        std::wstring one;
        // UTF-8 is checked above; in GBK a byte of the right shape may still be unassigned in code
        // page 936, which only the conversion knows.
        const bool valid = length > 0 && (from == CodePage::Utf8 || byteAt(rest, 0) < 0x80 ||
                                          decodeStrict(rest.substr(0, length), codePage, one));
        if (valid) {
            i += length;
            continue;
        }
        flushRun(i);
        out.push_back(L'\xFFFD');
        ++i;
        runStart = i;
    }
    flushRun(i);
    return out;
}

std::uint16_t unitAt(std::string_view utf16le, std::size_t offset) {
    return static_cast<std::uint16_t>(byteAt(utf16le, offset) | byteAt(utf16le, offset + 1) << 8);
}

bool isHighSurrogate(std::uint16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(std::uint16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Encodes well-formed UTF-16 (no lone surrogate) into the code page.
void encodeRun(const std::wstring& units, CodePage to, std::string& out) {
    if (units.empty()) {
        return;
    }
    const int size = static_cast<int>(units.size());
    if (to == CodePage::Utf8) {
        const int needed = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), size,
                                                 nullptr, 0, nullptr, nullptr);
        const std::size_t start = out.size();
        out.resize(start + static_cast<std::size_t>(needed > 0 ? needed : 0));
        ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), size, out.data() + start,
                              needed, nullptr, nullptr);
        return;
    }
    // No best fit: a character code page 936 does not hold becomes the default character instead
    // of a look-alike.
    const char defaultChar[] = {kGbkDefaultChar, '\0'};
    const int needed = ::WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, units.data(), size, nullptr,
                                             0, defaultChar, nullptr);
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(needed > 0 ? needed : 0));
    ::WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, units.data(), size, out.data() + start, needed,
                          defaultChar, nullptr);
}

std::string encode(std::string_view utf16le, CodePage to) {
    std::string out;
    out.reserve(utf16le.size());
    std::wstring run;
    const std::string_view replacement =
        to == CodePage::Gbk ? std::string_view(&kGbkDefaultChar, 1) : kReplacementUtf8;
    auto replace = [&] {
        encodeRun(run, to, out);
        run.clear();
        out.append(replacement);
    };
    std::size_t i = 0;
    while (i + 1 < utf16le.size()) {
        const std::uint16_t unit = unitAt(utf16le, i);
        if (isHighSurrogate(unit) && i + 3 < utf16le.size() &&
            isLowSurrogate(unitAt(utf16le, i + 2))) {
            if (to == CodePage::Gbk) {
                replace();  // GBK holds nothing beyond the basic plane: one character, one '?'
            } else {
                run.push_back(static_cast<wchar_t>(unit));
                run.push_back(static_cast<wchar_t>(unitAt(utf16le, i + 2)));
            }
            i += 4;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            replace();
            i += 2;
        } else {
            run.push_back(static_cast<wchar_t>(unit));
            i += 2;
        }
    }
    if (i < utf16le.size()) {
        replace();  // a truncated unit
    } else {
        encodeRun(run, to, out);
    }
    return out;
}

}  // namespace

std::string toUtf16le(std::string_view bytes, CodePage from) {
    const std::wstring units = decode(bytes, from);
    std::string out;
    out.reserve(units.size() * 2);
    for (const wchar_t unit : units) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>((unit >> 8) & 0xFF));
    }
    return out;
}

std::string fromUtf16le(std::string_view utf16le, CodePage to) {
    return encode(utf16le, to);
}

}  // namespace velmora
