// The printer commands with their real bodies on a private cupsd whose raw queues print to
// loopback listeners: the printer list, a test ticket that arrives at the printer byte for byte,
// the spool report, and a ticket probe that catches a receipt printed while it waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "command_world.hpp"
#include "diagnose/spool_report.hpp"
#include "records/json_writer.hpp"
#include "spool/test_ticket.hpp"
#include "support_files/private_cupsd.hpp"
#include "support_files/receipt_builder.hpp"
#include "support_files/thread_count.hpp"

namespace mercavo {
namespace {

using nlohmann::json;
using testing::CommandWorld;
using namespace std::chrono_literals;

class PrinterCommandsCups : public ::testing::Test {
 protected:
  void SetUp() override { cupsd_ = &test::PrivateCupsd::shared(); }

  test::PrivateCupsd* cupsd_ = nullptr;
  test::LoopbackPrinter printer_;
  CommandWorld w_;
};

TEST_F(PrinterCommandsCups, TheListNamesTheQueuesAndIsLogged) {
  cupsd_->add_raw_queue("cmd_lista_EPSON_TM-T20", printer_.device_uri());
  auto answer = w_.call("list_printers");
  ASSERT_TRUE(answer->wait());
  const json printers = answer->json();
  ASSERT_TRUE(printers.is_array());
  const auto mine = std::ranges::find_if(
      printers, [](const json& p) { return p["name"] == "cmd_lista_EPSON_TM-T20"; });
  ASSERT_NE(mine, printers.end()) << answer->text;
  EXPECT_EQ((*mine)["ticket_like"], true);
  EXPECT_EQ((*mine)["is_virtual"], false);
  EXPECT_EQ((*mine)["port"], printer_.device_uri());
  const std::string line = w_.log_texts().back();
  EXPECT_TRUE(line.starts_with("INFO Impresoras: ")) << line;
  EXPECT_NE(line.find("cmd_lista_EPSON_TM-T20 [" + printer_.device_uri() + "]"), std::string::npos)
      << line;
}

TEST_F(PrinterCommandsCups, ATestTicketReachesThePrinterAndAMissingOneIsFiled) {
  cupsd_->add_raw_queue("cmd_prueba", printer_.device_uri());
  auto printed = w_.call("print_test", R"({"printer":"cmd_prueba"})");
  ASSERT_TRUE(printed->wait(60s));
  EXPECT_EQ(printed->json(), nullptr);
  const auto job = printer_.next_job(20s);
  ASSERT_TRUE(job.has_value());
  EXPECT_EQ(*job, kTestTicketBytes);
  EXPECT_EQ(w_.log_texts().back(), "INFO Ticket de prueba enviado a cmd_prueba");

  auto missing = w_.call("print_test", R"({"printer":"cmd_no_existe"})");
  ASSERT_TRUE(missing->wait(60s));
  const auto incidents = w_.incidents();
  ASSERT_EQ(incidents.size(), 1u);
  EXPECT_EQ(incidents[0].code, "PRINTER_TEST_FAILED");
  const std::string text = missing->failure();
  EXPECT_TRUE(text.starts_with("OpenPrinter: ")) << text;
  EXPECT_TRUE(text.ends_with(" (avisamos a soporte, folio " + incidents[0].folio + ")")) << text;
}

TEST_F(PrinterCommandsCups, TheSpoolReportIsTheBodysInItsOwnOrder) {
  cupsd_->add_raw_queue("cmd_cola", printer_.device_uri());
  auto answer = w_.call("spool_report", R"({"printer":"cmd_cola"})");
  ASSERT_TRUE(answer->wait(60s));
  JsonWriter expected(JsonStyle::Compact);
  write_spool_report_json(spool_report_body("cmd_cola"), expected);
  EXPECT_EQ(answer->text, expected.text());
  EXPECT_EQ(testing::top_level_keys(answer->text),
            (std::vector<std::string>{"printer", "datatype", "driver", "keep_printed_jobs",
                                      "spool_dir", "spool_dir_readable", "note"}));
}

TEST_F(PrinterCommandsCups, TheProbeCatchesAReceiptPrintedWhileItWaits) {
  cupsd_->add_raw_queue("cmd_sonda", printer_.device_uri());
  const std::size_t granted = cupsd_->subscriptions_granted();
  auto probe = w_.call("ticket_probe", R"({"printer":"cmd_sonda","program":"eleventa"})");
  ASSERT_TRUE(cupsd_->wait_for_subscriptions(granted + 1));
  EXPECT_FALSE(probe->answered());
  cupsd_->lp_raw("cmd_sonda", test::sample_receipt("P-21", 3));
  ASSERT_TRUE(probe->wait(60s));
  const json job = probe->json();
  EXPECT_EQ(job["cart"]["folio"], "P-21");
  ASSERT_EQ(job["saved"].size(), 1u);
  const std::filesystem::path saved = job["saved"][0].get<std::string>();
  EXPECT_EQ(saved.parent_path(), w_.data_dir / "captures");
  EXPECT_TRUE(saved.filename().string().starts_with("ticket-"));
  EXPECT_EQ(std::filesystem::file_size(saved), test::sample_receipt("P-21", 3).size());
}

// A spooler that stops answering, asked again and again through the commands (as the page does
// from many tasks): each of the program's own lanes holds one thread on it, however many calls
// come, and every call is answered at its lane's limit.
TEST_F(PrinterCommandsCups, AHungSpoolerHoldsOneThreadPerLaneHoweverOftenItIsAsked) {
  cupsd_->add_raw_queue("cmd_colgada", printer_.device_uri());
  const struct {
    std::string command;
    std::chrono::milliseconds lane_limit;
    std::string answer;  // what every call answers, without the incident's folio
  } cases[] = {
      {"list_printers", 15s, "ok []"},
      {"spool_report", 15s,
       "ok No se pudo abrir la impresora: el servicio de impresión no respondió en 15 s"},
      {"print_test", 30s,
       "La impresora no respondió en 30 segundos; revisa que el servicio de impresión esté "
       "funcionando. (avisamos a soporte, folio "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    CommandWorld w;
    w.commands();
    constexpr int kCalls = 10;
    const std::size_t before = test::steady_thread_count();
    // The pool's idle threads, its timer and the one call the spooler holds.
    const std::size_t bound = before + w.services.idle_threads + 2;
    const auto frozen = cupsd_->freeze();
    for (int round = 0; round < 5; ++round) {
      std::vector<std::shared_ptr<testing::Answer>> answers;
      for (int i = 0; i < kCalls; ++i) {
        answers.push_back(w.call(c.command, R"({"printer":"cmd_colgada"})"));
      }
      // Every call waits on its lane, and the pool's timer on the calls' limits.
      ASSERT_TRUE(w.clock.wait_for_sleepers(kCalls + 1)) << "round " << round;
      w.clock.advance(c.lane_limit);
      for (auto& a : answers) {
        ASSERT_TRUE(a->wait()) << "round " << round;
        const std::string got = a->ok ? "ok " + a->text : a->text;
        if (c.command == "spool_report") {
          EXPECT_EQ(json::parse(a->text)["note"], c.answer.substr(3));
        } else {
          EXPECT_TRUE(got.starts_with(c.answer)) << got;
        }
      }
      const std::size_t now = test::threads_settled_at_most(bound);
      EXPECT_LE(now, bound) << "round " << round << ": " << now - before
                            << " threads more than before the calls";
    }
  }
}

}  // namespace
}  // namespace mercavo
