#include "live/push_loop.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/clock_text.hpp"
#include "base/text.hpp"
#include "live/backend_answer.hpp"
#include "live/live_shared.hpp"
#include "live/pairing.hpp"
#include "live/push_state.hpp"
#include "live/supervised_loop.hpp"
#include "records/json_value.hpp"
#include "support/incidents.hpp"

namespace mercavo {
namespace {

using std::chrono::milliseconds;

constexpr std::chrono::seconds kPushTimeLimit{6};
constexpr std::uint32_t kFailuresForIncident = 5;
constexpr std::size_t kRejectionChars = 3500;
constexpr milliseconds kWaitWithoutLink{1000};
constexpr milliseconds kShortestWait{5};
constexpr milliseconds kLongestWait{1000};

struct PushJob {
  std::string token;
  std::uint64_t generation = 0;
  SaleSnapshot sale;
  std::uint64_t seq = 0;
};

// What ends a wait early: a publication, a new or dropped link, a change of the pending flag.
struct Watch {
  std::uint64_t seq;
  std::uint64_t generation;
  bool dirty;
  bool operator==(const Watch&) const = default;
};

Watch watch_of(const LiveState& s) {
  return {s.seq, s.link_generation, s.dirty};
}

// Under the mutex: the push to make now, or the time to wait before looking again.
std::optional<PushJob> take_due_push(LiveState& s, std::int64_t now, milliseconds& wait) {
  const LiveSettings& settings = s.config.live;
  if (!s.link) {
    wait = kWaitWithoutLink;
    return std::nullopt;
  }
  const std::optional<std::int64_t> elapsed =
      s.last_push_instant_ms ? std::optional(now - *s.last_push_instant_ms) : std::nullopt;
  const milliseconds pace = push_pace(settings, s.push_failures);
  const milliseconds keepalive = push_keepalive(settings);
  const bool due =
      !elapsed || (s.dirty && *elapsed >= pace.count()) || *elapsed >= keepalive.count();
  if (!due) {
    const std::int64_t remaining = (s.dirty ? pace : keepalive).count() - *elapsed;
    wait = std::clamp(milliseconds(remaining), kShortestWait, kLongestWait);
    return std::nullopt;
  }
  s.dirty = false;
  return PushJob{s.link->token, s.link_generation, s.sale, s.seq};
}

std::string push_body(const PushJob& job) {
  JsonValue body = JsonValue::object();
  body.set("p_state", build_push_state(job.sale, job.seq));
  body.set("p_token", JsonValue::text(job.token));
  return body.to_compact();
}

// Sends one state and records how it went. Runs with the mutex released.
void push_once(LiveShared& live, const PushJob& job) {
  SupportState& support = *live.support;
  platform::Clock& clock = *support.services.clock;
  auto answer =
      call_backend_rpc(support.services.backend, "connector_push", push_body(job), kPushTimeLimit);

  std::unique_lock lock(live.mutex);
  LiveState& s = live.state;
  s.last_push_instant_ms = clock.steady_ms();
  if (s.link_generation != job.generation) {
    // The answer is about a link that has since been replaced or dropped: nothing of it holds
    // for the current one, which pairing has already marked for pushing.
    lock.unlock();
    live.state_changed.notify_all();
    return;
  }
  PushAck ack;
  ack.seq = job.seq;
  // An answer that is no JSON object (a procedure that returns nothing answers null) has none
  // of the members below: no refusal, no dropped link, so it is an acceptance.
  const bool refused = answer && answer_member(*answer, "error") != nullptr;
  if ((!answer || refused) && s.link) s.dirty = true;

  if (!answer) {
    const std::string text = format_rpc_error(answer.error());
    ++s.push_failures;
    s.last_push_error = text;
    const bool file_incident = s.push_failures == kFailuresForIncident;
    lock.unlock();
    if (file_incident) {
      report_incident(
          support, kPushFailedCode, "No se pudo mandar la compra a la tablet",
          "Revisa el internet de esta computadora. En cuanto vuelva, la tablet muestra "
          "la compra.",
          fmt::format("connector_push falló {} veces seguidas: {}", kFailuresForIncident, text),
          {});
    }
    ack.error = text;
  } else if (auto reason = answer_unlink_reason(*answer)) {
    lock.unlock();
    unlink_tablet(live, *reason, job.generation);
    ack.error = "La tablet se desvinculó";
  } else if (refused) {
    const std::string refusal = answer_text(*answer, "error").value_or("");
    s.last_push_error = refusal;
    lock.unlock();
    const std::string detail = fmt::format("connector_push: {} · estado: {}", refusal,
                                           build_push_state(job.sale, job.seq).to_compact());
    report_incident(support, kPushRejectedCode, "Mercavo no aceptó la compra leída",
                    "La tablet no mostrará esta compra. Ya avisamos a soporte.",
                    std::string(first_code_points(detail, kRejectionChars)), {});
    ack.error = refusal;
  } else {
    s.sent = job.sale;
    s.last_push_at = format_clock_time(clock);
    s.last_push_error.reset();
    s.tablet_last_seen_ms = answer_i64(*answer, "tablet_last_seen_ms");
    s.rtc_pending = answer_bool(*answer, "rtc_pending").value_or(false);
    const std::uint32_t failures = s.push_failures;
    s.push_failures = 0;
    lock.unlock();
    if (failures >= kFailuresForIncident) resolve_incident(support, kPushFailedCode);
    ack.accepted = true;
  }

  lock.lock();
  s.push_ack = std::move(ack);
  lock.unlock();
  live.state_changed.notify_all();
}

}  // namespace

milliseconds push_pace(const LiveSettings& settings, std::uint32_t failures) {
  const std::uint64_t backoff = std::uint64_t{std::min<std::uint32_t>(failures, 10)} * 1000;
  return milliseconds(static_cast<std::int64_t>(
      std::min<std::uint64_t>(std::max(settings.min_push_ms, backoff), INT64_MAX / 2)));
}

milliseconds push_keepalive(const LiveSettings& settings) {
  return milliseconds(
      static_cast<std::int64_t>(std::clamp<std::uint64_t>(settings.keepalive_ms, 5000, 120000)));
}

void push_step(LiveShared& live, StopSignal& stop) {
  platform::Clock& clock = *live.support->services.clock;
  std::unique_lock lock(live.mutex);
  milliseconds wait{0};
  const std::int64_t now = clock.steady_ms();
  auto job = take_due_push(live.state, now, wait);
  if (!job) {
    // The wait ends at the moment the decision was made for, however late it starts: time that
    // passes before the wait begins (the thread put aside on a busy machine) counts.
    const std::int64_t due = now + wait.count();
    const Watch before = watch_of(live.state);
    clock.wait_for(lock, live.state_changed, wait, [&] {
      return watch_of(live.state) != before || stop.requested() || clock.steady_ms() >= due;
    });
    return;
  }
  lock.unlock();
  push_once(live, *job);
}

void run_push_thread(std::shared_ptr<LiveShared> live, std::shared_ptr<StopSignal> stop) {
  run_supervised(*live->support, "envío", *stop, [&] {
    while (!stop->requested()) push_step(*live, *stop);
  });
}

}  // namespace mercavo
