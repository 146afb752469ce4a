/*
 * Accessors for the shared LAN record, each touching its fields under that field's own mutex. The
 * listener and the sessions write the error text, secret, last client and last direct time.
 * take_lan_status copies everything into one LanStatus, and serialize_lan_status writes that
 * status as a JSON object.
 */
#include "lan/lan_shared.hpp"

#include <fmt/format.h>

#include "base/clock_text.hpp"

namespace mercavo {

void set_lan_error(LanShared& lan, std::string text) {
  std::lock_guard lock(lan.error_mutex);
  lan.error_text = std::move(text);
}

void set_lan_secret(LanShared& lan, std::optional<std::string> secret) {
  // An empty key would let anyone pass the challenge: it is no secret at all.
  if (secret && secret->empty()) secret.reset();
  std::lock_guard lock(lan.lan_secret_mutex);
  lan.lan_secret = std::move(secret);
}

std::optional<std::string> get_lan_secret(LanShared& lan) {
  std::lock_guard lock(lan.lan_secret_mutex);
  return lan.lan_secret;
}

std::vector<std::string> get_lan_addresses(LanShared& lan) {
  std::lock_guard lock(lan.ips_mutex);
  return lan.ips;
}

void note_tablet_connection(LanShared& lan, std::string_view label) {
  // The label and the wall-clock time are joined by a middle dot.
  std::string client = fmt::format("{} \u00b7 {}", label, format_clock_time(*lan.clock));
  {
    std::lock_guard lock(lan.last_client_mutex);
    lan.last_client = std::move(client);
  }
  // The steady clock is used here so that take_lan_status can subtract it from its own steady
  // reading.
  std::int64_t now = lan.clock->steady_ms();
  std::lock_guard lock(lan.last_direct_mutex);
  lan.last_direct_ms = now;
}

// Removes every entry carrying this id and does nothing if none is left, so calling it from both
// the session and the connection's end is harmless.
void retain_other_peers(std::deque<PendingPeer>& pending, std::uint64_t connection_id) {
  std::erase_if(pending, [&](const PendingPeer& p) { return p.id == connection_id; });
}

LanStatus take_lan_status(LanShared& lan) {
  LanStatus status;
  std::int64_t now = lan.clock->steady_ms();
  // While any LAN or WebRTC client is connected, the stamp is moved to now, so the time since the
  // last direct connection reads 0.
  if (lan.clients.load() + lan.rtc_clients.load() != 0) {
    std::lock_guard lock(lan.last_direct_mutex);
    lan.last_direct_ms = now;
  }
  {
    std::lock_guard lock(lan.port_mutex);
    status.port = lan.port;
  }
  status.ips = get_lan_addresses(lan);
  status.clients = lan.clients.load();
  status.rtc_clients = lan.rtc_clients.load();
  // Held together, in this order, so the snapshot is one moment of the record.
  std::lock_guard direct_lock(lan.last_direct_mutex);
  if (lan.last_direct_ms) {
    // Now 125400 and the stamp 120000 give 5400 ms, shown as 5 s; a zero or negative difference
    // shows as 0.
    std::int64_t elapsed = now - *lan.last_direct_ms;
    status.last_direct_ago_s = elapsed > 0 ? elapsed / 1000 : 0;
  }
  std::lock_guard secret_lock(lan.lan_secret_mutex);
  std::lock_guard client_lock(lan.last_client_mutex);
  std::lock_guard error_lock(lan.error_mutex);
  std::lock_guard network_lock(lan.network_mutex);
  status.ready = lan.lan_secret.has_value();
  status.last_client = lan.last_client;
  status.error = lan.error_text;
  status.network = lan.network;
  return status;
}

void serialize_lan_status(const LanStatus& status, JsonWriter& w) {
  w.begin_object();
  // The port stays empty until the listener binds one.
  w.member_u64("port", status.port ? std::optional<std::uint64_t>(*status.port) : std::nullopt);
  w.member_text_list("ips", status.ips);
  w.member_u64("clients", status.clients);
  w.member_u64("rtc_clients", status.rtc_clients);
  w.member_i64("last_direct_ago_s", status.last_direct_ago_s);
  w.member_bool("ready", status.ready);
  w.member_text("last_client", status.last_client);
  w.member_text("error", status.error);
  w.member_text("network", status.network);
  w.end_object();
}

}  // namespace mercavo
