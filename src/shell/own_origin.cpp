#include "shell/own_origin.hpp"

namespace mercavo {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

bool is_own_origin_uri(std::string_view uri) {
  // The authority must be exactly the host: no user part, no port, no other spelling of it.
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || !same_ignoring_case(uri.substr(0, colon), kOwnScheme)) {
    return false;
  }
  std::string_view rest = uri.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  if (!rest.starts_with(kOwnHost)) return false;
  rest.remove_prefix(kOwnHost.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace mercavo
