#include "cli/live_screen.h"

#include "cli/styled_line.h"
#include "cli/text_width.h"

namespace velmora::cli {
namespace {

std::vector<std::string> splitLines(const std::string& frame) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = frame.find('\n', start);
        lines.push_back(frame.substr(start, end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 1;
    }
}

// Before anything is written to it: a frame goes out in one write, so the buffer holds the
// largest one, and the console takes VT sequences.
std::FILE* prepared(std::FILE* out) {
    std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
    enableVirtualTerminal(out);
    return out;
}

}  // namespace

LiveScreen::LiveScreen(std::FILE* out) : out_(prepared(out)), fullScreen_(out_) {}

ScreenSize LiveScreen::size() const {
    const TerminalSize size = terminalSize(out_);
    return ScreenSize{size.columns, size.rows};
}

void LiveScreen::draw(const std::string& frame, ScreenSize size) {
    const std::vector<std::string> lines = splitLines(frame);
    buffer_.clear();
    if (size.columns != drawnSize_.columns || size.rows != drawnSize_.rows) {
        // A new size reflows whatever was there: start from a blank screen.
        buffer_ += "\x1b[0m\x1b[2J";
        drawn_.clear();
        drawnSize_ = size;
    }
    for (std::size_t row = 0; row < lines.size(); ++row) {
        if (row < drawn_.size() && drawn_[row] == lines[row]) {
            continue;
        }
        buffer_ += "\x1b[" + std::to_string(row + 1) + ";1H" + lines[row];
        // Erasing the rest of a full line would take its last character with it.
        if (displayWidth(withoutStyles(lines[row])) < size.columns) {
            buffer_ += "\x1b[K";
        }
    }
    drawn_ = lines;
    if (!buffer_.empty()) {
        std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
        std::fflush(out_);
    }
}

}  // namespace velmora::cli
