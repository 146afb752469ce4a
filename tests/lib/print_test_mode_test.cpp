// The --print-test mode on a scripted spooler and a support store without its thread, on
// virtual time: what it prints, logs and files, and how long it waits for the incident to be
// sent.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <thread>

#include "lib/diagnose_modes.hpp"
#include "platform/fake/fake_print_spooler.hpp"
#include "support/incidents.hpp"
#include "support/support_fixture.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

// What the mode writes, readable while it writes.
class SharedText final : public std::streambuf {
 public:
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      std::lock_guard lock(mutex_);
      text_.push_back(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(mutex_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

struct PrintTestMode : ::testing::Test {
  testing::SupportWorld world;
  std::shared_ptr<SupportState> support = world.bare_store();
  platform::FakePrintSpooler spooler;

  // Runs the mode on a thread; `each_second` runs after every virtual second the mode sleeps.
  std::string run(const std::string& printer, const std::function<void(int)>& each_second = {}) {
    SharedText written;
    std::ostream out(&written);
    std::atomic<bool> done = false;
    std::thread mode([&] {
      run_print_test_mode(out, *support, spooler, world.clock, printer);
      done = true;
    });
    // One virtual second each time the mode sleeps, once it has told how the print went; a
    // loaded machine may let one sleep take two seconds, which only makes the mode's checks come
    // sooner. The print's own wait is left alone: the spooler answers it in real time, and
    // stepping past its limit would turn a print that went through into a time-out.
    int second = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      if (written.text().empty()) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      if (!world.clock.wait_for_sleepers(1, 10ms)) continue;
      if (each_second) each_second(++second);
      world.clock.advance(1s);
      std::this_thread::sleep_for(2ms);  // a sleeper notices new time within 1 ms
    }
    while (!done) {  // never leave the mode waiting
      world.clock.advance(1min);
      std::this_thread::sleep_for(1ms);
    }
    mode.join();
    return written.text();
  }
};

TEST_F(PrintTestMode, SuccessIsPrintedAndLogged) {
  platform::PrinterDestination caja;
  caja.name = "Caja";
  spooler.add_printer(caja);
  EXPECT_EQ(run("Caja"), "Ticket de prueba enviado a Caja\n");
  ASSERT_FALSE(support->log_tail.empty());
  EXPECT_EQ(support->log_tail.back().text, "Ticket de prueba enviado a Caja");
  EXPECT_EQ(support->log_tail.back().level, "INFO");
  EXPECT_TRUE(list_incidents(*support).empty());
}

TEST_F(PrintTestMode, AFailureFilesTheIncidentAndGivesUpWaitingAfterThirtySeconds) {
  platform::PrinterDestination caja;
  caja.name = "Caja";
  spooler.add_printer(caja);
  spooler.fail_print(platform::RawPrintError{platform::RawPrintError::Step::start, "rechazado"});
  const auto start = world.clock.steady_ms();
  const std::string out = run("Caja");
  const auto incidents = list_incidents(*support);
  ASSERT_EQ(incidents.size(), 1u);
  const Incident& incident = incidents[0];
  EXPECT_EQ(incident.code, "PRINTER_TEST_FAILED");
  EXPECT_EQ(incident.title, "No se pudo imprimir el ticket de prueba");
  EXPECT_EQ(incident.human,
            "Revisa que la impresora esté prendida, con papel y bien conectada, o elige otra.");
  EXPECT_EQ(incident.reason, "Impresora \"Caja\": La impresora no aceptó el trabajo.");
  EXPECT_EQ(incident.context.at("Impresora"), "Caja");
  EXPECT_EQ(out, "Falló: La impresora no aceptó el trabajo.\nIncidencia " + incident.folio +
                     " (x1) · mandando a Mercavo…\nAún no llega (sin conexión). Se reintenta sola "
                     "cuando abra el Connector.\n");
  // Thirty checks a second apart.
  EXPECT_GE(world.clock.steady_ms() - start, 30'000);

  // A second failure raises the count of the same incident.
  const std::string again = run("Caja");
  EXPECT_NE(again.find("Incidencia " + incident.folio + " (x2)"), std::string::npos) << again;
}

TEST_F(PrintTestMode, StopsWaitingOnceTheIncidentIsSent) {
  const auto start = world.clock.steady_ms();
  const std::string out = run("no_existe", [&](int second) {
    if (second < 2) return;
    std::lock_guard lock(support->mutex);
    for (auto& i : support->incidents) i.sent = true;  // what the support thread does
  });
  const auto incidents = list_incidents(*support);
  ASSERT_EQ(incidents.size(), 1u);
  EXPECT_TRUE(out.starts_with("Falló: OpenPrinter: ")) << out;
  EXPECT_TRUE(out.ends_with("Llegó a Mercavo: " + incidents[0].folio + "\n")) << out;
  EXPECT_LT(world.clock.steady_ms() - start, 30'000);
}

}  // namespace
}  // namespace mercavo
