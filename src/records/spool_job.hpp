#pragma once
// One captured print job, as the printer watch keeps it and a window read carries it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/cart.hpp"

namespace mercavo {

struct SpoolJob {
  std::string at;  // local clock time "%H:%M:%S" of the capture
  std::uint32_t job_id = 0;
  std::string document;
  std::string datatype;               // as the spooler names it ("RAW", "NT EMF 1.008"...)
  std::optional<std::string> source;  // where the bytes were read from
  std::uint64_t bytes = 0;
  std::vector<std::string> errors;
  std::vector<std::string> lines;  // the ticket's text lines
  std::optional<Cart> cart;        // the ticket parsed into a cart
  std::string format;              // how the data was decoded
  std::vector<std::string> saved;  // files written for the job
  std::string raw;                 // the job's data as obtained; never written in its JSON
};

}  // namespace mercavo
