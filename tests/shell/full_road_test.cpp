// The desktop program's whole road as a shop assistant walks it, in its test build on the test
// desktop: the real commands against the loopback backend, the private cupsd with a loopback
// receipt printer and the simulated POS window showing a sale. The page is worked through its
// buttons, fields and visible texts only.

#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "spool/test_ticket.hpp"
#include "support_files/backend_server.hpp"
#include "support_files/desktop_session.hpp"
#include "support_files/private_cupsd.hpp"
#include "support_files/shell_page.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr char kQueue[] = "Termica_Caja";
constexpr char kLinkAnswer[] =
    R"({"token":"tok-camino","org":"Abarrotes Luz","store":"Centro","register":"Caja 1","device":"Tablet A"})";

json config_of(const test::ProgramHome& home) {
  return json::parse(test::read_text(home.data_dir() / "config.json"), nullptr, false);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

class FullRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (kUnderSanitizer) return;
    auto session = test::DesktopSession::shared();
    if (!session) {
      failure_ = session.error();
      return;
    }
    desktop_ = *session;
    try {
      test::PrivateCupsd& cupsd = test::PrivateCupsd::shared();
      printer_ = std::make_unique<test::LoopbackPrinter>();
      cupsd.add_raw_queue(kQueue, printer_->device_uri());
    } catch (const std::exception& e) {
      failure_ = e.what();
      return;
    }
    backend_ = std::make_unique<testing::BackendServer>();
    sale_folder_ = std::make_unique<test::ScratchFolder>();
    auto pos = test::FakePosWindow::start(desktop_->xvfb(), *sale_folder_ / "venta.json",
                                          test::sample_sale());
    if (!pos) {
      failure_ = pos.error();
      return;
    }
    pos_ = std::move(*pos);
  }

  static void TearDownTestSuite() {
    pos_.reset();
    sale_folder_.reset();
    backend_.reset();
    printer_.reset();
  }

  void SetUp() override {
    if (kUnderSanitizer) {
      GTEST_SKIP() << "the whole road reads the screen with Tesseract several times; the "
                      "sanitizers check its parts in their own tests";
    }
    ASSERT_TRUE(failure_.empty()) << failure_;
    backend_->clear_requests();
  }

  // The program's test build in `home`, its page loaded.
  std::unique_ptr<test::ChildProcess> start() {
    auto probe =
        home.start(*desktop_, {.args = {}, .backend_url = backend_->base_url(), .probe = true});
    EXPECT_TRUE(probe);
    if (!probe) return nullptr;
    EXPECT_EQ(probe->read_line(60s), "ready");
    return probe;
  }

  // The innerText of the choice cards that stand chosen.
  static json chosen_cards(test::ShellPage& page) {
    return page.value(
        "return [...document.querySelectorAll('button[aria-pressed=true]')].map((b) => "
        "norm(b.innerText));");
  }

  static std::vector<std::string> pushed_bodies() {
    std::vector<std::string> bodies;
    for (const auto& request : backend_->requests("connector_push")) {
      bodies.push_back(request.body);
    }
    return bodies;
  }

  static bool pushed(const std::string& text, std::chrono::milliseconds limit) {
    return test::wait_until(
        [&] {
          for (const auto& body : pushed_bodies()) {
            if (body.find(text) != std::string::npos) return true;
          }
          return false;
        },
        limit);
  }

  inline static test::DesktopSession* desktop_ = nullptr;
  inline static std::string failure_;
  inline static std::unique_ptr<test::LoopbackPrinter> printer_;
  inline static std::unique_ptr<testing::BackendServer> backend_;
  inline static std::unique_ptr<test::ScratchFolder> sale_folder_;
  inline static std::unique_ptr<test::FakePosWindow> pos_;

  test::ProgramHome home{MERCAVO_CONNECTOR_EXE, MERCAVO_SHELL_PROBE_EXE};
};

TEST_F(FullRoad, AFreshInstallationIsPairedGivenItsProgramAndPrinterAndPrintsItsTestTicket) {
  backend_->answer("connector_link",
                   testing::ScriptedAnswer::json(R"({"message":"código vencido"})", 400));
  backend_->answer("connector_link", testing::ScriptedAnswer::json(kLinkAnswer));
  auto probe = start();
  ASSERT_TRUE(probe);
  test::ShellPage page(*probe);

  // The tablet's code: the backend's refusal is shown and the code asked again.
  ASSERT_TRUE(page.wait_heading("Conecta la tablet de esta caja")) << page.text();
  ASSERT_TRUE(page.fill("Código de la tablet", "zz9zz9"));
  ASSERT_TRUE(page.click("Conectar"));
  const std::string alerts =
      "return [...document.querySelectorAll('[role=alert]')].map((a) => norm(a.textContent));";
  EXPECT_TRUE(test::wait_until([&] { return page.value(alerts) == json{"código vencido"}; }, 30s))
      << page.value(alerts).dump();
  EXPECT_FALSE(page.button("Conectar").enabled) << "the refused code is cleared";
  ASSERT_TRUE(page.fill("Código de la tablet", "ab-12cd"));
  ASSERT_TRUE(page.click("Conectar"));
  ASSERT_TRUE(page.wait_text("Conectado con la tablet de Caja 1")) << page.text();
  EXPECT_NE(page.text().find("Tablet A · Centro · Abarrotes Luz."), std::string::npos);
  const auto link_requests = backend_->requests("connector_link");
  ASSERT_EQ(link_requests.size(), 2u);
  EXPECT_EQ(json::parse(link_requests[0].body)["p_code"], "ZZ9ZZ9");
  EXPECT_EQ(json::parse(link_requests[1].body)["p_code"], "AB12CD");
  ASSERT_TRUE(page.click("Siguiente"));

  // The program, after a diagnosis that reads the POS window on the screen.
  ASSERT_TRUE(page.wait_text("¿Con qué programa cobras?")) << page.text();
  ASSERT_TRUE(page.click("SICAR"));
  ASSERT_TRUE(page.click("Revisar y conectar"));
  ASSERT_TRUE(page.wait_text("Revisando SICAR…")) << page.text();
  ASSERT_TRUE(page.wait_text("Así podemos leer tus ventas", 120s)) << page.text();
  const json chosen_method = chosen_cards(page);
  ASSERT_EQ(chosen_method.size(), 1u) << chosen_method.dump();
  EXPECT_TRUE(chosen_method[0].get<std::string>().starts_with("Leer la pantalla Recomendada"))
      << chosen_method.dump();
  ASSERT_TRUE(page.click("Conectar"));
  ASSERT_TRUE(page.wait_text("Conectado con SICAR")) << page.text();
  ASSERT_TRUE(page.click("Siguiente"));

  // The printer, from the computer's list.
  ASSERT_TRUE(page.wait_text("Buscando impresoras…")) << page.text();
  ASSERT_TRUE(page.wait_text("Parece impresora de tickets")) << page.text();
  const json chosen_printer = chosen_cards(page);
  ASSERT_EQ(chosen_printer.size(), 1u) << chosen_printer.dump();
  EXPECT_TRUE(
      chosen_printer[0].get<std::string>().starts_with(std::string(kQueue) + " Recomendada Lista"))
      << chosen_printer.dump();
  ASSERT_TRUE(page.click("Conectar"));
  ASSERT_TRUE(page.wait_text("Impresora conectada")) << page.text();
  ASSERT_TRUE(page.click("Siguiente"));

  // The test ticket, received byte for byte.
  ASSERT_TRUE(page.wait_text("Imprime un ticket de prueba")) << page.text();
  ASSERT_TRUE(page.click("Imprimir prueba"));
  ASSERT_TRUE(page.wait_text("¡Ticket de prueba enviado!")) << page.text();
  EXPECT_NE(
      page.text().find(std::string("Lo mandamos a ") + kQueue + ". ¿Salió el ticket en papel?"),
      std::string::npos);
  EXPECT_EQ(printer_->next_job(20s), std::string(kTestTicketBytes));
  ASSERT_TRUE(page.click("Sí, ya salió. Listo"));

  // The status screen, with the choices kept.
  ASSERT_TRUE(page.wait_heading("Lo que se está leyendo")) << page.text();
  json config;
  ASSERT_TRUE(test::wait_until(
      [&] {
        config = config_of(home);
        return config.is_object() && config.value("ready", false);
      },
      20s))
      << test::read_text(home.data_dir() / "config.json");
  EXPECT_EQ(config["program"]["value"], "sicar");
  EXPECT_EQ(config["method"]["key"], "ocr");
  EXPECT_EQ(config["printer"]["value"], kQueue);
  EXPECT_TRUE(config["layout"].is_null());
}

TEST_F(FullRoad, TheStatusScreenReadsTheSaleRunsTheTestSaleCalibratesAndUnlinks) {
  test::write_set_up_installation(home, kQueue);
  auto probe = start();
  ASSERT_TRUE(probe);
  test::ShellPage page(*probe);

  // The live panel shows the POS window's sale.
  ASSERT_TRUE(page.wait_heading("Lo que se está leyendo")) << page.text();
  // Each line of the panel itself: the total alone also stands in the tablet's line, which
  // may come first.
  for (const char* line :
       {"2 × Refresco de cola 600 ml\n$37.00", "1 × Pan blanco grande\n$45.00",
        "2 × Jabón de tocador\n$30.50", "1 × Leche entera 1 L\n$22.00", "Total\n$262.50"}) {
    EXPECT_TRUE(page.wait_text(line, 60s)) << line << "\n" << page.text();
  }

  // What was read went to the tablet, and the panel follows the window as the sale changes.
  EXPECT_TRUE(page.wait_text("En la tablet: Vendiendo · 5 productos · $262.50")) << page.text();
  EXPECT_TRUE(pushed("Refresco de cola 600 ml", 30s));
  ASSERT_TRUE(pos_->show_sale(test::sample_sale_with_milk_price(2350)));
  EXPECT_TRUE(page.wait_text("1 × Leche entera 1 L\n$23.50")) << page.text();
  EXPECT_TRUE(page.wait_text("Total\n$264.00")) << page.text();
  ASSERT_TRUE(pos_->show_sale(test::sample_sale()));
  ASSERT_TRUE(page.wait_text("Total\n$262.50")) << page.text();

  // The test sale reaches the backend, product by product, while the button says so.
  ASSERT_TRUE(page.click("Venta de prueba"));
  ASSERT_TRUE(
      page.wait_text("Venta de prueba en camino: en la tablet aparecen los productos uno "
                     "por uno, el total y la encuesta."))
      << page.text();
  EXPECT_TRUE(test::wait_until([&] { return page.button("Mandando prueba…").shown; }, 20s));
  EXPECT_TRUE(pushed("Coca-Cola 600 ml", 30s));

  // Calibration captures the window; saving the learned profile writes it into config.json.
  ASSERT_TRUE(page.click("Calibrar"));
  ASSERT_TRUE(page.click("Capturar y aprender"));
  ASSERT_TRUE(page.wait_text("Guardada en ", 120s)) << page.text();
  ASSERT_TRUE(page.click("Guardar perfil"));
  ASSERT_TRUE(page.wait_text("Guardado. La lectura en vivo ya usa este perfil.")) << page.text();
  json config;
  ASSERT_TRUE(test::wait_until(
      [&] {
        config = config_of(home);
        return config.is_object() && config["layout"].is_object();
      },
      20s))
      << test::read_text(home.data_dir() / "config.json");
  EXPECT_EQ(config["program"]["value"], "sicar");
  EXPECT_EQ(config["ready"], true);
  // The live reading goes on with the saved profile.
  EXPECT_TRUE(page.wait_text("Total\n$262.50")) << page.text();

  // The test sale ends paid and back to waiting.
  EXPECT_TRUE(pushed("PRUEBA-", 60s));
  EXPECT_TRUE(test::wait_until([&] { return page.button("Venta de prueba").enabled; }, 60s));

  // Unlinking, confirmed, leaves the tablet row with its way back to the code entry.
  ASSERT_EQ(page.value("window.confirm = (q) => { window.__asked = q; return true; }; return 1;"),
            1);
  ASSERT_TRUE(page.click("Desvincular la tablet"));
  ASSERT_TRUE(page.wait_text("Desconectada · vuelve a conectarla")) << page.text();
  EXPECT_EQ(page.value("return window.__asked;"),
            "¿Desvincular la tablet de Caja 1? Dejará de mostrar las compras hasta que la vuelvas "
            "a conectar con un código.");
  EXPECT_NE(page.text().find("Sin tablet conectada"), std::string::npos);
  EXPECT_FALSE(page.button("Desvincular la tablet").shown);
  EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "link.json"));
  ASSERT_TRUE(page.click("Conectar"));
  ASSERT_TRUE(page.wait_heading("Conecta la tablet de esta caja")) << page.text();
  EXPECT_NE(page.text().find("Desconectaste esta computadora de la tablet."), std::string::npos);
}

}  // namespace
}  // namespace mercavo
