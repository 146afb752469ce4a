#pragma once
// The program's only image writer: a BgraImage as a PNG file (8-bit RGBA, fully opaque, deflate
// level 6, no ancillary chunks).

#include <expected>
#include <filesystem>
#include <string>

#include "base/bgra_image.hpp"
#include "platform/file_system.hpp"

namespace mercavo {

// The whole PNG file in memory, or the encoder's error text (a width or height of 0, pixels
// whose length is not width × height × 4). The image is not changed.
std::expected<std::string, std::string> encode_png(const BgraImage& image);

// Encodes the image and replaces the file at `path` with it as one whole-file save: any failure,
// including the end of the file and the flush to disk, is returned as text, and then the file
// that was there before (if any) is left as it was.
std::expected<void, std::string> write_png_file(platform::FileSystem& files,
                                                const std::filesystem::path& path,
                                                const BgraImage& image);
std::expected<void, std::string> write_png_file(const std::filesystem::path& path,
                                                const BgraImage& image);

}  // namespace mercavo
