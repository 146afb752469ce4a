// The desktop program on a test desktop (Xvfb, a private session bus, a home of its own), run
// as its test build so the page can be asked when it is drawn:
//   StartToPageDrawn: from starting the process to the page's first text drawn in the main
//     window; the memory (PSS) of the program and of its web-view processes together with the
//     page shown and the live engine running, as counters.
//   HiddenAtRest/<seconds>: the processor time the program and its web-view processes take
//     with the window hidden and no POS program, as a share of one core.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support_files/desktop_session.hpp"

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
    auto ticks = [&] {
      long web = 0;
      for (int pid : test::descendant_processes(probe->pid())) web += cpu_ticks(pid);
      return std::pair{cpu_ticks(probe->pid()), web};
    };
    const auto before = ticks();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const auto after = ticks();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double per_tick = 100.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds;
    program_share = static_cast<double>(after.first - before.first) * per_tick;
    web_share = static_cast<double>(after.second - before.second) * per_tick;
    state.SetIterationTime(seconds);
    probe->stop(0ms);
  }
  state.counters["program_cpu_percent"] = program_share;
  state.counters["web_views_cpu_percent"] = web_share;
  state.counters["cpu_percent_of_one_core"] = program_share + web_share;
}
BENCHMARK(HiddenAtRest)->Arg(60)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
