// Feeds arbitrary bytes to the incidents.json reader: it must give a list or an error text,
// never crash; a list that reads must write and read back as the same list.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/incidents.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)mercavo::read_log_line_text(text);
  auto incidents = mercavo::read_incidents_text(text);
  if (!incidents) return 0;
  for (auto style : {mercavo::JsonStyle::Pretty, mercavo::JsonStyle::Compact}) {
    auto back = mercavo::read_incidents_text(mercavo::incidents_json(*incidents, style));
    if (!back || *back != *incidents) std::abort();
  }
  return 0;
}
