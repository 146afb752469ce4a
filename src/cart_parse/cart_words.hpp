#pragma once
// The word lists of the cart parser, normalised once for whole-word matching.

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mercavo {

// A keyword list in its normalised form, so that a line is normalised once and the keywords
// never. Matches exactly as `match_keyword_list` does.
class NormalizedKeywords {
 public:
  explicit NormalizedKeywords(std::span<const std::string_view> keywords);
  // `normalized` must come from `normalize_for_keyword_match`.
  bool matches_normalized(std::string_view normalized) const;
  bool matches(std::string_view text) const;
  std::size_t size() const { return needles_.size(); }

 private:
  // Each keyword as its words; a normalised text holds a keyword exactly when the keyword's
  // words follow one another among the text's words. The index gives the keywords by first word.
  std::vector<std::vector<std::string>> needles_;
  std::vector<std::pair<std::string_view, std::size_t>> by_first_word_;  // sorted
};

// Words of lines that never hold a product: totals, payment, header and function-key words.
std::span<const std::string_view> never_product_keyword_list();
const NormalizedKeywords& never_product_words();
// Words that show the sale is being paid; the list differs for "sicar" (generic false).
std::span<const std::string_view> payment_keyword_list(bool generic);
const NormalizedKeywords& payment_words(bool generic);

}  // namespace mercavo
