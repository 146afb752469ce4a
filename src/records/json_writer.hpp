#pragma once
// The program's own JSON text writer: one growing byte buffer, written member by member.
//
// Two styles: pretty (two-space indentation, one member or element per line, ": " after a key)
// and compact (no whitespace at all). Texts escape only the quote, the backslash and characters
// below U+0020; numbers use the fewest significant digits that read back at the value's width,
// and a value that is not finite is written as null.
//
// Usage: open the outermost object with begin_object(), then add members with the member_*
// calls (or key() followed by one value call, or begin_object_member()/begin_array_member() for
// nested containers), and close with end_object(). Inside an array, call the value calls
// directly. The writer never fails; callers are responsible for balanced begin/end calls.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mercavo {

enum class JsonStyle { Pretty, Compact };

class JsonWriter {
 public:
  explicit JsonWriter(JsonStyle style, std::size_t reserve = 128);

  JsonStyle style() const { return style_; }
  bool pretty() const { return style_ == JsonStyle::Pretty; }

  // The text written so far.
  const std::string& text() const { return out_; }
  // Hands over the text; the writer is left empty at depth 0.
  std::string take();

  // Containers. Each begin opens a value at the current position (after key(), inside an array,
  // or at the top); each end closes the innermost open container.
  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // Starts a member of the object being written: the separator, the key and the colon. Exactly
  // one value call (or begin_*) must follow.
  void key(std::string_view name);

  // Values at the current position.
  void text(std::string_view value);
  void text(const std::string& value) { text(std::string_view(value)); }
  void text(const char* value) { text(std::string_view(value)); }
  void text(const std::optional<std::string>& value);
  void boolean(bool value);
  void null();
  void i64(std::int64_t value);
  void i64(const std::optional<std::int64_t>& value);
  void u64(std::uint64_t value);
  void u64(const std::optional<std::uint64_t>& value);
  // 64-bit floating value at 64-bit precision.
  void f64(double value);
  void f64(const std::optional<double>& value);
  // 32-bit floating value with the digits of the 32-bit value.
  void f32(float value);
  void f32(const std::optional<float>& value);
  void text_list(std::span<const std::string> values);
  void u64_list(std::span<const std::uint64_t> values);

  // One member each: key() then the value.
  void member_text(std::string_view name, std::string_view value);
  void member_text(std::string_view name, const std::string& value) {
    member_text(name, std::string_view(value));
  }
  void member_text(std::string_view name, const char* value) {
    member_text(name, std::string_view(value));
  }
  void member_text(std::string_view name, const std::optional<std::string>& value);
  void member_bool(std::string_view name, bool value);
  void member_null(std::string_view name);
  void member_i64(std::string_view name, std::int64_t value);
  void member_i64(std::string_view name, const std::optional<std::int64_t>& value);
  void member_u64(std::string_view name, std::uint64_t value);
  void member_u64(std::string_view name, const std::optional<std::uint64_t>& value);
  void member_f64(std::string_view name, double value);
  void member_f64(std::string_view name, const std::optional<double>& value);
  void member_f32(std::string_view name, float value);
  void member_f32(std::string_view name, const std::optional<float>& value);
  void member_text_list(std::string_view name, std::span<const std::string> values);
  void member_u64_list(std::string_view name, std::span<const std::uint64_t> values);
  void begin_object_member(std::string_view name);
  void begin_array_member(std::string_view name);

  // Appends already-formed JSON text as one value (for example a value printed elsewhere in the
  // same style). The caller vouches that it is valid JSON.
  void raw_value(std::string_view json);

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void newline_indent(std::size_t depth);

  JsonStyle style_;
  std::string out_;
  std::vector<bool> has_member_;  // one entry per open container
  bool after_key_ = false;
};

// Appends `value` as a JSON string, quotes included, with the writer's escaping.
void append_json_string(std::string& out, std::string_view value);
// Appends a 64-bit floating value in the writer's number form ("null" when not finite).
void append_json_f64(std::string& out, double value);
// Appends a 32-bit floating value with the digits of the 32-bit value ("null" when not finite).
void append_json_f32(std::string& out, float value);

}  // namespace mercavo
