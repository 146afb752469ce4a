// Capturing the simulated POS window (1366×768) on a private X server by each method, as the
// live reading loop does on every read. The whole capture_window call is measured: window
// measurements, the nine-point covered check, the method and the blank-picture test.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "capture/window_capture.hpp"
#include "platform/clock.hpp"
#include "support_files/xvfb.hpp"

namespace {

using namespace mercavo;

struct Scene {
  std::unique_ptr<test::Xvfb> server;
  std::unique_ptr<platform::Desktop> desktop;
  test::ScratchFolder folder;
  std::unique_ptr<test::FakePosWindow> pos;
};

Scene* scene() {
  static Scene* s = [] {
    auto* out = new Scene();
    auto server = test::Xvfb::start();
    if (!server) {
      std::fprintf(stderr, "%s\n", server.error().c_str());
      return out;
    }
    out->server = std::move(*server);
    out->desktop = platform::open_x11_desktop(out->server->display());
    out->desktop->top_level_windows();
    auto pos = test::FakePosWindow::start(*out->server, out->folder.path() / "venta.json",
                                          test::sample_sale());
    if (!pos) {
      std::fprintf(stderr, "%s\n", pos.error().c_str());
      return out;
    }
    out->pos = std::move(*pos);
    return out;
  }();
  return s;
}

void BM_CaptureWindow(benchmark::State& state, const char* method) {
  Scene* s = scene();
  if (!s->pos) {
    state.SkipWithError("no X server or POS window");
    return;
  }
  const platform::WindowHandle window{s->pos->window()};
  for (auto _ : state) {
    CaptureOutcome out = capture_window(*s->desktop, platform::system_clock(), window, method);
    benchmark::DoNotOptimize(out);
    if (out.report.method != method && std::string_view(method) != "wgc") {
      state.SkipWithError("capture did not use the method");
      break;
    }
  }
  state.SetLabel("1366x768");
}

BENCHMARK_CAPTURE(BM_CaptureWindow, printwindow, "printwindow")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CaptureWindow, screen, "screen")->Unit(benchmark::kMillisecond);
// Not available on X11: the attempt fails at once and "printwindow" follows.
BENCHMARK_CAPTURE(BM_CaptureWindow, wgc, "wgc")->Unit(benchmark::kMillisecond);

}  // namespace
