// The program's own origin, as the navigation guard and the scheme handler tell it.

#include "shell/own_origin.hpp"

#include <gtest/gtest.h>

namespace mercavo {
namespace {

// Only the scheme ignores case. The host must be exactly lowercase "app", right after "//", with
// no user part, no port and no percent-encoding. Path, query and fragment are free, and a missing
// trailing slash is allowed.
TEST(OwnOrigin, OnlyTheHostAppOfTheProgramsSchemeIsTheOrigin) {
  const struct {
    std::string_view uri;
    bool own;
  } cases[] = {
      {"mercavo://app/", true},
      {"mercavo://app/index.html", true},
      {"mercavo://app/assets/index-a1.js?v=2#x", true},
      {"MERCAVO://app/", true},  // schemes are case-insensitive
      {"mercavo://app", true},
      {"mercavo://other/", false},
      {"mercavo://APP/", false},
      {"mercavo://app.evil/", false},
      {"mercavo://app@evil/", false},
      {"mercavo://evil@app/", false},
      {"mercavo://app:80/", false},
      {"mercavo://%61pp/", false},
      {"mercavo:app/index.html", false},
      {"mercavo:///app/", false},
      {"http://app/", false},
      {"https://127.0.0.1/", false},
      {"file:///tmp/venta.html", false},
      {"data:text/html,<p>hola</p>", false},
      {"about:blank", false},
      {"blob:mercavo://app/1234", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"not a uri", false},
  };
  // The uri printed on failure names the case that broke.
  for (const auto& c : cases) EXPECT_EQ(is_own_origin_uri(c.uri), c.own) << c.uri;
}

}  // namespace
}  // namespace mercavo
