/*
 * Draws one EMF page through the player at a fixed width of 1000 pixels, with the height taken
 * from the proportions of the header's frame.
 */
#include "emf/emf_render.hpp"

#include <algorithm>
#include <cmath>

#include "emf/emf_bytes.hpp"

namespace mercavo {
namespace {

constexpr std::uint32_t kPageWidth = 1000;

}  // namespace

std::uint32_t emf_page_height(std::int32_t left, std::int32_t top, std::int32_t right,
                              std::int32_t bottom) {
  std::int64_t width = std::int64_t{right} - left;
  std::int64_t height = std::int64_t{bottom} - top;
  // Widths or heights under 2 count as 1, so the division never divides by zero or turns negative.
  if (width < 2) width = 1;
  if (height < 2) height = 1;
  // Example: a frame 8000 wide and 20000 tall gives 2500 pixels; very flat or very long frames are
  // held to 100 or 12000.
  float pixels = static_cast<float>(height) * 1000.0f / static_cast<float>(width);
  pixels = std::clamp(pixels, 100.0f, 12000.0f);
  return static_cast<std::uint32_t>(pixels);
}

std::expected<BgraImage, std::string> render_emf_bitmap(platform::EmfPlayer& player,
                                                        std::string_view emf) {
  // The header: type 1, a size of at least 88 within the bytes, the " EMF" signature.
  if (emf.size() < 88 || read_u32(emf, 0) != 1 || read_u32(emf, 4) < 88 ||
      read_u32(emf, 40) != 0x464D4520) {
    return std::unexpected(std::string("EMF inválido"));
  }
  // The frame's left, top, right and bottom sit at offsets 24, 28, 32 and 36 of the header.
  const std::uint32_t height =
      emf_page_height(read_i32(emf, 24), read_i32(emf, 28), read_i32(emf, 32), read_i32(emf, 36));
  auto pixels = player.play(emf, kPageWidth, height);
  if (!pixels) return std::unexpected(pixels.error());
  return BgraImage{std::move(*pixels), kPageWidth, height};
}

}  // namespace mercavo
