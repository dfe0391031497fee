#include "text/encodings.h"

#include "platform/code_page.h"

// Every conversion goes through UTF-16LE, as the platform's code-page facility does.
namespace velmora {

std::string utf8ToGbk(std::string_view utf8) {
    // Decoding first separates malformed input (becomes U+FFFD) from characters that GBK cannot
    // express (become '?'), which a direct conversion reports alike.
    return fromUtf16le(toUtf16le(utf8, CodePage::Utf8), CodePage::Gbk);
}

std::string gbkToUtf8(std::string_view gbk) {
    return fromUtf16le(toUtf16le(gbk, CodePage::Gbk), CodePage::Utf8);
}

std::string gbkToUtf16(std::string_view gbk) {
    std::string utf16 = toUtf16le(gbk, CodePage::Gbk);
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
    return fromUtf16le(toUtf16le(body, CodePage::Utf8), CodePage::Utf8);
}

}  // namespace velmora
