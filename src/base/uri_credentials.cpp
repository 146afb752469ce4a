#include "base/uri_credentials.hpp"

namespace mercavo {
namespace {

bool ends_authority(char c) {
  return c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '\r' || c == '\n' ||
         c == '"' || c == '\'' || c == '<' || c == '>';
}

}  // namespace

std::string strip_uri_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t marker = text.find("://", pos);
    if (marker == std::string_view::npos) break;
    const std::size_t host = marker + 3;
    std::size_t end = host;
    while (end < text.size() && !ends_authority(text[end])) ++end;
    const std::size_t at = text.substr(host, end - host).rfind('@');
    out.append(text.substr(pos, host - pos));
    if (at != std::string_view::npos) {
      out.append(text.substr(host + at + 1, end - host - at - 1));
    } else {
      out.append(text.substr(host, end - host));
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace mercavo
