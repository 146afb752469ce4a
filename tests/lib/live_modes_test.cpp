// The program itself in its live modes (--link, --test-sale, --serve), against the loopback
// backend, with its data folder and key folder in a temporary folder.

#include "lib/live_modes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "live/link_store.hpp"
#include "platform/child_process.hpp"
#include "platform/fake/fake_environment.hpp"
#include "platform/fake/fake_processes.hpp"
#include "platform/secret_protection.hpp"
#include "support_files/backend_server.hpp"
#include "support_files/own_namespaces.hpp"
#include "support_files/xvfb.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::BackendServer;
using testing::ScriptedAnswer;

// The backend's answer to a link request: the token plus the names of the business, store,
// register and device.
constexpr std::string_view kLinkAnswer =
    R"({"token":"tok-proc","org":"Abarrotes Luz","store":"Centro","register":"Caja 1","device":"Tablet A"})";

class LiveModes : public ::testing::Test {
 protected:
  LiveModes() {
    // A copy under a name of its own: the running-instance check looks at file names only, so
    // other tests running the program at the same time never count.
    static std::atomic<int> counter{0};
    // The name joins this process's id and a counter. Fixtures in one test process, and test
    // processes running side by side, each get a distinct file. That matters because copy_file
    // with default options fails when the target already exists.
    exe = folder / ("mercavo-prueba-" + std::to_string(::getpid()) + "-" +
                    std::to_string(counter.fetch_add(1)));
    std::filesystem::copy_file(MERCAVO_CONNECTOR_EXE, exe);
    std::filesystem::create_directories(data_dir());
  }

  // The data folder the program uses under the APPDATA this fixture passes it.
  std::filesystem::path data_dir() const {
    return folder / "appdata" / "com.norvale.mercavo.connector";
  }

  std::unique_ptr<test::ChildProcess> start(std::vector<std::string> args,
                                            std::optional<std::string> display = std::nullopt,
                                            std::string backend = "") {
    // The program is started through /usr/bin/env, so its environment is set without changing the
    // test process's own.
    std::vector<std::string> argv = {
        "/usr/bin/env",
        "APPDATA=" + (folder / "appdata").string(),
        "XDG_DATA_HOME=" + (folder / "xdg").string(),
        "HOME=" + folder.path().string(),
        "MERCAVO_BACKEND_URL=" + (backend.empty() ? server.base_url() : backend),
        "MERCAVO_BACKEND_KEY=clave",
        "COMPUTERNAME=CAJA-9",
        exe.string(),
    };
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = test::ChildProcess::start(argv, display);
    EXPECT_TRUE(child.has_value()) << child.error();
    // A failed start is recorded as a test failure and returns nullptr.
    return child ? std::move(*child) : nullptr;
  }

  // Every line the program prints until it ends (at most `limit`).
  std::vector<std::string> lines_of(test::ChildProcess& p, std::chrono::milliseconds limit = 30s) {
    std::vector<std::string> out;
    while (auto line = p.read_line(limit)) out.push_back(*line);
    return out;
  }

  std::vector<std::string> run(std::vector<std::string> args, std::string backend = "") {
    auto p = start(std::move(args), std::nullopt, std::move(backend));
    return p ? lines_of(*p) : std::vector<std::string>{};
  }

  std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file as bytes. A missing file gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write(const std::filesystem::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
  }

  // Scripts the link answer, then runs --link with a lower-case, hyphenated code. Exactly one
  // confirmation line must follow.
  void pair() {
    server.answer("connector_link", ScriptedAnswer::json(std::string(kLinkAnswer)));
    ASSERT_EQ(run({"--link", "abc-123"}),
              std::vector<std::string>{"Vinculado con la tablet Tablet A · Caja 1 · Centro · "
                                       "Abarrotes Luz (token guardado: DPAPI)"});
  }

  testing::TempFolder folder;
  BackendServer server;
  std::filesystem::path exe;
};

TEST_F(LiveModes, LinkPairsAndStoresTheTokenProtected) {
  pair();
  const auto requests = server.requests("connector_link");
  ASSERT_EQ(requests.size(), 1u);
  const json body = json::parse(requests[0].body);
  // The code reaches the backend upper-cased and without the hyphen.
  EXPECT_EQ(body["p_code"], "ABC123");
  EXPECT_EQ(body["p_info"], json::parse(R"({"computer":"CAJA-9","version":"0.1.0"})"));
  // Only the install identifier's length is checked: 36 characters.
  EXPECT_EQ(body["p_install"].get<std::string>().size(), 36u);

  const std::string text = read(data_dir() / "link.json");
  // The token never appears as plain text in the stored file.
  EXPECT_EQ(text.find("tok-proc"), std::string::npos);
  auto link = parse_stored_link_text(text);
  ASSERT_TRUE(link.has_value()) << text;
  EXPECT_EQ(link->device, "Tablet A");
  struct stat st {};
  ASSERT_EQ(::stat((data_dir() / "link.json").c_str(), &st), 0);
  // The stored link is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  platform::FakeEnvironment env;
  env.set("XDG_DATA_HOME", (folder / "xdg").string());
  // The token is unprotected with a key file under the same XDG_DATA_HOME the program used, and
  // must give back the token.
  EXPECT_EQ(unprotect_token(*platform::make_key_file_protection(env), link->token), "tok-proc");
}

TEST_F(LiveModes, LinkFailuresPrintTheReason) {
  // Three failures are checked: a missing code, a backend where nothing answers, and the backend's
  // own error text passed through. None of them leaves a link.json behind.
  EXPECT_EQ(run({"--link"}), std::vector<std::string>{
                                 "No se pudo vincular: El código tiene 6 caracteres. Revísalo en "
                                 "la tablet."});
  EXPECT_EQ(run({"--link", "ABC123"}, "http://127.0.0.1:1"),
            std::vector<std::string>{"No se pudo vincular: No hay conexión con Mercavo. Revisa el "
                                     "internet de esta computadora e intenta de nuevo."});
  server.answer("connector_link", ScriptedAnswer::json(R"({"error":"Código vencido"})"));
  EXPECT_EQ(run({"--link", "ABC123"}),
            std::vector<std::string>{"No se pudo vincular: Código vencido"});
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "link.json"));
}

TEST_F(LiveModes, TestSaleNeedsALinkAndStopsWithThePushFailure) {
  // Without a link, the test sale prints its opening line and stops with the request to link
  // first.
  EXPECT_EQ(run({"--test-sale"}),
            (std::vector<std::string>{
                "Mandando venta de prueba (productos cada segundo, total, pagado y espera)…",
                "Falló: Primero vincula la tablet (código de 6 caracteres)."}));
  pair();
  // The second process reads the link the first one stored and pushes with its token.
  server.set_default(ScriptedAnswer::json(R"({"message":"token inválido"})", 401));
  EXPECT_EQ(run({"--test-sale"}),
            (std::vector<std::string>{
                "Mandando venta de prueba (productos cada segundo, total, pagado y espera)…",
                "Falló: token inválido"}));
  const auto pushes = server.requests("connector_push");
  ASSERT_FALSE(pushes.empty());
  // The push carries the token stored by the earlier --link run.
  EXPECT_EQ(json::parse(pushes[0].body)["p_token"], "tok-proc");
}

TEST_F(LiveModes, ServePrintsItsStatusAndRefusesASecondCopy) {
  // Unparsable config and link files are written before serving starts.
  write(data_dir() / "config.json", "{ esto no es json");
  write(data_dir() / "link.json", "{\"token\":");
  auto serving = start({"--serve"});
  ASSERT_TRUE(serving);
  auto first = serving->read_line(20s);
  ASSERT_TRUE(first.has_value());
  // The first line is a fixed prefix followed by a JSON object that includes the LAN addresses.
  ASSERT_TRUE(first->starts_with("Connector sin ventana: {\"port\":")) << *first;
  const json lan = json::parse(first->substr(std::string("Connector sin ventana: ").size()));
  EXPECT_TRUE(lan.contains("ips"));
  EXPECT_EQ(read(data_dir() / "link.json"), "{\"token\":");  // nothing stored is lost

  const std::string refusal =
      "Mercavo Connector ya está abierto en esta computadora. Ciérralo (clic derecho en su ícono "
      "junto al reloj → Salir) y vuelve a intentarlo.";
  // While one copy serves, --link and --serve-test-sale refuse with one line and never contact the
  // backend.
  EXPECT_EQ(run({"--link", "ABC123"}), std::vector<std::string>{refusal});
  EXPECT_EQ(run({"--serve-test-sale"}), std::vector<std::string>{refusal});
  EXPECT_TRUE(server.requests("connector_link").empty());
  // --test-sale runs even then.
  EXPECT_EQ(run({"--test-sale"}).size(), 2u);
  serving->stop(1s);
}

// Names are compared without regard to case. Only the base name of the image path is used. The
// program's own pid never counts, and an unreadable own image path answers false.
TEST(RunningInstanceCheck, ComparesExecutableFileNamesOnly) {
  platform::FakeProcesses processes;
  processes.set_own_pid(10);
  processes.set_image_path(10, std::string("/opt/Mercavo/Mercavo-Connector"));
  processes.set_processes({{10, "mercavo-connector"}, {11, "bash"}});
  std::ostringstream out;
  EXPECT_FALSE(check_already_running(out, processes));
  EXPECT_EQ(out.str(), "");
  // Pid 12 differs from the image's name only in case, so it counts as another copy.
  processes.set_processes({{10, "mercavo-connector"}, {12, "MERCAVO-CONNECTOR"}});
  EXPECT_TRUE(check_already_running(out, processes));
  EXPECT_TRUE(out.str().starts_with("Mercavo Connector ya está abierto"));
  processes.set_image_path(10, std::unexpected(std::string("OpenProcess: x")));
  EXPECT_FALSE(check_already_running(out, processes));
}

// Exactly one complete JSON value is accepted. A truncated value, empty text, two values in a row,
// or a read error all give no value.
TEST(ConfigBytes, OnlyOneWholeJsonValue) {
  EXPECT_EQ(parse_config_bytes(std::string(R"({"ready":true})")), json::parse(R"({"ready":true})"));
  EXPECT_FALSE(parse_config_bytes(std::string("{")).has_value());
  EXPECT_FALSE(parse_config_bytes(std::string("")).has_value());
  EXPECT_FALSE(parse_config_bytes(std::string("{} {}")).has_value());
  EXPECT_FALSE(parse_config_bytes(std::unexpected(std::string("No se pudo abrir"))).has_value());
}

TEST_F(LiveModes, ServePushesTheSaleReadFromThePosWindow) {
  auto x = test::Xvfb::start();
  ASSERT_TRUE(x.has_value()) << x.error();
  const test::FakeSale sale = test::sample_sale();
  auto pos = test::FakePosWindow::start(**x, folder / "venta.json", sale);
  ASSERT_TRUE(pos.has_value()) << pos.error();
  pair();
  // A ready config naming the program makes --serve read that window.
  write(data_dir() / "config.json", R"({"program":{"value":"sicar"},"ready":true})");
  // Every backend call gets an empty object as its answer.
  server.set_default(ScriptedAnswer::json("{}"));

  auto serving = start({"--serve"}, (*x)->display());
  ASSERT_TRUE(serving);
  // The status line is awaited before checking pushes.
  ASSERT_TRUE(serving->read_line(20s).has_value());
  // Polls the recorded pushes for up to 60 s for a selling state with the sample's total of 26250
  // cents.
  const bool pushed = test::wait_until(
      [&] {
        for (const auto& r : server.requests("connector_push")) {
          const json state = json::parse(r.body)["p_state"];
          if (state["status"] == "selling" && state["total_cents"] == 26250) return true;
        }
        return false;
      },
      60s);
  // The program is stopped before the ASSERT, which would return early.
  serving->stop(1s);
  ASSERT_TRUE(pushed);
  // Every push carries the stored token. The first matching state must list every item of the sale
  // and mark the items complete.
  for (const auto& r : server.requests("connector_push")) {
    const json body = json::parse(r.body);
    EXPECT_EQ(body["p_token"], "tok-proc");
    if (body["p_state"]["status"] == "selling" && body["p_state"]["total_cents"] == 26250) {
      EXPECT_EQ(body["p_state"]["items"].size(), sale.items.size());
      EXPECT_EQ(body["p_state"]["items_complete"], true);
      break;
    }
  }
}

// The tablet on the shop's network: the paired link's LAN secret lets a real WebSocket client
// (python websockets) pass the challenge on the served connector and receive the sale that the
// connector reads from the POS window. The tablet looks for the connector on the program's own
// ports, which any other copy of the program running meanwhile may hold: the test runs in a
// network of its own (and with X sockets of its own).
TEST_F(LiveModes, ServeStreamsTheSaleReadFromThePosWindowToAWebSocketTablet) {
  constexpr std::int64_t kSampleTotal = 26250;  // $262.50
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "sin python3";
  // The setup brings up the loopback interface and mounts a tmpfs on the X socket folder, so the
  // network and X sockets belong to this test alone.
  if (!test::in_own_namespaces("-n -m",
                               "ip link set lo up; mkdir -p -m 1777 /tmp/.X11-unix; "
                               "mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix"))
    return;
  auto x = test::Xvfb::start();
  ASSERT_TRUE(x.has_value()) << x.error();
  const test::FakeSale sale = test::sample_sale();
  auto pos = test::FakePosWindow::start(**x, folder / "venta.json", sale);
  ASSERT_TRUE(pos.has_value()) << pos.error();
  pair();
  // The LAN secret the backend handed over earlier, stored protected with this user's key.
  const std::string secret = "secreto-de-la-red-ñ";
  platform::FakeEnvironment env;
  env.set("XDG_DATA_HOME", (folder / "xdg").string());
  auto protection = platform::make_key_file_protection(env);
  // It is protected with a key file under the same XDG_DATA_HOME the program is given, so the
  // served copy can unprotect it.
  auto stored = protect_token(*protection, secret);
  ASSERT_TRUE(stored.has_value()) << stored.error();
  // The secret is added to the link stored by pair() and written back.
  json link = json::parse(read(data_dir() / "link.json"));
  link["lan_secret"] = *stored;
  write(data_dir() / "link.json", link.dump(2));
  write(data_dir() / "config.json", R"({"program":{"value":"sicar"},"ready":true})");
  server.set_default(ScriptedAnswer::json("{}"));

  auto serving = start({"--serve"}, (*x)->display());
  ASSERT_TRUE(serving);
  ASSERT_TRUE(serving->read_line(20s).has_value());
  platform::ChildRequest tablet;
  tablet.program = "/usr/bin/python3";
  // The script gets the port range, the secret, the expected total in cents and further values it
  // reads as given.
  tablet.args = {(std::filesystem::path(MERCAVO_LAN_CLIENTS) / "tablet_client.py").string(),
                 "47830-47839",
                 secret,
                 "0",
                 "0",
                 std::to_string(kSampleTotal),
                 "60"};
  tablet.time_limit = 90s;
  // Blocks until the script ends or the 90 s limit passes.
  auto seen = platform::system_child_processes().run(tablet);
  // The served copy is stopped before the results are checked.
  serving->stop(1s);
  ASSERT_TRUE(seen.has_value()) << seen.error();
  const std::string& out = seen->out;
  // The script prints "OK" on a line of its own on success. Its error output is shown otherwise.
  ASSERT_NE(out.find("OK\n"), std::string::npos) << out << seen->err;
  // The last state is the whole sale read from the window, without the backend's `seq` member
  // but with the tablet's own.
  const std::size_t last = out.rfind("STATE ");
  ASSERT_NE(last, std::string::npos) << out;
  // Takes the text after "STATE " (6 characters) up to the next newline. For example, with last at
  // 100 and the newline at 150, that is substr(106, 44).
  const json state = json::parse(out.substr(last + 6, out.find('\n', last) - last - 6));
  EXPECT_EQ(state["t"], "state");
  EXPECT_EQ(state["status"], "selling");
  EXPECT_EQ(state["total_cents"], kSampleTotal);
  EXPECT_EQ(state["items"].size(), sale.items.size());
  EXPECT_EQ(state["items_complete"], true);
}

}  // namespace
}  // namespace mercavo
