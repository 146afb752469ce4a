#include "live/read_step.hpp"

#include <algorithm>
#include <chrono>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/numbers.hpp"
#include "base/text.hpp"
#include "capture/pos_window_reader.hpp"
#include "live/publish.hpp"
#include "live/read_settings.hpp"
#include "support/incidents.hpp"
#include "support/support_state.hpp"

namespace mercavo {

namespace {

constexpr std::int64_t kMinPassSleepMs = 40;
constexpr std::int64_t kMaxPassSleepMs = 60'000;
constexpr std::int64_t kBackgroundIntervalMs = 1000;
constexpr std::int64_t kWindowMissingSleepMs = 2500;
constexpr std::int64_t kNotReadySleepMs = 2000;
constexpr std::int64_t kWindowMissingReportMs = 60'000;
constexpr std::uint32_t kReadFailuresReport = 30;
constexpr std::int64_t kParseEmptyReportMs = 120'000;
constexpr std::int64_t kPrintSettleMs = 3500;
constexpr std::int64_t kMinAbandonMs = 10'000;
constexpr std::size_t kReasonRows = 40;
constexpr std::size_t kReasonChars = 3500;

void sleep_ms(platform::Clock& clock, std::int64_t ms) {
  clock.sleep_for(std::chrono::milliseconds(std::clamp<std::int64_t>(ms, 0, kMaxPassSleepMs)));
}

void log_line(LiveShared& live, std::string_view level, std::string_view text) {
  if (live.support) write_log_line(*live.support, level, text);
}

void report_incident_once(LiveShared& live, std::map<std::string, bool>& reported,
                          std::string_view code, std::string_view title, std::string_view human,
                          std::string_view reason) {
  auto it = reported.find(std::string(code));
  if (it != reported.end() && it->second) return;
  if (live.support) report_incident(*live.support, code, title, human, reason, {});
  reported[std::string(code)] = true;
}

void resolve_code(LiveShared& live, std::map<std::string, bool>& reported, std::string_view code) {
  auto it = reported.find(std::string(code));
  if (it == reported.end()) return;
  reported.erase(it);
  if (live.support) resolve_incident(*live.support, code);
}

std::string_view status_display_name(SaleStatus status) {
  switch (status) {
    case SaleStatus::Idle:
      return "Idle";
    case SaleStatus::Selling:
      return "Selling";
    case SaleStatus::Paid:
      return "Paid";
  }
  return "Idle";
}

std::string join(const std::vector<std::string>& parts, std::size_t count, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < std::min(count, parts.size()); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

WindowRead read_with_system(const ReadRequest& request) {
  return read_pos_window(request.program, request.method, request.profile, request.specific_profile,
                         request.preferred_capture, false);
}

// Steps 10 to 12 of a pass: the three incidents of the reading loop.
void follow_incidents(LiveShared& live, ReadLoopState& state, const WindowRead& read,
                      const std::string& program, std::int64_t now, std::int64_t& sleep) {
  if (read.window) {
    state.window_missing_since.reset();
    resolve_code(live, state.reported_codes, "PROGRAM_WINDOW_NOT_FOUND");
  } else {
    if (!state.window_missing_since) state.window_missing_since = now;
    sleep = kWindowMissingSleepMs;
    if (elapsed_since(now, *state.window_missing_since) > kWindowMissingReportMs) {
      report_incident_once(
          live, state.reported_codes, "PROGRAM_WINDOW_NOT_FOUND",
          "No vemos la ventana del punto de venta",
          "Se cerró o se minimizó el programa. Ábrelo y el Connector lo vuelve a encontrar solo.",
          fmt::format("find_window({}) sin resultado por más de 60 s", program));
    }
  }

  if (!read.error) {
    state.read_failures = 0;
    resolve_code(live, state.reported_codes, "LIVE_READ_FAILED");
  } else if (read.window) {
    if (state.read_failures < UINT32_MAX) ++state.read_failures;
    if (state.read_failures >= kReadFailuresReport) {
      report_incident_once(live, state.reported_codes, "LIVE_READ_FAILED",
                           "No se puede leer la ventana del punto de venta",
                           "La tablet no mostrará la compra mientras tanto. Ya avisamos a soporte.",
                           fmt::format("{}: {}", read.method, *read.error));
    }
  }

  if (!read.cart) return;
  const Cart& cart = *read.cart;
  if (!cart.items.empty() || (cart.total_cents && *cart.total_cents != 0)) {
    state.parse_empty_since.reset();
    resolve_code(live, state.reported_codes, "CART_PARSE_EMPTY");
  } else if (cart.unparsed_money_rows >= 2) {
    if (!state.parse_empty_since) state.parse_empty_since = now;
    if (elapsed_since(now, *state.parse_empty_since) > kParseEmptyReportMs) {
      const std::string reason =
          fmt::format("{} · renglones: {}", read.method, join(read.rows, kReasonRows, " ⏎ "));
      report_incident_once(
          live, state.reported_codes, "CART_PARSE_EMPTY", "No entendemos la venta en la ventana",
          "Se leen precios pero no los productos. Ya avisamos a soporte para ajustarlo.",
          first_code_points(reason, kReasonChars));
    }
  }
}

// Step 14: one input for the machine. Returns whether the snapshot changed.
bool feed_sale(ReadLoopState& state, WindowRead& read, std::int64_t now, bool close_now) {
  SaleTracker& tracker = state.tracker;
  const bool settle_open = state.print_seen_at.has_value();
  if (read.paused) return observe_cart(tracker, now, read.payment_hint, close_now);
  if (read.error || !read.cart) {
    if (settle_open) return observe_cart(tracker, now, true, false);
    return update_sale_state(tracker, now, std::nullopt, close_now);
  }
  const Cart& shown = *read.cart;
  AccumulatedCart merged = accumulate_cart(state.accumulation, shown);
  read.shown = merged.shown;
  read.partial = !merged.complete;
  state.last_valid_read = now;
  const bool shown_total = shown.total_cents && *shown.total_cents != 0;
  if (settle_open && merged.items.empty() && !shown_total) {
    // The screen is already empty after a print: a payment sign, not a reason to clear. It is
    // still an empty screen, so the sale just paid no longer holds back an identical one.
    tracker.last_paid.reset();
    return observe_cart(tracker, now, true, false);
  }
  Cart fed;
  fed.items = std::move(merged.items);
  fed.total_cents = shown.total_cents;
  fed.qty_sum = shown.qty_sum;
  fed.folio = shown.folio;
  fed.unparsed_money_rows = shown.unparsed_money_rows;
  fed.payment_screen = shown.payment_screen;
  fed.partial = !merged.complete;
  return update_sale_state(tracker, now, std::move(fed), close_now);
}

// Step 15: the printed tickets. Returns whether one closed the sale.
bool take_print_jobs(LiveShared& live, ReadLoopState& state, std::int64_t now) {
  std::deque<SpoolJob> jobs;
  {
    std::lock_guard queue(live.print_job_queue.mutex);
    jobs.swap(live.print_job_queue.jobs);
  }
  bool closed = false;
  for (SpoolJob& job : jobs) {
    if (job.cart) {
      Cart ticket = *job.cart;
      std::string_view verdict;
      if (ticket_matches_sale(state.tracker, ticket)) {
        finish_sale_with_receipt(state.tracker, now, std::move(ticket));
        verdict = "venta cobrada";
        state.last_valid_read = now;
        closed = true;
      } else {
        verdict = "no es de la venta en curso (reimpresión, reporte u otro)";
      }
      // Either way this notification has had its answer: no close follows when it settles.
      state.print_seen_at.reset();
      std::string errors;
      for (std::size_t i = 0; i < job.errors.size(); ++i) {
        if (i > 0) errors += " | ";
        errors += job.errors[i];
      }
      log_line(live, "INFO",
               fmt::format("Ticket de la cola: trabajo {} · {} · {} bytes · {} renglones · {} · {}",
                           job.job_id, job.datatype, job.bytes, job.lines.size(), verdict, errors));
    }
    std::lock_guard lock(live.mutex);
    live.state.last_ticket = std::move(job);
  }
  return closed;
}

}  // namespace

std::int64_t paced_sleep_ms(std::uint64_t interval_ms, const WindowRead& read) {
  const std::int64_t interval = std::min(clamp_to_i64(interval_ms), kMaxPassSleepMs);
  const std::int64_t target =
      read.foreground && !read.unchanged ? interval : std::max(interval, kBackgroundIntervalMs);
  const std::int64_t left = saturating_sub(target, clamp_to_i64(read.read_ms));
  return std::clamp(left, kMinPassSleepMs, kMaxPassSleepMs);
}

bool ticket_matches_sale(const SaleTracker& tracker, const Cart& ticket) {
  if (tracker.snapshot.status != SaleStatus::Selling) return false;
  // Only a ticket that states its total can tell which sale it belongs to.
  if (!ticket.total_cents) return false;
  if (ticket.items.empty() && *ticket.total_cents == 0) return false;
  if (ticket.folio &&
      std::ranges::find(tracker.recent_folios, *ticket.folio) != tracker.recent_folios.end()) {
    return false;
  }
  const std::int64_t value = tracker.last_cart ? sale_value(*tracker.last_cart) : 0;
  const std::int64_t tolerance = std::max<std::int64_t>(value / 50, 100);
  return saturating_abs(saturating_sub(value, *ticket.total_cents)) <= tolerance;
}

ReadLoopState make_read_loop_state(LiveShared& live, platform::Clock& clock) {
  ReadLoopState state;
  {
    std::lock_guard lock(live.mutex);
    state.tracker.settings = live.state.config.live;
  }
  state.tracker.wall_clock = &clock;
  state.last_valid_read = clock.steady_ms();
  state.print_jobs_known = live.print_jobs_seen.load();
  return state;
}

void read_live_step(LiveShared& live, ReadLoopState& state, ReadStepServices& services) {
  platform::Clock& clock = *services.clock;
  AppConfig config;
  {
    std::lock_guard lock(live.mutex);
    config = live.state.config;
  }
  state.tracker.settings = config.live;
  state.tracker.printer_configured = config.printer.has_value();

  if (live.test_running.load()) {
    state.republish = true;
    sleep_ms(clock, std::clamp<std::int64_t>(clamp_to_i64(config.live.interval_ms), 150, 5000));
    return;
  }
  if (!config.program || !config.ready) {
    sleep_ms(clock, kNotReadySleepMs);
    return;
  }

  std::optional<std::string> preferred;
  {
    std::lock_guard lock(live.mutex);
    preferred = live.state.preferred_capture;
  }
  const auto [profile, specific] = choose_layout_profile(config);
  const ReadRequest request{*config.program, config.method, profile, specific, preferred};
  WindowRead read =
      services.read_window ? services.read_window(request) : read_with_system(request);
  read.capture_frame.reset();

  std::int64_t sleep = paced_sleep_ms(config.live.interval_ms, read);
  if (read.capture && read.capture->method) {
    std::lock_guard lock(live.mutex);
    live.state.preferred_capture = read.capture->method;
  }
  const std::uint64_t jobs_seen = live.print_jobs_seen.load();
  const std::uint64_t jobs_known_before = std::exchange(state.print_jobs_known, jobs_seen);
  const std::int64_t now = clock.steady_ms();

  follow_incidents(live, state, read, *config.program, now, sleep);

  bool close_now = false;
  if (jobs_seen != jobs_known_before) state.print_seen_at = now;
  if (state.print_seen_at && elapsed_since(now, *state.print_seen_at) > kPrintSettleMs) {
    state.print_seen_at.reset();
    close_now = true;
  }

  bool changed = feed_sale(state, read, now, close_now);
  if (take_print_jobs(live, state, now)) changed = true;

  const std::int64_t abandon = std::max(clamp_to_i64(config.live.abandon_ms), kMinAbandonMs);
  if (state.tracker.snapshot.status == SaleStatus::Selling &&
      elapsed_since(now, state.last_valid_read) > abandon) {
    abandon_sale(state.tracker);
    log_line(live, "WARN",
             fmt::format("Venta sin lecturas válidas por {} s: la tablet vuelve a espera",
                         abandon / 1000));
    changed = true;
  }
  if (state.tracker.snapshot.status != SaleStatus::Selling) clear_accumulation(state.accumulation);
  if (std::exchange(state.republish, false)) changed = true;

  SaleSnapshot snapshot = state.tracker.snapshot;
  {
    std::lock_guard lock(live.mutex);
    read.printer_jobs = jobs_seen;
    read.last_ticket = live.state.last_ticket;
    live.state.last_read = std::move(read);
  }
  // A test sale that started while this pass was reading owns the tablet until it ends; the
  // change is published after it instead of in the middle of its script.
  if (changed && live.test_running.load()) {
    state.republish = true;
    changed = false;
  }
  if (changed) {
    const std::string line =
        fmt::format("Venta: {} · {} productos · total {}", status_display_name(snapshot.status),
                    snapshot.items.size(), snapshot.total_cents);
    PublishServices publishing;
    publishing.clock = services.clock;
    publishing.env = services.env;
    publishing.write_trace = services.write_trace;
    publish_live_state(live, std::move(snapshot), publishing);
    log_line(live, "INFO", line);
  }
  sleep_ms(clock, sleep);
}

}  // namespace mercavo
