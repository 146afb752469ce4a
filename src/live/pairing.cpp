/*
 * Pairs with and unpairs from a tablet. pair_with_tablet normalizes the code, calls connector_link
 * and protects the returned token before anything is stored. It then writes link.json and updates
 * the state together under the file lock followed by the state mutex, clears the LAN secret,
 * updates the support heartbeat's place, makes a LAN report and returns a fresh status.
 * unlink_tablet keeps the file lock until link.json is removed and marks the removal pending so
 * status readers wait. link_disconnect_body records the generation before its backend call, so an
 * unlink never drops a link paired in the meantime.
 */
#include "live/pairing.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "live/backend_answer.hpp"
#include "live/link_loop.hpp"
#include "live/link_store.hpp"
#include "live/live_shared.hpp"
#include "records/json_value.hpp"
#include "support/incidents.hpp"
#include "support/local_time_text.hpp"
#include "support/version.hpp"

namespace mercavo {
namespace {

// Upper bound, in code points, on the place text kept in the support summary.
constexpr std::size_t kPlaceChars = 200;

std::string link_request_body(SupportState& support, const std::string& code) {
  JsonValue info = JsonValue::object();
  if (auto computer = computer_name(*support.services.env)) {
    info.set("computer", JsonValue::text(*computer));
  }
  info.set("version", JsonValue::text(std::string(program_version())));
  std::string install;
  {
    // The install id is copied out under the support mutex, so the lock is not held while the body
    // is built.
    std::lock_guard lock(support.mutex);
    install = support.install_id;
  }
  JsonValue body = JsonValue::object();
  body.set("p_code", JsonValue::text(code));
  body.set("p_info", std::move(info));
  body.set("p_install", JsonValue::text(std::move(install)));
  return body.to_compact();
}

// The support thread's next heartbeat carries where this computer is now linked.
void announce_place(SupportState& support, const StoredLink& link) {
  // The place is organization, store and register, joined by " · ".
  const std::string place = fmt::format("{} · {} · {}", link.org, link.store, link.register_name);
  {
    std::lock_guard lock(support.mutex);
    support.config_summary["place"] = std::string(first_code_points(place, kPlaceChars));
    support.last_heartbeat_ms.reset();
    // The heartbeat timestamp is cleared and wake set under the mutex; the notify comes after the
    // lock is released.
    support.wake = true;
  }
  support.wake_cv.notify_all();
}

}  // namespace

// Example: "ab-12 c3" becomes "AB12C3"; bytes outside ASCII letters and digits are dropped.
std::string normalize_pairing_code(std::string_view code) {
  std::string out;
  for (char c : code) {
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out.push_back(c);
    }
  }
  return out;
}

std::expected<LinkStatus, std::string> pair_with_tablet(LiveShared& live, std::string_view code) {
  SupportState& support = *live.support;
  const std::string normalized = normalize_pairing_code(code);
  // The length is checked after normalization, so "ab-12c3" passes with six characters.
  if (normalized.size() != 6) {
    return std::unexpected(std::string("El código tiene 6 caracteres. Revísalo en la tablet."));
  }
  auto answer = call_backend_rpc(support.services.backend, "connector_link",
                                 link_request_body(support, normalized), kLinkTimeLimit);
  if (!answer) {
    // A rejection passes on the backend's own text; any other failure gets the generic
    // no-connection message.
    if (answer.error().kind == RpcError::Kind::Rejected)
      return std::unexpected(answer.error().text);
    return std::unexpected(std::string(
        "No hay conexión con Mercavo. Revisa el internet de esta computadora e intenta de nuevo."));
  }
  // An "error" member in an otherwise successful answer is a refusal, which is logged and
  // returned.
  if (auto refusal = answer_text(*answer, "error")) {
    write_log_line(support, "WARN", fmt::format("Vincular con la tablet: {}", *refusal));
    return std::unexpected(std::move(*refusal));
  }
  auto token = answer_text(*answer, "token");
  if (!token) return std::unexpected(std::string("Mercavo no regresó el token"));

  // A token that cannot be kept protected is not kept at all: the pairing is refused.
  auto stored_token = protect_token(*support.services.secrets, *token);
  if (!stored_token) {
    return std::unexpected(fmt::format(
        "No se pudo guardar el vínculo de forma segura en esta computadora ({}). Intenta de nuevo.",
        stored_token.error()));
  }
  StoredLink record;
  record.token = std::move(*stored_token);
  // Missing names are stored as empty texts instead of failing the pairing.
  record.org = answer_text(*answer, "org").value_or("");
  record.store = answer_text(*answer, "store").value_or("");
  record.register_name = answer_text(*answer, "register").value_or("");
  record.device = answer_text(*answer, "device").value_or("");
  record.linked_at = format_rfc3339(support.services.clock->local_now());

  {
    // The file and the state change together, so that a save of an earlier link that checks
    // its generation can never land after this one.
    std::lock_guard file_lock(live.link_file_mutex);
    // The file is written before the state mutex is taken, since write_link_file must not run
    // under it.
    write_link_file(live, record);
    std::lock_guard lock(live.mutex);
    LiveState& s = live.state;
    s.link = LiveLink{std::move(*token), record};
    // The higher generation makes any answer still in flight about the previous link be ignored.
    ++s.link_generation;
    s.lost_reason.reset();
    // Together with clearing `sent` and the failure count, this makes the current sale be pushed
    // again to the new link.
    s.dirty = true;
    s.sent.reset();
    s.push_failures = 0;
  }
  // The previous link's LAN secret is dropped; the new one arrives with a later LAN report's
  // answer.
  if (live.lan) set_lan_secret(*live.lan, std::nullopt);
  live.state_changed.notify_all();

  write_log_line(support, "INFO",
                 fmt::format("Vinculado con la tablet de {} · {} · {}", record.register_name,
                             record.store, record.org));
  announce_place(support, record);
  // Reports right away rather than waiting for the link loop's next interval.
  report_lan_info(live);
  // Status is read only after every lock above is released, since get_link_status takes the state
  // mutex itself.
  return get_link_status(live);
}

void unlink_tablet(LiveShared& live, std::string_view reason,
                   std::optional<std::uint64_t> generation) {
  // The file lock is held until link.json is gone, so a pairing that follows writes its own
  // file after this removal, never before it.
  std::unique_lock file_lock(live.link_file_mutex);
  bool had_link = false;
  {
    std::lock_guard lock(live.mutex);
    LiveState& s = live.state;
    // A stale generation returns before anything changes, so not even the reason is recorded.
    if (generation && *generation != s.link_generation) return;
    had_link = s.link.has_value();
    s.link.reset();
    s.lost_reason = std::string(reason);
    s.sent.reset();
    // Only a real unlink raises the generation and removes the file; without a link this call only
    // records the reason and clears the LAN secret.
    if (had_link) {
      ++s.link_generation;
      s.push_failures = 0;
      // Until the file is gone nobody reports "unlinked" (get_link_status waits for it).
      s.link_file_removal_pending = true;
    }
  }
  if (live.lan) set_lan_secret(*live.lan, std::nullopt);
  if (!had_link) return;
  write_link_file(live, std::nullopt);
  {
    std::lock_guard lock(live.mutex);
    live.state.link_file_removal_pending = false;
  }
  // The pending flag is cleared before the file lock is released, and waiters in get_link_status
  // are woken afterwards.
  file_lock.unlock();
  live.state_changed.notify_all();
  write_log_line(*live.support, "WARN", fmt::format("Desvinculado de la tablet: {}", reason));
  resolve_incident(*live.support, "TABLET_PUSH_FAILED");
}

std::expected<LinkStatus, std::string> link_connect_body(std::string_view code, LiveShared& live) {
  return pair_with_tablet(live, code);
}

void link_disconnect_body(LiveShared& live) {
  std::optional<std::string> token;
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(live.mutex);
    // Token and generation are read under the same lock, so the later unlink applies only if no
    // pairing happened during the backend call.
    if (live.state.link) token = live.state.link->token;
    generation = live.state.link_generation;
  }
  if (token) {
    JsonValue body = JsonValue::object();
    body.set("p_token", JsonValue::text(*token));
    body.set("p_unlink", JsonValue::boolean(true));
    (void)call_backend_rpc(live.support->services.backend, "connector_link_status",
                           body.to_compact(), kUnlinkTimeLimit);
  }
  // Example: generation 4 is captured here, and a pairing during the backend call raises it to 5;
  // unlink_tablet then sees a mismatch and leaves the new link alone.
  unlink_tablet(live, "connector_unlinked", generation);
}

}  // namespace mercavo
