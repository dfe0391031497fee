#include "platform/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

// iconv (glibc) does the conversions; the replacement rules are ours, applied where it stops.
namespace velmora {
namespace {

constexpr std::string_view kReplacementUtf16 = "\xFD\xFF";  // U+FFFD, little-endian
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";
constexpr std::string_view kGbkDefaultChar = "?";

const char* iconvName(CodePage page) {
    return page == CodePage::Gbk ? "GBK" : "UTF-8";
}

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

std::uint16_t unitAt(std::string_view utf16le, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(utf16le[offset]) |
                                      static_cast<unsigned char>(utf16le[offset + 1]) << 8);
}

// A whole surrogate pair is one character (one '?' for an emoji in GBK); anything else, a lone
// surrogate included, is one unit, so that the character after a lone high surrogate survives.
std::size_t skipOneUtf16Char(std::string_view rest) {
    if (rest.size() >= 4) {
        const std::uint16_t high = unitAt(rest, 0);
        const std::uint16_t low = unitAt(rest, 2);
        if (high >= 0xD800 && high <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
            return 4;
        }
    }
    return rest.size() < 2 ? rest.size() : 2;
}

// glibc loads a code page's module on the first open and unloads it when its last descriptor
// closes; with conversions on many threads that load and unload ran over and over, concurrently
// (a data race inside the loader). One descriptor per conversion held for the life of the process
// keeps every module loaded after the first use. Held in a static array so that leak checkers see
// them as reachable.
void keepModulesLoaded() {
    constexpr int kPairs = 4;
    struct Held {
        iconv_t descriptors[kPairs];
    };
    static const Held held = [] {
        const char* const pairs[kPairs][2] = {
            {"UTF-16LE", "UTF-8"}, {"UTF-8", "UTF-16LE"}, {"GBK", "UTF-16LE"}, {"UTF-16LE", "GBK"}};
        Held opened{};
        for (int i = 0; i < kPairs; ++i) {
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

}  // namespace

std::string toUtf16le(std::string_view bytes, CodePage from) {
    return convert("UTF-16LE", iconvName(from), bytes, {skipOneByte, kReplacementUtf16});
}

std::string fromUtf16le(std::string_view utf16le, CodePage to) {
    if (to != CodePage::Gbk) {
        return convert(iconvName(to), "UTF-16LE", utf16le, {skipOneUtf16Char, kReplacementUtf8});
    }
    // glibc's converters drop the tag characters (U+E0000 to U+E007F) without a word, where
    // Windows writes its default character: GBK has none of them, so each is one '?' here too.
    const BadInputRule rule{skipOneUtf16Char, kGbkDefaultChar};
    std::string output;
    std::size_t start = 0;
    for (std::size_t at = 0; at + 4 <= utf16le.size(); at += 2) {
        if (unitAt(utf16le, at) == 0xDB40 && (unitAt(utf16le, at + 2) & 0xFF80) == 0xDC00) {
            output += convert(iconvName(CodePage::Gbk), "UTF-16LE",
                              utf16le.substr(start, at - start), rule);
            output += kGbkDefaultChar;
            at += 2;
            start = at + 2;
        }
    }
    output += convert(iconvName(CodePage::Gbk), "UTF-16LE", utf16le.substr(start), rule);
    return output;
}

}  // namespace velmora
