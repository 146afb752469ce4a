#pragma once
// Publishing a new state of the live sale: the next sequence number, the state stored for the
// push loop, its pushed form in the tablet channels' latest-state cell, an optional trace line
// on standard output (MERCAVO_TRACE) and a wake-up of every waiter.

#include <cstdint>
#include <functional>
#include <string_view>

#include "live/live_shared.hpp"
#include "platform/clock.hpp"
#include "platform/environment.hpp"
#include "records/sale.hpp"

namespace mercavo {

struct PublishServices {
  platform::Clock* clock = &platform::system_clock();
  platform::Environment* env = &platform::system_environment();
  // Writes one whole trace line (its line feed included); empty: standard output, flushed.
  std::function<void(std::string_view)> write_trace;
};

// Wall-clock milliseconds since 1970-01-01 UTC; 0 for that moment or any earlier one.
std::uint64_t unix_time_ms(platform::Clock& clock = platform::system_clock());

// "TRACE {unix ms} {item count} {status as JSON}\n".
std::string format_trace_line(std::uint64_t unix_ms, std::size_t item_count, SaleStatus status);

// Gives `sale` the next sequence number (one above the last, or the wall-clock milliseconds when
// those are higher, so numbers keep rising across processes sharing a link), stores it as the
// current sale and sets `dirty`, puts its pushed form without `seq` into the latest-state cell
// (when the engine has the network channels), writes the trace line when MERCAVO_TRACE is set to
// valid UTF-8 (read anew each time), wakes every waiter and returns the number. The caller must not
// hold live.mutex. The trace line is written after the mutex is released, yet trace lines keep the
// order of their numbers. Never fails.
std::uint64_t publish_live_state(LiveShared& live, SaleSnapshot sale,
                                 const PublishServices& services = {});

}  // namespace mercavo
