/*
 * Gives a PrinterInfo two JSON forms with the same seven keys. The first streams an object through
 * a JsonWriter in the struct's field order. The second builds a JsonValue object field by field.
 */
#include "records/printer_info.hpp"

namespace mercavo {

void write_printer_info_json(const PrinterInfo& printer, JsonWriter& w) {
  w.begin_object();
  w.member_text("name", printer.name);
  w.member_text("port", printer.port);
  w.member_text("driver", printer.driver);
  w.member_bool("is_default", printer.is_default);
  w.member_bool("offline", printer.offline);
  w.member_bool("ticket_like", printer.ticket_like);
  w.member_bool("is_virtual", printer.is_virtual);
  w.end_object();
}

// Uses the same keys as write_printer_info_json. A field added to PrinterInfo needs a line in both
// functions for the two forms to keep matching.
JsonValue printer_info_value(const PrinterInfo& printer) {
  JsonValue v = JsonValue::object();
  put_text_field(v, "name", printer.name);
  put_text_field(v, "port", printer.port);
  put_text_field(v, "driver", printer.driver);
  put_bool_field(v, "is_default", printer.is_default);
  put_bool_field(v, "offline", printer.offline);
  put_bool_field(v, "ticket_like", printer.ticket_like);
  put_bool_field(v, "is_virtual", printer.is_virtual);
  return v;
}

}  // namespace mercavo
