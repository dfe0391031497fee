/*
 * Builds a line from styled pieces while counting the columns used apart from the bytes, since SGR
 * sequences take bytes but no columns. Text is made printable and clipped before its style goes
 * around it, so a sequence is neither measured nor cut.
 */
#include "cli/styled_line.h"

#include "cli/text_width.h"

#include <algorithm>

namespace velmora::cli {
namespace {

constexpr std::string_view kReset = "\x1b[0m";

// The bright colours: the dark ones of a Windows console's classic palette (dark red, dark blue)
// are hard to read on its black, and it shows no faint text, so the dim style is grey instead.
std::string_view sgrOf(Style style) {
    switch (style) {
        case Style::Plain:
            return {};
        case Style::Bold:
            return "\x1b[1m";
        case Style::Dim:
            return "\x1b[90m";
        case Style::Red:
            return "\x1b[91m";
        case Style::Cyan:
            return "\x1b[96m";
        case Style::Green:
            return "\x1b[92m";
        case Style::Yellow:
            return "\x1b[93m";
    }
    return {};
}

}  // namespace

void StyledLine::append(const std::string& printable, Style style) {
    const std::string clipped = clipToWidth(printable, left());
    if (clipped.empty()) {
        // Without this a full line would still collect sequences around nothing.
        return;
    }
    const std::string_view sgr = sgrOf(style);
    text_.append(sgr).append(clipped);
    if (!sgr.empty()) {
        text_.append(kReset);
    }
    used_ += displayWidth(clipped);
}

StyledLine& StyledLine::add(std::string_view text, Style style) {
    append(printableText(text), style);
    return *this;
}

// With 5 columns left, a field of 10 becomes 5 wide. The padding is part of the styled text.
StyledLine& StyledLine::field(std::string_view text, int width, Style style, bool alignRight) {
    append(fitToWidth(printableText(text), std::min(width, left()), alignRight), style);
    return *this;
}

StyledLine& StyledLine::append(const StyledLine& other) {
    // All or nothing: clipping finished text could cut through a sequence or lose its reset.
    if (other.used_ <= left()) {
        text_.append(other.text_);
        used_ += other.used_;
    }
    return *this;
}

// The blanks are clipped like other text, so a column beyond the line's end fills the line and no
// more.
StyledLine& StyledLine::padTo(int column) {
    if (column > used_) {
        append(std::string(static_cast<std::size_t>(column - used_), ' '), Style::Plain);
    }
    return *this;
}

std::string withoutStyles(std::string_view line) {
    std::string plain;
    plain.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            std::size_t end = i + 2;
            while (end < line.size() && line[end] != 'm') {
                ++end;
            }
            // Leaves i on the 'm', which the loop's ++i then skips. A sequence without an 'm'
            // swallows the rest of the line.
            i = end;
            continue;
        }
        plain.push_back(line[i]);
    }
    return plain;
}

}  // namespace velmora::cli
