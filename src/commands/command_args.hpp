#pragma once
// The arguments of one command call, taken by key from the argument object the page sent, in the
// forms the commands use: a text, an optional text (a missing member and null both mean none), a
// number read as a 32-bit float, an object of texts, any JSON value, and a parse profile. Every
// failure is the whole answer text: "invalid args `{key}` for command `{command}`: {reason}".
// Members that no command names are ignored.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_call.hpp"
#include "records/profile.hpp"
#include "support/incident.hpp"

namespace mercavo {

// The largest argument object read: room for a settings document of config.json's own limits
// under the "config" member.
inline constexpr std::size_t kMaxPayloadBytes = (16u << 20) + 4096;
inline constexpr std::size_t kMaxPayloadDepth = 65;
inline constexpr std::size_t kMaxPayloadValues = 200'100;

// "invalid args `{key}` for command `{command}`: {reason}".
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

class CommandArgs {
 public:
  // Reads the payload once. JSON text that is not an object has no members; text that is not JSON
  // (or is past the limits above) fails every argument with the reader's reason; a payload of raw
  // bytes fails every argument with the bytes-payload reason.
  CommandArgs(std::string_view command, const CommandPayload& payload);

  const std::string& command() const { return command_; }

  // A required JSON string.
  std::expected<std::string, std::string> text(std::string_view key) const;
  // A JSON string, or none for a missing member or null.
  std::expected<std::optional<std::string>, std::string> optional_text(std::string_view key) const;
  // A JSON number as a 32-bit float, or none for a missing member or null.
  std::expected<std::optional<float>, std::string> optional_number(std::string_view key) const;
  // A required JSON object whose member values are all strings, as a map ordered by key.
  std::expected<TextMap, std::string> text_map(std::string_view key) const;
  // A required member of any JSON type, unchanged.
  std::expected<nlohmann::json, std::string> any_value(std::string_view key) const;
  // A required parse profile: an object by member name or an array in member order, missing
  // members from the generic profile; a member given twice (in the profile or in its learned
  // layout) is refused.
  std::expected<GridProfile, std::string> parse_profile(std::string_view key) const;

 private:
  // The member (nullptr when missing), or the answer text when the payload has no members to
  // give.
  std::expected<const nlohmann::json*, std::string> member(std::string_view key) const;
  std::string failure(std::string_view key, std::string_view reason) const;

  enum class Form { Object, NotObject, Broken, Bytes };

  std::string command_;
  Form form_ = Form::NotObject;
  nlohmann::json value_;
  std::string broken_reason_;
  std::string text_;  // the object's text, where members given twice are looked for
};

// The first member given twice inside the parse profile held by the top-level member `key` of
// the JSON text (the profile object itself, or its learned layout), as "duplicate field `name`";
// none when there is none. The text must be valid JSON.
std::optional<std::string> find_duplicate_profile_member(std::string_view json_text,
                                                         std::string_view key);

}  // namespace mercavo
