#include "emf/emf_find.hpp"

#include "emf/emf_bytes.hpp"

namespace mercavo {

std::vector<EmfLocation> find_embedded_emfs(std::string_view data) {
  constexpr std::string_view kSignature(" EMF", 4);  // dSignature 0x464D4520
  std::vector<EmfLocation> found;
  const std::uint64_t n = data.size();
  std::uint64_t p = 40;
  while (p + 4 <= n) {
    const auto hit = data.find(kSignature, p);
    if (hit == std::string_view::npos) break;
    p = hit;
    const std::uint64_t s = p - 40;
    if (p + 12 <= n && read_u32(data, s) == 1) {
      const std::uint64_t size = read_u32(data, p + 8);
      if (size >= 88 && s + size <= n) {
        found.push_back({s, size});
        // The next EMF can start where this one ends: its signature lies 40 bytes further.
        p = s + size + 40;
        continue;
      }
    }
    ++p;
  }
  return found;
}

}  // namespace mercavo
