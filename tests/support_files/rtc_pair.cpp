/*
 * Runs two RtcSessions against each other in one thread with no sockets. The constructor creates
 * an offerer and an answerer, gives each a UDP host candidate at a fixed 10.9.0.x address, and
 * runs the offer and answer through parse_sdp with optional text edits. step drains both sessions,
 * putting datagrams into one in-flight list and events into that side's PairEvents, and only then
 * delivers the datagrams. advance_to moves the shared virtual clock and hands both sides a
 * timeout; run_until and run_for loop over these. Once a side records an error, it is no longer
 * drained or fed input.
 */
#include "support_files/rtc_pair.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace mercavo::testing {

using namespace rtc;

bool PairEvents::opened() const {
  return opened_channel().has_value();
}

// Later ChannelOpened events replace earlier ones, so channels opened as 0 then 2 report 2.
std::optional<std::uint16_t> PairEvents::opened_channel() const {
  std::optional<std::uint16_t> id;
  for (const auto& e : events)
    if (auto* o = std::get_if<ChannelOpened>(&e)) id = o->id;
  return id;
}

// Every ChannelData payload is converted with as_text and kept in arrival order.
std::vector<std::string> PairEvents::texts() const {
  std::vector<std::string> out;
  for (const auto& e : events)
    if (auto* d = std::get_if<ChannelData>(&e)) out.push_back(as_text(d->bytes));
  return out;
}

bool PairEvents::closed() const {
  for (const auto& e : events)
    if (std::holds_alternative<ChannelClosed>(e)) return true;
  return false;
}

// Returns the most recent IceConnectionChanged state, or nothing if none was recorded.
std::optional<IceState> PairEvents::last_ice() const {
  std::optional<IceState> s;
  for (const auto& e : events)
    if (auto* i = std::get_if<IceConnectionChanged>(&e)) s = i->state;
  return s;
}

// Failures are reported with EXPECT, so the test goes on after them. tweak_offer edits the offer
// before the answerer parses it, and tweak_answer edits the answer before the offerer parses it.
// offer_ and answer_ keep the edited texts.
RtcPair::RtcPair(RtcSettings offerer_settings, RtcSettings answerer_settings,
                 std::function<void(std::string&)> tweak_answer,
                 std::function<void(std::string&)> tweak_offer) {
  offerer_address_ = {platform::IpAddress::v4(10, 9, 0, 2), 51000};
  answerer_address_ = {platform::IpAddress::v4(10, 9, 0, 1), 52000};
  auto offerer = RtcSession::create_offerer(now_, std::move(offerer_settings));
  auto answerer = RtcSession::create(now_, std::move(answerer_settings));
  EXPECT_TRUE(offerer && answerer);
  offerer_.emplace(std::move(*offerer));
  answerer_.emplace(std::move(*answerer));
  EXPECT_TRUE(offerer_->add_local_candidate(*RtcSession::host_candidate(offerer_address_, "udp")));
  EXPECT_TRUE(
      answerer_->add_local_candidate(*RtcSession::host_candidate(answerer_address_, "udp")));
  offer_ = offerer_->create_offer();
  if (tweak_offer) tweak_offer(offer_);
  auto parsed_offer = parse_sdp(offer_);
  EXPECT_TRUE(parsed_offer) << (parsed_offer ? "" : parsed_offer.error());
  auto answer = answerer_->accept_offer(*parsed_offer);
  EXPECT_TRUE(answer);
  answer_ = *answer;
  if (tweak_answer) tweak_answer(answer_);
  auto parsed_answer = parse_sdp(answer_);
  EXPECT_TRUE(parsed_answer) << (parsed_answer ? "" : parsed_answer.error());
  EXPECT_TRUE(offerer_->accept_answer(*parsed_answer));
}

// The filter runs first and may drop or rewrite the datagram. While offerer_alive is false,
// nothing is delivered in either direction. Addresses swap by direction so each side sees the
// other as the sender, and a handling failure stops that side through events.error.
void RtcPair::deliver(bool to_answerer, Bytes bytes) {
  if (filter && !filter(to_answerer, bytes)) return;
  if (!offerer_alive) return;
  auto& session = to_answerer ? *answerer_ : *offerer_;
  auto& events = to_answerer ? answerer_events_ : offerer_events_;
  if (events.error) return;
  auto from = to_answerer ? offerer_address_ : answerer_address_;
  auto to = to_answerer ? answerer_address_ : offerer_address_;
  auto input = RtcSession::receive(now_, from, to, bytes);
  if (!input) return;  // dropped, as the session loop does
  if (auto handled = session.handle_input(std::move(*input)); !handled)
    events.error = handled.error();
}

// Polls until a timeout, an error or 10000 outputs. A timeout's deadline is stored in next.
// Returns whether any datagram or event appeared; on error, whatever was gathered so far stays
// queued.
bool RtcPair::drain(RtcSession& from, PairEvents& events, bool to_answerer,
                    std::vector<std::pair<bool, Bytes>>& in_flight, Millis& next) {
  if (events.error) return false;
  bool any = false;
  for (int i = 0; i < 10000; ++i) {
    auto out = from.poll_output();
    if (!out) {
      events.error = out.error();
      return any;
    }
    if (auto* t = std::get_if<RtcTransmit>(&*out)) {
      in_flight.emplace_back(to_answerer, std::move(t->bytes));
      any = true;
    } else if (auto* e = std::get_if<RtcEvent>(&*out)) {
      events.events.push_back(std::move(*e));
      any = true;
    } else {
      next = std::get<RtcTimeout>(*out).at;
      return any;
    }
  }
  return any;
}

// Both sides are drained before anything is delivered, so input produced by this delivery is only
// seen on the next step. The answerer's drain comes before `|| any` so that short-circuiting never
// skips it.
bool RtcPair::step() {
  std::vector<std::pair<bool, Bytes>> in_flight;
  bool any = drain(*offerer_, offerer_events_, true, in_flight, next_offerer_);
  any = drain(*answerer_, answerer_events_, false, in_flight, next_answerer_) || any;
  for (auto& [to_answerer, bytes] : in_flight) deliver(to_answerer, std::move(bytes));
  return any;
}

void RtcPair::advance_to(Millis at) {
  now_ = at;
  for (auto [session, events] :
       {std::pair{&*offerer_, &offerer_events_}, std::pair{&*answerer_, &answerer_events_}}) {
    if (events->error) continue;
    if (auto r = session->handle_input(RtcTimeoutInput{now_}); !r) events->error = r.error();
  }
}

// The next virtual time is at least now + 1 and at most now + max_step, and otherwise the earlier
// deadline. With now 1000, deadlines 1200 and 1030 and max_step 50, it is 1030; if both deadlines
// are past, it is 1001. done is checked once more after the real-time limit.
bool RtcPair::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                        Millis max_step) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    if (step()) continue;
    // Nothing in flight: move to the next time-out (usrsctp and OpenSSL keep real time, so give
    // them a moment too).
    advance_to(std::max(now_ + 1, std::min({next_offerer_, next_answerer_, now_ + max_step})));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return done();
}

// Steps until both sides are quiet, then advances, capped at end: a span of 120 from 1000 with no
// deadlines goes to 1050, 1100, 1120. A final drain runs at end.
void RtcPair::run_for(Millis span, Millis max_step) {
  Millis end = now_ + span;
  while (now_ < end) {
    while (step()) {
    }
    advance_to(std::min(
        end, std::max(now_ + 1, std::min({next_offerer_, next_answerer_, now_ + max_step}))));
  }
  while (step()) {
  }
}

}  // namespace mercavo::testing
