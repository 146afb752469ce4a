// What the connector's capture costs the rest of a desktop of 60 windows on a private X server:
// every window's program redraws its whole window, and the server's work is measured, with
//   0: no connector connected;
//   1: every top-level window redirected off screen, as the connection once did for as long as it
//      lived (made here by a connection of the benchmark's own);
//   2: the connector capturing one window, the only window it redirects.
// The server's resident memory is reported beside (off-screen windows hold pixmaps of their own).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "support_files/xvfb.hpp"

// Xlib's macros clash with other headers' names: included last.
#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>

namespace {

using namespace mercavo;

constexpr int kWindows = 60;

struct Scene {
  std::unique_ptr<test::Xvfb> server;
  Display* programs = nullptr;  // the connection of the desktop's programs
  std::vector<Window> windows;
  GC gc = nullptr;
};

Scene* scene() {
  static Scene* s = [] {
    auto* out = new Scene();
    auto server = test::Xvfb::start(false);
    if (!server) {
      std::fprintf(stderr, "%s\n", server.error().c_str());
      return out;
    }
    out->server = std::move(*server);
    out->programs = XOpenDisplay(out->server->display().c_str());
    if (out->programs == nullptr) return out;
    const Window root = DefaultRootWindow(out->programs);
    for (int i = 0; i < kWindows; ++i) {
      // Staggered over the screen as a busy desktop's windows overlap.
      const int x = (i % 10) * 100, y = (i / 10) * 90;
      out->windows.push_back(
          XCreateSimpleWindow(out->programs, root, x, y, 360, 270, 1, 0, 0xFFFFFF));
      XMapWindow(out->programs, out->windows.back());
    }
    out->gc = XCreateGC(out->programs, root, 0, nullptr);
    XSync(out->programs, False);
    return out;
  }();
  return s;
}

long server_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

void BM_DesktopRedraw(benchmark::State& state) {
  Scene* s = scene();
  if (s->programs == nullptr) {
    state.SkipWithError("no X server");
    return;
  }
  Display* whole = nullptr;
  std::unique_ptr<platform::Desktop> connector;
  if (state.range(0) == 1) {
    whole = XOpenDisplay(s->server->display().c_str());
    XCompositeRedirectSubwindows(whole, DefaultRootWindow(whole), CompositeRedirectAutomatic);
    XSync(whole, False);
  } else if (state.range(0) == 2) {
    connector = platform::open_x11_desktop(s->server->display());
    if (!connector->capture_window_contents(platform::WindowHandle{s->windows.front()})) {
      state.SkipWithError("capture failed");
      return;
    }
  }
  unsigned long colour = 0;
  for (auto _ : state) {
    colour ^= 0x00FF7F;
    XSetForeground(s->programs, s->gc, colour);
    for (Window w : s->windows) XFillRectangle(s->programs, w, s->gc, 0, 0, 360, 270);
    // The second round trip waits for the server's next turn, where it copies redirected
    // windows to the screen.
    XSync(s->programs, False);
    XSync(s->programs, False);
  }
  state.counters["server_rss_kib"] = static_cast<double>(server_rss_kib(s->server->server_pid()));
  state.SetItemsProcessed(state.iterations() * kWindows);
  connector.reset();
  if (whole != nullptr) XCloseDisplay(whole);
  XSync(s->programs, False);
}
// The whole-desktop case runs last: memory the server took stays with it afterwards.
BENCHMARK(BM_DesktopRedraw)->Arg(0)->Arg(2)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
