/*
 * Builds and runs the browser rig. run moves a new thread into a fresh network namespace and wires
 * a veth pair, then constructs the rig there. The page posts its offer to the page server, and the
 * fake backend hands it once to the RTC poll loop at connector_rtc_poll. The loop's reply, posted
 * to connector_rtc_answer, is served back at /answer. Events the page posts to /event collect in
 * PageEvents for the script to wait on. The destructor stops things in order so the loop and every
 * session thread can be joined.
 */
#include "support_files/browser_tablet.hpp"

#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stop_token>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "rtc/signalling_loop.hpp"
#include "support/support_fixture.hpp"
#include "support_files/backend_server.hpp"
#include "support_files/headless_chromium.hpp"
#include "support_files/tablet_page.hpp"

namespace mercavo::testing {

namespace {
constexpr const char* kConnectorAddress = "10.213.7.1";

// Runs each ip command through the shell and stops at the first that fails, reporting it to gtest
// so run gives up before building the rig.
bool set_up_network() {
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
}  // namespace

void PageEvents::add(nlohmann::json event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  changed_.notify_all();
}

// The predicate scans every stored event, oldest first, on each wake-up, so an event added before
// the call is found at once. Returns the first match, or none when the limit passes.
std::optional<nlohmann::json> PageEvents::wait_for(
    const std::function<bool(const nlohmann::json&)>& match, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<nlohmann::json> found;
  changed_.wait_for(lock, limit, [&] {
    for (const auto& e : events_)
      if (match(e)) {
        found = e;
        return true;
      }
    return false;
  });
  return found;
}

std::optional<nlohmann::json> PageEvents::wait_for(std::string_view t,
                                                   std::chrono::milliseconds limit) {
  // An event without a "t" field compares as the empty string.
  return wait_for([&](const nlohmann::json& e) { return e.value("t", "") == t; }, limit);
}

std::vector<nlohmann::json> PageEvents::all() {
  std::lock_guard lock(mutex_);
  return events_;
}

struct BrowserRig::Impl {
  PageEvents events;
  std::shared_ptr<LanShared> lan;
  SupportWorld world;
  BackendServer backend;
  std::shared_ptr<LiveShared> live;
  RtcServices services;
  RtcPollState poll_state;
  std::stop_source stop;
  std::thread loop;
  std::vector<std::thread> sessions;
  httplib::Server page_server;
  std::thread page_thread;
  std::optional<HeadlessChromium> browser;

  // Guards offer, offer_taken, answer, offer_at and sessions, which backend handlers, page
  // handlers and start_thread touch from different threads.
  std::mutex mutex;
  std::optional<std::string> offer;
  bool offer_taken = false;
  std::optional<std::string> answer;
  std::optional<std::chrono::steady_clock::time_point> offer_at;

  void start_browser(int port, bool hide_local_ips, const std::string& secret) {
    std::string url = "http://127.0.0.1:" + std::to_string(port) + "/?secret=" + secret;
    std::vector<std::string> extra;
    // With hide_local_ips off, the browser gets a flag that turns off mDNS masking of its local
    // addresses.
    if (!hide_local_ips) extra.push_back("--disable-features=WebRtcHideLocalIpsWithMdns");
    browser.emplace(url, extra);
    EXPECT_TRUE(browser->started()) << "chromium did not start";
  }
};

BrowserRig::BrowserRig(bool hide_local_ips, std::string page_secret)
    : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.lan = std::make_shared<LanShared>(std::vector<std::string>{kConnectorAddress},
                                      platform::system_clock());
  // The destructor clears this secret again, which is what ends the sessions.
  set_lan_secret(*m.lan, std::string(kBrowserSecret));
  m.live = std::make_shared<LiveShared>(m.world.folder.path(), m.world.bare_store(), m.lan);
  {
    std::lock_guard lock(m.live->mutex);
    m.live->state.link = LiveLink{"token-navegador", {}};
  }
  // The backend: the page's offer waits at connector_rtc_poll; the answer comes back.
  m.backend.set_handler("connector_rtc_poll", [&m](const RecordedRequest&) {
    std::lock_guard lock(m.mutex);
    // The offer is handed out once; polls before the page posted one, and every poll after, get an
    // empty object.
    if (!m.offer || m.offer_taken) return ScriptedAnswer::json("{}");
    m.offer_taken = true;
    return ScriptedAnswer::json(nlohmann::json{{"id", 41}, {"offer", *m.offer}}.dump());
  });
  m.backend.set_handler("connector_rtc_answer", [&m](const RecordedRequest& r) {
    std::lock_guard lock(m.mutex);
    // The connector's reply is read from the p_answer field and kept for the page's /answer
    // requests.
    m.answer = nlohmann::json::parse(r.body).at("p_answer").get<std::string>();
    return ScriptedAnswer::json("{}");
  });
  m.services.backend.settings = {m.backend.base_url(), "clave"};
  // Each session the loop starts becomes a thread kept in sessions, so the destructor can join
  // every one.
  m.services.start_thread = [&m](std::move_only_function<void()> body) {
    std::lock_guard lock(m.mutex);
    m.sessions.emplace_back(std::move(body));
  };
  // The loop captures m by reference and runs until the destructor requests a stop on its token.
  m.loop = std::thread(
      [&m] { run_rtc_poll_thread(m.live, m.services, m.poll_state, m.stop.get_token()); });

  m.page_server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kTabletPage), "text/html");
  });
  m.page_server.Post("/offer", [&m](const httplib::Request& req, httplib::Response&) {
    {
      std::lock_guard lock(m.mutex);
      m.offer = req.body;
      m.offer_at = std::chrono::steady_clock::now();
    }
    // What the push loop does when the backend says an offer waits.
    std::lock_guard lock(m.live->mutex);
    // Setting rtc_pending makes the poll loop call connector_rtc_poll, where the stored offer
    // waits.
    m.live->state.rtc_pending = true;
  });
  m.page_server.Get("/answer", [&m](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(m.mutex);
    if (m.answer)
      res.set_content(*m.answer, "application/sdp");
    else
      res.status = 404;
  });
  m.page_server.Post("/event", [&m](const httplib::Request& req, httplib::Response&) {
    // With exceptions off, a body that is not JSON parses to a discarded value and is dropped.
    auto event = nlohmann::json::parse(req.body, nullptr, false);
    if (!event.is_discarded()) m.events.add(std::move(event));
  });
  int port = m.page_server.bind_to_any_port("127.0.0.1");
  m.page_thread = std::thread([&m] { m.page_server.listen_after_bind(); });
  m.start_browser(port, hide_local_ips, page_secret);
}

BrowserRig::~BrowserRig() {
  Impl& m = *impl_;
  // The browser goes first; then the stop request and the cleared secret end the loop and sessions
  // before they are joined, and the page server stops last.
  m.browser.reset();
  m.stop.request_stop();
  set_lan_secret(*m.lan, std::nullopt);  // every session ends within a pass
  if (m.loop.joinable()) m.loop.join();
  for (auto& t : m.sessions) t.join();
  m.page_server.stop();
  if (m.page_thread.joinable()) m.page_thread.join();
}

BrowserRig::Result BrowserRig::run(bool hide_local_ips, std::string page_secret,
                                   const std::function<void(BrowserRig&)>& script) {
  Result result;
  // unshare(CLONE_NEWNET) moves only the calling thread, so the work runs on its own thread and
  // the test thread keeps its network; the rig is destroyed before join returns.
  std::thread([&] {
    if (::unshare(CLONE_NEWNET) != 0) {
      ADD_FAILURE() << "unshare(CLONE_NEWNET) failed: " << std::strerror(errno);
      return;
    }
    if (!set_up_network()) return;
    BrowserRig rig(hide_local_ips, std::move(page_secret));
    script(rig);
    // Results are copied out here because the rig is destroyed at the end of this scope.
    result.events = rig.events().all();
    auto status = take_lan_status(rig.lan());
    result.lan_error = status.error;
    result.rtc_clients = status.rtc_clients;
    result.offer = rig.offer_text();
  }).join();
  return result;
}

PageEvents& BrowserRig::events() {
  return impl_->events;
}
LanShared& BrowserRig::lan() {
  return *impl_->lan;
}

// Writes a minimal sale with no items, replacing the previous latest state and its sequence number
// under latest_state_mutex.
void BrowserRig::publish(std::uint64_t seq, std::string_view status, std::int64_t total_cents) {
  JsonValue state = JsonValue::object();
  state.set("items", JsonValue::array());
  state.set("items_complete", JsonValue::boolean(true));
  state.set("status", JsonValue::text(std::string(status)));
  state.set("ticket_ref", JsonValue::text("T-1"));
  state.set("total_cents", JsonValue::i64(total_cents));
  std::lock_guard lock(impl_->lan->latest_state_mutex);
  impl_->lan->latest_state = {seq, state};
}

std::string BrowserRig::offer_text() {
  std::lock_guard lock(impl_->mutex);
  return impl_->offer.value_or("");
}

std::optional<std::chrono::steady_clock::time_point> BrowserRig::offer_time() {
  std::lock_guard lock(impl_->mutex);
  return impl_->offer_at;
}

}  // namespace mercavo::testing
