/*
 * Makes the command channel's key. The random source fills 16 bytes, and Z85 encodes them four at
 * a time into 20 characters.
 */
#include "shell/invoke_key.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace mercavo {
namespace {

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

}  // namespace

std::string z85_encode(std::span<const std::byte> bytes) {
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  // Only whole groups of four bytes are encoded; a shorter tail is not read.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t n = 0;
    for (std::size_t j = 0; j < 4; ++j) n = (n << 8) | std::to_integer<std::uint32_t>(bytes[i + j]);
    std::array<char, 5> group{};
    // Fills the five characters from the last one. Each step takes n mod 85, so the most
    // significant digit lands first; for example, n = 86 gives digits 0, 0, 0, 1, 1.
    for (std::size_t k = 5; k-- > 0;) {
      group[k] = kZ85Alphabet[n % 85];
      n /= 85;
    }
    out.append(group.data(), group.size());
  }
  return out;
}

std::expected<std::string, std::string> make_invoke_key(platform::RandomSource& random) {
  std::array<std::byte, kInvokeKeyBytes> bytes{};
  if (auto filled = random.fill(bytes); !filled) return std::unexpected(filled.error());
  return z85_encode(bytes);
}

}  // namespace mercavo
