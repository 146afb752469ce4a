// Feeds arbitrary bytes to the bounded reader of backend answers: it must give a value or an
// error text, never crash; a value it gives stays within the limits and is what the plain
// reader makes of the same text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "records/bounded_json.hpp"

namespace {

std::size_t count_and_depth(const nlohmann::json& v, std::size_t depth, std::size_t& deepest) {
  std::size_t n = 1;
  if (v.is_structured()) deepest = std::max(deepest, depth + 1);
  if (v.is_object()) {
    for (const auto& [key, member] : v.items())
      n += 1 + count_and_depth(member, depth + 1, deepest);
  } else if (v.is_array()) {
    for (const auto& item : v) n += count_and_depth(item, depth + 1, deepest);
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const mercavo::JsonLimits limits{.max_bytes = 4096, .max_depth = 8, .max_values = 64};
  auto value = mercavo::parse_bounded_json(text, limits);
  if (!value) return 0;
  std::size_t deepest = 0;
  if (count_and_depth(*value, 0, deepest) > limits.max_values || deepest > limits.max_depth) {
    std::abort();
  }
  if (*value != nlohmann::json::parse(text)) std::abort();
  return 0;
}
