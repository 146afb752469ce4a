// Hexadecimal text read and written.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/hex.hpp"

namespace mercavo {
namespace {

TEST(Hex, DigitValues) {
  const std::string digits = "0123456789abcdefABCDEF";
  const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                        11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(hex_digit_value(digits[i]), values[i]) << digits[i];
  }
  for (char c : std::string("gG:/@` \x80\xff\0", 10)) EXPECT_EQ(hex_digit_value(c), -1) << int(c);
}

TEST(Hex, PairsOfEitherCaseAndNothingElse) {
  using Out = std::optional<std::vector<std::uint8_t>>;
  const struct {
    std::string text;
    Out bytes;
  } cases[] = {
      {"", std::vector<std::uint8_t>{}},
      {"00ff7F", std::vector<std::uint8_t>{0x00, 0xff, 0x7f}},
      {"aBcD", std::vector<std::uint8_t>{0xab, 0xcd}},
      {"abc", std::nullopt},  // odd length
      {"0g", std::nullopt},   // not a digit
      {"0 ", std::nullopt},
      {"+1", std::nullopt},
      {"ab:cd", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_hex_pairs(c.text), c.bytes) << c.text;
}

TEST(Hex, WrittenLowerPairsAndFingerprints) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x0a, 0xab, 0xff};
  EXPECT_EQ(lower_hex(bytes), "000aabff");
  EXPECT_EQ(lower_hex({}), "");
  EXPECT_EQ(decode_hex_pairs(lower_hex(bytes)), bytes);
  EXPECT_EQ(fingerprint_text(bytes), "00:0A:AB:FF");
  EXPECT_EQ(fingerprint_text(std::vector<std::uint8_t>{0x5}), "05");
  EXPECT_EQ(fingerprint_text({}), "");
  EXPECT_EQ(fingerprint_text(std::vector<std::uint8_t>(32, 0xab)).size(), 32u * 3 - 1);
}

}  // namespace
}  // namespace mercavo
