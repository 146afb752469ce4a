#pragma once
// The settings file config.json as the program uses it: the chosen point-of-sale program,
// reading method and printer, whether the setup is complete, the live engine's timing settings
// and the layout learned by calibration. Reading never fails: every missing or bad part falls
// back to its default, and reading never writes the file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/file_system.hpp"
#include "records/profile.hpp"

namespace mercavo {

// The live engine's timing settings, in milliseconds.
struct LiveSettings {
  std::uint64_t interval_ms = 320;
  std::uint64_t clear_ms = 1500;
  std::uint64_t clear_after_payment_ms = 500;
  std::uint64_t paid_hold_ms = 8000;
  bool paid_on_clear = false;
  std::uint64_t abandon_ms = 90000;
  std::uint64_t min_push_ms = 100;
  std::uint64_t keepalive_ms = 15000;
  friend bool operator==(const LiveSettings&, const LiveSettings&) = default;
};

struct AppConfig {
  std::optional<std::string> program;  // "/program/value"
  std::optional<std::string> method;   // "/method/key"
  std::optional<std::string> printer;  // "/printer/value"
  bool ready = false;
  LiveSettings live;
  std::optional<GridProfile> layout;
};

// The field index of a member of "live": interval_ms 0, clear_ms 1, clear_after_payment_ms 2,
// paid_hold_ms 3, paid_on_clear 4, abandon_ms 5, min_push_ms 6, keepalive_ms 7, any other 8.
int match_live_settings_field(std::string_view key);

// The settings of a parsed config.json document. Texts are taken only when they are non-empty
// JSON strings; "ready" only when it is true; "live" wholly or not at all (one bad field gives
// all eight defaults); "layout" as a parse profile, missing fields from the generic profile, any
// wrong type giving no layout. A pure function of the document.
AppConfig read_app_config(const nlohmann::json& document);

// The document in a config.json text: none when the text is not exactly one JSON value (empty,
// truncated, not JSON) or is past what a config.json can hold (16 MiB, 64 levels, 200000
// values). A member given twice counts once, with its last value.
std::optional<nlohmann::json> parse_config_text(std::string_view text);

// Reads config.json: a missing, unreadable, too large or unparsable file gives the default
// AppConfig.
AppConfig load_app_config(const std::filesystem::path& config_path,
                          platform::FileSystem& files = platform::system_files());

// The text of config.json for the settings document: two-space indentation, members in key
// order. Refused, with a Spanish text saying why, when parse_config_text would not take the text
// back as this same document (too large, too deep, too many values), so that what is saved is
// always what the next start reads.
std::expected<std::string, std::string> config_file_text(const nlohmann::json& document);

// Writes config_file_text to config.json through the whole-file replace. Fails with its refusal
// (config.json untouched) or the system's error.
std::expected<void, std::string> save_app_config(
    const std::filesystem::path& config_path, const nlohmann::json& document,
    platform::FileSystem& files = platform::system_files());

}  // namespace mercavo
