// The desktop program on a test desktop (Xvfb, a private session bus, a home of its own), run
// as its test build so the page can be asked when it is drawn:
//   StartToPageDrawn: from starting the process to the page's first text drawn in the main
//     window; the memory (PSS) of the program and of its web-view processes together with the
//     page shown and the live engine running, as counters.
//   HiddenAtRest/<seconds>: the processor time the program and its web-view processes take
//     with the window hidden and no POS program, as a share of one core.
//   LivePanelBesideAPosWindow/<seconds>: the same share for an installation that is paired and
//     set up, its status screen open with the live reading panel, beside the simulated POS
//     window showing a sale that does not change.
//   SaleChangeToLivePanel: from the POS window drawing a changed sale to the live reading panel
//     showing its new total.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support_files/backend_server.hpp"
#include "support_files/desktop_session.hpp"
#include "support_files/private_cupsd.hpp"
#include "support_files/shell_page.hpp"

namespace {

using namespace mercavo;
using namespace std::chrono_literals;

double pss_mib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long kib = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> kib;
      break;
    }
    in.ignore(1 << 12, '\n');
  }
  return static_cast<double>(kib) / 1024.0;
}

// User and system time of the process, in clock ticks.
long cpu_ticks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  long utime = 0;
  long stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

bool page_drawn(test::ChildProcess& probe) {
  return test::wait_until(
      [&] {
        const std::string answer = test::run_in_page(
            probe,
            "if (location.protocol !== 'mercavo:' || document.readyState !== 'complete') "
            "  return null;"
            "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
            "return document.body.innerText.trim().length > 0;");
        return answer == "ok true";
      },
      60s);
}

// The share of one core that the program and its web-view processes take over `window`.
struct CpuShare {
  double program = 0;
  double web_views = 0;
  double seconds = 0;
};

CpuShare measure_cpu(test::ChildProcess& probe, std::chrono::seconds window) {
  auto ticks = [&] {
    long web = 0;
    for (int pid : test::descendant_processes(probe.pid())) web += cpu_ticks(pid);
    return std::pair{cpu_ticks(probe.pid()), web};
  };
  const auto before = ticks();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(window);
  const auto after = ticks();
  CpuShare share;
  share.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double per_tick = 100.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)) / share.seconds;
  share.program = static_cast<double>(after.first - before.first) * per_tick;
  share.web_views = static_cast<double>(after.second - before.second) * per_tick;
  return share;
}

void StartToPageDrawn(benchmark::State& state) {
  auto desktop = test::DesktopSession::shared();
  if (!desktop) {
    state.SkipWithError(desktop.error().c_str());
    return;
  }
  double program_pss = 0;
  double web_pss = 0;
  for (auto _ : state) {
    test::ProgramHome home{MERCAVO_CONNECTOR_EXE, MERCAVO_SHELL_PROBE_EXE};
    const auto start = std::chrono::steady_clock::now();
    auto probe = home.start(**desktop, {.args = {}, .probe = true});
    if (!probe || probe->read_line(60s) != "ready" || !page_drawn(*probe)) {
      state.SkipWithError("the page was not drawn");
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Settled: the engine's loops have started and the page has polled.
    std::this_thread::sleep_for(5s);
    program_pss = pss_mib(probe->pid());
    web_pss = 0;
    for (int pid : test::descendant_processes(probe->pid())) web_pss += pss_mib(pid);
    probe->stop(0ms);
  }
  state.counters["program_pss_MiB"] = program_pss;
  state.counters["web_views_pss_MiB"] = web_pss;
}
BENCHMARK(StartToPageDrawn)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void HiddenAtRest(benchmark::State& state) {
  auto desktop = test::DesktopSession::shared();
  if (!desktop) {
    state.SkipWithError(desktop.error().c_str());
    return;
  }
  const auto window = std::chrono::seconds(state.range(0));
  double program_share = 0;
  double web_share = 0;
  for (auto _ : state) {
    test::ProgramHome home{MERCAVO_CONNECTOR_EXE, MERCAVO_SHELL_PROBE_EXE};
    auto probe = home.start(**desktop, {.args = {"--hidden"}, .probe = true});
    if (!probe || probe->read_line(60s) != "ready" ||
        !test::wait_until(
            [&] {
              return test::run_in_page(*probe,
                                       "return location.protocol === 'mercavo:' && "
                                       "document.readyState === 'complete';") == "ok true";
            },
            60s)) {
      state.SkipWithError("the page did not load");
      return;
    }
    // At rest: the web processes have finished starting.
    std::this_thread::sleep_for(15s);
    const CpuShare share = measure_cpu(*probe, window);
    program_share = share.program;
    web_share = share.web_views;
    state.SetIterationTime(share.seconds);
    probe->stop(0ms);
  }
  state.counters["program_cpu_percent"] = program_share;
  state.counters["web_views_cpu_percent"] = web_share;
  state.counters["cpu_percent_of_one_core"] = program_share + web_share;
}
BENCHMARK(HiddenAtRest)->Arg(60)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// A paired and set-up installation on the test desktop beside the simulated POS window, its
// status screen open with the live reading panel showing the window's sale.
class LiveRoad {
 public:
  static std::expected<std::unique_ptr<LiveRoad>, std::string> open() {
    auto desktop = test::DesktopSession::shared();
    if (!desktop) return std::unexpected(desktop.error());
    std::unique_ptr<LiveRoad> road(new LiveRoad());
    try {
      test::PrivateCupsd::shared().add_raw_queue("Termica_Caja", road->printer_.device_uri());
    } catch (const std::exception& e) {
      return std::unexpected(e.what());
    }
    auto pos = test::FakePosWindow::start((*desktop)->xvfb(), road->sale_folder_ / "venta.json",
                                          test::sample_sale());
    if (!pos) return std::unexpected(pos.error());
    road->pos_ = std::move(*pos);
    test::write_set_up_installation(road->home_, "Termica_Caja");
    road->probe_ = road->home_.start(
        **desktop, {.args = {}, .backend_url = road->backend_.base_url(), .probe = true});
    if (!road->probe_ || road->probe_->read_line(60s) != "ready") {
      return std::unexpected("the program did not start");
    }
    road->page_ = std::make_unique<test::ShellPage>(*road->probe_);
    if (!road->page_->wait_heading("Lo que se está leyendo", 60s) ||
        !road->page_->wait_text("Total\n$262.50", 60s)) {
      return std::unexpected("the live reading panel did not show the sale");
    }
    return road;
  }

  test::ChildProcess& probe() { return *probe_; }
  test::ShellPage& page() { return *page_; }
  test::FakePosWindow& pos() { return *pos_; }

 private:
  LiveRoad() = default;
  testing::BackendServer backend_;
  test::LoopbackPrinter printer_;
  test::ScratchFolder sale_folder_;
  std::unique_ptr<test::FakePosWindow> pos_;
  test::ProgramHome home_{MERCAVO_CONNECTOR_EXE, MERCAVO_SHELL_PROBE_EXE};
  std::unique_ptr<test::ChildProcess> probe_;
  std::unique_ptr<test::ShellPage> page_;
};

void LivePanelBesideAPosWindow(benchmark::State& state) {
  auto road = LiveRoad::open();
  if (!road) {
    state.SkipWithError(road.error().c_str());
    return;
  }
  // Settled: the web processes have finished starting and the panel has polled for a while.
  std::this_thread::sleep_for(10s);
  CpuShare share;
  for (auto _ : state) {
    share = measure_cpu((*road)->probe(), std::chrono::seconds(state.range(0)));
    state.SetIterationTime(share.seconds);
  }
  state.counters["program_cpu_percent"] = share.program;
  state.counters["web_views_cpu_percent"] = share.web_views;
  state.counters["cpu_percent_of_one_core"] = share.program + share.web_views;
}
BENCHMARK(LivePanelBesideAPosWindow)
    ->Arg(60)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void SaleChangeToLivePanel(benchmark::State& state) {
  auto road = LiveRoad::open();
  if (!road) {
    state.SkipWithError(road.error().c_str());
    return;
  }
  // The milk's price alternates, so each round shows a total the panel has not shown before it.
  std::int64_t round = 0;
  for (auto _ : state) {
    const std::int64_t cents = 2300 + 100 * (round++ % 2);
    const std::int64_t total_cents = 26250 - 2200 + cents;
    const std::string total = "Total\n$" + std::to_string(total_cents / 100) + "." +
                              (total_cents % 100 < 10 ? "0" : "") +
                              std::to_string(total_cents % 100);
    if (!(*road)->pos().show_sale(test::sample_sale_with_milk_price(cents))) {
      state.SkipWithError("the POS window did not take the sale");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!test::wait_until([&] { return (*road)->page().text().find(total) != std::string::npos; },
                          30s)) {
      state.SkipWithError(("the panel did not show " + total).c_str());
      return;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(SaleChangeToLivePanel)->UseManualTime()->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace
