// Feeds arbitrary bytes to the parse profile and learned layout readers; every profile that reads
// must write back to a text that reads as the same profile.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/profile_json.hpp"

namespace {

void check_round_trip(const mercavo::GridProfile& profile) {
  const mercavo::JsonValue value = mercavo::grid_profile_to_json(profile);
  for (const std::string& text : {value.to_compact(), value.to_pretty()}) {
    auto back = mercavo::read_grid_profile_text(text);
    if (!back) std::abort();
    if (mercavo::grid_profile_to_json(*back).to_compact() != value.to_compact()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto profile = mercavo::read_grid_profile_text(text)) check_round_trip(*profile);
  if (auto learned = mercavo::read_learned_text(text); learned && *learned) {
    mercavo::GridProfile p;
    p.learned = **learned;
    check_round_trip(p);
  }
  return 0;
}
