/*
 * Plays the tablet side of the WebRTC handshake with an offering RtcSession on a UDP socket,
 * pumped by hand from the test thread. The constructor binds the socket, adds it as the only host
 * candidate and builds the offer. accept_answer opens the "mercavo" channel. run_until and step
 * feed datagrams and timeouts into the session, and pump_outputs sends what the session queues and
 * records channel events and texts. After go_away, input is dropped and nothing is sent.
 */
#include "support_files/tablet_peer.hpp"

#include <array>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lan/tablet_protocol.hpp"

namespace mercavo::testing {

using namespace rtc;

TabletPeer::TabletPeer(platform::IpAddress address)
    : TabletPeer(platform::system_udp(), platform::system_clock(), address) {}

TabletPeer::TabletPeer(platform::UdpNetwork& udp, platform::Clock& clock,
                       platform::IpAddress address)
    : clock_(&clock) {
  // Port 0 lets the network pick the port, and local_ is read back afterwards so the host
  // candidate names the real one.
  auto socket = udp.bind({address, 0});
  EXPECT_TRUE(socket) << (socket ? "" : socket.error().text);
  socket_ = std::move(*socket);
  local_ = *socket_->local_address();
  auto session = RtcSession::create_offerer(now());
  EXPECT_TRUE(session);
  session_.emplace(std::move(*session));
  EXPECT_TRUE(session_->add_local_candidate(*RtcSession::host_candidate(local_, "udp")));
  offer_ = session_->create_offer();
}

Millis TabletPeer::now() const {
  return clock_->steady_ms();
}

void TabletPeer::accept_answer(const std::string& answer_sdp) {
  auto answer = parse_sdp(answer_sdp);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(session_->accept_answer(*answer));
  channel_ = session_->open_channel("mercavo");
}

void TabletPeer::pump_outputs() {
  // Takes at most 10000 outputs per call. It stops at the first empty poll, or at a timeout
  // output, which records when the session next wants a timeout input.
  for (int i = 0; i < 10000; ++i) {
    auto out = session_->poll_output();
    if (!out) return;
    if (auto* t = std::get_if<RtcTransmit>(&*out)) {
      if (!gone_) (void)socket_->send_to(t->bytes, t->destination);
    } else if (auto* e = std::get_if<RtcEvent>(&*out)) {
      if (auto* o = std::get_if<ChannelOpened>(e))
        channel_open_ = channel_open_ || o->id == channel_;
      if (std::holds_alternative<ChannelClosed>(*e)) channel_closed_ = true;
      if (auto* d = std::get_if<ChannelData>(e)) received_.push_back(as_text(d->bytes));
    } else {
      next_timeout_ = std::get<RtcTimeout>(*out).at;
      return;
    }
  }
}

bool TabletPeer::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::array<std::uint8_t, 2048> buffer;
  while (std::chrono::steady_clock::now() < deadline) {
    pump_outputs();
    if (done()) return true;
    // Waits between 1 and 10 ms. A timer due in 250 ms still waits only 10, so done() is checked
    // often, and an overdue timer waits 1 rather than zero or less.
    Millis wait = std::clamp<Millis>(next_timeout_ - now(), 1, 10);
    (void)socket_->set_receive_timeout(std::chrono::milliseconds(wait));
    auto got = socket_->receive(buffer);
    if (gone_) continue;
    // A failed receive is handed to the session as a timeout input, so its timers advance even
    // without traffic.
    if (got) {
      auto input = RtcSession::receive(now(), got->source, local_,
                                       std::span<const std::uint8_t>(buffer.data(), got->size));
      if (input) (void)session_->handle_input(std::move(*input));
    } else {
      (void)session_->handle_input(RtcTimeoutInput{now()});
    }
  }
  // One last pump and check after the deadline, so a condition met by the final input still
  // counts.
  pump_outputs();
  return done();
}

void TabletPeer::run_for(std::chrono::milliseconds span) {
  run_until([] { return false; }, span);
}

void TabletPeer::step() {
  std::array<std::uint8_t, 2048> buffer;
  pump_outputs();
  (void)socket_->set_receive_timeout(std::chrono::milliseconds(0));
  for (;;) {
    auto got = socket_->receive(buffer);
    if (!got) break;
    if (gone_) continue;
    auto input = RtcSession::receive(now(), got->source, local_,
                                     std::span<const std::uint8_t>(buffer.data(), got->size));
    if (input) (void)session_->handle_input(std::move(*input));
    pump_outputs();
  }
  // Timers run only once the clock reaches the deadline recorded by the last pump, which lets a
  // virtual clock decide when they fire.
  if (!gone_ && now() >= next_timeout_) (void)session_->handle_input(RtcTimeoutInput{now()});
  pump_outputs();
}

std::optional<std::string> TabletPeer::first_of_type(std::string_view type) const {
  for (const auto& m : received_) {
    auto v = nlohmann::json::parse(m, nullptr, false);
    // Texts that are not JSON objects are skipped. A missing "t" reads as "", so such messages
    // match only an empty type.
    if (v.is_object() && v.value("t", "") == type) return m;
  }
  return std::nullopt;
}

std::size_t TabletPeer::count_of_type(std::string_view type) const {
  std::size_t n = 0;
  for (const auto& m : received_) {
    auto v = nlohmann::json::parse(m, nullptr, false);
    if (v.is_object() && v.value("t", "") == type) ++n;
  }
  return n;
}

void TabletPeer::send(std::string_view text) {
  // ASSERT_TRUE returns from this void function on failure, so nothing is written before
  // accept_answer has set the channel.
  ASSERT_TRUE(channel_);
  ASSERT_TRUE(session_->write_text(*channel_, text));
  pump_outputs();
}

void TabletPeer::close_channel() {
  ASSERT_TRUE(channel_);
  session_->close_channel(*channel_);
  pump_outputs();
}

std::string TabletPeer::auth_for(std::string_view secret, std::string_view cnonce) const {
  // Empty until a hello has arrived. The mac is computed by hmac_sha256_hex over the hello's nonce
  // with `secret`, which is the reply the tablet page builds.
  auto hello = first_of_type("hello");
  if (!hello) return {};
  auto nonce = nlohmann::json::parse(*hello).at("nonce").get<std::string>();
  nlohmann::json auth = {
      {"t", "auth"}, {"mac", hmac_sha256_hex(secret, nonce)}, {"cnonce", cnonce}};
  return auth.dump();
}

}  // namespace mercavo::testing
