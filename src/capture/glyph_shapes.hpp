#pragma once

// Checks on the shape of single glyphs in a cell's evened-out pixels (dark text on white), for
// the few characters the engine demonstrably mistakes for others of another shape.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "platform/ocr.hpp"

namespace mercavo {

struct InkView {
  std::span<const std::uint8_t> pixels;  // row after row, `width` each
  std::uint32_t width = 0, height = 0;
};

// A connected piece of ink (pixels darker than the middle shade, corners touching count).
struct InkPiece {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;       // inclusive
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pixels;  // (column, row)
  std::uint32_t width() const { return right - left + 1; }
  std::uint32_t height() const { return bottom - top + 1; }
};

// A box of whole pixels; right and bottom excluded.
struct Box {
  std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A word's box, `grow` pixels larger on every side (`grow_up` above when given), within the view.
Box box_of(const platform::OcrWord& word, InkView area, float grow,
           std::optional<float> grow_up = std::nullopt);

// The pieces of ink inside a box of the view.
std::vector<InkPiece> ink_pieces(InkView area, Box box);

// How many glyphs the view shows: runs of inked columns (glyphs that touch count as one).
std::size_t count_glyphs(InkView area);

// The glyphs inside a box of the view, left to right: runs of inked columns as [left, right).
std::vector<std::pair<std::uint32_t, std::uint32_t>> glyph_spans(InkView area, Box box);

// Whether the first glyph stands taller than the next digit, above and below: the dollar sign
// does, every digit keeps to the height of the others.
bool starts_with_dollar_sign(InkView area);

// The looser test for a screen whose prices show the sign: the first glyph reaches at least as
// high and as low as most digits after it, and beyond them on one side.
bool may_start_with_dollar_sign(InkView area);

// Digits of a number whose shape says otherwise: a "9" whose loop holds a dot standing alone (a
// dotted zero of a monospaced face), a "6" whose one loop runs down most of the glyph (a zero),
// a "3" closed into two loops, above and below its middle (an "8" of a bold or printed face).
// Boxes in the view's pixels.
void mend_digits_by_shape(std::vector<platform::OcrLine>& lines, InkView area);

// A number and its unit read as one word ("2L", "500g"), or a unit and the word after it
// ("1LDon", "gSanta"), where the picture shows a word space between them: two words again.
// Boxes in the view's pixels.
void part_units_from_numbers(std::vector<platform::OcrLine>& lines, InkView area);

// Words (boxes in the view's pixels) whose first letter was read "D" where the glyph has no
// stem, its corners on the left round: an "O" of a narrow face, which the engine takes for a
// "D" at every scale ("Daxaca").
void mend_round_capitals(std::vector<platform::OcrLine>& lines, InkView area);

// Words (boxes in the view's pixels) read with an "L" whose glyph rises on its right as high as
// on its left: a "U" ("P.U." read "PL." in a bold narrow face).
void mend_open_capitals(std::vector<platform::OcrLine>& lines, InkView area);

// Words read "A" whose one glyph stands on a single stem right of its middle, where an "A"
// stands on two legs: a "4" (a receipt's quantity in a printed face). Boxes in the view's pixels.
void mend_fours_read_as_a(std::vector<platform::OcrLine>& lines, InkView area);

// Words (boxes in the view's pixels) read with a lowercase first letter of a shape capitals share
// ("c o s v x z", and a "j" drawn without a dot) whose glyph stands well above the x-height of
// the letters after it: a capital ("cloro", "servilletas", "jitomate" in printed faces).
void mend_lowercase_of_capital_height(std::vector<platform::OcrLine>& lines, InkView area);

// A unit right after a number that was read as a digit, a "y" or an "E" ("170 8", "170 3",
// "900 y", "900 E"): "g" when its glyph reaches below the number's digits (a descender no digit
// or capital has) and, for "y", closes a loop where a "y" opens into two arms; "ml" read "mil" or
// "m" where the picture shows the "m" and one tall stem; and "Kg" whose first glyph has the arms
// of a "k", rising no higher than the "g" (a "K"'s reach its full height). Boxes in the view's
// pixels.
void mend_units_by_shape(std::vector<platform::OcrLine>& lines, InkView area);

}  // namespace mercavo
