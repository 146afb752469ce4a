/*
 * Runs the command-line modes that start the live engine with the system thread options: pairing
 * with a tablet by code, sending one test sale, and a connector without a window that prints the
 * LAN status forever. Each mode first finds the data folder and starts the support store; when
 * there is no folder it prints a Spanish failure line and returns. Pairing and the windowless mode
 * first refuse when another copy of the program runs. Every printed line is flushed at once, so
 * output appears even from the mode that never returns.
 */
#include "lib/live_modes.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "base/text.hpp"
#include "capture/window_capture.hpp"
#include "java/processes.hpp"
#include "lib/engine_threads.hpp"
#include "live/link_status.hpp"
#include "live/live_engine.hpp"
#include "live/pairing.hpp"
#include "live/test_sale.hpp"
#include "records/app_config.hpp"
#include "records/data_folder.hpp"
#include "records/json_writer.hpp"
#include "records/sale_json.hpp"
#include "support/support_thread.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

void print(std::ostream& out, std::string_view line) {
  out << line << '\n';
  out.flush();
}

// The support store of the data folder, or none after printing why there is no data folder.
std::shared_ptr<SupportState> start_mode_support(std::ostream& out, std::string_view failure) {
  auto folder = get_app_data_dir();
  if (!folder) {
    print(out, fmt::format("{}{}", failure, folder.error()));
    return nullptr;
  }
  return start_support(*folder);
}

// A missing or unparsable config.json gives none, which is passed on to the engine as is.
std::optional<nlohmann::json> read_config(const SupportState& support) {
  return parse_config_bytes(support.services.files->read_file(support.data_folder / "config.json"));
}

// Gives compact JSON of the LAN status, or the text null when the status has no LAN part.
std::string lan_json(const LinkStatus& status) {
  if (!status.lan) return "null";
  JsonWriter w(JsonStyle::Compact);
  serialize_lan_status(*status.lan, w);
  return w.take();
}

}  // namespace

bool check_already_running(std::ostream& out, platform::Processes& processes) {
  const std::uint32_t own = processes.own_pid();
  auto path = get_process_image_path(processes, own);
  // Without an image path or a file name there is nothing to compare, so the program is allowed to
  // run.
  if (!path) return false;
  const std::string name =
      to_lower(to_valid_utf8(std::filesystem::path(*path).filename().string()));
  if (name.empty()) return false;
  for (const ProcessEntry& p : list_processes(processes)) {
    // Names are compared lower-cased, so a copy started from another folder under the same file
    // name still counts.
    if (p.pid == own || to_lower(p.exe) != name) continue;
    print(out,
          "Mercavo Connector ya está abierto en esta computadora. Ciérralo (clic derecho en su "
          "ícono junto al reloj → Salir) y vuelve a intentarlo.");
    return true;
  }
  return false;
}

std::optional<nlohmann::json> parse_config_bytes(
    const std::expected<std::string, std::string>& read) {
  if (!read) return std::nullopt;
  return parse_config_text(*read);
}

void run_link_mode(std::ostream& out, const std::string& code) {
  if (check_already_running(out)) return;
  auto support = start_mode_support(out, "No se pudo vincular: ");
  if (!support) return;
  // No configuration is read for pairing; the engine runs so that pair_with_tablet has live state
  // to work on.
  auto live = start_live_engine(support, std::nullopt, false, system_engine_options());
  auto paired = pair_with_tablet(*live, code);
  if (!paired) {
    print(out, fmt::format("No se pudo vincular: {}", paired.error()));
    return;
  }
  print(out, fmt::format("Vinculado con la tablet {} · {} · {} · {} (token guardado: {})",
                         paired->device, paired->register_name, paired->store, paired->org,
                         paired->token_storage));
}

// Unlike the other two modes, this one does not check for another running copy.
void run_test_sale_mode(std::ostream& out) {
  auto support = start_mode_support(out, "Falló: ");
  if (!support) return;
  auto live = start_live_engine(support, read_config(*support), false, system_engine_options());
  print(out, "Mandando venta de prueba (productos cada segundo, total, pagado y espera)…");
  auto played = start_test_sale(live, true);
  if (!played) {
    print(out, fmt::format("Falló: {}", played.error()));
    return;
  }
  const LinkStatus status = get_link_status(*live);
  // The last sent sale snapshot as compact JSON, or null when nothing has been sent yet.
  std::string sent = "null";
  if (status.sent) {
    JsonWriter w(JsonStyle::Compact);
    write_sale_snapshot_json(*status.sent, w);
    sent = w.take();
  }
  print(out, fmt::format("Venta de prueba enviada. Último estado: {}", sent));
}

void run_headless_mode(std::ostream& out, bool with_test_sales) {
  if (check_already_running(out)) return;
  (void)set_dpi_awareness();
  auto support = start_mode_support(out, "Falló: ");
  if (!support) return;
  platform::Clock& clock = *support->services.clock;
  auto live = start_live_engine(support, read_config(*support), true, system_engine_options());
  print(out, fmt::format("Connector sin ventana: {}", lan_json(get_link_status(*live))));
  // The loop never ends. With test sales, each round is an 8 s pause, a status line, a test sale
  // and a 30 s pause, 38 s in all. Without them, a status line is printed every 60 s.
  while (true) {
    clock.sleep_for(with_test_sales ? 8s : 60s);
    print(out, lan_json(get_link_status(*live)));
    if (with_test_sales) {
      (void)start_test_sale(live, true);
      clock.sleep_for(30s);
    }
  }
}

}  // namespace mercavo
