#pragma once

// Numbers and units as the engine reads them off a screen: pieces of one number joined, dollar
// signs and units it misreads put back.

#include <string_view>
#include <vector>

#include "platform/ocr.hpp"

namespace mercavo {

// The characters of a number as screens show it.
inline constexpr std::string_view kNumberCharacters = "0123456789.,$";

// Whether a text is made of number characters (and minus signs) only.
bool is_number_piece(std::string_view text);
bool has_digit(std::string_view text);
// Digits with points and commas only, at least one digit: a number without its sign.
bool is_plain_number(std::string_view text);

// Money as screens show it: digits, thousands groups, and two decimals ("27,800.00", "4,11"),
// with or without a leading "$".
bool is_money_text(std::string_view text);

// A leading "5" (or "S") of a money text whose first glyph is a dollar sign by its shape. The
// engine may also part it from the number as a word of its own ("5" "440,91").
void restore_dollar_sign(std::vector<platform::OcrLine>& lines);

// A quote the engine reads between the digits of money ("21'798,24": a speck, or a thousands
// mark some screens draw so) is dropped when the money reads well without it.
void drop_quotes_inside_money(platform::OcrLine& line);

// Joins neighbouring words of a line that the engine split inside one number: the gap is
// narrow and the pieces only make sense together ("$123." "30", "1," "234.50", "$" "18.50").
void join_split_numbers(platform::OcrLine& line);

// Puts back the unit after a number that the engine misread as no word of the language
// ("600 mi" is "600 ml", "170 q" is "170 g").
void mend_units_after_numbers(platform::OcrLine& line);

// The same where a name wraps between the number and its unit: the unit opens the next line,
// right below and no further right than the number.
void mend_units_after_wrapped_numbers(std::vector<platform::OcrLine>& lines);

}  // namespace mercavo
