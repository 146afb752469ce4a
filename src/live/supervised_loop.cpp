/*
 * Runs a loop body under a catch-all. Each exception is turned into UTF-8 text and logged, filed
 * as an incident only on the first failure of the call, and followed by a pause that a stop
 * request cuts short before the body runs again.
 */
#include "live/supervised_loop.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "support/incidents.hpp"

namespace mercavo {
namespace {

constexpr std::size_t kPanicReasonChars = 2000;
constexpr std::chrono::milliseconds kRestartPause{500};

}  // namespace

// Rethrowing is how the exception_ptr's contents are inspected. A thrown null char pointer and any
// other thrown type both give "panic".
std::string panic_message_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s != nullptr ? std::string(s) : std::string("panic");
  } catch (...) {
    return "panic";
  }
}

void run_supervised(SupportState& support, std::string_view label, StopSignal& stop,
                    const std::function<void()>& body) {
  bool incident_filed = false;
  while (!stop.requested()) {
    try {
      body();
      return;
    } catch (...) {
      // The failure's text is made valid UTF-8 before it reaches the log line and the incident.
      const std::string text = to_valid_utf8(panic_message_text(std::current_exception()));
      write_log_line(support, "ERROR", fmt::format("Hilo {}: error interno ({})", label, text));
      if (!incident_filed) {
        report_incident(
            support, kThreadPanicCode, "Error interno del Connector",
            "El Connector se recuperó solo. Ya avisamos a soporte.",
            std::string(first_code_points(fmt::format("{}: {}", label, text), kPanicReasonChars)),
            {{"Hilo", std::string(label)}});
      }
      // A stop requested before or during the pause ends the loop here, without another run of the
      // body.
      if (stop.sleep_for(*support.services.clock, kRestartPause)) return;
      incident_filed = true;
    }
  }
}

}  // namespace mercavo
