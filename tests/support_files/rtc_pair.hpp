#pragma once
// Two WebRTC stacks wired back to back in memory: a browser-like offerer and the connector's
// answerer, exchanging SDP and datagrams on a millisecond clock the pair moves itself. Tests drop,
// alter or inject datagrams through the filter.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rtc/rtc_session.hpp"

namespace mercavo::testing {

struct PairEvents {
  std::vector<rtc::RtcEvent> events;
  std::optional<std::string> error;

  bool opened() const;
  std::optional<std::uint16_t> opened_channel() const;
  std::vector<std::string> texts() const;
  bool closed() const;
  std::optional<rtc::IceState> last_ice() const;
};

class RtcPair {
 public:
  // Both sides on 10.9.0.x host candidates; `tweak_answer` may edit the answer text before the
  // offerer reads it.
  explicit RtcPair(rtc::RtcSettings offerer_settings = {}, rtc::RtcSettings answerer_settings = {},
                   std::function<void(std::string&)> tweak_answer = {},
                   std::function<void(std::string&)> tweak_offer = {});

  rtc::RtcSession& offerer() { return *offerer_; }
  rtc::RtcSession& answerer() { return *answerer_; }
  PairEvents& offerer_events() { return offerer_events_; }
  PairEvents& answerer_events() { return answerer_events_; }
  platform::SocketAddress offerer_address() const { return offerer_address_; }
  platform::SocketAddress answerer_address() const { return answerer_address_; }
  rtc::Millis now() const { return now_; }
  const std::string& answer_text() const { return answer_; }
  const std::string& offer_text() const { return offer_; }

  // Returns false to drop a datagram; may change it. `to_answerer` says its direction.
  std::function<bool(bool to_answerer, rtc::Bytes& bytes)> filter;
  // When false, the offerer's datagrams never arrive (the tablet is gone).
  bool offerer_alive = true;

  // Moves datagrams until `done` holds or `limit` of real time passes. Virtual time moves to the
  // next time-out whenever nothing is in flight, by at most `max_step` at a time.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(5),
                 rtc::Millis max_step = 50);
  // Moves virtual time forward by `span`, running both sides.
  void run_for(rtc::Millis span, rtc::Millis max_step = 50);
  // One pass: drain both sides, deliver what they sent.
  bool step();

  bool channel_open() { return offerer_events_.opened() && answerer_events_.opened(); }

 private:
  bool drain(rtc::RtcSession& from, PairEvents& events, bool to_answerer,
             std::vector<std::pair<bool, rtc::Bytes>>& in_flight, rtc::Millis& next);
  void deliver(bool to_answerer, rtc::Bytes bytes);
  // Moves virtual time to `at` and hands both sides the time-out.
  void advance_to(rtc::Millis at);

  std::optional<rtc::RtcSession> offerer_;
  std::optional<rtc::RtcSession> answerer_;
  PairEvents offerer_events_;
  PairEvents answerer_events_;
  platform::SocketAddress offerer_address_;
  platform::SocketAddress answerer_address_;
  rtc::Millis now_ = 1000;
  rtc::Millis next_offerer_ = 0;
  rtc::Millis next_answerer_ = 0;
  std::string offer_;
  std::string answer_;
};

}  // namespace mercavo::testing
