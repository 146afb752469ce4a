/*
 * Reads and writes config.json in the app data folder. Loading answers null whenever the folder,
 * the file, the parse or the rewrite fails, so the page sees no saved settings rather than an
 * error. Saving takes the config member and both states, writes the file and logs the outcome. It
 * then updates the support summary, and after that the live engine's settings.
 */
#include "commands/config_command_family.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "records/app_config.hpp"
#include "records/json_writer.hpp"
#include "records/parsed_json_writer.hpp"
#include "support/support_thread.hpp"

namespace mercavo {
namespace {

constexpr std::string_view kConfigFile = "config.json";

// Different texts, or one set and the other not.
bool printer_changed(const std::optional<std::string>& before,
                     const std::optional<std::string>& after) {
  // Example: a printer that was set before and is unset after counts as a change.
  return before != after;
}

}  // namespace

CommandResult run_load_config(const CommandArgs&, const CommandContext& context) {
  const auto& folder = context.states.app_data_dir;
  if (!folder) return std::string(kJsonNull);
  auto text = context.services.files->read_file(*folder / kConfigFile);
  if (!text) return std::string(kJsonNull);
  auto document = parse_config_text(*text);
  if (!document) return std::string(kJsonNull);
  // The writer starts with room for the file text plus 16 bytes.
  JsonWriter writer(JsonStyle::Compact, text->size() + 16);
  if (!write_parsed_json(writer, *document)) return std::string(kJsonNull);
  return writer.take();
}

CommandResult run_save_config(const CommandArgs& args, const CommandContext& context) {
  // The argument and both states are checked before the folder, so their failures are reported
  // first.
  auto config = args.any_value("config");
  if (!config) return std::unexpected(config.error());
  const auto& folder = context.states.app_data_dir;
  auto support = take_support_state(context, args.command());
  if (!support) return std::unexpected(support.error());
  auto live = take_live_state(context, args.command());
  if (!live) return std::unexpected(live.error());
  if (!folder) return std::unexpected(std::string("Sin carpeta de datos"));

  const std::filesystem::path path = *folder / kConfigFile;
  if (auto saved = save_app_config(path, *config, *context.services.files); !saved) {
    write_log_line(**support, "ERROR",
                   fmt::format("No se pudo guardar la configuración en {}: {}",
                               to_valid_utf8(path.native()), saved.error()));
    // When the file write fails, the summary and the live settings are left unchanged.
    return std::unexpected(saved.error());
  }
  write_log_line(**support, "INFO", "Configuración guardada");
  // The support store first, then the live engine: never both locks at once.
  set_config_summary(**support, build_config_summary(*config));
  AppConfig settings = read_app_config(*config);
  {
    LiveShared& engine = **live;
    std::lock_guard lock(engine.mutex);
    // The generation rises only when the printer changes, so other setting changes leave it as it
    // was.
    if (printer_changed(engine.state.config.printer, settings.printer)) {
      ++engine.state.printer_generation;
    }
    engine.state.config = std::move(settings);
  }
  return std::string(kJsonNull);
}

}  // namespace mercavo
