/*
 * Keeps the connector's tablet link current with the backend from a supervised thread. On its
 * first pass the loop checks once that the link still holds, updating the stored names and the
 * tablet's last-seen time. After that it reports the LAN addresses and port on a timer and takes
 * back any LAN secret the backend hands out. Each write into live state is guarded by the link
 * generation copied along with the token, so answers about a replaced or removed link are dropped.
 * A linked:false answer unlinks the tablet.
 */
#include "live/link_loop.hpp"

#include <fmt/format.h>

#include "live/backend_answer.hpp"
#include "live/link_store.hpp"
#include "live/live_shared.hpp"
#include "live/pairing.hpp"
#include "live/supervised_loop.hpp"
#include "records/json_value.hpp"

namespace mercavo {
namespace {

constexpr std::chrono::seconds kLinkStatusTimeLimit{10};
// 600000 ms is 10 minutes between reports. The 20000 ms (20 s) limit applies while a link exists
// but no LAN secret is set.
constexpr std::int64_t kReportEveryMs = 600'000;
constexpr std::int64_t kReportWithoutSecretMs = 20'000;
constexpr std::chrono::seconds kLoopPause{5};

// Token and generation are copied together under the mutex, so a later answer can be matched to
// the link it was asked about.
struct TokenCopy {
  std::string token;
  std::uint64_t generation = 0;
};

std::optional<TokenCopy> copy_token(LiveShared& live) {
  std::lock_guard lock(live.mutex);
  if (!live.state.link) return std::nullopt;
  return TokenCopy{live.state.link->token, live.state.link_generation};
}

std::string token_body(const std::string& token) {
  JsonValue body = JsonValue::object();
  body.set("p_token", JsonValue::text(token));
  return body.to_compact();
}

void start_check(LiveShared& live) {
  auto link = copy_token(live);
  if (!link) return;
  auto answer = call_backend_rpc(live.support->services.backend, "connector_link_status",
                                 token_body(link->token), kLinkStatusTimeLimit);
  // A failed call leaves the link and the names unchanged, and the start check is not repeated.
  if (!answer) return;
  if (auto reason = answer_unlink_reason(*answer)) {
    unlink_tablet(live, *reason, link->generation);
    return;
  }
  std::lock_guard lock(live.mutex);
  LiveState& s = live.state;
  if (s.link_generation != link->generation) return;  // about a link that is gone
  // A missing or non-integer value sets the last-seen time to none.
  s.tablet_last_seen_ms = answer_i64(*answer, "tablet_last_seen_ms");
  if (!s.link) return;
  StoredLink& record = s.link->stored;
  // Only text members overwrite the stored names; absent ones keep their old values.
  if (auto v = answer_text(*answer, "org")) record.org = *v;
  if (auto v = answer_text(*answer, "store")) record.store = *v;
  if (auto v = answer_text(*answer, "register")) record.register_name = *v;
  if (auto v = answer_text(*answer, "device")) record.device = *v;
}

// Keeps a new LAN secret in the stored link, unless that link is gone or already holds it.
void store_lan_secret(LiveShared& live, const std::string& secret, std::uint64_t generation) {
  SupportServices const& services = live.support->services;
  std::optional<std::string> stored_form;
  {
    std::lock_guard lock(live.mutex);
    const LiveState& s = live.state;
    if (s.link_generation != generation || !s.link) return;
    stored_form = s.link->stored.lan_secret;
  }
  // Comparing the unprotected form avoids rewriting the link file when the backend repeats the
  // same secret.
  if (stored_form && unprotect_token(*services.secrets, *stored_form) == secret) return;
  auto protected_form = protect_token(*services.secrets, secret);
  if (!protected_form) {
    write_log_line(*live.support, "WARN",
                   fmt::format("Red local: no se pudo proteger la clave de la tablet ({})",
                               protected_form.error()));
    return;
  }
  // link_file_mutex is held across both the state update and the file write, so two writers cannot
  // store their records out of order. The generation is checked again because the link may have
  // changed while the secret was being protected.
  std::lock_guard file_lock(live.link_file_mutex);
  std::optional<StoredLink> record;
  {
    std::lock_guard lock(live.mutex);
    LiveState& s = live.state;
    if (s.link_generation != generation || !s.link) return;
    s.link->stored.lan_secret = *protected_form;
    record = s.link->stored;
  }
  write_link_file(live, record);
}

}  // namespace

void report_lan_info(LiveShared& live) {
  // A report needs the LAN channel, a bound port, a link token and at least one address; without
  // any of them nothing is sent.
  if (!live.lan) return;
  std::optional<std::uint16_t> port;
  {
    std::lock_guard lock(live.lan->port_mutex);
    port = live.lan->port;
  }
  if (!port) return;
  auto link = copy_token(live);
  if (!link) return;
  const std::vector<std::string> ips = get_lan_addresses(*live.lan);
  if (ips.empty()) return;

  JsonValue info = JsonValue::object();
  JsonValue list = JsonValue::array();
  for (const std::string& ip : ips) list.push_back(JsonValue::text(ip));
  info.set("ips", std::move(list));
  info.set("port", JsonValue::u64(*port));
  JsonValue body = JsonValue::object();
  body.set("p_info", std::move(info));
  body.set("p_token", JsonValue::text(link->token));
  auto answer = call_backend_rpc(live.support->services.backend, "connector_lan", body.to_compact(),
                                 kLanTimeLimit);
  if (!answer) {
    write_log_line(*live.support, "WARN",
                   fmt::format("Red local: no se pudo reportar a Mercavo ({})",
                               format_rpc_error(answer.error())));
    return;
  }
  // An empty secret is none: the channels stay closed and the loop keeps asking for a real one.
  if (auto secret = answer_text(*answer, "secret"); secret && !secret->empty()) {
    {
      // The secret is handed to the tablet channels only while its link is the current one.
      std::lock_guard lock(live.mutex);
      if (live.state.link_generation != link->generation || !live.state.link) return;
      set_lan_secret(*live.lan, *secret);
    }
    // This runs after the lock is released, since store_lan_secret takes live.mutex itself.
    store_lan_secret(live, *secret, link->generation);
    return;
  }
  // With no secret, a linked:false answer unlinks; any other answer is ignored until the next
  // report.
  if (auto reason = answer_unlink_reason(*answer)) unlink_tablet(live, *reason, link->generation);
}

void link_loop_body(LiveShared& live, LinkLoopState& loop, StopSignal& stop) {
  platform::Clock& clock = *live.support->services.clock;
  // The flag lives in the loop state and is cleared only after start_check returns, so a restart
  // of the body after a finished check does not repeat it.
  if (loop.start_check_pending) {
    start_check(live);
    loop.start_check_pending = false;
  }
  while (!stop.requested()) {
    std::int64_t limit = kReportEveryMs;
    bool requested = false;
    if (live.lan) {
      // exchange clears the request, so each request causes one report.
      requested = live.lan->lan_report_requested.exchange(false);
      if (!get_lan_secret(*live.lan)) {
        std::lock_guard lock(live.mutex);
        if (live.state.link) limit = kReportWithoutSecretMs;
      }
    }
    const std::int64_t now = clock.steady_ms();
    // Example: with the 20 s limit and the last report at 100000 ms, a report is due once now
    // passes 120000 ms. The first pass always reports.
    const bool due = !loop.last_report_ms || requested || now - *loop.last_report_ms > limit;
    if (due) {
      report_lan_info(live);
      // The time is taken after the call, so a slow report does not shorten the next interval.
      loop.last_report_ms = clock.steady_ms();
    }
    // sleep_for returns true when a stop is requested during the pause, and the loop then returns
    // without another report.
    if (stop.sleep_for(clock, kLoopPause)) return;
  }
}

void run_link_thread(std::shared_ptr<LiveShared> live, std::shared_ptr<StopSignal> stop) {
  // The loop state lives outside the supervised body, so restarts keep the last report time and
  // the start-check flag.
  LinkLoopState loop;
  run_supervised(*live->support, "vínculo", *stop, [&] { link_loop_body(*live, loop, *stop); });
}

}  // namespace mercavo
