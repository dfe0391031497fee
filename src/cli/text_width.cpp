/*
 * Measures, cuts and pads UTF-8 text by terminal columns instead of bytes, decoding one character
 * at a time with utf8proc. Fitting builds on clipping and clipping on measuring, all with the same
 * glyph widths, so their results agree. Replacing control characters is a separate pass that the
 * width functions don't run: they copy bytes through unchanged.
 */
#include "cli/text_width.h"

#include <utf8proc.h>

#include <algorithm>

namespace velmora::cli {
namespace {

struct Glyph {
    std::size_t bytes = 1;
    int width = 1;
};

// The character at the start of the text and its width.
Glyph nextGlyph(std::string_view text) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                         static_cast<utf8proc_ssize_t>(text.size()), &codepoint);
    // Invalid input still consumes one byte, so the callers' loops always advance and can pick up
    // again at the next valid character.
    if (length <= 0) {
        return {1, 1};
    }
    // Control characters have no width of their own; the view never emits them inside a field.
    const int width = codepoint < 0x20 ? 0 : std::max(0, utf8proc_charwidth(codepoint));
    return {static_cast<std::size_t>(length), width};
}

// An ASCII mark: "…" takes two columns in some CJK terminals.
constexpr std::string_view kCutMark = "~";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string printableText(std::string_view text) {
    std::string printable;
    printable.reserve(text.size());
    while (!text.empty()) {
        utf8proc_int32_t codepoint = 0;
        const utf8proc_ssize_t length =
            utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                             static_cast<utf8proc_ssize_t>(text.size()), &codepoint);
        if (length <= 0) {
            printable.append(kReplacement);
            text.remove_prefix(1);
            continue;
        }
        // Tests the decoded code point, not raw bytes: 0x80 to 0x9f also occur as continuation
        // bytes inside ordinary characters.
        const bool control = codepoint < 0x20 || (codepoint >= 0x7f && codepoint < 0xa0);
        if (control) {
            printable.push_back(' ');
        } else {
            printable.append(text.substr(0, static_cast<std::size_t>(length)));
        }
        text.remove_prefix(static_cast<std::size_t>(length));
    }
    return printable;
}

int displayWidth(std::string_view text) {
    int width = 0;
    while (!text.empty()) {
        const Glyph glyph = nextGlyph(text);
        width += glyph.width;
        text.remove_prefix(glyph.bytes);
    }
    return width;
}

std::string clipToWidth(std::string_view text, int width, bool marked) {
    if (width <= 0) {
        return {};
    }
    if (displayWidth(text) <= width) {
        return std::string(text);
    }
    // Keeps one column free for the mark, so the marked result still fits in width.
    const int room = marked ? width - 1 : width;
    std::string clipped;
    int used = 0;
    while (!text.empty()) {
        const Glyph glyph = nextGlyph(text);
        // Zero-width marks still pass once the room is full, so they stay with their base
        // character.
        if (used + glyph.width > room) {
            break;
        }
        clipped.append(text.substr(0, glyph.bytes));
        used += glyph.width;
        text.remove_prefix(glyph.bytes);
    }
    if (marked) {
        // "百家乐7~", not "百家乐7 ~": the mark stands where the text was cut.
        while (!clipped.empty() && clipped.back() == ' ') {
            clipped.pop_back();
        }
        clipped.append(kCutMark);
    }
    return clipped;
}

std::string fitToWidth(std::string_view text, int width, bool alignRight) {
    std::string clipped = clipToWidth(text, width);
    // Measured again because clipping can fall short: "百家乐" at width 5 gives "百家", 4 columns, and
    // one blank fills the rest.
    const int padding = width - displayWidth(clipped);
    // Also catches a zero or negative width before the cast to size_t could turn it into a huge
    // count.
    if (padding <= 0) {
        return clipped;
    }
    const std::string blanks(static_cast<std::size_t>(padding), ' ');
    return alignRight ? blanks + clipped : clipped + blanks;
}

}  // namespace velmora::cli
