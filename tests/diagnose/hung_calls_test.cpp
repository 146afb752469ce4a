// The calls into a spooler or a serial port that may never answer, asked again and again while
// they hang (as the web interface does from many background tasks at once): each resource holds
// one thread, however often it is asked, and answers again once it comes back.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "diagnose/printer_list.hpp"
#include "diagnose/program_diagnosis.hpp"
#include "diagnose/serial_probe.hpp"
#include "diagnose/spool_report.hpp"
#include "diagnosis_fixture.hpp"
#include "platform/fake/fake_serial_ports.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "spool/test_ticket.hpp"
#include "support_files/hanging_spooler.hpp"
#include "support_files/thread_count.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++n;
  }
  return n;
}

bool settles_at(std::size_t count) {
  for (int i = 0; i < 5000; ++i) {
    if (thread_count() == count) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

struct HungCase {
  const char* name;
  std::chrono::milliseconds limit;
  // One call on the hung resource; true when it gave the time-out answer.
  std::function<bool(platform::Clock&)> call;
  // Lets the resource answer again.
  std::function<void()> release;
  // Whether the resource is still held by a call.
  std::function<bool()> busy;
};

TEST(HungCalls, AHundredCallsOnAHungResourceHoldOneThreadAndItAnswersAgainAfterwards) {
  // The resources outlive the test: a call they hold may end after it.
  static test::HangingSpooler listing, describing, printing;
  static platform::FakeSerialPorts ports;
  static CallLane list_lane, report_lane, ticket_lane;
  static CallLanes serial_lanes;
  ports.set_ports({{"ttyUSB0", "ftdi_sio"}});
  ports.block("ttyUSB0");
  // Threads a runtime starts along with the first thread (a sanitizer's) are there before
  // anything is counted.
  std::thread([] {}).join();

  const HungCase cases[] = {
      {"printer list", 15s,
       [](platform::Clock& clock) {
         return enumerate_printers(listing, clock, list_lane, 15s).empty();
       },
       [] { listing.release(); }, [] { return list_lane.busy(); }},
      {"spool report", 15s,
       [](platform::Clock& clock) {
         return spool_report_body(describing, clock, report_lane, "Caja", 15s).note ==
                "No se pudo abrir la impresora: el servicio de impresión no respondió en 15 s";
       },
       [] { describing.release(); }, [] { return report_lane.busy(); }},
      {"test ticket", 30s,
       [](platform::Clock& clock) {
         const auto job = print_test_ticket(printing, clock, ticket_lane, "Caja", 30s);
         return !job && job.error().starts_with("La impresora no respondió en 30 segundos");
       },
       [] { printing.release(); }, [] { return ticket_lane.busy(); }},
      {"serial probe", 2s,
       [](platform::Clock& clock) {
         const SerialProbe probe = probe_serial_ports(ports, clock, serial_lanes, 2s);
         return probe.com_status.size() == 1 &&
                probe.com_status[0].detail ==
                    "El puerto no respondió en 2000 ms; quizá el adaptador se quedó trabado.";
       },
       [] { ports.release(); }, [] { return serial_lanes.lane("ttyUSB0").busy(); }},
  };

  for (const HungCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = thread_count();
    platform::VirtualClock clock;
    std::atomic<int> calls = 0, timed_out = 0;
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
      callers.emplace_back([&] {
        for (int i = 0; i < 25; ++i) {
          if (c.call(clock)) ++timed_out;
          ++calls;
        }
      });
    }
    // Every wait on the clock ends at its limit.
    while (calls < 100) {
      if (clock.sleepers() > 0) {
        clock.advance(c.limit);
      } else {
        std::this_thread::sleep_for(100us);
      }
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(timed_out, 100);
    EXPECT_EQ(thread_count(), before + 1);  // the one call the resource holds

    c.release();
    for (int i = 0; i < 5000 && c.busy(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(c.busy());
    EXPECT_TRUE(settles_at(before));
  }

  // Answering again: the lanes take new calls and give their results.
  platform::VirtualClock clock;
  const auto job = print_test_ticket(printing, clock, ticket_lane, "Caja", 30s);
  ASSERT_TRUE(job);
  EXPECT_EQ(*job, 1u);
  EXPECT_EQ(spool_report_body(describing, clock, report_lane, "Caja", 15s).note,
            "No se pudo abrir la impresora: no");
  EXPECT_EQ(probe_serial_ports(ports, clock, serial_lanes, 2s).com_status.at(0).status, "libre");
}

// Diagnoses beside a serial adapter whose open never returns, on the serial lanes the program's
// own diagnosis services hand out: however many diagnoses run, the port holds one thread, and
// each diagnosis reports it at the open's limit.
TEST(HungCalls, DiagnosesBesideAStuckSerialAdapterShareOneThreadOnIt) {
  // The port outlives the test: the open it holds may end after it.
  static testing::DiagnosisFakes fakes;
  fakes.serial.set_ports({{"ttyUSB9", "ftdi_sio"}});
  fakes.serial.block("ttyUSB9");
  std::thread([] {}).join();
  const std::size_t before = test::steady_thread_count();
  constexpr int kCallers = 4, kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> stuck = 0;
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
      callers.emplace_back([&] {
        DiagnosisServices services = fakes.services();
        services.serial_lanes = system_diagnosis_services(fakes.clock).serial_lanes;
        const DiagnosisReport report = run_program_diagnosis(services, "sicar");
        if (report.com_status.size() == 1 &&
            report.com_status[0].detail ==
                "El puerto no respondió en 2000 ms; quizá el adaptador se quedó trabado.") {
          ++stuck;
        }
      });
    }
    ASSERT_TRUE(fakes.clock.wait_for_sleepers(kCallers)) << "round " << round;
    fakes.clock.advance(kSerialOpenLimit);
    for (auto& t : callers) t.join();
    EXPECT_EQ(stuck, kCallers) << "round " << round;
    // The callers are gone; what is left is the one open the port holds.
    const std::size_t now = test::threads_settled_at_most(before + 1);
    EXPECT_LE(now, before + 1) << "round " << round << ": " << now - before
                               << " threads more than before the diagnoses";
  }
  fakes.serial.release();
}

}  // namespace
}  // namespace mercavo
