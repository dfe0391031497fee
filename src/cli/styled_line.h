#pragma once

#include <string>
#include <string_view>

// One line of the live view, built left to right within a fixed number of columns, with colours as
// SGR sequences.
namespace velmora::cli {

// The player's side is cyan, not blue: (dark) blue is all but unreadable on a black Windows
// console.
enum class Style { Plain, Bold, Dim, Red, Cyan, Green, Yellow };

class StyledLine {
public:
    explicit StyledLine(int columns) : columns_(columns) {}

    // Appends the text, made printable, clipped to the room that is left.
    StyledLine& add(std::string_view text, Style style = Style::Plain);
    // Appends the text clipped or padded to exactly width columns (or to the room that is left).
    StyledLine& field(std::string_view text, int width, Style style = Style::Plain,
                      bool alignRight = false);
    // Appends a line built apart (a field with several styles); it must fit in the room left.
    StyledLine& append(const StyledLine& other);
    // Blanks up to the column (nothing when already past it).
    StyledLine& padTo(int column);

    int used() const { return used_; }
    int left() const { return columns_ - used_; }
    // The line; it ends with a reset when it set any style.
    std::string text() const { return text_; }

private:
    void append(const std::string& printable, Style style);

    int columns_;
    int used_ = 0;
    std::string text_;
};

// Strips the SGR sequences a StyledLine puts in, for measuring and comparing lines.
std::string withoutStyles(std::string_view line);

}  // namespace velmora::cli
