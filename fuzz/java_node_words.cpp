// The words of one accessible node as another program's bridge hands them out: a UTF-16 field
// of any content (unpaired surrogates, stray NULs, control characters) over any box.

#include <cstdint>
#include <cstring>
#include <vector>

#include "java/java_walk.hpp"
#include "java/wide_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int32_t box[4] = {};
  if (size < sizeof box) return 0;
  std::memcpy(box, data, sizeof box);
  data += sizeof box;
  size -= sizeof box;

  std::vector<char16_t> field(std::min<std::size_t>(size / 2, 1024));
  if (!field.empty()) std::memcpy(field.data(), data, field.size() * 2);
  const std::string text = mercavo::wide_buffer_to_string(field.data(), field.size());
  if (!mercavo::is_valid_utf8(text)) __builtin_trap();

  std::vector<mercavo::TextItem> items;
  mercavo::append_node_words(text, box[0], box[1], box[2], box[3], items);
  for (const auto& item : items) {
    if (item.text.empty()) __builtin_trap();
  }
  return 0;
}
