// Twenty background commands at once on their real bodies (the private cupsd, the loopback
// backend, the firewall bodies over a scripted runner), two of them ticket probes that wait for
// a receipt, while the event-loop commands keep answering at once and a reader stores new window
// reads as the reading loop does. Every call is answered exactly once.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "command_world.hpp"
#include "lan/firewall.hpp"
#include "support_files/private_cupsd.hpp"
#include "support_files/receipt_builder.hpp"
#include "support_files/window_read_fixture.hpp"

namespace mercavo {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::CommandWorld;
using testing::ScriptedAnswer;
using namespace std::chrono_literals;

class ExitZeroRunner final : public platform::ChildProcesses {
 public:
  std::expected<platform::ChildResult, std::string> run(const platform::ChildRequest&) override {
    platform::ChildResult result;
    result.exit_code = 0;
    return result;
  }
};

std::size_t subscription_requests(test::PrivateCupsd& cupsd) {
  const std::string log = cupsd.access_log();
  std::size_t count = 0;
  for (std::size_t at = log.find("Create-Printer-Subscriptions"); at != std::string::npos;
       at = log.find("Create-Printer-Subscriptions", at + 1)) {
    ++count;
  }
  return count;
}

TEST(Concurrency, TwentyBackgroundCommandsWhileTheEventLoopKeepsAnswering) {
  auto& cupsd = test::PrivateCupsd::shared();
  test::LoopbackPrinter printer;
  cupsd.add_raw_queue("conc_sonda", printer.device_uri());
  cupsd.add_raw_queue("conc_caja", printer.device_uri());

  CommandWorld w;
  w.server.set_handler("connector_link", [](const testing::RecordedRequest&) {
    return ScriptedAnswer::json(
        R"({"token":"tok","org":"Luz","store":"Centro","register":"Caja 1","device":"Tablet"})");
  });
  ExitZeroRunner runner;
  FirewallOptions firewall;
  firewall.children = &runner;
  firewall.elevate = false;
  w.services.bodies.firewall_status = [&] { return firewall_status_body(firewall); };
  w.services.bodies.firewall_allow = [&] { return firewall_allow_body(firewall); };
  w.with_state([](LiveState& s) { s.last_read = fixtures::full_window_read(); });

  // A reader storing reads and a poller of the link, as the engine's loops do.
  std::jthread reader([&](std::stop_token stop) {
    for (int i = 0; !stop.stop_requested(); ++i) {
      WindowRead read = fixtures::full_window_read(20 + i % 20);
      std::lock_guard lock(w.live->mutex);
      w.live->state.last_read = std::move(read);
    }
  });

  const std::size_t asked = subscription_requests(cupsd);
  std::vector<std::pair<std::string, std::shared_ptr<Answer>>> probes;
  for (int i = 0; i < 2; ++i) {
    probes.emplace_back("ticket_probe",
                        w.call("ticket_probe", R"({"printer":"conc_sonda","program":"sicar"})"));
  }
  const std::vector<std::pair<std::string, std::string>> others = {
      {"list_printers", "{}"},
      {"spool_report", R"({"printer":"conc_caja"})"},
      {"print_test", R"({"printer":"conc_caja"})"},
      {"link_connect", R"({"code":"ABC123"})"},
      {"save_capture", "{}"},
      {"firewall_status", "{}"},
      {"list_printers", "{}"},
      {"spool_report", R"({"printer":"conc_caja"})"},
      {"print_test", R"({"printer":"conc_caja"})"},
      {"calibrate", "{}"},
      {"link_connect", R"({"code":"ABC123"})"},
      {"save_capture", R"({"program":null})"},
      {"firewall_status", "{}"},
      {"list_printers", "{}"},
      {"spool_report", R"({"printer":"conc_caja"})"},
      {"print_test", R"({"printer":"conc_caja"})"},
      {"link_disconnect", "{}"},
      {"firewall_allow", "{}"},
  };
  std::vector<std::pair<std::string, std::shared_ptr<Answer>>> answers;
  for (const auto& [command, payload] : others)
    answers.emplace_back(command, w.call(command, payload));

  // Meanwhile the page's polls are answered on the spot, every one of them.
  // Both probes have learnt the queue once each has asked for its subscription (the server grants
  // one a printer; the other watch lists the queue instead).
  ASSERT_TRUE(
      CommandWorld::eventually([&] { return subscription_requests(cupsd) >= asked + 2; }, 30s));
  for (int round = 0; round < 50; ++round) {
    for (const char* command :
         {"link_status", "live_snapshot", "support_incidents", "support_info", "load_config"}) {
      auto answer = w.call(command);
      ASSERT_TRUE(answer->answered()) << command << " waited";
      ASSERT_EQ(answer->count(), 1);
    }
  }

  for (auto& [command, answer] : answers) {
    ASSERT_TRUE(answer->wait(60s)) << command;
  }
  EXPECT_FALSE(probes[0].second->answered()) << "the probes wait for a receipt";
  EXPECT_FALSE(probes[1].second->answered());
  EXPECT_EQ(w.answer_of("link_status")->count(), 1);

  cupsd.lp_raw("conc_sonda", test::sample_receipt("C-20", 2));
  for (auto& [command, answer] : probes) {
    ASSERT_TRUE(answer->wait(60s)) << command;
    EXPECT_EQ(answer->json()["cart"]["folio"], "C-20");
  }
  reader.request_stop();
  reader.join();

  for (auto& [command, answer] : answers) {
    SCOPED_TRACE(command);
    EXPECT_EQ(answer->count(), 1);
    if (command == "save_capture" || command == "calibrate") {
      EXPECT_EQ(answer->failure(), "Primero elige el programa de venta.");
    } else if (command == "list_printers") {
      EXPECT_TRUE(answer->json().is_array());
    } else if (command == "spool_report") {
      EXPECT_EQ(answer->json()["printer"], "conc_caja");
    } else if (command == "print_test" || command == "link_disconnect") {
      EXPECT_EQ(answer->json(), nullptr);
    } else if (command == "firewall_allow") {
      // Whatever the body makes of the scripted runner's answers, the command answers it.
      const auto direct = firewall_allow_body(firewall);
      if (direct) {
        EXPECT_EQ(answer->json(), nullptr);
      } else {
        EXPECT_EQ(answer->failure(), direct.error());
      }
    } else if (command == "firewall_status") {
      EXPECT_TRUE(answer->text == "true" || answer->text == "false") << answer->text;
    } else if (command == "link_connect") {
      EXPECT_TRUE(answer->json().is_object());
    }
  }
  // The three test tickets and the receipt reached the printer.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(printer.next_job(20s).has_value()) << i;
}

}  // namespace
}  // namespace mercavo
