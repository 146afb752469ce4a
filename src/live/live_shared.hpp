#pragma once
// The live engine's shared state: one mutex and one condition variable over LiveState, shared by
// reference counting (std::shared_ptr<LiveShared>) with every loop, the test sale and the
// commands. Hold the mutex only for short steps, never during capture, OCR, file work or a backend
// call. Lock order: the state mutex may be held while a LanShared lock is taken, never the reverse;
// the print-job queue's mutex is never held together with the state mutex.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lan/lan_shared.hpp"
#include "records/app_config.hpp"
#include "records/sale.hpp"
#include "records/spool_job.hpp"
#include "records/stored_link.hpp"
#include "records/text_item.hpp"
#include "records/window_read.hpp"
#include "support/support_state.hpp"

namespace mercavo {

// The link as the engine keeps it: the plain token exists only in memory.
struct LiveLink {
  std::string token;
  StoredLink stored;
};

// The positioned text of the last calibration capture with the two numbers computed from it
// (the picture's width and height), kept for the calibration preview.
struct CalibrationRows {
  std::vector<TextItem> items;
  float width = 0.0f;
  float height = 0.0f;
};

// How the push of one published state ended.
struct PushAck {
  std::uint64_t seq = 0;
  bool accepted = false;
  std::optional<std::string> error;  // the failure's text when not accepted
};

struct LiveState {
  WindowRead last_read;
  std::optional<std::int64_t> tablet_last_seen_ms;  // Unix milliseconds
  std::optional<SpoolJob> last_ticket;
  SaleSnapshot sale = idle_sale_snapshot();
  AppConfig config;
  std::optional<LiveLink> link;
  // Raised by every pairing and unpairing; a backend conversation applies its answer only when
  // the generation it started with is still the current one.
  std::uint64_t link_generation = 0;
  std::optional<std::string> lost_reason;
  // Set while an unlinking removes link.json (the link is already gone from `link`): nobody may
  // report "unlinked" until it is cleared, so a program stopped right after reading it does not
  // start linked again. Waiters of `state_changed` are notified when it clears.
  bool link_file_removal_pending = false;
  std::optional<SaleSnapshot> sent;
  std::optional<std::string> last_push_at;
  std::optional<std::string> last_push_error;
  std::optional<std::string> preferred_capture;
  std::optional<CalibrationRows> calibration_rows;
  std::optional<PushAck> push_ack;
  std::optional<std::int64_t> last_push_instant_ms;  // steady milliseconds
  std::uint64_t seq = 0;
  std::uint64_t printer_generation = 0;
  std::uint32_t push_failures = 0;
  bool dirty = true;
  bool rtc_pending = false;
};

// No link, and its file is gone too: what may be reported as "unlinked".
inline bool unlinked_for_good(const LiveState& s) {
  return !s.link && !s.link_file_removal_pending;
}

// The printer watch's queue of captured jobs (newest 10 kept), emptied by the reading step.
struct PrintJobQueue {
  std::mutex mutex;
  std::deque<SpoolJob> jobs;
};

struct LiveShared {
  LiveShared(std::filesystem::path folder, std::shared_ptr<SupportState> support_store,
             std::shared_ptr<LanShared> lan_state = nullptr)
      : data_dir(std::move(folder)), support(std::move(support_store)), lan(std::move(lan_state)) {}

  const std::filesystem::path data_dir;
  // The support store every user of the live state logs through.
  const std::shared_ptr<SupportState> support;
  // Present exactly when the engine runs with the network channels; never changes.
  const std::shared_ptr<LanShared> lan;

  std::atomic<std::uint64_t> print_jobs_seen{0};
  PrintJobQueue print_job_queue;

  std::mutex mutex;  // guards `state`
  std::condition_variable state_changed;
  LiveState state;

  std::atomic<bool> test_running{false};

  // One writer of link.json at a time. Taken before the state mutex, never while holding it.
  std::mutex link_file_mutex;

  // Keeps trace lines in the order of their sequence numbers while they are written with the
  // state mutex released: taken before that mutex is let go (state first, then this one).
  std::mutex trace_mutex;
};

}  // namespace mercavo
