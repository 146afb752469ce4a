/*
 * Polls the backend for WebRTC offers one pass at a time. Each pass pauses briefly, then needs a
 * LAN service with a secret and a link. It copies the link's token, pending flag and generation
 * under the shared mutex, and calls connector_rtc_poll once the interval has passed or an offer is
 * pending. A returned offer is answered on the first LAN address only if the link generation is
 * still the same. The outcome goes to the LAN error text and the support log.
 */
#include "rtc/signalling_loop.hpp"

#include <limits>

#include <fmt/format.h>

#include "base/stop_pause.hpp"
#include "records/json_writer.hpp"
#include "rtc/offer_answer.hpp"
#include "support/support_state.hpp"

namespace mercavo {
namespace {

// One offer from the backend: its session id and its SDP text.
struct Offer {
  std::int64_t id = 0;
  std::string text;
};

// Accepts only an object with an integer id and a string offer. An unsigned id above the int64
// maximum, a fractional id or any other shape gives nothing, so a malformed answer is dropped like
// an empty one.
std::optional<Offer> read_offer(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto id = answer.find("id");
  auto offer = answer.find("offer");
  if (id == answer.end() || offer == answer.end() || !offer->is_string()) return std::nullopt;
  Offer out;
  if (id->is_number_unsigned()) {
    auto v = id->get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    out.id = static_cast<std::int64_t>(v);
  } else if (id->is_number_integer()) {
    out.id = id->get<std::int64_t>();
  } else {
    return std::nullopt;
  }
  out.text = offer->get<std::string>();
  return out;
}

}  // namespace

RtcServices rtc_services(const Backend& backend, platform::Clock& clock) {
  RtcServices services;
  services.backend = backend;
  // The clock is held by pointer, so it must outlive the returned services; every other member
  // keeps its default.
  services.clock = &clock;
  return services;
}

void rtc_poll_pass(LiveShared& live, const RtcServices& services, RtcPollState& state,
                   const std::stop_token& stop) {
  // This pause runs on every pass, so passes are at least 300 ms apart even while an offer is
  // pending.
  pause_unless_stopped(*services.clock, std::chrono::milliseconds(300), stop);
  // Without a LAN service there is nothing to answer on, and the long pause keeps the loop from
  // spinning.
  if (!live.lan) {
    pause_unless_stopped(*services.clock, std::chrono::hours(1), stop);
    return;
  }
  if (!get_lan_secret(*live.lan)) return;

  std::string token;
  bool pending = false;
  std::uint64_t generation = 0;
  {
    // The link fields are copied under the lock so that the RPC below runs without holding it.
    std::lock_guard lock(live.mutex);
    if (!live.state.link) return;
    token = live.state.link->token;
    pending = live.state.rtc_pending;
    generation = live.state.link_generation;
  }
  std::int64_t now = services.clock->steady_ms();
  // Example: with the last poll at 10000 ms, now 40001 gives 30001 > 30000, so the poll is due; at
  // 40000 it waits unless pending is set.
  bool due = !state.last_poll_ms || now - *state.last_poll_ms > kRtcPollIntervalMs || pending;
  if (!due) return;
  state.last_poll_ms = now;
  {
    std::lock_guard lock(live.mutex);
    // The flag is cleared before the call, so anything that sets it while the RPC runs is still
    // seen on the next pass.
    live.state.rtc_pending = false;
  }

  JsonWriter params(JsonStyle::Compact);
  params.begin_object();
  params.member_text("p_token", token);
  params.end_object();
  auto answer = call_backend_rpc(services.backend, "connector_rtc_poll", params.take(),
                                 std::chrono::seconds(8));
  if (!answer) return;
  auto offer = read_offer(*answer);
  if (!offer) return;
  {
    std::lock_guard lock(live.mutex);
    // An offer fetched for a link that has since been replaced or removed is not answered.
    if (live.state.link_generation != generation) return;
    // Marking pending again makes the next pass poll after only the 300 ms pause instead of the
    // full interval.
    live.state.rtc_pending = true;
  }

  auto addresses = get_lan_addresses(*live.lan);
  // Only the first reported address is tried; an empty list or text that does not parse gives no
  // address.
  auto address = addresses.empty() ? std::nullopt : platform::IpAddress::parse(addresses.front());
  if (!address) {
    set_lan_error(*live.lan, "WebRTC: sin IP privada");
    return;
  }
  auto answered = answer_rtc_offer(live.lan, *address, offer->text, token, offer->id, services);
  if (answered) {
    write_log_line(*live.support, "INFO",
                   fmt::format("WebRTC: respuesta enviada a la tablet web (sesión {})", offer->id));
  } else {
    std::string text = fmt::format("WebRTC: {}", answered.error());
    set_lan_error(*live.lan, text);
    write_log_line(*live.support, "WARN", text);
  }
}

void run_rtc_poll_thread(const std::shared_ptr<LiveShared>& live, const RtcServices& services,
                         RtcPollState& state, const std::stop_token& stop) {
  while (!stop.stop_requested()) rtc_poll_pass(*live, services, state, stop);
}

}  // namespace mercavo
