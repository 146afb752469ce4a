// The command channel's key: Z85 of 16 random bytes, new on every start.

#include "shell/invoke_key.hpp"

#include <gtest/gtest.h>

#include <array>
#include <set>

#include "platform/fake/fake_random.hpp"

namespace mercavo {
namespace {

// Turns a list of small integers into bytes, so each case can be written as plain hex numbers.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

// Z85 turns each group of four bytes into five characters, most significant digit first.
TEST(Z85, EncodesAsZeroMqsRfc32Shows) {
  const struct {
    std::vector<std::byte> in;
    std::string out;
  } cases[] = {
      // The example of RFC 32.
      {bytes({0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}), "HelloWorld"},
      {bytes({0, 0, 0, 0}), "00000"},
      // 2^32 - 1 = 82 * 85^4 + ...: the last characters of the alphabet.
      {bytes({0xFF, 0xFF, 0xFF, 0xFF}), "%nSc0"},
      {bytes({0, 0, 0, 84}), "0000#"},
      {bytes({0, 0, 0, 85}), "00010"},
      {{}, ""},
  };
  // Each input is a whole number of four-byte groups, so the empty input gives an empty string.
  for (const auto& c : cases) EXPECT_EQ(z85_encode(c.in), c.out);
}

// Z85 gives five characters for every four bytes, so 16 bytes give 16 / 4 × 5 = 20. The expected
// key is the eight-byte example twice, so the test needs the fake to hand out its eight bytes a
// second time to fill the 16 asked for.
TEST(InvokeKey, IsTwentyZ85CharactersOfSixteenRandomBytes) {
  platform::FakeRandom random(bytes({0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}));
  auto key = make_invoke_key(random);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*key, "HelloWorldHelloWorld");
}

TEST(InvokeKey, EachStartHasANewKeyFromTheSystemsRandomSource) {
  // 10 digits, 26 lowercase letters, 26 uppercase letters and 23 signs make the 85 characters of
  // the alphabet.
  constexpr std::string_view kAlphabet =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto key = make_invoke_key();
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->size(), kInvokeKeyLength);
    EXPECT_EQ(key->find_first_not_of(kAlphabet), std::string::npos) << *key;
    seen.insert(*key);
  }
  // A repeated key among the 50 would shrink the set, so this checks that every start draws fresh
  // bytes.
  EXPECT_EQ(seen.size(), 50u);
}

// When the random source fails, its message comes back unchanged and no key is made from anything
// else.
TEST(InvokeKey, NoRandomBytesMeansNoKeyRatherThanAGuessableOne) {
  platform::FakeRandom random;
  random.fail_with("getrandom: sin entropía");
  auto key = make_invoke_key(random);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "getrandom: sin entropía");
}

}  // namespace
}  // namespace mercavo
