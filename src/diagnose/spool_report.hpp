#pragma once
// The spool report of one printer: whether the POS program's jobs on it can be read.

#include <chrono>
#include <string>

#include "base/bounded_call.hpp"
#include "platform/clock.hpp"
#include "platform/print_spooler.hpp"
#include "records/spool_report.hpp"

namespace mercavo {

// How long the spooler may take to describe the printer.
inline constexpr std::chrono::milliseconds kSpoolReportLimit{15'000};

// Never fails: every problem ends up in the report's fields. A spooler that does not answer
// within `limit` gives the "cannot open" note with a time-out text. The spooler is asked on
// `lane`: while an earlier question still hangs, no other starts.
SpoolReport spool_report_body(platform::PrintSpooler& spooler, platform::Clock& clock,
                              CallLane& lane, const std::string& printer,
                              std::chrono::milliseconds limit = kSpoolReportLimit);
// The system spooler's, on the program's own lane for printer descriptions (shared by every
// caller), its wait on `clock`.
SpoolReport spool_report_body(const std::string& printer,
                              platform::Clock& clock = platform::system_clock());

}  // namespace mercavo
