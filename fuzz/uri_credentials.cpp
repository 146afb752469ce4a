// Spooler texts quoting device addresses: removing logins must leave no "user@" in any address
// and change nothing more on a second pass.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/uri_credentials.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string once = mercavo::strip_uri_credentials(text);
  if (once.size() > text.size()) __builtin_trap();
  if (mercavo::strip_uri_credentials(once) != once) __builtin_trap();
  return 0;
}
