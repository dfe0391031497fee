#pragma once

#include <string>
#include <string_view>

// How much room a UTF-8 text takes in a terminal: CJK characters take two columns, combining
// marks none, everything else one. The live view lays its lines out in columns with these.
namespace velmora::cli {

// The text made safe to print on one line: control characters (line breaks, escapes, C1 codes)
// become blanks and bytes that are not valid UTF-8 become U+FFFD, so that nothing received from
// outside can move the cursor, change the terminal or break a log line in two.
std::string printableText(std::string_view text);

// Columns the text takes. A byte that is not valid UTF-8 counts as one column (it is shown as a
// replacement character).
int displayWidth(std::string_view text);

// The longest beginning of the text that takes at most width columns, never cutting a character
// in two; "~" stands for what was cut when marked is true (the blanks before it dropped).
std::string clipToWidth(std::string_view text, int width, bool marked = false);

// The text clipped to width columns and then padded with blanks to exactly width columns, on the
// left when alignRight, else on the right.
std::string fitToWidth(std::string_view text, int width, bool alignRight = false);

}  // namespace velmora::cli
