#pragma once
// Headless Chromium as the tablet, inside a network namespace made for one run: a veth pair
// (10.213.7.1 for the connector, 10.213.7.2 for the browser, a default route that stays inside
// the namespace), the loopback backend, the WebRTC signalling loop with its sessions, a page
// server on 127.0.0.1 and the browser on that page. Everything is made by one thread that moved
// into the namespace, so every thread and child it starts lives there too; all of it ends with
// the run.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lan/lan_shared.hpp"
#include "support_files/headless_chromium.hpp"

namespace mercavo::testing {

inline constexpr const char* kBrowserSecret = "secreto-de-la-tienda";

// What the page reported, in order.
class PageEvents {
 public:
  void add(nlohmann::json event);
  // Waits in real time for the first event of type `t`.
  std::optional<nlohmann::json> wait_for(std::string_view t, std::chrono::milliseconds limit);
  // Waits for an event for which `match` holds.
  std::optional<nlohmann::json> wait_for(const std::function<bool(const nlohmann::json&)>& match,
                                         std::chrono::milliseconds limit);
  std::vector<nlohmann::json> all();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<nlohmann::json> events_;
};

class BrowserRig {
 public:
  struct Result {
    std::vector<nlohmann::json> events;
    std::optional<std::string> lan_error;
    std::uint64_t rtc_clients = 0;
    std::string offer;
  };

  // Runs `script` with the browser started on the page (`hide_local_ips`: the browser's mDNS
  // candidates stay on; `page_secret`: the secret the page answers the challenge with).
  static Result run(bool hide_local_ips, std::string page_secret,
                    const std::function<void(BrowserRig&)>& script);

  ~BrowserRig();
  PageEvents& events();
  LanShared& lan();
  // Puts a sale into the latest-state cell as the live engine's publication does.
  void publish(std::uint64_t seq, std::string_view status, std::int64_t total_cents);
  std::string offer_text();
  // When the page handed its offer over.
  std::optional<std::chrono::steady_clock::time_point> offer_time();

  struct Impl;

 private:
  BrowserRig(bool hide_local_ips, std::string page_secret);
  std::unique_ptr<Impl> impl_;
};

}  // namespace mercavo::testing
