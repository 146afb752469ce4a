// ASCII letters compared without case, and nothing else changed.

#include <gtest/gtest.h>

#include <string>

#include "base/ascii.hpp"

namespace mercavo {
namespace {

TEST(Ascii, LettersOnlyLoseTheirCase) {
  const struct {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"Upgrade", "upgrade", true},
      {"SEC-WebSocket-Key", "sec-websocket-key", true},
      {"sha-256", "SHA-256", true},
      {"", "", true},
      {"udp", "udp ", false},
      {"[", "{", false},  // 0x5B and 0x7B differ by the case bit but are no letters
      {"@", "`", false},
      {"\xc3\x91", "\xc3\xb1", false},  // Ñ and ñ: not ASCII
      {"I", "i", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equal_ascii_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equal_ascii_ignoring_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
  EXPECT_EQ(ascii_lower('Z'), 'z');
  EXPECT_EQ(ascii_lower('['), '[');
  EXPECT_EQ(ascii_lower('\xc3'), '\xc3');
}

}  // namespace
}  // namespace mercavo
