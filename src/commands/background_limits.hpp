#pragma once
// How long each background command's body may take before the call is answered with a time-out
// text. Each limit is the longest wait the body itself knows of (its tools', spooler's and
// backend's own time limits, its lanes' waits, its probes) and a margin, taken from those
// figures themselves, so that only a hung body ever meets it: a body that ends on its own wait
// is answered with its own outcome.

#include <algorithm>
#include <chrono>

#include "diagnose/diagnosis_services.hpp"
#include "diagnose/printer_list.hpp"
#include "diagnose/spool_report.hpp"
#include "lan/firewall.hpp"
#include "live/link_loop.hpp"
#include "live/pairing.hpp"
#include "platform/print_spooler.hpp"
#include "spool/test_ticket.hpp"
#include "spool/ticket_probe.hpp"

namespace mercavo {

namespace background_waits {

using std::chrono::milliseconds;

// Beyond a body's longest wait: its own work before and after the wait.
inline constexpr milliseconds kMargin{15'000};

// The work no time limit bounds (a window capture, its OCR, a picture written): given this.
inline constexpr milliseconds kScreenWork{75'000};

// One exchange with a spooler that stops answering.
inline constexpr milliseconds kSpoolerExchange =
    platform::kSpoolerConnectLimit + platform::kSpoolerAnswerLimit;

// Serial ports a diagnosis provides for, each opened within its own limit.
inline constexpr int kDiagnosedPorts = 16;

// The diagnosis: the serial ports' opens, the Java runtime's version and the capture with its
// OCR.
inline constexpr milliseconds kDiagnoseProgram =
    kSerialOpenLimit * kDiagnosedPorts + kJavaVersionLimit + kScreenWork;

// Pairing: the backend's answer, then the LAN report.
inline constexpr milliseconds kLinkConnect = kLinkTimeLimit + kLanTimeLimit;

// The ticket probe: its minute of watching, and the spooler's exchanges that may outlast it when
// the spooler stops answering (one that began inside the minute, listing the new job, ending the
// watch); the job's short spooling wait falls in the margin.
inline constexpr milliseconds kTicketProbe =
    std::chrono::seconds(kProbeSeconds) + kSpoolerExchange * 3;

// The firewall status: one question to each tool, at most six (the manager, ufw, then the
// rules of up to four firewalld zones, or nftables' rule set).
inline milliseconds firewall_status() {
  return FirewallOptions{}.status_limit * 6;
}

// Opening the ports: the elevated helper's whole run; run as root without elevation, the same
// work here: up to ten questions (the manager, its zones, the rules read back afterwards) and
// nine changes (ufw's earlier rules withdrawn and its rules added one by one, or each of up to
// four firewalld zones cleared of the earlier rules and given the new ones, then the reload).
inline milliseconds firewall_allow() {
  const FirewallOptions options;
  return std::max(options.allow_limit, options.status_limit * 10 + options.change_limit * 9);
}

}  // namespace background_waits

struct BackgroundLimits {
  using milliseconds = std::chrono::milliseconds;
  milliseconds diagnose_program = background_waits::kDiagnoseProgram + background_waits::kMargin;
  milliseconds print_test = kTestTicketLimit + background_waits::kMargin;
  milliseconds link_connect = background_waits::kLinkConnect + background_waits::kMargin;
  milliseconds list_printers = kPrinterListLimit + background_waits::kMargin;
  milliseconds link_disconnect = kUnlinkTimeLimit + background_waits::kMargin;
  milliseconds save_capture = background_waits::kScreenWork + background_waits::kMargin;
  milliseconds calibrate = background_waits::kScreenWork + background_waits::kMargin;
  milliseconds spool_report = kSpoolReportLimit + background_waits::kMargin;
  milliseconds ticket_probe = background_waits::kTicketProbe + background_waits::kMargin;
  milliseconds firewall_status = background_waits::firewall_status() + background_waits::kMargin;
  milliseconds firewall_allow = background_waits::firewall_allow() + background_waits::kMargin;
};

}  // namespace mercavo
