/*
 * Virtual time is two atomic counters, steady and wall, which advance moves together; sleeping and
 * waiting threads poll them every real millisecond against a deadline taken from steady time. Each
 * blocked thread registers its deadline in a multiset for the whole of its wait, and sleepers
 * reads that set, so a test can hold off advancing until its workers are parked.
 */
#include "platform/fake/virtual_clock.hpp"

#include <iterator>
#include <thread>

namespace mercavo::platform {

namespace {
constexpr auto kRealPoll = std::chrono::milliseconds(1);

LocalTime civil_time(std::int64_t ms, int offset_minutes) {
  using namespace std::chrono;
  // Local time is the instant shifted by the offset and then split by the civil calendar; an
  // offset of -300 minutes subtracts 18,000,000 ms before the date is read.
  const std::int64_t local_ms = ms + std::int64_t{offset_minutes} * 60'000;
  const sys_time<milliseconds> tp{milliseconds{local_ms}};
  const auto day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss<milliseconds> tod{tp - day};
  LocalTime out;
  out.year = static_cast<int>(ymd.year());
  out.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  out.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  out.hour = static_cast<int>(tod.hours().count());
  out.minute = static_cast<int>(tod.minutes().count());
  out.second = static_cast<int>(tod.seconds().count());
  out.millisecond = static_cast<int>(tod.subseconds().count());
  out.weekday = static_cast<int>(weekday{day}.c_encoding());
  out.utc_offset_minutes = offset_minutes;
  return out;
}
// Keeps a blocked thread's deadline in the clock's list while it waits.
class Blocked {
 public:
  Blocked(std::multiset<std::int64_t>& deadlines, std::mutex& mutex, std::int64_t until)
      : deadlines_(deadlines), mutex_(mutex) {
    std::lock_guard lock(mutex_);
    // Keeping the iterator lets the destructor erase exactly this entry rather than every equal
    // deadline.
    entry_ = deadlines_.insert(until);
  }
  ~Blocked() {
    std::lock_guard lock(mutex_);
    deadlines_.erase(entry_);
  }
  Blocked(const Blocked&) = delete;
  Blocked& operator=(const Blocked&) = delete;

 private:
  std::multiset<std::int64_t>& deadlines_;
  std::mutex& mutex_;
  std::multiset<std::int64_t>::iterator entry_;
};
}  // namespace

VirtualClock::VirtualClock(std::int64_t start_unix_ms, int utc_offset_minutes)
    : unix_(start_unix_ms), offset_minutes_(utc_offset_minutes) {}

std::int64_t VirtualClock::steady_ms() {
  return steady_.load();
}
std::int64_t VirtualClock::unix_ms() {
  return unix_.load();
}

LocalTime VirtualClock::local_time(std::int64_t ms) {
  return civil_time(ms, offset_minutes_.load());
}

void VirtualClock::sleep_for(std::chrono::milliseconds duration) {
  const std::int64_t until = steady_.load() + duration.count();
  std::unique_lock lock(mutex_);
  // mutex_ is held while polling, and advance takes it too; waiting on moved_ releases it, so
  // advance is held up for no longer than one poll.
  const Blocked blocked(deadlines_, deadlines_mutex_, until);
  while (steady_.load() < until) moved_.wait_for(lock, kRealPoll);
}

bool VirtualClock::wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            std::chrono::milliseconds timeout, const std::function<bool()>& ready) {
  // The deadline comes from steady time fixed at entry, so set_unix_ms neither shortens nor
  // stretches the wait.
  const std::int64_t until = steady_.load() + timeout.count();
  const Blocked blocked(deadlines_, deadlines_mutex_, until);
  bool ok = ready();
  // The caller's condition variable is polled with a 1 ms real limit, so advance needs no access
  // to it; ready is checked again after each wake.
  while (!ok && steady_.load() < until) {
    cv.wait_for(lock, kRealPoll);
    ok = ready();
  }
  return ok;
}

void VirtualClock::advance(std::chrono::milliseconds step) {
  {
    std::lock_guard lock(mutex_);
    steady_ += step.count();
    unix_ += step.count();
  }
  moved_.notify_all();
}

void VirtualClock::set_unix_ms(std::int64_t ms) {
  unix_.store(ms);
}
void VirtualClock::set_utc_offset_minutes(int minutes) {
  offset_minutes_.store(minutes);
}

int VirtualClock::sleepers() const {
  std::lock_guard lock(deadlines_mutex_);
  // upper_bound skips deadlines at or before now: with steady at 100 and deadlines {100, 150,
  // 150}, two sleepers are counted.
  const auto ahead = deadlines_.upper_bound(steady_.load());
  return static_cast<int>(std::distance(ahead, deadlines_.end()));
}

bool VirtualClock::wait_for_sleepers(int count, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (sleepers() < count) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(kRealPoll);
  }
  return true;
}

}  // namespace mercavo::platform
