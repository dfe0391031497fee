#include "text/encodings.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

// The only place that knows how code pages are converted; swapping iconv for another facility
// (for example on Windows) touches this file alone.
namespace velmora {
namespace {

constexpr std::string_view kReplacementUtf16 = "\xFD\xFF";  // U+FFFD, little-endian
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view kGbkDefaultChar = "?";

class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) {
            iconv_close(cd_);
        }
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

// How many input bytes to step over when the converter stops at input it cannot handle, and what
// to write in their place.
struct BadInputRule {
    std::size_t (*skip)(std::string_view rest);
    std::string_view replacement;
};

std::size_t skipOneByte(std::string_view) {
    return 1;
}

// Input is UTF-16LE produced by our own decoding step: a high surrogate starts a pair.
std::size_t skipOneUtf16Char(std::string_view rest) {
    if (rest.size() >= 4) {
        const auto high = static_cast<std::uint16_t>(static_cast<unsigned char>(rest[0]) |
                                                     static_cast<unsigned char>(rest[1]) << 8);
        if (high >= 0xD800 && high <= 0xDBFF) {
            return 4;
        }
    }
    return rest.size() < 2 ? rest.size() : 2;
}

// glibc loads a code page's module on the first open and unloads it when its last descriptor
// closes; with conversions on many threads that load and unload ran over and over, concurrently.
// One descriptor per conversion held for the life of the process keeps every module loaded after
// the first use. Held in a static array so that leak checkers see them as reachable.
void keepModulesLoaded() {
    struct Held {
        iconv_t descriptors[5];
    };
    static const Held held = [] {
        const char* const pairs[5][2] = {{"UTF-16LE", "UTF-8"},
                                         {"UTF-8", "UTF-16LE"},
                                         {"GBK", "UTF-16LE"},
                                         {"UTF-8", "GBK"},
                                         {"UTF-16LE", "GBK"}};
        Held opened{};
        for (int i = 0; i < 5; ++i) {
            opened.descriptors[i] = iconv_open(pairs[i][0], pairs[i][1]);
        }
        return opened;
    }();
    (void)held;
}

// Converts the whole input; never fails part-way. An unavailable conversion gives empty text.
std::string convert(const char* to, const char* from, std::string_view input,
                    const BadInputRule& rule) {
    keepModulesLoaded();
    IconvHandle handle(to, from);
    if (!handle.valid() || input.empty()) {
        return {};
    }
    std::string output(input.size() * 2 + 16, '\0');
    std::size_t written = 0;
    std::size_t consumed = 0;
    while (consumed < input.size()) {
        // iconv takes a non-const input pointer but never writes through it.
        char* in = const_cast<char*>(input.data()) + consumed;
        std::size_t inLeft = input.size() - consumed;
        char* out = output.data() + written;
        std::size_t outLeft = output.size() - written;
        const std::size_t result = iconv(handle.get(), &in, &inLeft, &out, &outLeft);
        const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
        consumed = input.size() - inLeft;
        written = output.size() - outLeft;
        if (error == E2BIG) {
            output.resize(output.size() * 2);
        } else if (error == EILSEQ || error == EINVAL) {
            const std::size_t step = rule.skip(input.substr(consumed));
            consumed += step == 0 ? 1 : step;
            if (output.size() - written < rule.replacement.size()) {
                output.resize(output.size() * 2 + rule.replacement.size());
            }
            output.replace(written, rule.replacement.size(), rule.replacement);
            written += rule.replacement.size();
        } else if (error != 0) {
            break;  // no other error is documented for a valid descriptor
        }
    }
    output.resize(written);
    return output;
}

std::string utf8ToUtf16(std::string_view utf8) {
    return convert("UTF-16LE", "UTF-8", utf8, {skipOneByte, kReplacementUtf16});
}

std::string utf16ToUtf8(std::string_view utf16) {
    return convert("UTF-8", "UTF-16LE", utf16, {skipOneUtf16Char, kReplacementUtf8});
}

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

std::string utf8ToGbk(std::string_view utf8) {
    // Decoding to UTF-16 first separates malformed input (becomes U+FFFD) from characters that
    // GBK cannot express (become '?'), which a direct conversion reports alike.
    return convert("GBK", "UTF-16LE", utf8ToUtf16(utf8), {skipOneUtf16Char, kGbkDefaultChar});
}

std::string gbkToUtf8(std::string_view gbk) {
    return convert("UTF-8", "GBK", gbk, {skipOneByte, kReplacementUtf8});
}

std::string gbkToUtf16(std::string_view gbk) {
    std::string utf16 = convert("UTF-16LE", "GBK", gbk, {skipOneByte, kReplacementUtf16});
    utf16.append(2, '\0');
    return utf16;
}

std::string answerToText(std::string_view body) {
    const std::size_t zero = body.find('\0');
    if (zero != std::string_view::npos) {
        body = body.substr(0, zero);
    }
    // A round trip through UTF-16 is the strict check: it rejects overlong forms, surrogates and
    // code points above U+10FFFF, which a UTF-8 to UTF-8 conversion lets through.
    return utf16ToUtf8(utf8ToUtf16(body));
}

std::string urlDecode(std::string_view text, bool fromUtf8) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hexadecimal digits after it is an ordinary character.
        const bool escape = text[i] == '%' && i + 2 < text.size();
        const int high = escape ? hexDigitValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexDigitValue(text[i + 2]) : -1;
        if (high >= 0 && low >= 0) {
            decoded.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return fromUtf8 ? utf8ToGbk(decoded) : decoded;
}

std::string encodeQueryValue(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string gbk = utf8ToGbk(utf8);
    std::string encoded;
    encoded.reserve(gbk.size() * 3);
    for (const char c : gbk) {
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
