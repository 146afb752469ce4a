#include "live/publish.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/text.hpp"
#include "live/push_state.hpp"
#include "records/sale_json.hpp"

namespace mercavo {

namespace {

bool tracing_on(platform::Environment& env) {
  const std::optional<std::string> value = env.get("MERCAVO_TRACE");
  return value && to_valid_utf8(*value) == *value;
}

void write_to_stdout(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// The pushed state without `seq`, for the tablets; the number stands beside it in the cell.
void store_latest_state(LanShared& lan, const SaleSnapshot& sale, std::uint64_t seq) {
  JsonValue pushed = build_push_state(sale, seq);
  JsonValue without_seq = JsonValue::object();
  for (const JsonMember& member : pushed.members()) {
    if (member.key != "seq") without_seq.set(member.key, member.value);
  }
  std::lock_guard cell(lan.latest_state_mutex);
  LatestState& latest = lan.latest_state;
  const std::uint64_t next = latest.seq == UINT64_MAX ? latest.seq : latest.seq + 1;
  latest.seq = std::max(next, seq);
  latest.state = std::move(without_seq);
}

}  // namespace

std::uint64_t unix_time_ms(platform::Clock& clock) {
  const std::int64_t now = clock.unix_ms();
  return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

std::string format_trace_line(std::uint64_t unix_ms, std::size_t item_count, SaleStatus status) {
  std::string line = fmt::format("TRACE {} {} ", unix_ms, item_count);
  write_sale_status(status, line);
  line.push_back('\n');
  return line;
}

std::uint64_t publish_live_state(LiveShared& live, SaleSnapshot sale,
                                 const PublishServices& services) {
  const bool trace = tracing_on(*services.env);
  const std::size_t item_count = sale.items.size();
  const SaleStatus status = sale.status;

  // Another process sharing the link (a `--test-sale` run) numbers from its own start-up time,
  // so the wall clock keeps our numbers above what the peers last saw from it.
  const std::uint64_t now_ms = unix_time_ms(*services.clock);
  std::unique_lock state_lock(live.mutex);
  LiveState& state = live.state;
  const std::uint64_t next = state.seq == UINT64_MAX ? state.seq : state.seq + 1;
  state.seq = std::max(next, now_ms);
  const std::uint64_t seq = state.seq;
  if (live.lan) store_latest_state(*live.lan, sale, seq);
  state.sale = std::move(sale);
  state.dirty = true;
  // Hand over to the trace lock before letting the state go, so that lines come out in the
  // order of their numbers without any output under the state mutex.
  std::unique_lock<std::mutex> trace_lock;
  if (trace) trace_lock = std::unique_lock(live.trace_mutex);
  state_lock.unlock();
  live.state_changed.notify_all();

  if (trace) {
    const std::string line = format_trace_line(unix_time_ms(*services.clock), item_count, status);
    if (services.write_trace) {
      services.write_trace(line);
    } else {
      write_to_stdout(line);
    }
  }
  return seq;
}

}  // namespace mercavo
