/*
 * Pieces are narrowed one at a time: each pass of fitPieces measures the whole line, lets
 * nextToYield choose a piece, and shortens, cuts or drops it before measuring again. addFitted
 * applies this to the room left in a StyledLine, and firstLayoutThatFits uses it to test whole
 * layouts.
 */
#include "cli/line_fit.h"

#include "cli/text_width.h"

#include <algorithm>

namespace velmora::cli {
namespace {

// A piece cut narrower than this says nothing: it goes instead.
constexpr int kNarrowestCut = 4;

// Within a piece, what the line of text shows (made printable, as StyledLine shows it).
int widthOf(const Piece& piece) {
    return displayWidth(printableText(piece.text));
}

struct Turn {
    std::size_t index = 0;
    bool found = false;
};

// The piece whose turn it is to give way: the highest yield, the rightmost among equals.
Turn nextToYield(const Pieces& pieces) {
    // Yields 4, 5, 0, 5 give index 3; when only zeros are left, found stays false and fitPieces
    // stops.
    Turn turn;
    int best = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].yield > 0 && pieces[i].yield >= best) {
            best = pieces[i].yield;
            turn = {i, true};
        }
    }
    return turn;
}

}  // namespace

int displayWidth(const Pieces& pieces) {
    int width = 0;
    for (const Piece& piece : pieces) {
        width += widthOf(piece);
    }
    return width;
}

std::string plainText(const Pieces& pieces) {
    std::string text;
    for (const Piece& piece : pieces) {
        text += piece.text;
    }
    return text;
}

Pieces fitPieces(Pieces pieces, int width) {
    std::vector<bool> shortened(pieces.size(), false);
    // Each pass swaps in a short form once, sets a yield to 0 or erases a piece, so the loop ends.
    for (int over = displayWidth(pieces) - width; over > 0; over = displayWidth(pieces) - width) {
        const Turn turn = nextToYield(pieces);
        if (!turn.found) {
            break;
        }
        Piece& piece = pieces[turn.index];
        // The flag is needed because shorter stays set after the swap; without it the same swap
        // would repeat forever.
        if (!piece.shorter.empty() && !shortened[turn.index]) {
            piece.text = piece.shorter;
            shortened[turn.index] = true;
            continue;
        }
        const int room = widthOf(piece) - over;
        if (piece.shrinks && room >= kNarrowestCut) {
            piece.text = clipToWidth(printableText(piece.text), room, true);
            piece.yield = 0;  // cut to fit: nothing more to give
            continue;
        }
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(turn.index));
        // Erased in step with pieces, so that the flags keep matching by index.
        shortened.erase(shortened.begin() + static_cast<std::ptrdiff_t>(turn.index));
    }
    return pieces;
}

void addFitted(StyledLine& line, Pieces pieces) {
    // The room is read once, before the first add reduces it.
    for (const Piece& piece : fitPieces(std::move(pieces), line.left())) {
        line.add(piece.text, piece.style);
    }
}

std::vector<Pieces> firstLayoutThatFits(const std::vector<std::vector<Pieces>>& layouts,
                                        int width) {
    for (const std::vector<Pieces>& layout : layouts) {
        const bool fits = std::all_of(layout.begin(), layout.end(), [&](const Pieces& line) {
            // Fitting works on a copy, and the result can still be too wide when pieces with yield
            // 0 exceed the width.
            return displayWidth(fitPieces(line, width)) <= width;
        });
        if (fits) {
            std::vector<Pieces> fitted;
            for (const Pieces& line : layout) {
                fitted.push_back(fitPieces(line, width));
            }
            return fitted;
        }
    }
    // back() needs at least one layout.
    if (layouts.empty()) {
        return {};
    }
    std::vector<Pieces> fitted;
    for (const Pieces& line : layouts.back()) {
        fitted.push_back(fitPieces(line, width));
    }
    return fitted;
}

}  // namespace velmora::cli
