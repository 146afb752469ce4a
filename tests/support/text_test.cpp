/*
 * Tests the UTF-8 text helpers: decoding into code points with byte offsets and sizes, replacing
 * ill-formed bytes, encoding one code point, cutting by character count, Unicode character
 * classes, trimming white space and lower-casing. Most tests run a table of cases through the same
 * assertions, so a new case is one more row.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mercavo {
namespace {

// Drains the Utf8Chars range into a vector so a whole decoding can be compared with one EXPECT_EQ;
// offsets and sizes are dropped.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (const Utf8Char& c : Utf8Chars(text)) out.push_back(c.value);
  return out;
}

TEST(Utf8Decoding, WellFormedTextGivesItsCodePointsWithOffsets) {
  const std::string text = "a\u00e9\u20ac\U0001F600";  // a é € 😀: 1, 2, 3 and 4 bytes
  std::vector<Utf8Char> chars(Utf8Chars(text).begin(), Utf8Chars(text).end());
  ASSERT_EQ(chars.size(), 4u);
  EXPECT_EQ(chars[0].value, U'a');
  EXPECT_EQ(chars[1].value, U'\u00e9');
  // Offsets are byte positions: 'a' takes one byte, so é starts at 1, € at 1+2=3 and the emoji at
  // 3+3=6.
  EXPECT_EQ(chars[1].offset, 1u);
  EXPECT_EQ(chars[2].value, U'\u20ac');
  EXPECT_EQ(chars[2].offset, 3u);
  EXPECT_EQ(chars[3].value, U'\U0001F600');
  EXPECT_EQ(chars[3].offset, 6u);
  EXPECT_EQ(chars[3].size, 4u);
  EXPECT_EQ(count_code_points(text), 4u);
  EXPECT_EQ(count_code_points(""), 0u);
}

// An ill-formed stretch gives one replacement per maximal subpart. A lead byte whose next byte
// cannot continue it (overlong, surrogate or above U+10FFFF) gives one R per byte. A valid but
// truncated prefix such as E2 82 gives a single R, and the byte after it is decoded afresh.
TEST(Utf8Decoding, IllFormedBytesReadAsOneReplacementPerMaximalSubpart) {
  constexpr char32_t R = kReplacementCharacter;
  struct Case {
    std::string bytes;
    std::vector<char32_t> expected;
  };
  const Case cases[] = {
      {"\x80", {R}},                              // stray trail byte
      {"a\xC3", {U'a', R}},                       // truncated at the end
      {"\xC0\xAF", {R, R}},                       // overlong '/'
      {"\xE0\x80\xAF", {R, R, R}},                // overlong three-byte form
      {"\xED\xA0\x80", {R, R, R}},                // a surrogate
      {"\xF4\x90\x80\x80", {R, R, R, R}},         // above U+10FFFF
      {"\xE2\x82", {R}},                          // truncated three-byte form: one subpart
      {"\xE2\x82x", {R, U'x'}},                   // the next ASCII byte survives
      {"\xF0\x9F\x98", {R}},                      // truncated four-byte form
      {"\xFF\xFE", {R, R}},                       // bytes never used in UTF-8
      {std::string("a\0b", 3), {U'a', 0, U'b'}},  // NUL is an ordinary character
  };
  // count_code_points must match the decoded length, so each replacement counts as one code point.
  for (const Case& c : cases) {
    EXPECT_EQ(code_points(c.bytes), c.expected);
    EXPECT_EQ(count_code_points(c.bytes), c.expected.size());
  }
  // to_valid_utf8 writes each replacement as U+FFFD: the truncated C3 becomes one, and the
  // surrogate bytes ED A0 80 become three; valid text comes back unchanged.
  EXPECT_EQ(to_valid_utf8("a\xC3"
                          "b\xED\xA0\x80"),
            "a\uFFFD"
            "b\uFFFD\uFFFD\uFFFD");
  EXPECT_EQ(to_valid_utf8("d\u00eda"), "d\u00eda");
}

// Surrogates (0xD800) and values past U+10FFFF (0x110000) are not code points, so each is written
// as U+FFFD instead of being encoded.
TEST(AppendUtf8, EncodesAndReplacesNonCodePoints) {
  std::string out;
  append_utf8(out, U'A');
  append_utf8(out, U'\u00f1');
  append_utf8(out, U'\u20ac');
  append_utf8(out, U'\U0001F600');
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, "A\u00f1\u20ac\U0001F600\uFFFD\uFFFD");
}

TEST(FirstCodePoints, CutsByCharactersNotBytes) {
  const struct {
    std::string text;
    std::size_t count;
    std::string expected;
  } cases[] = {
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 10, "abc"},
      {"ñandú", 2, "ña"},
      {"€x", 1, "€"},
      {"\xff\xfe"
       "a",
       2, "\xff\xfe"},  // an ill-formed byte counts as one and keeps its byte
      {"", 5, ""},
      {"abc", 0, ""},
  };
  // first_code_points counts decoded code points, not bytes: "ñandú" cut at 2 gives "ña", which is
  // three bytes. A count past the end returns the whole text, and zero returns empty. An
  // ill-formed byte counts as one code point but keeps its original byte.
  for (const auto& c : cases) EXPECT_EQ(first_code_points(c.text, c.count), c.expected) << c.text;
}

// Classes follow Unicode properties, not the C locale: no-break space and U+3000 are white space,
// U+200B is not, and U+2160 is both alphabetic and numeric.
TEST(CharacterClasses, FollowUnicodeProperties) {
  EXPECT_TRUE(is_white_space(U' '));
  EXPECT_TRUE(is_white_space(U'\t'));
  EXPECT_TRUE(is_white_space(U'\n'));
  EXPECT_TRUE(is_white_space(U'\u00a0'));  // no-break space
  EXPECT_TRUE(is_white_space(U'\u3000'));  // ideographic space
  EXPECT_TRUE(is_white_space(U'\u0085'));
  EXPECT_FALSE(is_white_space(U'\u200b'));  // zero-width space is not White_Space
  EXPECT_FALSE(is_white_space(U'\x1f'));
  EXPECT_FALSE(is_white_space(kReplacementCharacter));

  EXPECT_TRUE(is_alphabetic(U'a'));
  EXPECT_TRUE(is_alphabetic(U'\u00cd'));  // Í
  EXPECT_TRUE(is_alphabetic(U'\u00df'));  // ß
  EXPECT_TRUE(is_alphabetic(U'\u4e2d'));
  EXPECT_TRUE(is_alphabetic(U'\u2160'));  // Roman numeral one: Alphabetic and Nl
  EXPECT_FALSE(is_alphabetic(U'1'));
  EXPECT_FALSE(is_alphabetic(U'$'));
  EXPECT_FALSE(is_alphabetic(U'\u0307'));  // combining dot above

  EXPECT_TRUE(is_numeric(U'7'));
  EXPECT_TRUE(is_numeric(U'\u0663'));  // Arabic-Indic three (Nd)
  EXPECT_TRUE(is_numeric(U'\u00bd'));  // ½ (No)
  EXPECT_TRUE(is_numeric(U'\u2160'));
  EXPECT_FALSE(is_numeric(U'x'));
  EXPECT_FALSE(is_numeric(U'.'));
  // ½ is numeric but not alphabetic, so is_alphanumeric accepts at least the union of both
  // classes.
  EXPECT_TRUE(is_alphanumeric(U'\u00bd'));
  EXPECT_FALSE(is_alphanumeric(U'+'));
}

TEST(Trim, RemovesUnicodeWhiteSpaceAtTheEnds) {
  struct Case {
    std::string in, both, start, end;
  };
  // Each row gives the input, then the result of trimming both ends, the start only and the end
  // only. Ill-formed bytes and U+200B are not white space, so trimming stops at them. is_blank
  // holds exactly when trimming both ends leaves nothing.
  const Case cases[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {" a b ", "a b", "a b ", " a b"},
      {"\u00a0\t12.50\u3000\n", "12.50", "12.50\u3000\n", "\u00a0\t12.50"},
      {"\xC3 ", "\xC3", "\xC3 ", "\xC3"},  // an ill-formed byte is not white space
      {" \x80", "\x80", "\x80", " \x80"},
      {"\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim_white_space(c.in), c.both);
    EXPECT_EQ(trim_white_space_start(c.in), c.start);
    EXPECT_EQ(trim_white_space_end(c.in), c.end);
    EXPECT_EQ(is_blank(c.in), c.both.empty());
  }
}

// Full lower-casing without locale rules: İ expands to two code points, a word-final capital sigma
// becomes ς, ẞ maps to ß, and ill-formed bytes come out as U+FFFD.
TEST(ToLower, IsFullUnicodeLowerCaseInTheRootLocale) {
  EXPECT_EQ(to_lower("TOTAL: $12"), "total: $12");
  EXPECT_EQ(to_lower("ART\u00cdCULOS"), "art\u00edculos");
  EXPECT_EQ(to_lower("DESCRIPCI\u00d3N"), "descripci\u00f3n");
  EXPECT_EQ(to_lower("STRA\u1e9eE"), "stra\u00dfe");  // capital sharp s
  EXPECT_EQ(to_lower("stra\u00dfe"), "stra\u00dfe");  // ß stays ß
  EXPECT_EQ(to_lower("\u0130"), "i\u0307");           // no Turkish rule
  EXPECT_EQ(to_lower("I"), "i");
  EXPECT_EQ(to_lower("\u039f\u0394\u039f\u03a3"), "\u03bf\u03b4\u03bf\u03c2");  // final sigma
  EXPECT_EQ(to_lower("A\xC3Z"), "a\uFFFDz");
  EXPECT_EQ(to_lower(""), "");
}

// append_lower sees one code point with no neighbours, so Σ always gives σ and never final ς; İ
// still expands to two code points.
TEST(AppendLower, MapsOneCodePointWithoutContext) {
  std::u32string out;
  append_lower(out, U'\u0130');
  EXPECT_EQ(out, U"i\u0307");
  out.clear();
  append_lower(out, U'\u03a3');
  EXPECT_EQ(out, U"\u03c3");
  out.clear();
  append_lower(out, U'Q');
  append_lower(out, U'\u00d3');
  append_lower(out, U'\u00df');
  append_lower(out, U'1');
  EXPECT_EQ(out, U"q\u00f3\u00df1");
}

}  // namespace
}  // namespace mercavo
