#pragma once
// The compact JSON form of the live sale.

#include <string>
#include <string_view>

#include "records/json_writer.hpp"
#include "records/sale.hpp"

namespace mercavo {

// "idle", "selling" or "paid", without quotes.
std::string_view sale_status_name(SaleStatus status);

// Appends the status as a JSON string, quotes included.
void write_sale_status(SaleStatus status, std::string& out);

// The compact SaleSnapshot object at the writer's current position.
void write_sale_snapshot_json(const SaleSnapshot& snapshot, JsonWriter& w);

}  // namespace mercavo
