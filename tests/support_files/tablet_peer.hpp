#pragma once
// A stand-in for the tablet's web page: the offering WebRTC stack on a real UDP socket of
// 127.0.0.1, driven by the test thread, with helpers for the challenge messages. On a fake
// network with a virtual clock it is driven a step at a time instead (step()).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/udp_socket.hpp"
#include "rtc/rtc_session.hpp"

namespace mercavo::testing {

class TabletPeer {
 public:
  explicit TabletPeer(platform::IpAddress address = platform::IpAddress::v4(127, 0, 0, 1));
  // On `udp` at `address`, on `clock`'s time; both must outlive the peer.
  TabletPeer(platform::UdpNetwork& udp, platform::Clock& clock, platform::IpAddress address);

  const std::string& offer() const { return offer_; }
  // Changes the offer before it is handed over (what someone on the path could do).
  void edit_offer(const std::function<void(std::string&)>& edit) { edit(offer_); }
  // Reads the connector's answer and opens the data channel "mercavo".
  void accept_answer(const std::string& answer_sdp);

  // Runs the stack until `done` holds or `limit` passes (real time).
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Runs the stack for a while.
  void run_for(std::chrono::milliseconds span);
  // Takes every datagram already queued for it, runs its timers at the clock's time and sends
  // what the stack made, without waiting.
  void step();

  bool open() const { return channel_open_; }
  bool closed() const { return channel_closed_; }
  const std::vector<std::string>& received() const { return received_; }
  // The first received message whose "t" is `type`, parsed.
  std::optional<std::string> first_of_type(std::string_view type) const;
  std::size_t count_of_type(std::string_view type) const;
  void send(std::string_view text);
  // Closes the data channel from the tablet's side.
  void close_channel();
  // An auth message answering the hello's nonce with `secret`; `cnonce` is the client nonce.
  std::string auth_for(std::string_view secret, std::string_view cnonce) const;

  // Stops answering anything (the tablet is gone).
  void go_away() { gone_ = true; }

 private:
  void pump_outputs();
  rtc::Millis now() const;

  platform::Clock* clock_;
  std::unique_ptr<platform::UdpSocket> socket_;
  platform::SocketAddress local_;
  std::optional<rtc::RtcSession> session_;
  std::string offer_;
  std::optional<std::uint16_t> channel_;
  bool channel_open_ = false;
  bool channel_closed_ = false;
  bool gone_ = false;
  std::vector<std::string> received_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  rtc::Millis next_timeout_ = 0;
};

}  // namespace mercavo::testing
