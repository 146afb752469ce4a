#pragma once
// The support records: a log line and a support incident.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mercavo {

// A map of texts ordered by key in byte order (upper-case letters before lower-case ones).
using TextMap = std::map<std::string, std::string>;

struct LogLine {
  std::string at;     // local clock time "%H:%M:%S"
  std::string level;  // "INFO", "WARN" or "ERROR" in practice
  std::string text;   // one line: every line feed became a space
  friend bool operator==(const LogLine&, const LogLine&) = default;
};

// A problem that needs attention, merged by code while it is open.
struct Incident {
  std::string folio;  // "R-" and four characters of "ABCDEFGHJKMNPQRSTUVWXYZ23456789"
  std::string code;
  std::string title;
  std::string human;         // advice for the shop assistant
  std::string reason;        // technical detail of the latest report
  TextMap context;           // facts of the latest report; always "Connector", usually "Equipo"
  std::vector<LogLine> log;  // the 20 newest log lines at the latest report, oldest first
  std::uint32_t count = 1;
  std::string first_at;  // RFC 3339 local times
  std::string last_at;
  std::optional<std::string> resolved_at;  // absent while open
  bool sent = false;                       // the backend accepted the incident in its present state
  bool open() const { return !resolved_at.has_value(); }
  friend bool operator==(const Incident&, const Incident&) = default;
};

}  // namespace mercavo
