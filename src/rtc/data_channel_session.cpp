#include "rtc/data_channel_session.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "lan/tablet_protocol.hpp"

namespace mercavo {
namespace {

using rtc::Millis;

// How the session ended: with an error text, or quietly.
struct SessionEnd {
  std::optional<std::string> error;
};

class DataChannelSession {
 public:
  DataChannelSession(rtc::RtcSession& session, platform::UdpSocket& socket, LanShared& lan,
                     std::string secret, const RtcServices& services)
      : session_(session),
        socket_(socket),
        lan_(lan),
        secret_(std::move(secret)),
        services_(services),
        start_(services.clock->steady_ms()),
        streamer_(start_) {}

  ~DataChannelSession() {
    if (authenticated_) lan_.rtc_clients.fetch_sub(1);
  }

  SessionEnd run() {
    auto local = socket_.local_address();
    if (!local) return {local.error()};
    local_ = *local;
    for (;;) {
      // 1. Drain the stack until it asks for a time-out.
      Millis wake_at = 0;
      for (;;) {
        auto out = session_.poll_output();
        if (!out) return {out.error()};
        if (auto* t = std::get_if<rtc::RtcTransmit>(&*out)) {
          (void)socket_.send_to(t->bytes, t->destination);  // a lost datagram is ICE's to repair
          continue;
        }
        if (auto* e = std::get_if<rtc::RtcEvent>(&*out)) {
          if (auto end = handle_event(std::move(*e))) return *end;
          continue;
        }
        wake_at = std::get<rtc::RtcTimeout>(*out).at;
        break;
      }
      Millis now = services_.clock->steady_ms();
      // 2. The challenge deadline (exactly 20 s still counts as in time).
      if (!authenticated_ && now - start_ > kRtcChallengeDeadlineMs)
        return {"la tablet no completó la conexión en 20 s"};
      // 3. Unpaired or paired again: end quietly.
      if (!session_secret_current(lan_, secret_)) return {};
      // 4. New state and pings.
      if (authenticated_ && channel_) {
        auto messages = streamer_.next_messages(lan_, now);
        for (const auto& m : messages) {
          if (!session_.has_channel(*channel_)) continue;
          if (auto written = session_.write_text(*channel_, m); !written) return {written.error()};
        }
        if (!messages.empty()) continue;
      }
      // 5. Wait for a datagram at most until the stack's time-out, between 1 and 25 ms.
      Millis wait = std::clamp<Millis>(wake_at - now, 1, 25);
      if (auto set = socket_.set_receive_timeout(std::chrono::milliseconds(wait)); !set)
        return {set.error()};
      // 6. One datagram, or the time-out.
      std::fill(buffer_.begin(), buffer_.end(), 0);
      auto got = socket_.receive(buffer_);
      Millis at = services_.clock->steady_ms();
      // A datagram longer than the buffer arrives cut, and one the stack cannot classify is not
      // ours to read: both are dropped, not fatal.
      if (got && !got->truncated) {
        auto input = rtc::RtcSession::receive(
            at, got->source, local_, std::span<const std::uint8_t>(buffer_.data(), got->size));
        if (input) {
          if (auto handled = session_.handle_input(std::move(*input)); !handled)
            return {handled.error()};
        }
      } else if (!got && !got.error().timed_out) {
        return {got.error().text};
      }
      // 7. The stack's timers (ICE checks, consent, DTLS retransmission) run by their deadline
      // whatever arrives: datagrams every millisecond, junk included, would otherwise keep the
      // receive from ever timing out.
      if (!got || at >= wake_at) {
        if (auto handled = session_.handle_input(rtc::RtcTimeoutInput{at}); !handled)
          return {handled.error()};
      }
    }
  }

 private:
  std::optional<SessionEnd> handle_event(rtc::RtcEvent event) {
    if (auto* ice = std::get_if<rtc::IceConnectionChanged>(&event)) {
      if (ice->state == rtc::IceState::Disconnected) return SessionEnd{};
      return std::nullopt;
    }
    if (auto* opened = std::get_if<rtc::ChannelOpened>(&event)) {
      auto nonce = draw_nonce(*services_.random);
      if (!nonce) return SessionEnd{nonce.error()};
      nonce_ = *nonce;
      channel_ = opened->id;
      if (session_.has_channel(opened->id))
        if (auto written = session_.write_text(opened->id, hello_message(*nonce_)); !written)
          return SessionEnd{written.error()};
      return std::nullopt;
    }
    if (std::holds_alternative<rtc::ChannelClosed>(event)) return SessionEnd{};
    auto& data = std::get<rtc::ChannelData>(event);
    if (authenticated_) return std::nullopt;  // read and ignored once streaming
    if (data.bytes.size() > kRtcMaxMessageBeforeAuth)
      return SessionEnd{"mensaje demasiado grande antes del reto"};
    std::string text = rtc::as_text(data.bytes);
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    auto t = value.find("t");
    if (t == value.end() || !t->is_string() || t->get_ref<const std::string&>() != "auth")
      return std::nullopt;
    if (!nonce_) return SessionEnd{"reto sin saludo"};
    auto smac = check_challenge_answer(secret_, *nonce_, text);
    if (!smac) return SessionEnd{smac.error()};
    if (session_.has_channel(data.id))
      if (auto written = session_.write_text(data.id, ok_message(*smac)); !written)
        return SessionEnd{written.error()};
    lan_.rtc_clients.fetch_add(1);
    authenticated_ = true;
    note_tablet_connection(lan_, kRtcLabel);
    return std::nullopt;
  }

  rtc::RtcSession& session_;
  platform::UdpSocket& socket_;
  LanShared& lan_;
  const std::string secret_;
  const RtcServices& services_;
  const Millis start_;
  TabletStreamer streamer_;
  platform::SocketAddress local_;
  std::optional<std::string> nonce_;
  std::optional<std::uint16_t> channel_;
  bool authenticated_ = false;
  std::array<std::uint8_t, kRtcReceiveBuffer> buffer_{};
};

}  // namespace

void run_rtc_session(rtc::RtcSession session, std::unique_ptr<platform::UdpSocket> socket,
                     std::shared_ptr<LanShared> lan, std::string session_secret,
                     const RtcServices& services) {
  std::optional<std::string> report;
  try {
    SessionEnd end;
    {
      DataChannelSession body(session, *socket, *lan, std::move(session_secret), services);
      end = body.run();
    }  // the counter goes back down here, however the body ended
    if (end.error) report = "WebRTC: " + *end.error;
  } catch (...) {
    report = "WebRTC: error interno (se cerró la conexión)";
  }
  socket.reset();
  { rtc::RtcSession discarded = std::move(session); }
  if (report) set_lan_error(*lan, *report);
}

}  // namespace mercavo
