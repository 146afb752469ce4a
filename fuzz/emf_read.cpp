// EMF spool data is outside input: finding the EMFs, reading their text records and building
// the lines must stay inside the data whatever its sizes and offsets say.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "emf/emf_find.hpp"
#include "emf/emf_lines.hpp"
#include "emf/emf_render.hpp"
#include "emf/emf_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::uint64_t end = 0;
  for (const auto& emf : mercavo::find_embedded_emfs(bytes)) {
    if (emf.offset < end || emf.size < 88 || emf.offset + emf.size > size) __builtin_trap();
    end = emf.offset + emf.size;
    const auto lines = mercavo::assemble_emf_lines(mercavo::collect_emf_text(mercavo::emf_bytes(bytes, emf)));
    for (const auto& line : lines) {
      if (line.empty()) __builtin_trap();
    }
  }
  // The whole input read as one EMF too, as a page handed on alone would be.
  (void)mercavo::assemble_emf_lines(mercavo::collect_emf_text(bytes));
  if (size >= 40) {
    const auto h = mercavo::emf_page_height(static_cast<std::int32_t>(data[0]) << 24, 0,
                                            static_cast<std::int32_t>(data[1]), data[2]);
    if (h < 100 || h > 12000) __builtin_trap();
  }
  return 0;
}
