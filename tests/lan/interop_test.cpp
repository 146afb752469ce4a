// Independent WebSocket clients against the LAN listener on loopback: the python websockets
// library and headless Chromium (its WebSocket and WebCrypto), each as the tablet with the right
// secret and with a wrong one.

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/child_process.hpp"
#include "support_files/lan_listener_rig.hpp"
#include "support_files/temp_folder.hpp"

extern char** environ;

namespace mercavo {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::ListenerRig;

const std::string kSecret = "secreto-compartido-ñ";
const std::filesystem::path kClients = MERCAVO_LAN_CLIENTS;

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
  set_lan_secret(*rig.lan, kSecret);
  rig.publish(41, testing::sale_state("V-41", 4100));
  std::thread publisher([&] {
    // A second publication while the tablet streams.
    eventually([&] { return rig.lan->clients.load() == 1; }, 10s);
    rig.publish(42, testing::sale_state("V-42", 4200));
  });
  std::string out = python_client(rig.port, kSecret, 2, 1);
  publisher.join();
  EXPECT_EQ(out,
            "OK\n"
            R"(STATE {"items": [], "items_complete": true, "seq": 41, "status": "selling", )"
            R"("t": "state", "ticket_ref": "V-41", "total_cents": 4100})"
            "\n"
            R"(STATE {"items": [], "items_complete": true, "seq": 42, "status": "selling", )"
            R"("t": "state", "ticket_ref": "V-42", "total_cents": 4200})"
            "\nPING\n");
  EXPECT_TRUE(eventually([&] { return rig.lan->open_connections.load() == 0; }));
  EXPECT_EQ(rig.error(), std::nullopt);  // a tablet that closes is no error
}

TEST(Interop, PythonWebsocketsTabletWithAWrongSecretIsRefused) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "sin python3";
  ListenerRig rig;
  set_lan_secret(*rig.lan, kSecret);
  EXPECT_EQ(python_client(rig.port, "otro-secreto", 1, 0), "REFUSED\n");
  EXPECT_TRUE(eventually([&] { return rig.error().has_value(); }));
  EXPECT_EQ(rig.error(), "127.0.0.1: reto incorrecto (no es la tablet vinculada)");
  EXPECT_EQ(rig.lan->clients.load(), 0u);
}

// Headless Chromium started by the test (its own process group, ended by its id) loads the
// tablet page from a page server on 127.0.0.1, which also takes the page's report.
class Browser {
 public:
  explicit Browser(const std::string& url) {
    std::vector<std::string> args = {"chromium",
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     "--user-data-dir=" + profile_.path().string(),
                                     url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "chromium", &files, &attr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
  }
  ~Browser() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    for (int i = 0; i < 300; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        ::kill(-pid_, SIGKILL);  // helpers left in the group
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  testing::TempFolder profile_;
  pid_t pid_ = -1;
};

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
    server_.Get("/tablet.html", [html](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html; charset=utf-8");
    });
    server_.Get("/report", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      report_ = req.get_param_value("r");
      res.set_content("", "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~PageServer() {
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

std::optional<std::string> browser_tablet(std::uint16_t lan_port, const std::string& secret) {
  PageServer pages;
  std::string url = fmt::format("http://127.0.0.1:{}/tablet.html?port={}&secret={}", pages.port(),
                                lan_port, percent_encoded(secret));
  Browser browser(url);
  if (!browser.started()) return std::nullopt;
  eventually([&] { return pages.report().has_value(); }, 25s);
  return pages.report();
}

TEST(Interop, ChromiumTabletWithTheSecretStreamsAndWithAWrongOneIsRefused) {
  if (::access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "sin chromium";
  ListenerRig rig;
  set_lan_secret(*rig.lan, kSecret);
  rig.publish(77, testing::sale_state("V-77", 7700));
  EXPECT_EQ(browser_tablet(rig.port, kSecret), "OK:77:PING");
  EXPECT_EQ(browser_tablet(rig.port, "equivocado"), "REFUSED");
  EXPECT_TRUE(eventually([&] { return rig.error().has_value(); }));
  EXPECT_EQ(rig.error(), "127.0.0.1: reto incorrecto (no es la tablet vinculada)");
}

}  // namespace
}  // namespace mercavo
