#pragma once
// How a printer's queue can be read: its default data type, driver, whether it keeps printed
// jobs, whether the spool folder can be listed, and one note for the assistant. Fields in the
// order of its JSON object.

#include <cstdint>
#include <expected>
#include <string>

#include "records/json_writer.hpp"

namespace mercavo {

struct SpoolReport {
  std::string printer;
  std::string datatype;
  std::string driver;
  bool keep_printed_jobs = false;
  std::string spool_dir;
  // The number of entries of the spool folder, or why it cannot be listed.
  std::expected<std::uint64_t, std::string> spool_dir_readable = 0;
  std::string note;
};

// The SpoolReport object at the writer's current position; spool_dir_readable is an object with
// one member, "Ok" with the count or "Err" with the text.
void write_spool_report_json(const SpoolReport& report, JsonWriter& w);

}  // namespace mercavo
