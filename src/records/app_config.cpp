/*
 * Turns config.json text into an AppConfig, and a settings document back into config.json text.
 * Loading reads the file, parses it with parse_bounded_json under kConfigLimits, and then
 * read_app_config takes each setting from the tree, each one falling back to its default on its
 * own. Saving writes the document pretty, parses that text again under the same limits and keeps
 * it only if it comes back equal; only then does save_app_config pass it to the whole-file
 * replace. kLiveKeys is shared by match_live_settings_field and read_live, so its order is the
 * numbering of the fields.
 */
#include "records/app_config.hpp"

#include <array>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "records/bounded_json.hpp"
#include "records/data_folder.hpp"
#include "records/parsed_json_writer.hpp"
#include "records/profile_json.hpp"

namespace mercavo {
namespace {

using json = nlohmann::json;

// A damaged or foreign config.json costs no more than these: far above what the program writes.
constexpr JsonLimits kConfigLimits{.max_bytes = 16u << 20, .max_depth = 64, .max_values = 200'000};

// Position i is field index i as set_live_field numbers it, so reordering this array changes both
// the object form and the array form of "live".
constexpr std::array<std::string_view, 8> kLiveKeys = {
    "interval_ms",  "clear_ms",      "clear_after_payment_ms",
    "paid_hold_ms", "paid_on_clear", "abandon_ms",
    "min_push_ms",  "keepalive_ms"};

// Null unless object is a JSON object that holds key, so callers can chain it on any value.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The non-empty text at object/outer/inner, or none.
std::optional<std::string> text_at(const json& doc, std::string_view outer,
                                   std::string_view inner) {
  const json* o = member(doc, outer);
  const json* v = o ? member(*o, inner) : nullptr;
  if (v == nullptr || !v->is_string() || v->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return v->get<std::string>();
}

// A millisecond count: a JSON integer from 0 to the largest unsigned 64-bit number ("-0" too).
std::optional<std::uint64_t> read_millis(const json& v) {
  // Non-negative JSON integers are stored as unsigned. A float such as 5.0 or any negative number
  // other than zero gives none.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() == 0) return 0;
  return std::nullopt;
}

// Sets field `index`; false when the value has the wrong type.
bool set_live_field(LiveSettings& live, int index, const json& v) {
  // Index 4 is the only boolean field, and every other index takes milliseconds. An index outside
  // 0..7 that passes the millisecond check changes nothing and still returns true.
  if (index == 4) {
    if (!v.is_boolean()) return false;
    live.paid_on_clear = v.get<bool>();
    return true;
  }
  std::optional<std::uint64_t> ms = read_millis(v);
  if (!ms) return false;
  switch (index) {
    case 0:
      live.interval_ms = *ms;
      break;
    case 1:
      live.clear_ms = *ms;
      break;
    case 2:
      live.clear_after_payment_ms = *ms;
      break;
    case 3:
      live.paid_hold_ms = *ms;
      break;
    case 5:
      live.abandon_ms = *ms;
      break;
    case 6:
      live.min_push_ms = *ms;
      break;
    case 7:
      live.keepalive_ms = *ms;
      break;
    default:
      break;
  }
  return true;
}

// Accepts an object, matched by key with unknown keys skipped, or an array, matched by position;
// one field of the wrong type gives none for the whole. Example: [500, 1000] sets interval_ms to
// 500 and clear_ms to 1000 and keeps the other six defaults, while [500, true] fails because index
// 1 needs milliseconds.
std::optional<LiveSettings> read_live(const json& v) {
  LiveSettings live;
  if (v.is_object()) {
    for (const auto& [key, value] : v.items()) {
      const int index = match_live_settings_field(key);
      if (index == 8) continue;
      if (!set_live_field(live, index, value)) return std::nullopt;
    }
    return live;
  }
  if (v.is_array()) {
    // An array with more elements than there are fields is refused rather than having its extra
    // elements ignored.
    if (v.size() > kLiveKeys.size()) return std::nullopt;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!set_live_field(live, static_cast<int>(i), v[i])) return std::nullopt;
    }
    return live;
  }
  return std::nullopt;
}

std::optional<GridProfile> read_layout(const json& doc) {
  const json* v = member(doc, "layout");
  // Only an object or an array is passed to read_grid_profile; anything else means no layout.
  if (v == nullptr || !(v->is_object() || v->is_array())) return std::nullopt;
  auto profile = read_grid_profile(*v);
  if (!profile) return std::nullopt;
  return std::move(*profile);
}

}  // namespace

int match_live_settings_field(std::string_view key) {
  for (std::size_t i = 0; i < kLiveKeys.size(); ++i) {
    if (kLiveKeys[i] == key) return static_cast<int>(i);
  }
  return 8;
}

AppConfig read_app_config(const json& document) {
  AppConfig config;
  config.program = text_at(document, "program", "value");
  config.method = text_at(document, "method", "key");
  config.printer = text_at(document, "printer", "value");
  const json* ready = member(document, "ready");
  // Anything but the boolean true, including a missing member or the string "true", leaves ready
  // false.
  config.ready = ready != nullptr && ready->is_boolean() && ready->get<bool>();
  if (const json* live = member(document, "live")) {
    // A "live" member that is present but unreadable gives all defaults, and an absent one leaves
    // the defaults already in config.
    config.live = read_live(*live).value_or(LiveSettings{});
  }
  config.layout = read_layout(document);
  return config;
}

std::optional<json> parse_config_text(std::string_view text) {
  auto doc = parse_bounded_json(text, kConfigLimits);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

AppConfig load_app_config(const std::filesystem::path& config_path, platform::FileSystem& files) {
  auto text = files.read_file_up_to(config_path, kConfigLimits.max_bytes);
  if (!text) return AppConfig{};
  auto doc = parse_config_text(*text);
  if (!doc) return AppConfig{};
  return read_app_config(*doc);
}

std::expected<std::string, std::string> config_file_text(const json& document) {
  const auto refused = [](std::string_view why) {
    return std::unexpected(
        fmt::format("La configuración no se guardó porque no se podría volver a leer: {}.", why));
  };
  JsonWriter writer(JsonStyle::Pretty, 1024);
  if (!write_parsed_json(writer, document)) {
    return refused(fmt::format("anida más de {} niveles", kMaxWrittenDepth));
  }
  std::string text = writer.take();
  // The reader of the next start judges what is written, so nothing is kept that it would refuse.
  auto again = parse_bounded_json(text, kConfigLimits);
  // Text that parses but compares unequal to the document is also refused, so the file never holds
  // a different document from the one passed in.
  if (!again) return refused(again.error());
  if (*again != document) return refused("se leería distinta de como se guardó");
  return text;
}

std::expected<void, std::string> save_app_config(const std::filesystem::path& config_path,
                                                 const json& document,
                                                 platform::FileSystem& files) {
  auto text = config_file_text(document);
  if (!text) return std::unexpected(text.error());
  // Reached only after config_file_text accepts the document, so a refusal leaves the existing
  // file untouched.
  return save_file_atomic(config_path, *text, files);
}

}  // namespace mercavo
