// From `lp -o raw` to a decoded job: a 3 KB receipt printed to a raw queue of a private cupsd
// (its device a loopback listener) until the watch has queued the decoded job.

#include <benchmark/benchmark.h>

#include <thread>

#include "spool/print_capture.hpp"
#include "support_files/private_cupsd.hpp"
#include "support_files/receipt_builder.hpp"

namespace {

using namespace std::chrono_literals;

void lp_to_decoded_job(benchmark::State& state) {
  auto& cupsd = mercavo::test::PrivateCupsd::shared();
  mercavo::test::LoopbackPrinter printer;
  cupsd.add_raw_queue("banco", printer.device_uri());
  std::atomic<std::uint64_t> seen{0};
  mercavo::PrintJobQueue queue;
  std::atomic<bool> stop{false};
  const std::size_t granted = cupsd.subscriptions_granted();
  std::thread watcher([&] {
    (void)mercavo::watch_print_queue(mercavo::system_print_capture(), "banco", seen, queue, true,
                                     [&] { return !stop.load(); });
  });
  if (!cupsd.wait_for_subscriptions(granted + 1)) state.SkipWithError("the watch did not start");
  const std::string receipt = mercavo::test::sample_receipt("A-10234", 30);
  for (auto _ : state) {
    cupsd.lp_raw("banco", receipt);
    const auto end = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      {
        std::lock_guard lock(queue.mutex);
        if (!queue.jobs.empty()) {
          queue.jobs.clear();
          break;
        }
      }
      if (std::chrono::steady_clock::now() > end) {
        state.SkipWithError("no job captured in 20 s");
        break;
      }
      std::this_thread::sleep_for(1ms);
    }
    (void)printer.next_job(5s);
  }
  stop = true;
  watcher.join();
}
BENCHMARK(lp_to_decoded_job)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace
