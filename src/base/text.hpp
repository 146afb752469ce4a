#pragma once
// Unicode helpers over UTF-8 text. Every function takes arbitrary bytes: an ill-formed sequence
// reads as one U+FFFD per maximal ill-formed subpart (at least one byte), as the Unicode standard
// recommends, so nothing here fails or reads past the end. Byte offsets always refer to the
// original text.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One code point as found in a UTF-8 text.
struct Utf8Char {
  std::size_t offset = 0;  // byte offset of its first byte
  std::size_t size = 0;    // bytes it takes, 1 to 4 (an ill-formed subpart: 1 to 3)
  char32_t value = 0;      // U+FFFD for an ill-formed subpart
};

// Decodes the code point starting at `offset`, which must be below text.size().
Utf8Char decode_utf8_at(std::string_view text, std::size_t offset);

// Forward range over the code points of a text: for (Utf8Char c : Utf8Chars(text)) ...
class Utf8Chars {
 public:
  class iterator {
   public:
    using value_type = Utf8Char;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(std::string_view text, std::size_t offset) : text_(text) { load(offset); }
    const Utf8Char& operator*() const { return current_; }
    const Utf8Char* operator->() const { return &current_; }
    iterator& operator++() {
      load(current_.offset + current_.size);
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& other) const {
      return current_.offset == other.current_.offset;
    }

   private:
    void load(std::size_t offset) {
      current_ = offset < text_.size() ? decode_utf8_at(text_, offset) : Utf8Char{offset, 0, 0};
    }
    std::string_view text_;
    Utf8Char current_;
  };

  explicit Utf8Chars(std::string_view text) : text_(text) {}
  iterator begin() const { return iterator(text_, 0); }
  iterator end() const { return iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

// Appends the UTF-8 form of a code point; a surrogate or a value above U+10FFFF appends U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

// The number of code points (an ill-formed subpart counts as one).
std::size_t count_code_points(std::string_view text);

// The first `count` code points of a text (the whole text when it is shorter), as a view into
// it; an ill-formed subpart counts as one code point and keeps its bytes.
std::string_view first_code_points(std::string_view text, std::size_t count);

// The text with every ill-formed subpart replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Character classes of a code point.
bool is_white_space(char32_t c);  // Unicode White_Space
bool is_alphabetic(char32_t c);   // Unicode Alphabetic
bool is_numeric(char32_t c);      // general category Nd, Nl or No
inline bool is_alphanumeric(char32_t c) {
  return is_alphabetic(c) || is_numeric(c);
}
inline bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// The text without Unicode White_Space at the start, the end, or both ends (a view into `text`).
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);
// The texts one after the other, `separator` between two.
std::string join_texts(const std::vector<std::string>& texts, std::string_view separator);
// True when the text is empty or only white space.
bool is_blank(std::string_view text);

// Full Unicode lower case of a whole text, root locale (no Turkish or Lithuanian rules),
// context-sensitive where Unicode says so (final sigma). Ill-formed bytes become U+FFFD.
std::string to_lower(std::string_view text);

// Appends the full lower case of one code point taken alone, without context: U+0130 (İ) gives
// "i" and U+0307, U+03A3 (Σ) gives σ. Used where texts are compared character by character.
void append_lower(std::u32string& out, char32_t code_point);

}  // namespace mercavo
