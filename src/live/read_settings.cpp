#include "live/read_settings.hpp"

#include "records/builtin_profiles.hpp"

namespace mercavo {

std::pair<GridProfile, bool> choose_layout_profile(const AppConfig& settings) {
  if (settings.layout) return {*settings.layout, true};
  if (settings.program && *settings.program == "sicar") return {build_sicar_profile(), true};
  return {build_generic_profile(), false};
}

std::expected<ReadSettings, std::string> read_program_once(
    LiveShared& live, const std::optional<std::string>& program) {
  std::lock_guard lock(live.mutex);
  const LiveState& state = live.state;
  std::string key;
  if (program && !program->empty()) {
    key = *program;
  } else if (state.config.program) {
    key = *state.config.program;
  } else {
    return std::unexpected("Primero elige el programa de venta.");
  }
  AppConfig settings = state.config;
  settings.program = key;
  auto [profile, specific] = choose_layout_profile(settings);
  return ReadSettings{.program = std::move(key),
                      .profile = std::move(profile),
                      .method = settings.method,
                      .specific_profile = specific,
                      .capture_method = state.preferred_capture};
}

}  // namespace mercavo
