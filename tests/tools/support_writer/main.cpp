// support_writer DATA_FOLDER: opens the support store in DATA_FOLDER, then for ever files an
// incident and saves config.json, writing "incident N" and "config N" to standard output after
// each step has completed (the file is on disk by then).
#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/app_config.hpp"
#include "support/incidents.hpp"
#include "support/support_thread.hpp"
#include "support_files/writer_program.hpp"

int main(int argc, char** argv) {
  using mercavo::testing::announce;
  const std::filesystem::path folder =
      mercavo::testing::writer_folder(argc, argv, "support_writer");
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
