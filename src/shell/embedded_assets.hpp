#pragma once
// The web interface built into the program: every file of the page's build folder, stored
// Brotli-compressed and served whole by its exact path, and the hash of each script the page
// loads, as a content security policy would name it. The table is generated when the program is
// built; no file name is written here by hand.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace mercavo {

struct EmbeddedAsset {
  std::string_view path;  // from the page's root: "/index.html", "/assets/index-….js"
  std::string_view content_type;
  std::span<const std::uint8_t> stored;  // Brotli
  std::size_t served_size;               // once decompressed
};

struct EmbeddedAssets {
  std::span<const EmbeddedAsset> files;  // in byte order of their paths
  // "'sha256-{Base64}'" of every script index.html loads, in the order it loads them.
  std::span<const std::string_view> script_hashes;
};

// The table of this build.
const EmbeddedAssets& embedded_ui_assets();
// The program's own 32-pixel icon as a PNG file.
std::span<const std::uint8_t> embedded_program_icon_png();

// The asset at exactly `path`; "" and "/" are the page, "/index.html". None for any other path.
const EmbeddedAsset* find_asset(const EmbeddedAssets& assets, std::string_view path);

// The asset's content as served, or a text saying that the stored bytes do not decompress to it.
std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset);

}  // namespace mercavo
