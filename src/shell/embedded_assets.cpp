/*
 * Finds an embedded page file by path with a binary search over a table sorted by path bytes. It
 * then inflates the file's Brotli-stored bytes into a string of exactly the recorded served size.
 */
#include "shell/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include <fmt/format.h>

namespace mercavo {

const EmbeddedAsset* find_asset(const EmbeddedAssets& assets, std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  // The binary search only works because the generator sorts the table by path with the same
  // character ordering.
  const auto it = std::ranges::lower_bound(assets.files, path, {}, &EmbeddedAsset::path);
  if (it == assets.files.end() || it->path != path) return nullptr;
  return &*it;
}

std::expected<std::string, std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.served_size, '\0');
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(asset.stored.size(), asset.stored.data(), &size,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  // The buffer holds exactly served_size bytes. If the stream does not decode, or yields fewer
  // bytes than that, the asset counts as damaged.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.served_size) {
    return std::unexpected(fmt::format("el archivo {} de la interfaz está dañado", asset.path));
  }
  return out;
}

}  // namespace mercavo
