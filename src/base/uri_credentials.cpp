#include "base/uri_credentials.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace mercavo {
namespace {

// Where an address quoted inside a text ends.
bool ends_address(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"' || c == '\'' || c == '<' ||
         c == '>';
}

// The length of the login at the start of `address` (the text after "://"), 0 when it has none.
std::size_t login_length(std::string_view address) {
  const std::size_t first_at = address.find('@');
  if (first_at == std::string_view::npos) return 0;
  // CUPS reads a device address's authority up to the first "/": "?" and "#" may stand in a
  // password there, but a password may also hold a "/" (an address written into the printer
  // configuration by hand), so a colon that starts a password is looked for as well.
  const std::string_view authority = address.substr(0, address.find('/'));
  std::size_t colon_from = 0;
  if (authority.starts_with('[')) {  // an IPv6 literal's colons are no separators
    const std::size_t close = authority.find(']');
    colon_from = close == std::string_view::npos ? authority.size() : close + 1;
  }
  const std::size_t colon = authority.find(':', colon_from);
  if (colon != std::string_view::npos && colon < first_at) {
    // "user:password@host": a port is digits alone up to the end of the authority; anything
    // else after the colon is a password, which runs to the address's last "@".
    const std::string_view after = authority.substr(colon + 1);
    const bool port = !after.empty() && std::ranges::all_of(after, is_ascii_digit);
    if (!port) return address.rfind('@') + 1;
  }
  // "user@host": the login ends at the authority's last "@".
  const std::size_t at = authority.rfind('@');
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace

std::string strip_uri_credentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t marker = text.find("://", pos);
    if (marker == std::string_view::npos) break;
    const std::size_t start = marker + 3;
    const auto end_it =
        std::find_if(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), ends_address);
    const std::size_t end = static_cast<std::size_t>(end_it - text.begin());
    std::string_view address = text.substr(start, end - start);
    // What is left after a login is read again: "user@host:pass/word@host" hides a second one.
    for (std::size_t n = login_length(address); n > 0; n = login_length(address)) {
      address.remove_prefix(n);
    }
    out.append(text.substr(pos, start - pos));
    out.append(address);
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace mercavo
