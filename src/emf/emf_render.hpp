#pragma once
// One EMF page drawn into a picture 1000 pixels wide, as tall as its frame's proportions say
// (100 to 12,000 pixels), for OCR and for the ticket probe's copies.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "base/bgra_image.hpp"
#include "platform/emf_player.hpp"

namespace mercavo {

// The picture height for an EMF header's frame (rclFrame, hundredths of a millimetre).
std::uint32_t emf_page_height(std::int32_t left, std::int32_t top, std::int32_t right,
                              std::int32_t bottom);

// The page drawn on white, or "EMF inválido" when the bytes hold no EMF header, or the
// player's error text.
std::expected<BgraImage, std::string> render_emf_bitmap(platform::EmfPlayer& player,
                                                        std::string_view emf);

}  // namespace mercavo
