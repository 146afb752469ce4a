/*
 * Checks encode_base64 on string and byte-vector input: the standard vectors, the + and /
 * characters for the top two values, and all 256 byte values encoded without line breaks.
 */
#include "layout/base64.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace mercavo {
namespace {

TEST(EncodeBase64, Rfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(encode_base64(std::string_view(in)), out) << in;
}

TEST(EncodeBase64, UsesPlusAndSlashAndAllBytes) {
  // 0xfb 0xff splits into 111110, 111111 and 1111 padded to 111100, indexes 62, 63 and 60, so +, /
  // and 8 come out, plus one = for the missing byte.
  EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{0xfb, 0xff}), "+/8=");
  EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{0x00, 0x00, 0x00}), "AAAA");
  EXPECT_EQ(encode_base64(std::vector<std::uint8_t>{0xff, 0xff, 0xff}), "////");
  // 256 bytes are 85 full groups of three plus one leftover byte.
  std::vector<std::uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  const std::string text = encode_base64(all);
  EXPECT_EQ(text.size(), 344u);  // 86 groups, the last padded with "=="
  EXPECT_EQ(text.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(text.substr(text.size() - 4), "/w==");
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace mercavo
