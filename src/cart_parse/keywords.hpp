#pragma once
// Splitting lines into words and matching them against keyword lists.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mercavo {

// Splits at white space and "|"; a lone "$" or "MXN" marks the next word with a "$".
std::vector<std::string> split_line_words(std::string_view line);

// Lower-cased, alphanumerics and "+" kept, every other run one space, one space at each end.
std::string normalize_for_keyword_match(std::string_view text);

// True when the normalised text holds some normalised keyword (whole words only).
bool match_keyword_list(std::string_view text, const std::vector<std::string>& keywords);

// First case-insensitive occurrence of `keyword`: byte offsets [start, end) in `text`.
std::optional<std::pair<std::size_t, std::size_t>> find_keyword_positions(std::string_view text,
                                                                          std::string_view keyword);

// Byte offset where "total" starts in the text, case-insensitively.
std::optional<std::size_t> find_total_keyword(std::string_view text);

}  // namespace mercavo
