// Independent WebSocket clients against the LAN listener on loopback: the python websockets
// library and headless Chromium (its WebSocket and WebCrypto), each as the tablet with the right
// secret and with a wrong one.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/child_process.hpp"
#include "support_files/headless_chromium.hpp"
#include "support_files/lan_listener_rig.hpp"

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::ListenerRig;

// The non-ASCII letter makes both clients carry a multibyte secret; in the browser URL it travels
// percent-encoded, one escape per byte.
const std::string kInteropSecret = "secreto-compartido-ñ";
const std::filesystem::path kClients = MERCAVO_LAN_CLIENTS;

// Returns the script's stdout followed by its stderr, so each test checks one transcript. A runner
// failure comes back as text starting with "RUNNER" instead of an empty optional, and the 20 s
// limit stops a client that hangs.
std::string python_client(std::uint16_t port, const std::string& secret, int states, int pings) {
  platform::ChildRequest request;
  request.program = "/usr/bin/python3";
  request.args = {(kClients / "tablet_client.py").string(), std::to_string(port), secret,
                  std::to_string(states), std::to_string(pings)};
  request.time_limit = 20s;
  auto result = platform::system_child_processes().run(request);
  if (!result) return "RUNNER " + result.error();
  return result->out + result->err;
}

TEST(Interop, PythonWebsocketsTabletPassesTheChallengeAndStreams) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "sin python3";
  ListenerRig rig;
  set_lan_secret(*rig.lan, kInteropSecret);
  rig.publish(41, testing::sale_state("V-41", 4100));
  std::thread publisher([&] {
    // A second publication while the tablet streams.
    eventually([&] { return rig.lan->clients.load() == 1; }, 10s);
    rig.publish(42, testing::sale_state("V-42", 4200));
  });
  std::string out = python_client(rig.port, kInteropSecret, 42, 1);
  // Joining only after the client has exited keeps the lambda's reference to rig valid.
  publisher.join();
  const std::string state41 =
      R"(STATE {"items": [], "items_complete": true, "seq": 41, "status": "selling", )"
      R"("t": "state", "ticket_ref": "V-41", "total_cents": 4100})"
      "\n";
  const std::string state42 =
      R"(STATE {"items": [], "items_complete": true, "seq": 42, "status": "selling", )"
      R"("t": "state", "ticket_ref": "V-42", "total_cents": 4200})"
      "\n";
  // The second publication normally comes after the first state went out; on a busy machine it
  // may come before the session's first pass, which then sends only the newer state.
  EXPECT_TRUE(out.starts_with("OK\n" + state41 + state42) || out.starts_with("OK\n" + state42))
      << out;
  EXPECT_NE(out.find("PING\n"), std::string::npos) << out;
  // Once the tablet closes, the listener's open-connection count must drop back to zero.
  EXPECT_TRUE(eventually([&] { return rig.lan->open_connections.load() == 0; }));
  EXPECT_EQ(rig.error(), std::nullopt);  // a tablet that closes is no error
}

TEST(Interop, PythonWebsocketsTabletWithAWrongSecretIsRefused) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "sin python3";
  ListenerRig rig;
  set_lan_secret(*rig.lan, kInteropSecret);
  // The transcript must be exactly "REFUSED" followed by a newline, so no state line may reach a
  // refused client.
  EXPECT_EQ(python_client(rig.port, "otro-secreto", 1, 0), "REFUSED\n");
  // The refusal is recorded on another thread, so the test polls for it before comparing the
  // message.
  EXPECT_TRUE(eventually([&] { return rig.error().has_value(); }));
  EXPECT_EQ(rig.error(), "127.0.0.1: reto incorrecto (no es la tablet vinculada)");
  // A refused peer must never be counted as a client.
  EXPECT_EQ(rig.lan->clients.load(), 0u);
}

// Serves the tablet page over loopback HTTP and collects the page's settled title through /report.
// The server runs on its own thread from construction until destruction, and mutex_ guards report_
// between that thread and the test.
class PageServer {
 public:
  PageServer() {
    std::ifstream in(kClients / "tablet_page.html");
    std::stringstream page;
    page << in.rdbuf();
    std::string html = page.str();
    // The page reports its title to the server once it settles.
    html +=
        "<script>new MutationObserver(() => fetch('/report?r=' + "
        "encodeURIComponent(document.title))).observe(document.querySelector('title'), "
        "{childList: true});</script>";
    // The handler captures html by value, so it keeps its own copy after the constructor returns.
    server_.Get("/tablet.html", [html](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html; charset=utf-8");
    });
    server_.Get("/report", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      // Each report overwrites the one before, so only the latest title is kept.
      report_ = req.get_param_value("r");
      res.set_content("", "text/plain");
    });
    // Binding before the listen thread starts lets port() return the real port as soon as
    // construction ends.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PageServer() {
    // stop() has to come before join(), or listen_after_bind would not return and the join would
    // block.
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::optional<std::string> report() {
    std::lock_guard lock(mutex_);
    return report_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::optional<std::string> report_;
};

// Keeps letters, digits, '-', '_' and '.' and turns every other byte into %XX in uppercase hex.
// For example, a space becomes %20.
std::string percent_encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Returns nullopt when Chromium fails to start. Otherwise it returns the page's reported title,
// which is still nullopt if no report arrives within 25 s.
std::optional<std::string> browser_tablet(std::uint16_t lan_port, const std::string& secret) {
  PageServer pages;
  std::string url = fmt::format("http://127.0.0.1:{}/tablet.html?port={}&secret={}", pages.port(),
                                lan_port, percent_encoded(secret));
  testing::HeadlessChromium browser(url);
  if (!browser.started()) return std::nullopt;
  // The result of this wait is ignored because the report is read again on the next line.
  eventually([&] { return pages.report().has_value(); }, 25s);
  return pages.report();
}

TEST(Interop, ChromiumTabletWithTheSecretStreamsAndWithAWrongOneIsRefused) {
  if (!testing::chromium_available()) GTEST_SKIP() << "sin chromium";
  ListenerRig rig;
  set_lan_secret(*rig.lan, kInteropSecret);
  rig.publish(77, testing::sale_state("V-77", 7700));
  EXPECT_EQ(browser_tablet(rig.port, kInteropSecret), "OK:77:PING");
  // Each call builds its own page server and browser, so the wrong-secret run starts fresh against
  // the same listener.
  EXPECT_EQ(browser_tablet(rig.port, "equivocado"), "REFUSED");
  EXPECT_TRUE(eventually([&] { return rig.error().has_value(); }));
  EXPECT_EQ(rig.error(), "127.0.0.1: reto incorrecto (no es la tablet vinculada)");
}

}  // namespace
}  // namespace mercavo
