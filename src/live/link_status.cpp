/*
 * Builds the link status snapshot and writes it as JSON. get_link_status first waits out any
 * pending removal of link.json, then copies the link's names and the push and tablet bookkeeping
 * out of LiveState under the state mutex, and adds the LAN status while still holding it.
 * serialize_link_status then writes every field, with null for an absent sale snapshot or LAN
 * status.
 */
#include "live/link_status.hpp"

#include "live/live_shared.hpp"
#include "records/json_writer.hpp"
#include "records/sale_json.hpp"

namespace mercavo {

LinkStatus get_link_status(LiveShared& live) {
  LinkStatus status;
  std::unique_lock lock(live.mutex);
  // An unlinking still removing link.json: "unlinked" is reported once the file is gone.
  live.state_changed.wait(lock, [&] { return !live.state.link_file_removal_pending; });
  const LiveState& s = live.state;
  if (s.link) {
    const StoredLink& record = s.link->stored;
    status.linked = true;
    status.org = record.org;
    status.store = record.store;
    status.register_name = record.register_name;
    status.device = record.device;
    status.linked_at = record.linked_at;
    // Set only inside the linked branch; an unlinked snapshot leaves it empty.
    status.token_storage = "DPAPI";
  }
  status.lost_reason = s.lost_reason;
  status.last_push_at = s.last_push_at;
  status.last_push_error = s.last_push_error;
  status.tablet_last_seen_ms = s.tablet_last_seen_ms;
  status.sent = s.sent;
  status.test_running = live.test_running.load();
  // Taken while the state mutex is still held, in the allowed order of state lock first, LanShared
  // locks second.
  if (live.lan) status.lan = take_lan_status(*live.lan);
  return status;
}

std::string serialize_link_status(const LinkStatus& status) {
  JsonWriter w(JsonStyle::Compact, 512);
  w.begin_object();
  w.member_bool("linked", status.linked);
  w.member_text("org", status.org);
  w.member_text("store", status.store);
  w.member_text("register", status.register_name);
  w.member_text("device", status.device);
  w.member_text("linked_at", status.linked_at);
  w.member_text("lost_reason", status.lost_reason);
  w.member_text("last_push_at", status.last_push_at);
  w.member_text("last_push_error", status.last_push_error);
  w.member_i64("tablet_last_seen_ms", status.tablet_last_seen_ms);
  // The key is written on its own because the value is either a nested snapshot object or null.
  w.key("sent");
  if (status.sent) {
    write_sale_snapshot_json(*status.sent, w);
  } else {
    w.null();
  }
  w.member_bool("test_running", status.test_running);
  w.member_text("token_storage", status.token_storage);
  w.key("lan");
  if (status.lan) {
    serialize_lan_status(*status.lan, w);
  } else {
    w.null();
  }
  w.end_object();
  return w.take();
}

}  // namespace mercavo
