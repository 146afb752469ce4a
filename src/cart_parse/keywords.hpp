#pragma once
// Splitting lines into words and matching them against keyword lists.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mercavo {

// Splits at runs of Unicode White_Space and "|"; a lone "$" or "MXN" marks the next word with a
// "$". Ill-formed bytes stay inside their word.
std::vector<std::string> split_line_words(std::string_view line);

// Lower-cased, alphanumerics and "+" kept, every other run one space, one space at each end.
// Accents stay. An empty text, or one without a word, gives " ".
std::string normalize_for_keyword_match(std::string_view text);

// True when the normalised text holds some normalised keyword (whole words only). An empty list
// matches nothing, and so does a keyword that holds no word ("", "--"): it would normalise to
// the bare " " and otherwise match every text.
bool match_keyword_list(std::string_view text, const std::vector<std::string>& keywords);

// First case-insensitive occurrence of `keyword`: byte offsets [start, end) in `text`.
// Both are lower-cased one character at a time without context (İ gives "i" + U+0307, ẞ gives ß,
// Σ gives σ), and a match covers whole characters of the text: "i" is not found in "İ".
// Ill-formed bytes read as U+FFFD in both. An empty keyword is found at (0, 0).
std::optional<std::pair<std::size_t, std::size_t>> find_keyword_positions(std::string_view text,
                                                                          std::string_view keyword);

// The text with every run of white space (Unicode White_Space) made one plain space: rows read
// from pictures join their words with two spaces, and a label of two words ("No. Venta") must be
// found there as in printed text. Ill-formed bytes stay as they are.
std::string collapse_space_runs(std::string_view text);

// Byte offset where "total" starts in the text, case-insensitively.
std::optional<std::size_t> find_total_keyword(std::string_view text);

}  // namespace mercavo
