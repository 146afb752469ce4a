#pragma once
// One pass of the live reading loop: read the POS window, merge what it shows of a long sale,
// feed the sale state machine, take the printed tickets the printer watch queued, keep the
// reading incidents, store the read for the live snapshot, publish a changed sale and sleep so
// that passes follow the configured pace. Runs on the reading thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "live/cart_accumulation.hpp"
#include "live/live_shared.hpp"
#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "records/profile.hpp"
#include "records/window_read.hpp"
#include "sale/sale_tracker.hpp"

namespace mercavo {

// The reading loop's own state; made once when the thread starts and kept across a restart of
// the pass after an internal failure. Instants are monotonic milliseconds.
struct ReadLoopState {
  SaleTracker tracker;
  CartAccumulation accumulation;
  std::int64_t last_valid_read = 0;  // last read with a usable cart, or last matched ticket
  std::optional<std::int64_t> window_missing_since;
  std::optional<std::int64_t> parse_empty_since;
  std::optional<std::int64_t> print_seen_at;  // a print notification's settle window is open
  std::uint64_t print_jobs_known = 0;
  std::map<std::string, bool> reported_codes;  // incidents this loop filed and has not resolved
  std::uint32_t read_failures = 0;
  // A test sale played since the last read: the sale on screen is published again afterwards.
  bool republish = false;
};

// What read_live_step asks of the window reader.
struct ReadRequest {
  std::string_view program;
  const std::optional<std::string>& method;
  const GridProfile& profile;
  bool specific_profile;
  const std::optional<std::string>& preferred_capture;
};

struct ReadStepServices {
  platform::Clock* clock = &platform::system_clock();
  platform::Environment* env = &platform::system_environment();
  // One read of the POS window; empty: read_pos_window on the system (capture only off).
  std::function<WindowRead(const ReadRequest&)> read_window;
  // Writes one trace line of a publication; empty: standard output.
  std::function<void(std::string_view)> write_trace;
};

// The starting state: the tracker with the configured settings and the local wall clock of
// `clock`, the last valid read now, the print-job counter as it stands.
ReadLoopState make_read_loop_state(LiveShared& live, platform::Clock& clock);

// One pass, its closing sleep included (on services.clock).
void read_live_step(LiveShared& live, ReadLoopState& state, ReadStepServices& services);

// The sleep after a read: interval_ms after the start of the read when the window is in front
// and its picture changed, at least a second otherwise, never less than 40 ms after the read
// ended; at most a minute, however large the setting.
std::int64_t paced_sleep_ms(std::uint64_t interval_ms, const WindowRead& read);

// Whether a printed ticket's cart is the receipt of the sale being sold: selling, a total that
// is within max(value / 50, 100) cents of the sale's value, and not the folio of a paid sale.
bool ticket_matches_sale(const SaleTracker& tracker, const Cart& ticket);

}  // namespace mercavo
