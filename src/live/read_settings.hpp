#pragma once
// What a command-driven read of the point-of-sale window needs, resolved from the live state:
// the calibration run and a saved capture use it.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "live/live_shared.hpp"
#include "records/app_config.hpp"
#include "records/profile.hpp"

namespace mercavo {

struct ReadSettings {
  std::string program;                        // the resolved program key
  GridProfile profile;                        // chosen by choose_layout_profile
  std::optional<std::string> method;          // the configured reading method
  bool specific_profile = false;              // passed to the reader as expect_table
  std::optional<std::string> capture_method;  // the capture method that last worked live
};

// The parse profile for the settings: a copy of their learned layout profile when they hold
// one (true); else the built-in "sicar" profile when the program is exactly "sicar" (true);
// else the generic profile (false). Never fails.
std::pair<GridProfile, bool> choose_layout_profile(const AppConfig& settings);

// Resolves the settings for one read without reading any window. The program is `program` when
// given and not empty, else the configured one; with neither, "Primero elige el programa de
// venta.". Holds the live-state lock for its whole run and changes nothing.
std::expected<ReadSettings, std::string> read_program_once(
    LiveShared& live, const std::optional<std::string>& program);

}  // namespace mercavo
