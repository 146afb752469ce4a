#pragma once
// The word lists of the cart parser, normalised once for whole-word matching.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo {

// A keyword list in its normalised form, so that a line is normalised once and the keywords
// never. Matches exactly as `match_keyword_list` does.
class NormalizedKeywords {
 public:
  explicit NormalizedKeywords(std::initializer_list<std::string_view> keywords);
  // `normalized` must come from `normalize_for_keyword_match`.
  bool matches_normalized(std::string_view normalized) const;
  bool matches(std::string_view text) const;
  std::size_t size() const { return needles_.size(); }

 private:
  std::vector<std::string> needles_;
};

// Words of lines that never hold a product: totals, payment, header and function-key words.
const NormalizedKeywords& never_product_words();
// Words that show the sale is being paid; the list differs for "sicar" (generic false).
const NormalizedKeywords& payment_words(bool generic);

}  // namespace mercavo
