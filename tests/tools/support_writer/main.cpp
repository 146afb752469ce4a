// support_writer DATA_FOLDER: opens the support store in DATA_FOLDER, then for ever files an
// incident and saves config.json, writing "incident N" and "config N" to standard output after
// each step has completed (the file is on disk by then).
#include <unistd.h>

#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/app_config.hpp"
#include "support/incidents.hpp"
#include "support/support_thread.hpp"

namespace {

void announce(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("uso: support_writer CARPETA\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  auto store = mercavo::open_support_store(folder);
  for (std::uint64_t i = 0;; ++i) {
    // Ninety codes, then repeats of the same ones: the list stays below its cap of 100.
    mercavo::report_incident(*store, fmt::format("CRASH_{}", i % 90), "Prueba", "Nada",
                             fmt::format("paso {}", i), {{"Paso", std::to_string(i)}});
    announce(fmt::format("incident {}", i));
    nlohmann::json settings = {{"ready", true},
                               {"program", {{"value", "sicar"}, {"label", "SICAR"}}},
                               {"live", {{"interval_ms", i}}}};
    if (!mercavo::save_app_config(folder / "config.json", settings)) _exit(4);
    announce(fmt::format("config {}", i));
  }
}
