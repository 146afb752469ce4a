/*
 * Checks the wide-text helpers against fixed inputs. The parameterised table gives
 * wide_buffer_to_string a UTF-16 buffer and a field length, and expects trimmed UTF-8 that stops
 * at the first NUL or at the field end, whichever comes first. The two plain tests call
 * split_words and is_valid_utf8 directly.
 */
#include "java/wide_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mercavo {
namespace {

struct WideCase {
  const char* label;
  std::u16string units;
  // The field can be shorter than units. Reading then stops at the field end even with no NUL
  // before it: six units with field 4 give "abcd".
  std::size_t field;  // the field length handed to the reader
  std::string expected;
};

// Lets gtest name a failing case by its label instead of dumping its UTF-16 bytes.
void PrintTo(const WideCase& c, std::ostream* os) {
  *os << c.label;
}

class WideBufferTest : public ::testing::TestWithParam<WideCase> {};

TEST_P(WideBufferTest, DecodesUpToTheFirstNulOrTheFieldEnd) {
  const WideCase& c = GetParam();
  EXPECT_EQ(wide_buffer_to_string(c.units.data(), c.field), c.expected);
}

// A surrogate without its partner decodes to U+FFFD. The last case counts a lead as lone when the
// field end cuts it off, even though its trail sits just past the field. The lambda turns each
// label into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Fields, WideBufferTest,
    ::testing::Values(WideCase{"stops_at_nul", std::u16string(u"Total\0basura", 12), 12, "Total"},
                      WideCase{"full_field_without_nul", u"abcdef", 4, "abcd"},
                      WideCase{"empty", std::u16string(4, u'\0'), 4, ""},
                      WideCase{"trims_both_ends", u"  \t12.50\r\n", 10, "12.50"},
                      WideCase{"trims_unicode_spaces", u"\u00A0\u3000Caf\u00E9\u2003", 8, "Café"},
                      WideCase{"keeps_inner_spaces", u" Coca  Cola ", 12, "Coca  Cola"},
                      WideCase{"surrogate_pair", u"a\U0001F600b", 4, "a\U0001F600b"},
                      WideCase{"lone_lead_surrogate", std::u16string{u'a', char16_t(0xD83D), u'b'},
                               3, "a\uFFFDb"},
                      WideCase{"lone_trail_surrogate", std::u16string{u'a', char16_t(0xDE00), u'b'},
                               3, "a\uFFFDb"},
                      WideCase{"lead_cut_by_field_end",
                               std::u16string{u'a', char16_t(0xD83D), char16_t(0xDE00)}, 2,
                               "a\uFFFD"}),
    [](const auto& p) { return std::string(p.param.label); });

// Runs of spaces, tabs and U+00A0 separate words, and leading and trailing runs add no empty
// words. Input that is all white space gives an empty list.
TEST(WideText, SplitsWordsAtRunsOfWhiteSpace) {
  EXPECT_EQ(split_words("  Coca \t Cola\u00A0600ml  "),
            (std::vector<std::string_view>{"Coca", "Cola", "600ml"}));
  EXPECT_TRUE(split_words(" \t ").empty());
}

// Both kinds of path separator are accepted, and multibyte text that is well formed passes. A lone
// byte that starts no valid sequence is rejected, and so is the three-byte form of a surrogate.
TEST(WideText, TellsWellFormedUtf8) {
  EXPECT_TRUE(is_valid_utf8("C:\\Windows"));
  EXPECT_TRUE(is_valid_utf8("/opt/año"));
  EXPECT_FALSE(is_valid_utf8("/opt/a\xF1o"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
}

}  // namespace
}  // namespace mercavo
