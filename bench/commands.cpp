// The event-loop commands the page polls, through the dispatcher as the desktop's command channel
// calls it: each must answer well within a millisecond, since the desktop's main loop waits for
// it. link_status with the tablet channels' state, live_snapshot of a 40-row read, and
// support_incidents with a full list of 100 incidents; and calibrate_preview over the words a
// calibration kept from the simulated POS window on a 1366x768 screen (within 20 ms).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "live/calibration_run.hpp"
#include "live/live_engine.hpp"
#include "platform/fake/fake_environment.hpp"
#include "support/incidents.hpp"
#include "support/support_thread.hpp"
#include "support_files/temp_folder.hpp"
#include "support_files/window_read_fixture.hpp"
#include "support_files/x_reader_rig.hpp"
#include "support_files/xvfb.hpp"

namespace {

using namespace mercavo;

// Keeps the size of the answer, so the work cannot be left out.
class CountingAnswer final : public AnswerChannel {
 public:
  explicit CountingAnswer(std::size_t& bytes) : bytes_(bytes) {}
  void succeed(std::string json_text) override { bytes_ += json_text.size(); }
  void fail(std::string text) override { bytes_ += text.size(); }

 private:
  std::size_t& bytes_;
};

// A support store in a temporary folder and the live engine's state with its tablet channels,
// as the desktop program has them, without their threads.
struct World {
  ::mercavo::testing::TempFolder folder;
  platform::FakeEnvironment env;
  std::shared_ptr<SupportState> support;
  std::shared_ptr<LiveShared> live;
  std::unique_ptr<CommandDispatcher> commands;

  World() {
    env.set("APPDATA", (folder / "appdata").string());
    const auto data_dir = folder / "appdata" / "com.norvale.mercavo.connector";
    std::filesystem::create_directories(data_dir);
    SupportServices services;
    services.env = &env;
    support = open_support_store(data_dir, services);
    EngineOptions options;
    options.start_loops = false;
    live = start_live_engine(support, std::nullopt, true, options);
    CommandServices command_services;
    command_services.env = &env;
    commands = std::make_unique<CommandDispatcher>(CommandStates{support, live, data_dir},
                                                   command_services);
  }

  void run(benchmark::State& state, const std::string& name, const std::string& payload) {
    std::size_t bytes = 0;
    for (auto _ : state) {
      CommandCall call{name, payload, std::make_unique<CountingAnswer>(bytes)};
      commands->handle_invoke(call);
    }
    benchmark::DoNotOptimize(bytes);
    state.counters["answer_bytes"] =
        static_cast<double>(bytes) /
        static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  }
};

void BM_LinkStatus(benchmark::State& state) {
  World w;
  w.run(state, "link_status", "{}");
}
BENCHMARK(BM_LinkStatus)->Unit(benchmark::kMicrosecond);

void BM_LiveSnapshot40Rows(benchmark::State& state) {
  World w;
  {
    std::lock_guard lock(w.live->mutex);
    w.live->state.last_read = fixtures::full_window_read(40);
  }
  w.run(state, "live_snapshot", "{}");
}
BENCHMARK(BM_LiveSnapshot40Rows)->Unit(benchmark::kMicrosecond);

void BM_SupportIncidents100(benchmark::State& state) {
  World w;
  for (int i = 0; i < 100; ++i) {
    report_incident(*w.support, fmt::format("PRUEBA_{}", i), "No se pudo imprimir el ticket",
                    "Revisa la impresora.", fmt::format("Impresora \"Caja {}\": sin papel", i),
                    TextMap{{"Impresora", fmt::format("Caja {}", i)}});
  }
  w.run(state, "support_incidents", "{}");
}
BENCHMARK(BM_SupportIncidents100)->Unit(benchmark::kMicrosecond);

// The calibration's words come from a real calibration of the simulated POS window.
void BM_CalibratePreview1366x768(benchmark::State& state) {
  auto screen = test::start_pos_desktop(test::sample_sale());
  if (!screen) {
    state.SkipWithError(screen.error().c_str());
    return;
  }
  World w;
  {
    std::lock_guard lock(w.live->mutex);
    w.live->state.config.program = "sicar";
  }
  ReaderServices& reader = screen->rig->services();
  CalibrationWindowRead read = [&reader](std::string_view p, const GridProfile& profile,
                                         const std::optional<std::string>& preferred) {
    return read_pos_window(reader, p, std::string("ocr"), profile, false, preferred, true);
  };
  CalibrationServices services{std::move(read), platform::system_files(), w.env,
                               platform::system_clock()};
  auto calibrated = calibrate_layout(*w.live, std::nullopt, services);
  if (!calibrated) {
    state.SkipWithError(calibrated.error().c_str());
    return;
  }
  const nlohmann::json answer = nlohmann::json::parse(calibrated->to_compact());
  // The proposed profile, as the panel sends it back after each nudge.
  const nlohmann::json payload = {{"profile", answer["calibration"]["profile"]}};
  // Measured only when the preview finds the sale again.
  class Keep final : public AnswerChannel {
   public:
    explicit Keep(std::string& into) : into_(into) {}
    void succeed(std::string json_text) override { into_ = std::move(json_text); }
    void fail(std::string text) override { into_ = std::move(text); }

   private:
    std::string& into_;
  };
  std::string first;
  CommandCall call{"calibrate_preview", payload.dump(), std::make_unique<Keep>(first)};
  w.commands->handle_invoke(call);
  const auto preview = nlohmann::json::parse(first, nullptr, false);
  if (!preview.is_object() || !preview["read"].is_object() ||
      preview["read"]["cart"]["items"].size() != test::sample_sale().items.size()) {
    state.SkipWithError(("the preview did not read the sale: " + first).c_str());
    return;
  }
  w.run(state, "calibrate_preview", payload.dump());
}
BENCHMARK(BM_CalibratePreview1366x768)->Unit(benchmark::kMillisecond);

}  // namespace
