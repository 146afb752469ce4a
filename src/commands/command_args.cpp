/*
 * Reads a command's argument payload once, in the constructor, and sorts it into an object, valid
 * JSON that is not an object, broken text, or raw bytes. Every typed getter goes through member(),
 * so the payload's form decides any failure before a type check is made. The getters differ in how
 * they treat a missing member and null, and in the type they require. parse_profile also walks the
 * kept object text with a SAX walker, because the parsed object keeps only the last of any
 * repeated key.
 */
#include "commands/command_args.hpp"

#include <set>
#include <vector>

#include <fmt/format.h>

#include "records/bounded_json.hpp"
#include "records/profile_json.hpp"

namespace mercavo {
namespace {

using json = nlohmann::json;

std::string invalid_type(const json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json_found(found), expected);
}

// Walks the text once and notes the first key repeated inside the profile object held by the
// top-level member `key`, or inside that profile's learned layout. A later top-level member of
// the same name replaces the earlier one (the parsed object keeps the last), so it starts the
// search again.
class DuplicateFinder final : public nlohmann::json_sax<json> {
 public:
  explicit DuplicateFinder(std::string_view key) : key_(key) {}

  std::optional<std::string> duplicate() const { return duplicate_; }

  // Every scalar counts as one element of an enclosing array, so the array positions stay correct.
  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t&) override { return scalar(); }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }

  // The new frame's role comes from the parent's pending key or array position, so it is decided
  // before the frame is pushed.
  bool start_object(std::size_t) override {
    frames_.push_back(Frame{role_of_next(/*object=*/true), false, 0, {}, {}});
    return true;
  }
  bool key(string_t& name) override {
    Frame& f = frames_.back();
    // A repeated top-level `key` clears the finding, so only the last profile counts, which is the
    // one the parsed object keeps. Example: {"p":{"a":1,"a":2},"p":{"a":1}} with key p first finds
    // `a`, then clears it at the second p and gives none.
    if (f.role == Role::Top && name == key_) duplicate_.reset();
    // Only the first duplicate is kept; later ones are ignored until a top-level reset.
    if ((f.role == Role::Profile || f.role == Role::Learned) && !f.keys.insert(name).second &&
        !duplicate_) {
      duplicate_ = fmt::format("duplicate field `{}`", name);
    }
    f.pending_key = name;
    return true;
  }
  bool end_object() override { return end_container(); }
  bool start_array(std::size_t) override {
    frames_.push_back(Frame{role_of_next(/*object=*/false), true, 0, {}, {}});
    return true;
  }
  bool end_array() override { return end_container(); }
  // Returning false stops the walk, so sax_parse reports failure and the caller gives none.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Role { Other, Top, Profile, ProfileArray, Learned };
  struct Frame {
    Role role;
    bool is_array;
    std::size_t index;  // arrays: the position of the next element
    std::string pending_key;
    std::set<std::string> keys;
  };

  // The role of the container that starts now, from where it stands.
  Role role_of_next(bool object) const {
    // The outermost object is Top; an outermost array contains no profile to check.
    if (frames_.empty()) return object ? Role::Top : Role::Other;
    const Frame& parent = frames_.back();
    switch (parent.role) {
      case Role::Top:
        if (parent.pending_key != key_) return Role::Other;
        return object ? Role::Profile : Role::ProfileArray;
      case Role::Profile:
        // Repeated keys are looked for only in an object under the member named learned; any
        // container nested deeper is Other.
        return object && parent.pending_key == "learned" ? Role::Learned : Role::Other;
      case Role::ProfileArray:
        // In the array form, an object at position 10 is taken as the learned layout. The position
        // counts every earlier element, scalars and containers alike.
        return object && parent.index == 10 ? Role::Learned : Role::Other;
      default:
        return Role::Other;
    }
  }
  bool scalar() {
    element_done();
    return true;
  }
  bool end_container() {
    // The closed container's frame is popped first, so it is then counted as one element of its
    // parent array.
    frames_.pop_back();
    element_done();
    return true;
  }
  void element_done() {
    if (!frames_.empty() && frames_.back().is_array) ++frames_.back().index;
  }

  std::string key_;
  std::vector<Frame> frames_;
  std::optional<std::string> duplicate_;
};

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

std::optional<std::string> find_duplicate_profile_member(std::string_view json_text,
                                                         std::string_view key) {
  DuplicateFinder finder(key);
  if (!json::sax_parse(json_text, &finder)) return std::nullopt;
  return finder.duplicate();
}

CommandArgs::CommandArgs(std::string_view command, const CommandPayload& payload)
    : command_(command) {
  // Raw bytes are never parsed; every getter later fails with the bytes-payload reason.
  if (std::holds_alternative<std::vector<std::uint8_t>>(payload)) {
    form_ = Form::Bytes;
    return;
  }
  const std::string& text = std::get<std::string>(payload);
  // A text past the size, depth or value-count limits is marked Broken, and the reader's reason is
  // kept for each getter.
  auto parsed =
      parse_bounded_json(text, JsonLimits{kMaxPayloadBytes, kMaxPayloadDepth, kMaxPayloadValues});
  if (!parsed) {
    form_ = Form::Broken;
    broken_reason_ = parsed.error();
    return;
  }
  // Valid JSON that is not an object leaves form_ at NotObject, with value_ and text_ empty, so
  // every member reads as missing.
  if (!parsed->is_object()) return;
  form_ = Form::Object;
  value_ = std::move(*parsed);
  text_ = text;
}

std::string CommandArgs::failure(std::string_view key, std::string_view reason) const {
  return invalid_args_text(key, command_, reason);
}

std::expected<const json*, std::string> CommandArgs::member(std::string_view key) const {
  // The form is checked before the key, so a bytes or broken payload fails every getter, even one
  // for an optional member.
  switch (form_) {
    case Form::Bytes:
      return std::unexpected(failure(
          key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes "
                           "payload",
                           command_, key)));
    case Form::Broken:
      return std::unexpected(failure(key, broken_reason_));
    case Form::NotObject:
      // nullptr means missing: required getters turn it into the missing-key text, and optional
      // ones into none.
      return nullptr;
    case Form::Object:
      break;
  }
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  // A null that is present is not treated as missing here; it fails the string check below.
  if (*m == nullptr) {
    return std::unexpected(
        failure(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  if (!(*m)->is_string()) return std::unexpected(failure(key, invalid_type(**m, "a string")));
  return (*m)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_text(
    std::string_view key) const {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  // A missing member and null both give none; any other value that is not a string fails.
  if (*m == nullptr || (*m)->is_null()) return std::optional<std::string>{};
  if (!(*m)->is_string()) return std::unexpected(failure(key, invalid_type(**m, "a string")));
  return std::optional<std::string>((*m)->get<std::string>());
}

std::expected<std::optional<float>, std::string> CommandArgs::optional_number(
    std::string_view key) const {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (*m == nullptr || (*m)->is_null()) return std::optional<float>{};
  // Reading the number as a 32-bit float can fail, and its reason becomes the answer's reason.
  auto f = read_json_f32(**m);
  if (!f) return std::unexpected(failure(key, f.error()));
  return std::optional<float>(*f);
}

std::expected<TextMap, std::string> CommandArgs::text_map(std::string_view key) const {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (*m == nullptr) {
    return std::unexpected(
        failure(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  const json& v = **m;
  if (!v.is_object()) return std::unexpected(failure(key, invalid_type(v, "a map")));
  TextMap map;
  // The first value that is not a string fails the whole map; no partial map is returned.
  for (const auto& [name, value] : v.items()) {
    if (!value.is_string()) return std::unexpected(failure(key, invalid_type(value, "a string")));
    map.insert_or_assign(name, value.get<std::string>());
  }
  return map;
}

std::expected<json, std::string> CommandArgs::any_value(std::string_view key) const {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (*m == nullptr) {
    return std::unexpected(
        failure(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  // A null that is present counts as a value and is returned as null.
  return **m;
}

std::expected<GridProfile, std::string> CommandArgs::parse_profile(std::string_view key) const {
  auto m = member(key);
  if (!m) return std::unexpected(m.error());
  if (*m == nullptr) {
    return std::unexpected(
        failure(key, fmt::format("command {} missing required key {}", command_, key)));
  }
  // The duplicate scan runs before the profile is read, because value_ keeps only the last of
  // repeated keys, so repeats can be seen only in the text.
  if (auto duplicate = find_duplicate_profile_member(text_, key)) {
    return std::unexpected(failure(key, *duplicate));
  }
  auto profile = read_grid_profile(**m);
  if (!profile) return std::unexpected(failure(key, profile.error()));
  return profile;
}

}  // namespace mercavo
