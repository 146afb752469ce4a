// The test ticket: its bytes, its road to a loopback printer through a private cupsd, and each
// way it can fail.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "platform/fake/fake_print_spooler.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "spool/test_ticket.hpp"
#include "support_files/hanging_spooler.hpp"
#include "support_files/private_cupsd.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using platform::RawPrintError;

TEST(TestTicket, BytesAreTheFixedTicket) {
  const std::string expected =
      std::string("\x1B\x40", 2) + std::string("\x1B\x61\x01", 3) + "Mercavo Connector\n" +
      "Ticket de prueba\n\n" + std::string("\x1B\x61\x00", 3) +
      "Si lees esto, la impresora\nquedo conectada.\n\n\n\n" + std::string("\x1D\x56\x42\x00", 4);
  EXPECT_EQ(std::string(kTestTicketBytes), expected);
  EXPECT_EQ(kTestTicketBytes.size(), 95u);
}

TEST(TestTicket, ArrivesByteForByteAtThePrinter) {
  test::PrivateCupsd& cupsd = test::PrivateCupsd::shared();
  test::LoopbackPrinter printer;
  cupsd.add_raw_queue("ticket_de_prueba", printer.device_uri());
  const auto job = print_test_ticket("ticket_de_prueba");
  ASSERT_TRUE(job) << job.error();
  EXPECT_GT(*job, 0u);
  EXPECT_EQ(printer.next_job(10s), std::string(kTestTicketBytes));
}

TEST(TestTicket, AnUnknownPrinterIsAnOpenPrinterError) {
  test::PrivateCupsd::shared();
  const auto job = print_test_ticket("no_existe_esta_impresora");
  ASSERT_FALSE(job);
  EXPECT_TRUE(job.error().starts_with("OpenPrinter: ")) << job.error();
  EXPECT_TRUE(job.error().ends_with(" (HRESULT 0x80070709)")) << job.error();
}

TEST(TestTicket, EachRefusalHasItsText) {
  CallLane lane;
  platform::FakePrintSpooler spooler;
  platform::PrinterDestination caja;
  caja.name = "Caja";
  spooler.add_printer(caja);
  const auto ok = print_test_ticket(spooler, platform::system_clock(), lane, "Caja");
  ASSERT_TRUE(ok);
  ASSERT_EQ(spooler.printed().size(), 1u);
  EXPECT_EQ(spooler.printed()[0].document, "Mercavo Connector - prueba");
  EXPECT_EQ(spooler.printed()[0].data, std::string(kTestTicketBytes));

  struct Case {
    RawPrintError::Step step;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {RawPrintError::Step::open, "OpenPrinter: La impresora no existe (HRESULT 0x80070709)"},
           {RawPrintError::Step::start, "La impresora no aceptó el trabajo."},
           {RawPrintError::Step::write, "No se pudo mandar el ticket a la impresora."}}) {
    spooler.fail_print(RawPrintError{c.step, "  La impresora no existe \n"});
    const auto failed = print_test_ticket(spooler, platform::system_clock(), lane, "Caja");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.text);
  }
}

TEST(TestTicket, AnErrorQuotingADeviceAddressLosesItsLogin) {
  CallLane lane;
  platform::FakePrintSpooler spooler;
  platform::PrinterDestination caja;
  caja.name = "Caja";
  spooler.add_printer(caja);
  spooler.fail_print(RawPrintError{RawPrintError::Step::open,
                                   "No responde socket://cajero:secreto@10.0.0.9:9100"});
  const auto failed = print_test_ticket(spooler, platform::system_clock(), lane, "Caja");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "OpenPrinter: No responde socket://10.0.0.9:9100 (HRESULT 0x80070709)");
}

TEST(TestTicket, ASpoolerThatDoesNotTakeTheJobInTimeIsAFailure) {
  CallLane lane;
  static test::HangingSpooler spooler;  // the abandoned call may outlive the test
  platform::VirtualClock clock;
  std::optional<std::expected<std::uint32_t, std::string>> result;
  std::thread runner([&] { result = print_test_ticket(spooler, clock, lane, "Caja", 30s); });
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(30s);
  runner.join();
  spooler.release();
  while (lane.busy()) std::this_thread::sleep_for(1ms);  // the let-go call is over
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(),
            "La impresora no respondió en 30 segundos; revisa que el servicio de impresión esté "
            "funcionando.");
}

}  // namespace
}  // namespace mercavo
