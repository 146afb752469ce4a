#pragma once
// The connector's WebRTC side against a loopback backend, with a LAN state holding a secret and
// session threads the test joins. Its sessions bind the program's own UDP ports on 127.0.0.1.

#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lan/lan_shared.hpp"
#include "rtc/offer_answer.hpp"
#include "support_files/backend_server.hpp"
#include "support_files/tablet_peer.hpp"

namespace mercavo::testing {

inline constexpr const char* kSecret = "secreto-del-vinculo";
inline constexpr const char* kClientNonce = "0123456789abcdefABCDEF0123456789";

struct RtcWorld {
  BackendServer server;
  std::shared_ptr<LanShared> lan =
      std::make_shared<LanShared>(std::vector<std::string>{"127.0.0.1"}, platform::system_clock());
  RtcServices services;
  std::vector<std::thread> threads;

  RtcWorld() {
    set_lan_secret(*lan, std::string(kSecret));
    services.backend.settings = {server.base_url(), "clave"};
    services.start_thread = [this](std::move_only_function<void()> body) {
      threads.emplace_back(std::move(body));
    };
  }
  ~RtcWorld() {
    set_lan_secret(*lan, std::nullopt);  // every session ends within a pass
    for (auto& t : threads) t.join();
  }

  // Answers the tablet's offer through the backend and hands it the answer.
  std::expected<void, std::string> connect(TabletPeer& tablet, std::int64_t id = 7) {
    auto answered = answer_rtc_offer(lan, platform::IpAddress::v4(127, 0, 0, 1), tablet.offer(),
                                     "token-1", id, services);
    if (!answered) return answered;
    auto request = server.requests("connector_rtc_answer").back();
    tablet.accept_answer(nlohmann::json::parse(request.body).at("p_answer").get<std::string>());
    return {};
  }

  bool sessions_ended(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (services.live_sessions->load() != 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::optional<std::string> error() { return take_lan_status(*lan).error; }

  void publish(std::uint64_t seq, std::string_view status) {
    JsonValue state = JsonValue::object();
    state.set("status", JsonValue::text(std::string(status)));
    state.set("total_cents", JsonValue::i64(1250));
    state.set("seq", JsonValue::u64(1));  // replaced by the cell's number
    std::lock_guard lock(lan->latest_state_mutex);
    lan->latest_state = {seq, state};
  }
};

}  // namespace mercavo::testing
