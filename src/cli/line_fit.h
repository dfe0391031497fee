#pragma once

#include "cli/styled_line.h"

#include <string>
#include <utility>
#include <vector>

// Lines that give way piece by piece on a narrow terminal: what a person needs stays whole, the
// rest is shortened, cut or left out, in a stated order, before anything needed is cut.
namespace velmora::cli {

struct Piece {
    // NOLINTNEXTLINE(google-explicit-constructor): a piece is written as its text, braced.
    Piece(std::string text, Style style = Style::Plain, int yield = 0, std::string shorter = {},
          bool shrinks = false)
        : text(std::move(text)),
          style(style),
          yield(yield),
          shorter(std::move(shorter)),
          shrinks(shrinks) {}

    std::string text;
    Style style;
    // 0: never gives way. Otherwise the higher, the sooner it gives way; among equals, the one
    // further right first.
    int yield;
    // Its turn first puts this in its place (once); empty: it has no shorter form.
    std::string shorter;
    // Cut (marked "~") to exactly what the line can spare, down to a few columns, before it goes.
    bool shrinks;
};

using Pieces = std::vector<Piece>;

int displayWidth(const Pieces& pieces);
// The whole text, as one line of the plain log shows it.
std::string plainText(const Pieces& pieces);

// The pieces as they fit in width columns: those that give way are shortened, cut or dropped in
// their order until the rest fits. When even the pieces that never give way do not fit, they are
// returned as they are (the line cuts its end).
Pieces fitPieces(Pieces pieces, int width);

// Appends the pieces fitted to the room the line has left.
void addFitted(StyledLine& line, Pieces pieces);

// The first of the layouts (each one or more lines of pieces) whose every line fits in width
// columns, fitted; the last one fitted as well as it can be when none does.
std::vector<Pieces> firstLayoutThatFits(const std::vector<std::vector<Pieces>>& layouts, int width);

}  // namespace velmora::cli
