#pragma once
// Reading a PNG picture (a saved capture or any picture file) as if it were a captured window.
//
// The decoder expands every colour type to 8-bit samples: a palette becomes RGB (RGBA when the
// file has a transparency chunk), grey of fewer than 8 bits becomes 8-bit grey, a transparency
// chunk adds an alpha channel, and 16-bit samples keep their high byte. The result is a
// BgraImage whose alpha is always 255: the picture's own transparency is dropped, so OCR sees
// the colours as stored.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "base/bgra_image.hpp"

namespace mercavo {

// The most memory decoding may take (64 MiB): the decoded picture (width × height × its expanded
// samples) plus the decoder's two row buffers, counted as 16 bytes a pixel of width plus 128
// bytes. A file may declare any size in its header; a larger picture is refused before anything
// is allocated for it.
inline constexpr std::size_t kPngDecodeLimit = 64 * 1024 * 1024;

// The error text for a picture whose decoded size passes the limit or the address space.
inline constexpr const char* kPngTooLarge = "PNG demasiado grande";

// Decodes the first image of PNG bytes. Errors: the decoder's text for a file that is not a PNG
// or is damaged, kPngTooLarge when decoding would take more than `max_decoded_bytes`.
// Thread-safe; keeps no state between calls.
std::expected<BgraImage, std::string> decode_png(std::span<const std::uint8_t> data,
                                                 std::size_t max_decoded_bytes = kPngDecodeLimit);

// Opens the file at `path` and decodes it, reading through an 8 KiB buffer. A file that cannot
// be opened or read gives the system's text, "{message} (os error {number})"; decoding errors
// are those of decode_png.
std::expected<BgraImage, std::string> read_png_file(
    const std::filesystem::path& path, std::size_t max_decoded_bytes = kPngDecodeLimit);

}  // namespace mercavo
