// Headless Chromium as the tablet, inside a network namespace this test makes: the page's
// offer reaches the connector through the loopback backend's connector_rtc_poll, the answer
// goes back through connector_rtc_answer, and the page passes the challenge and receives the
// live sale over the data channel.

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "rtc/signalling_loop.hpp"
#include "support/support_fixture.hpp"
#include "support_files/backend_server.hpp"
#include "support_files/temp_folder.hpp"
#include "tablet_page.hpp"

extern char** environ;

namespace mercavo {
namespace {

using testing::ScriptedAnswer;

constexpr const char* kChromium = "/usr/bin/chromium";
constexpr const char* kConnectorAddress = "10.213.7.1";
constexpr const char* kSecret = "secreto-de-la-tienda";

// What the page reported, in order.
class PageEvents {
 public:
  void add(nlohmann::json event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }
  // Waits in real time for an event of type `t`.
  std::optional<nlohmann::json> wait_for(std::string_view t, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::optional<nlohmann::json> found;
    changed_.wait_for(lock, limit, [&] {
      for (const auto& e : events_)
        if (e.value("t", "") == t) {
          found = e;
          return true;
        }
      return false;
    });
    return found;
  }
  std::vector<nlohmann::json> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> events_;
};

// The connector's side and the browser, all made from one thread that lives in a new network
// namespace: every thread and child it starts is in that namespace too.
class BrowserRig {
 public:
  struct Result {
    std::vector<nlohmann::json> events;
    std::optional<std::string> lan_error;
    std::uint64_t rtc_clients = 0;
    double offer_to_open_ms = -1;
    std::string offer;
  };

  // Runs one case inside the namespace; `script` drives it once the browser is up.
  static Result run(bool hide_local_ips, std::string page_secret,
                    const std::function<void(BrowserRig&, Result&)>& script) {
    std::promise<Result> promise;
    auto outcome = promise.get_future();
    std::thread([&] {
      Result result;
      try {
        if (::unshare(CLONE_NEWNET) != 0) {
          ADD_FAILURE() << "unshare(CLONE_NEWNET) failed: " << std::strerror(errno);
        } else if (set_up_network()) {
          BrowserRig rig(hide_local_ips, std::move(page_secret));
          script(rig, result);
          result.events = rig.events.all();
          auto status = take_lan_status(*rig.lan);
          result.lan_error = status.error;
          result.rtc_clients = status.rtc_clients;
          result.offer = rig.offer_text();
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
      promise.set_value(std::move(result));
    }).join();
    return outcome.get();
  }

  PageEvents events;
  std::shared_ptr<LanShared> lan;

  void publish(std::uint64_t seq, std::string_view status, std::int64_t total) {
    JsonValue state = JsonValue::object();
    state.set("items", JsonValue::array());
    state.set("items_complete", JsonValue::boolean(true));
    state.set("status", JsonValue::text(std::string(status)));
    state.set("ticket_ref", JsonValue::text("T-1"));
    state.set("total_cents", JsonValue::i64(total));
    std::lock_guard lock(lan->latest_state_mutex);
    lan->latest_state = {seq, state};
  }

  std::string offer_text() {
    std::lock_guard lock(mutex_);
    return offer_.value_or("");
  }

  std::optional<std::chrono::steady_clock::time_point> offer_time() {
    std::lock_guard lock(mutex_);
    return offer_at_;
  }

  ~BrowserRig() {
    if (browser_pid_ > 0) {
      ::kill(-browser_pid_, SIGKILL);  // the browser's own process group
      ::waitpid(browser_pid_, nullptr, 0);
    }
    stop_.request_stop();
    set_lan_secret(*lan, std::nullopt);
    if (loop_.joinable()) loop_.join();
    for (auto& t : sessions_) t.join();
    page_server_.stop();
    if (page_thread_.joinable()) page_thread_.join();
  }

 private:
  static bool set_up_network() {
    const char* commands[] = {
        "ip link set lo up",
        "ip link add mrc0 type veth peer name mrc1",
        "ip addr add 10.213.7.1/24 dev mrc0",
        "ip addr add 10.213.7.2/24 dev mrc1",
        "ip link set mrc0 up",
        "ip link set mrc1 up",
        // A browser without camera permission offers only the address of its default route;
        // this one stays inside the namespace (nothing forwards beyond the pair).
        "ip route add default via 10.213.7.1 dev mrc1",
    };
    for (const char* c : commands) {
      if (std::system(c) != 0) {
        ADD_FAILURE() << "failed: " << c;
        return false;
      }
    }
    return true;
  }

  BrowserRig(bool hide_local_ips, std::string page_secret) {
    lan = std::make_shared<LanShared>(std::vector<std::string>{kConnectorAddress},
                                      platform::system_clock());
    set_lan_secret(*lan, std::string(kSecret));
    live_ = std::make_shared<LiveShared>(world_.folder.path(), world_.bare_store(), lan);
    {
      std::lock_guard lock(live_->mutex);
      live_->state.link = LiveLink{"token-navegador", {}};
    }
    // The backend: the page's offer waits at connector_rtc_poll; the answer comes back.
    backend_.set_handler("connector_rtc_poll", [this](const testing::RecordedRequest&) {
      std::lock_guard lock(mutex_);
      if (!offer_ || offer_taken_) return ScriptedAnswer::json("{}");
      offer_taken_ = true;
      return ScriptedAnswer::json(nlohmann::json{{"id", 41}, {"offer", *offer_}}.dump());
    });
    backend_.set_handler("connector_rtc_answer", [this](const testing::RecordedRequest& r) {
      std::lock_guard lock(mutex_);
      answer_ = nlohmann::json::parse(r.body).at("p_answer").get<std::string>();
      return ScriptedAnswer::json("{}");
    });
    services_.backend.settings = {backend_.base_url(), "clave"};
    services_.start_thread = [this](std::move_only_function<void()> body) {
      std::lock_guard lock(mutex_);
      sessions_.emplace_back(std::move(body));
    };
    loop_ = std::thread(
        [this] { run_rtc_poll_thread(live_, services_, poll_state_, stop_.get_token()); });

    page_server_.Get("/", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(testing::kTabletPage), "text/html");
    });
    page_server_.Post("/offer", [this](const httplib::Request& req, httplib::Response&) {
      {
        std::lock_guard lock(mutex_);
        offer_ = req.body;
        offer_at_ = std::chrono::steady_clock::now();
      }
      // What the push loop does when the backend says an offer waits.
      std::lock_guard lock(live_->mutex);
      live_->state.rtc_pending = true;
    });
    page_server_.Get("/answer", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (answer_)
        res.set_content(*answer_, "application/sdp");
      else
        res.status = 404;
    });
    page_server_.Post("/event", [this](const httplib::Request& req, httplib::Response&) {
      auto event = nlohmann::json::parse(req.body, nullptr, false);
      if (!event.is_discarded()) events.add(std::move(event));
    });
    int port = page_server_.bind_to_any_port("127.0.0.1");
    page_thread_ = std::thread([this] { page_server_.listen_after_bind(); });
    start_browser(port, hide_local_ips, page_secret);
  }

  void start_browser(int port, bool hide_local_ips, const std::string& secret) {
    std::string profile = "--user-data-dir=" + (profile_ / "profile").string();
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?secret=" + secret;
    std::vector<std::string> args = {kChromium,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--disable-dev-shm-usage",
                                     profile};
    if (!hide_local_ips) args.push_back("--disable-features=WebRtcHideLocalIpsWithMdns");
    args.push_back(url);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string home = "HOME=" + profile_.path().string();
    std::vector<char*> envp = {home.data(), nullptr};
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&browser_pid_, kChromium, &files, &attr, argv.data(), envp.data()) != 0)
      browser_pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
  }

  testing::SupportWorld world_;
  testing::TempFolder profile_;
  testing::BackendServer backend_;
  std::shared_ptr<LiveShared> live_;
  RtcServices services_;
  RtcPollState poll_state_;
  std::stop_source stop_;
  std::thread loop_;
  std::vector<std::thread> sessions_;
  httplib::Server page_server_;
  std::thread page_thread_;
  pid_t browser_pid_ = -1;

  std::mutex mutex_;
  std::optional<std::string> offer_;
  bool offer_taken_ = false;
  std::optional<std::string> answer_;
  std::optional<std::chrono::steady_clock::time_point> offer_at_;
};

class ChromiumInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kChromium)) GTEST_SKIP() << "chromium is not installed";
  }
};

constexpr auto kStep = std::chrono::seconds(20);

void expect_live_sale(BrowserRig& rig, BrowserRig::Result& result) {
  rig.publish(7, "selling", 1250);
  auto open = rig.events.wait_for("open", kStep);
  ASSERT_TRUE(open) << "data channel never opened";
  if (auto offered = rig.offer_time())
    result.offer_to_open_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *offered)
            .count();
  auto ok = rig.events.wait_for("ok", std::chrono::seconds(5));
  ASSERT_TRUE(ok) << "no ok";
  EXPECT_TRUE(ok->value("smac_ok", false));
  auto state = rig.events.wait_for("state", std::chrono::seconds(5));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->at("seq"), 7);
  EXPECT_EQ(state->at("total_cents"), 1250);
  rig.publish(8, "paid", 1250);
  ASSERT_TRUE(rig.events.wait_for("state", std::chrono::seconds(5)));
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    bool second = false;
    for (const auto& e : rig.events.all())
      if (e.value("t", "") == "state" && e.at("seq") == 8) second = true;
    if (second || std::chrono::steady_clock::now() > until) {
      EXPECT_TRUE(second) << "the second state never came";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  result.rtc_clients = take_lan_status(*rig.lan).rtc_clients;
}

TEST_F(ChromiumInterop, TabletReceivesTheLiveSale) {
  auto result = BrowserRig::run(/*hide_local_ips=*/false, kSecret, expect_live_sale);
  EXPECT_EQ(result.rtc_clients, 1u);
  EXPECT_FALSE(result.lan_error) << *result.lan_error;
  EXPECT_NE(result.offer.find(" 10.213.7."), std::string::npos) << result.offer;
  if (result.offer_to_open_ms >= 0)
    std::printf("offer to open channel: %.1f ms\n", result.offer_to_open_ms);
}

TEST_F(ChromiumInterop, MdnsCandidatesConnectThroughPeerReflexiveOnes) {
  auto result = BrowserRig::run(/*hide_local_ips=*/true, kSecret, expect_live_sale);
  EXPECT_EQ(result.rtc_clients, 1u);
  // The browser hid its addresses behind mDNS names: the connector only learned them from
  // the browser's own checks.
  EXPECT_NE(result.offer.find(".local "), std::string::npos) << result.offer;
  EXPECT_EQ(result.offer.find(" 10.213.7."), std::string::npos) << result.offer;
}

TEST_F(ChromiumInterop, WrongSecretGetsNoOk) {
  auto result = BrowserRig::run(false, "otro-secreto", [](BrowserRig& rig, BrowserRig::Result&) {
    rig.publish(7, "selling", 1250);
    ASSERT_TRUE(rig.events.wait_for("hello", kStep)) << "no hello";
    EXPECT_FALSE(rig.events.wait_for("ok", std::chrono::seconds(2)));
  });
  EXPECT_EQ(result.lan_error, "WebRTC: reto incorrecto (no es la tablet vinculada)");
  for (const auto& e : result.events) EXPECT_NE(e.value("t", ""), "state");
  EXPECT_EQ(result.rtc_clients, 0u);
}

}  // namespace
}  // namespace mercavo
