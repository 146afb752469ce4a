/*
 * Produces JSON text into one string buffer. has_member_ is a stack with one flag per open
 * container, recording whether that container already holds an element. after_key_ marks that a
 * key was just written. before_value and key read both to decide the comma and, in pretty style,
 * the line break and indentation, while open and close push and pop the stack. Every value call
 * passes through before_value, so inside an object each value must follow key(), and inside an
 * array it must not.
 */
#include "records/json_writer.hpp"

#include <charconv>
#include <cmath>

#include "base/text.hpp"

namespace mercavo {
namespace {

// This is one indent level; newline_indent repeats it once per open container.
constexpr std::string_view kIndent = "  ";

// Lays out the shortest round-trip digits given by to_chars in scientific form ("d.ddde±xx")
// as plain decimal when the leading digit's power of ten lies in [min_plain, max_plain], else
// as exponent notation with an explicit sign and no leading zeros in the power.
void lay_out_number(std::string& out, std::string_view sci, int min_plain, int max_plain) {
  // The sign is copied first, so the digit scan below sees only digits and the point.
  std::size_t i = 0;
  if (sci[i] == '-') {
    out.push_back('-');
    ++i;
  }
  // This collects the significant digits with the point dropped. For example, "1.2345e+03" gives
  // 12345 here and power 3 below.
  char digits[32];
  std::size_t n = 0;
  for (; i < sci.size() && sci[i] != 'e'; ++i) {
    if (sci[i] != '.' && n < sizeof digits) digits[n++] = sci[i];
  }
  // In to_chars' scientific form the exponent always carries a sign, which is skipped before the
  // digits are parsed.
  int power = 0;
  if (i < sci.size()) {
    ++i;  // 'e'
    const bool negative = sci[i] == '-';
    ++i;  // sign
    std::from_chars(sci.data() + i, sci.data() + sci.size(), power);
    if (negative) power = -power;
  }
  const std::string_view d(digits, n);

  // In plain layout with power >= 0, the first power+1 digits form the integer part. For example,
  // 1.2345e+03 gives 1234.5. 1e+02 is padded to 100.0, so a whole number still shows a fraction.
  // 1.2e-04 gives "0.", three zeros and 12, that is 0.00012.
  if (power >= min_plain && power <= max_plain) {
    if (power >= 0) {
      const auto whole = static_cast<std::size_t>(power) + 1;
      if (n <= whole) {
        out.append(d);
        out.append(whole - n, '0');
        out.append(".0");
      } else {
        out.append(d.substr(0, whole));
        out.push_back('.');
        out.append(d.substr(whole));
      }
    } else {
      out.append("0.");
      out.append(static_cast<std::size_t>(-power - 1), '0');
      out.append(d);
    }
    return;
  }
  // Exponent layout keeps one digit before the point and drops the zero padding of the power:
  // 1.5e-07 becomes 1.5e-7, and 1e+20 stays 1e+20.
  out.push_back(d[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(d.substr(1));
  }
  out.push_back('e');
  out.push_back(power < 0 ? '-' : '+');
  char exp[8];
  const auto res = std::to_chars(exp, exp + sizeof exp, power < 0 ? -power : power);
  out.append(exp, res.ptr);
}

}  // namespace

// Unescaped bytes are copied in runs. run marks the first byte not yet copied, and each escape or
// replacement first flushes value[run, i), so plain text is appended in one piece.
void append_json_string(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending unescaped run
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    // Bytes from 0x80 up are read as UTF-8. A sequence that decodes normally stays in the pending
    // run and is skipped whole; one that decodes as the replacement character is swapped for the
    // replacement bytes.
    if (c >= 0x80) {
      // JSON text is UTF-8: an ill-formed sequence is written as U+FFFD, one per maximal
      // ill-formed subpart (the reader of the text must never meet a stray byte).
      const Utf8Char ch = decode_utf8_at(value, i);
      if (ch.value == kReplacementCharacter) {
        out.append(value.substr(run, i - run));
        out.append("\xEF\xBF\xBD");
        run = i + ch.size;
      }
      // This moves past the decoded sequence; the loop's ++i supplies the last step.
      i += ch.size - 1;
      continue;
    }
    // Printable ASCII other than the quote and backslash stays in the run, and so does 0x7F.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(value.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\r':
        out.append("\\r");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
  }
  out.append(value.substr(run));
  out.push_back('"');
}

// Powers from -5 to 15 print plainly, so 1e15 prints as 1000000000000000.0 and 1e16 as 1e+16.
void append_json_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  lay_out_number(out, std::string_view(buf, res.ptr), -5, 15);
}

// The float overload of to_chars gives the digits of the 32-bit value, so 0.1f prints as 0.1. The
// plain range is narrower here, -6 to 12.
void append_json_f32(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  lay_out_number(out, std::string_view(buf, res.ptr), -6, 12);
}

// Eight nesting levels fit before the flag vector has to grow.
JsonWriter::JsonWriter(JsonStyle style, std::size_t reserve) : style_(style) {
  out_.reserve(reserve);
  has_member_.reserve(8);
}

// A moved-from string is left in an unspecified state, so out_ is cleared explicitly. Resetting
// the stack and after_key_ lets the writer start a fresh document.
std::string JsonWriter::take() {
  std::string result = std::move(out_);
  out_.clear();
  has_member_.clear();
  after_key_ = false;
  return result;
}

void JsonWriter::newline_indent(std::size_t depth) {
  out_.push_back('\n');
  for (std::size_t i = 0; i < depth; ++i) out_.append(kIndent);
}

// Writes what must precede a value: nothing after a key; inside an array the comma and, in the
// pretty style, the line break and indentation.
void JsonWriter::before_value() {
  // A value right after key() belongs to that member, and key() has already written its separator.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // At the top level there is no container, so a lone value gets no separator.
  if (has_member_.empty()) return;
  if (has_member_.back()) out_.push_back(',');
  has_member_.back() = true;
  // Indentation follows the number of open containers: an element of an array inside the top
  // object sits two levels deep, at four spaces.
  if (pretty()) newline_indent(has_member_.size());
}

// This repeats before_value's separator logic and then sets after_key_, so the value that follows
// writes nothing before itself. In pretty style, members a=1 and b=2 give "{", a line "  "a": 1,",
// a line "  "b": 2", and then "}".
void JsonWriter::key(std::string_view name) {
  if (!has_member_.empty()) {
    if (has_member_.back()) out_.push_back(',');
    has_member_.back() = true;
    if (pretty()) newline_indent(has_member_.size());
  }
  append_json_string(out_, name);
  out_.append(pretty() ? ": " : ":");
  after_key_ = true;
}

void JsonWriter::open(char bracket) {
  before_value();
  out_.push_back(bracket);
  has_member_.push_back(false);
}

// The stack is popped before indenting, so the closing bracket lines up with the line that opened
// the container. An empty container gets no line break and prints as {} or [] in either style.
void JsonWriter::close(char bracket) {
  const bool had_members = !has_member_.empty() && has_member_.back();
  if (!has_member_.empty()) has_member_.pop_back();
  if (had_members && pretty()) newline_indent(has_member_.size());
  out_.push_back(bracket);
}

void JsonWriter::begin_object() {
  open('{');
}
void JsonWriter::end_object() {
  close('}');
}
void JsonWriter::begin_array() {
  open('[');
}
void JsonWriter::end_array() {
  close(']');
}

void JsonWriter::text(std::string_view value) {
  before_value();
  append_json_string(out_, value);
}

// Each optional overload writes null for an absent value, so the member is still present.
void JsonWriter::text(const std::optional<std::string>& value) {
  if (value) {
    text(std::string_view(*value));
  } else {
    null();
  }
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

void JsonWriter::i64(std::int64_t value) {
  before_value();
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::i64(const std::optional<std::int64_t>& value) {
  if (value) {
    i64(*value);
  } else {
    null();
  }
}

void JsonWriter::u64(std::uint64_t value) {
  before_value();
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, res.ptr);
}

void JsonWriter::u64(const std::optional<std::uint64_t>& value) {
  if (value) {
    u64(*value);
  } else {
    null();
  }
}

void JsonWriter::f64(double value) {
  before_value();
  append_json_f64(out_, value);
}

void JsonWriter::f64(const std::optional<double>& value) {
  if (value) {
    f64(*value);
  } else {
    null();
  }
}

void JsonWriter::f32(float value) {
  before_value();
  append_json_f32(out_, value);
}

void JsonWriter::f32(const std::optional<float>& value) {
  if (value) {
    f32(*value);
  } else {
    null();
  }
}

void JsonWriter::text_list(std::span<const std::string> values) {
  begin_array();
  for (const auto& v : values) text(std::string_view(v));
  end_array();
}

void JsonWriter::u64_list(std::span<const std::uint64_t> values) {
  begin_array();
  for (const auto v : values) u64(v);
  end_array();
}

// The text goes through before_value like any other value, so it gets the right separator and
// indentation. Its own contents are appended unchanged and are not re-indented.
void JsonWriter::raw_value(std::string_view json) {
  before_value();
  out_.append(json);
}

void JsonWriter::member_text(std::string_view name, std::string_view value) {
  key(name);
  text(value);
}

void JsonWriter::member_text(std::string_view name, const std::optional<std::string>& value) {
  key(name);
  text(value);
}

void JsonWriter::member_bool(std::string_view name, bool value) {
  key(name);
  boolean(value);
}

void JsonWriter::member_null(std::string_view name) {
  key(name);
  null();
}

void JsonWriter::member_i64(std::string_view name, std::int64_t value) {
  key(name);
  i64(value);
}

void JsonWriter::member_i64(std::string_view name, const std::optional<std::int64_t>& value) {
  key(name);
  i64(value);
}

void JsonWriter::member_u64(std::string_view name, std::uint64_t value) {
  key(name);
  u64(value);
}

void JsonWriter::member_u64(std::string_view name, const std::optional<std::uint64_t>& value) {
  key(name);
  u64(value);
}

void JsonWriter::member_f64(std::string_view name, double value) {
  key(name);
  f64(value);
}

void JsonWriter::member_f64(std::string_view name, const std::optional<double>& value) {
  key(name);
  f64(value);
}

void JsonWriter::member_f32(std::string_view name, float value) {
  key(name);
  f32(value);
}

void JsonWriter::member_f32(std::string_view name, const std::optional<float>& value) {
  key(name);
  f32(value);
}

void JsonWriter::member_text_list(std::string_view name, std::span<const std::string> values) {
  key(name);
  text_list(values);
}

void JsonWriter::member_u64_list(std::string_view name, std::span<const std::uint64_t> values) {
  key(name);
  u64_list(values);
}

// The nested container is left open; the caller closes it with the matching end call.
void JsonWriter::begin_object_member(std::string_view name) {
  key(name);
  begin_object();
}

void JsonWriter::begin_array_member(std::string_view name) {
  key(name);
  begin_array();
}

}  // namespace mercavo
