// One whole read of the simulated SICAR window on a private X server (find, overlays, bridge
// attempt, capture, recognition through the frame cache, rows, layout and cart): after the sale
// on the screen changed, and on an unchanged screen answered from the frame cache.

#include <benchmark/benchmark.h>

#include <memory>

#include "capture/pos_window_reader.hpp"
#include "cart_parse/profiles.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_ui_automation.hpp"
#include "support_files/xvfb.hpp"

namespace {

using namespace mercavo;

// The X server, the POS window and the reader's services, shared by the benchmarks.
struct Screen {
  test::ScratchFolder scratch;
  std::unique_ptr<test::Xvfb> server;
  std::unique_ptr<test::FakePosWindow> pos;
  std::unique_ptr<platform::Desktop> desktop;
  platform::FakeEnvironment environment;
  platform::FakeUiAutomation automation;
  FrameCache cache;
  std::unique_ptr<JabWorker> worker;
  std::unique_ptr<ReaderServices> services;
  std::string error;

  Screen() {
    auto started = test::Xvfb::start();
    if (!started) {
      error = started.error();
      return;
    }
    server = std::move(*started);
    auto window =
        test::FakePosWindow::start(*server, scratch.path() / "venta.json", test::sample_sale());
    if (!window) {
      error = window.error();
      return;
    }
    pos = std::move(*window);
    desktop = platform::open_x11_desktop(server->display());
    environment.set("SystemRoot", (scratch.path() / "windows").string());
    worker = std::make_unique<JabWorker>(platform::system_java_bridge_loader(), environment,
                                         platform::system_clock());
    services = std::make_unique<ReaderServices>(ReaderServices{
        *desktop, platform::system_processes(), automation, platform::system_clock(),
        platform::system_text_recognizer(), cache, platform::system_java_bridge_loader(),
        [this]() -> JabWorker& { return *worker; }});
  }

  WindowRead read() {
    return read_pos_window(*services, "sicar", std::nullopt, build_sicar_profile(), true,
                           std::nullopt, false);
  }
};

Screen& screen() {
  static Screen s;
  return s;
}

// The sample sale with the price of one product changed to `cents`.
test::FakeSale sale_with_price(int cents) {
  test::FakeSale sale = test::sample_sale();
  const std::string price = "$" + std::to_string(cents / 100) + "." +
                            (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
  sale.items[4] = {"1", "Leche entera 1 L", price, price};
  return sale;
}

void BM_ReadChangedFrame(benchmark::State& state) {
  Screen& s = screen();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  static int cents = 2200;  // every run of the benchmark goes on with new prices
  for (auto _ : state) {
    state.PauseTiming();
    const bool shown = s.pos->show_sale(sale_with_price(++cents)).has_value();
    state.ResumeTiming();
    if (!shown) {
      state.SkipWithError("the POS window did not show the sale");
      break;
    }
    WindowRead read = s.read();
    if (!read.cart || read.unchanged) {
      state.SkipWithError("the changed sale was not read anew");
      break;
    }
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_ReadChangedFrame)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_ReadUnchangedFrame(benchmark::State& state) {
  Screen& s = screen();
  if (!s.error.empty()) {
    state.SkipWithError(s.error.c_str());
    return;
  }
  if (!s.read().cart) {
    state.SkipWithError("first read found no cart");
    return;
  }
  for (auto _ : state) {
    WindowRead read = s.read();
    if (!read.cart || !read.unchanged) {
      state.SkipWithError("not answered from the frame cache");
      break;
    }
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_ReadUnchangedFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
