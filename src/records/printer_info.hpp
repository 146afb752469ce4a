#pragma once
// One printer of the printer list with its classification, fields in the order of its JSON
// object.

#include <string>

#include "records/json_value.hpp"
#include "records/json_writer.hpp"

namespace mercavo {

struct PrinterInfo {
  std::string name;
  std::string port;    // the device URI, without any user name or password
  std::string driver;  // the make and model
  bool is_default = false;
  bool offline = false;
  bool ticket_like = false;
  bool is_virtual = false;
  friend bool operator==(const PrinterInfo&, const PrinterInfo&) = default;
};

// The PrinterInfo object at the writer's current position, members in the record's order.
void write_printer_info_json(const PrinterInfo& printer, JsonWriter& w);

// The value form (members in ascending key order).
JsonValue printer_info_value(const PrinterInfo& printer);

}  // namespace mercavo
