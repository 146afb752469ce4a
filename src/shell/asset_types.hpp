/*
 * Maps a path's last extension to a MIME type by a case-insensitive scan of a fixed table, falling
 * back to application/octet-stream; for example "img/Logo.PNG" gives "image/png".
 */
#pragma once
// The content type an embedded web file is served with, told by its name's extension. Shared by
// the program and the build's asset generator.

#include <array>
#include <string_view>
#include <utility>

namespace mercavo {

inline std::string_view content_type_for_path(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
  }};
  // Only the part after the last slash is searched for a dot, so a dot in a folder name, as in
  // "v1.2/readme", does not count as an extension.
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view extension = name.substr(dot);
  for (const auto& [ext, type] : kTypes) {
    // Only ASCII upper case is folded, and only on the path's side, since every table entry is
    // already lower case.
    if (extension.size() != ext.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < ext.size() && same; ++i) {
      char c = extension[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == ext[i];
    }
    if (same) return type;
  }
  return "application/octet-stream";
}

}  // namespace mercavo
