// Printer classification, the printer sort, and the printer tools on a scripted spooler: a
// spooler that never answers, an EMF queue, a spool folder that cannot be listed.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <thread>

#include "diagnose/printer_list.hpp"
#include "diagnose/spool_report.hpp"
#include "platform/fake/fake_print_spooler.hpp"
#include "platform/fake/virtual_clock.hpp"
#include "support_files/hanging_spooler.hpp"
#include "support_files/temp_folder.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;

TEST(PrinterClassification, ByNameAndDriverNeverByPort) {
  struct Case {
    std::string name;
    std::string driver;
    bool is_virtual;
    bool ticket_like;
  };
  const std::vector<Case> cases{
      {"Microsoft Print to PDF", "Microsoft Print To PDF", true, false},
      {"Fax", "Microsoft Shared Fax Driver", true, false},
      {"OneNote", "Send To Microsoft OneNote 16 Driver", true, false},
      {"Fax POS", "", true, false},  // virtual wins over a receipt word
      {"EPSON TM-T20III Receipt", "EPSON TM-T20III Receipt", false, true},
      {"POS-58", "", false, true},
      {"XP-80C", "", false, true},
      {"Caja", "Bixolon SRP-350", false, true},  // a word in the driver only
      {"IMPRESORA TÉRMICA", "", false, true},    // full lower-casing
      {"Star TSP100", "", false, true},
      {"HP LaserJet", "HP Universal", false, false},
      {"Oficina", "Generic / Text Only", false, false},
  };
  for (const auto& c : cases) {
    const PrinterClass got = classify_printer(c.name, c.driver);
    EXPECT_EQ(got.is_virtual, c.is_virtual) << c.name;
    EXPECT_EQ(got.ticket_like, c.ticket_like) << c.name;
  }
}

TEST(PrinterClassification, APortNameTakesNoPart) {
  CallLane lane;
  platform::FakePrintSpooler spooler;
  platform::PrinterDestination d;
  d.name = "Oficina";
  d.driver = "Generic";
  d.port = "usb://POS/58mm-receipt";
  spooler.add_printer(d);
  const auto list = enumerate_printers(spooler, platform::system_clock(), lane);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(list[0].ticket_like);
  EXPECT_EQ(list[0].port, "usb://POS/58mm-receipt");
}

PrinterInfo printer(std::string name, bool is_virtual, bool ticket, bool offline, bool dflt) {
  PrinterInfo p;
  p.name = std::move(name);
  p.is_virtual = is_virtual;
  p.ticket_like = ticket;
  p.offline = offline;
  p.is_default = dflt;
  return p;
}

std::vector<std::string> names_of(const std::vector<PrinterInfo>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(p.name);
  return out;
}

TEST(PrinterSort, OrderOfTheFourKeysAndStability) {
  std::vector<PrinterInfo> list{
      printer("pdf", true, false, false, true),    printer("oficina", false, false, false, false),
      printer("caja1", false, true, false, false), printer("apagada", false, true, true, true),
      printer("caja2", false, true, false, false), printer("predet", false, true, false, true),
  };
  sort_printers(list);
  EXPECT_EQ(names_of(list),
            (std::vector<std::string>{"predet", "caja1", "caja2", "apagada", "oficina", "pdf"}));
}

TEST(PrinterSort, LongListsSortTheSameWay) {
  std::vector<PrinterInfo> small;
  for (int i = 0; i < 30; ++i) {
    small.push_back(printer(std::to_string(i), i % 5 == 0, i % 3 == 0, i % 4 == 0, i == 17));
  }
  std::vector<PrinterInfo> by_insertion = small;
  for (std::size_t i = 1; i < by_insertion.size(); ++i) sort_printers_small(by_insertion, i);
  std::vector<PrinterInfo> by_merge = small;
  sort_printers(by_merge);
  EXPECT_EQ(names_of(by_insertion), names_of(by_merge));
}

TEST(PrinterList, DefaultIsMatchedExactlyAndAFailedListingIsEmpty) {
  CallLane lane;
  platform::FakePrintSpooler spooler;
  for (const char* name : {"Caja", "caja"}) {
    platform::PrinterDestination d;
    d.name = name;
    d.driver = "POS-80";
    spooler.add_printer(d);
  }
  spooler.set_default_printer("caja");
  const auto list = enumerate_printers(spooler, platform::system_clock(), lane);
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"caja", "Caja"}));
  EXPECT_TRUE(list[0].is_default);
  EXPECT_FALSE(list[1].is_default);

  spooler.fail_listing("el servicio no está corriendo");
  EXPECT_TRUE(enumerate_printers(spooler, platform::system_clock(), lane).empty());
}

// Runs `call` on a thread and moves the virtual clock past `limit` each time the call waits on
// it, until it returns; the spooler is let go afterwards.
template <class F>
auto past_the_limit(platform::VirtualClock& clock, test::HangingSpooler& spooler,
                    std::chrono::milliseconds limit, F call) {
  std::optional<decltype(call())> result;
  std::atomic<bool> done = false;
  std::thread runner([&] {
    result = call();
    done = true;
  });
  for (int i = 0; i < 10 && !done; ++i) {
    if (!clock.wait_for_sleepers(1, 2s)) continue;
    clock.advance(limit);
    // The waiter notices the new time within a millisecond of real time.
    for (int j = 0; j < 200 && !done; ++j) std::this_thread::sleep_for(5ms);
  }
  spooler.release();
  runner.join();
  return *result;
}

TEST(PrinterTools, ASpoolerThatNeverAnswersGivesUpAtTheLimit) {
  CallLane lane;
  static test::HangingSpooler spooler;  // the abandoned calls may outlive the test
  platform::VirtualClock clock;
  const auto list = past_the_limit(clock, spooler, 15s,
                                   [&] { return enumerate_printers(spooler, clock, lane, 15s); });
  EXPECT_TRUE(list.empty());
  while (lane.busy()) std::this_thread::sleep_for(1ms);  // the let-go call is over
}

TEST(PrinterTools, SpoolReportGivesUpOnASpoolerThatNeverAnswers) {
  CallLane lane;
  static test::HangingSpooler spooler;
  platform::VirtualClock clock;
  const auto report = past_the_limit(
      clock, spooler, 15s, [&] { return spool_report_body(spooler, clock, lane, "Caja", 15s); });
  while (lane.busy()) std::this_thread::sleep_for(1ms);  // the let-go call is over
  EXPECT_EQ(report.note,
            "No se pudo abrir la impresora: el servicio de impresión no respondió en 15 s");
  EXPECT_EQ(report.spool_dir, "/no/existe/spool");
  ASSERT_FALSE(report.spool_dir_readable);
  EXPECT_EQ(report.spool_dir_readable.error(), "No such file or directory (código 2)");
}

TEST(SpoolReport, NoteByDataTypeAndTheSpoolFolderCount) {
  CallLane lane;
  testing::TempFolder spool;
  platform::FakePrintSpooler spooler;
  spooler.set_spool_folder(spool.path());
  struct Case {
    std::string datatype;
    bool emf;
  };
  for (const Case& c : std::vector<Case>{
           {"RAW", false}, {"nt emf 1.008", true}, {"", false}, {"NT EMF 1.008", true}}) {
    platform::PrinterDestination d;
    d.name = "cola " + c.datatype;
    d.datatype = c.datatype;
    d.driver = "Controlador";
    spooler.add_printer(d);
    const SpoolReport r = spool_report_body(spooler, platform::system_clock(), lane, d.name);
    EXPECT_EQ(r.datatype, c.datatype);
    EXPECT_EQ(r.note.starts_with("La cola usa EMF por defecto"), c.emf) << c.datatype;
    EXPECT_EQ(r.spool_dir_readable, 0u);
  }
  std::ofstream(spool / "d00001-001") << "x";
  std::ofstream(spool / "c00001") << "x";
  EXPECT_EQ(
      spool_report_body(spooler, platform::system_clock(), lane, "cola RAW").spool_dir_readable,
      2u);
}

}  // namespace
}  // namespace mercavo

namespace mercavo {
namespace {

TEST(PrinterTools, LoginsInDeviceAddressesAreNeverShown) {
  CallLane lane;
  // A spooler that hands out an address with its login (the seam removes it; this is the last
  // guard before the list, the log and the reports).
  platform::FakePrintSpooler spooler;
  platform::PrinterDestination d;
  d.name = "Caja";
  d.port = "ipp://cajero:secreto@10.0.0.9/ipp/print";
  spooler.add_printer(d);
  const auto list = enumerate_printers(spooler, platform::system_clock(), lane);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].port, "ipp://10.0.0.9/ipp/print");
  EXPECT_EQ(printer_list_log_text(list), "Impresoras: Caja [ipp://10.0.0.9/ipp/print]");

  // An error text that quotes the address.
  platform::FakePrintSpooler failing;
  failing.fail_listing("x");
  const SpoolReport r = spool_report_body(failing, platform::system_clock(), lane, "ipp://a:b@h/q");
  EXPECT_EQ(r.note.find("a:b@"), std::string::npos) << r.note;
}

}  // namespace
}  // namespace mercavo
