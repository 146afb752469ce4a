/*
 * Names a sale status and writes a SaleSnapshot as one compact JSON object. The cart module writes
 * the items.
 */
#include "records/sale_json.hpp"

#include "records/cart_json.hpp"

namespace mercavo {

std::string_view sale_status_name(SaleStatus status) {
  switch (status) {
    case SaleStatus::Idle:
      return "idle";
    case SaleStatus::Selling:
      return "selling";
    case SaleStatus::Paid:
      return "paid";
  }
  // Reached only when status holds a value outside the three enumerators, for example one cast
  // from an integer; such a value is reported as "idle".
  return "idle";
}

void write_sale_status(SaleStatus status, std::string& out) {
  append_json_string(out, sale_status_name(status));
}

void write_sale_snapshot_json(const SaleSnapshot& snapshot, JsonWriter& w) {
  w.begin_object();
  w.member_text("status", sale_status_name(snapshot.status));
  // The cart module writes the "items" member from the key given, with the items in the snapshot's
  // sale order.
  write_cart_items_json(w, "items", snapshot.items);
  w.member_i64("total_cents", snapshot.total_cents);
  w.member_text("ticket_ref", snapshot.ticket_ref);
  w.member_bool("items_complete", snapshot.items_complete);
  w.end_object();
}

}  // namespace mercavo
