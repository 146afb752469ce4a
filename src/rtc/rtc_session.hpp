#pragma once
// One WebRTC data-channel connection, sans-IO: ICE, DTLS, SCTP and DCEP put together behind the
// operations a session loop needs. Inputs are received datagrams and time-outs with the current
// instant; outputs are datagrams to send, the instant by which to be called again, and events
// (ICE state, data channel opened, data, closed). No socket, thread or clock inside, apart from
// the timers that OpenSSL and usrsctp keep themselves.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/random_source.hpp"
#include "platform/udp_socket.hpp"
#include "rtc/dtls.hpp"
#include "rtc/ice_agent.hpp"
#include "rtc/sdp.hpp"

namespace mercavo::rtc {

struct RtcSettings {
  IceTimings ice;
  unsigned dtls_first_timeout_ms = 400;
  std::size_t max_channels = 16;
  // Empty: a fresh certificate for this session.
  std::shared_ptr<const DtlsCertificate> certificate;
  // The ICE credentials, tie-breaker and session id; creating a session fails when it fails.
  platform::RandomSource* random = &platform::system_random();
};

struct RtcTransmit {
  platform::SocketAddress destination;
  Bytes bytes;
};
struct RtcTimeout {
  Millis at = 0;
};
struct IceConnectionChanged {
  IceState state = IceState::New;
};
struct ChannelOpened {
  std::uint16_t id = 0;
  std::string label;
};
struct ChannelData {
  std::uint16_t id = 0;
  bool binary = false;
  Bytes bytes;
};
struct ChannelClosed {
  std::uint16_t id = 0;
};
using RtcEvent = std::variant<IceConnectionChanged, ChannelOpened, ChannelData, ChannelClosed>;
using RtcOutput = std::variant<RtcTransmit, RtcTimeout, RtcEvent>;

// A received datagram the stack knows how to handle (built by RtcSession::receive).
struct RtcReceive {
  Millis at = 0;
  platform::SocketAddress source;
  platform::SocketAddress destination;
  Bytes bytes;
  enum class Kind { Stun, Dtls, Rtp } kind = Kind::Dtls;
};
struct RtcTimeoutInput {
  Millis at = 0;
};
using RtcInput = std::variant<RtcReceive, RtcTimeoutInput>;

// Largest datagram the stack accepts.
inline constexpr std::size_t kMaxDatagram = 2000;

class RtcSession {
 public:
  // The answering side (the connector): controlled ICE, DTLS role from the offer.
  static std::expected<RtcSession, std::string> create(Millis now, RtcSettings settings = {});
  // The offering side (a browser's role; used by tests and benchmarks).
  static std::expected<RtcSession, std::string> create_offerer(Millis now,
                                                               RtcSettings settings = {});
  RtcSession(RtcSession&&) noexcept;
  RtcSession& operator=(RtcSession&&) noexcept;
  ~RtcSession();

  // A host candidate on a socket address; refuses addresses no peer can reach.
  static std::expected<IceCandidate, std::string> host_candidate(
      const platform::SocketAddress& address, std::string_view transport);
  std::expected<void, std::string> add_local_candidate(const IceCandidate& candidate);

  // Answering side: takes the offer and gives the answer's SDP text.
  std::expected<std::string, std::string> accept_offer(const SessionDescription& offer);
  // Offering side.
  std::string create_offer();
  std::expected<void, std::string> accept_answer(const SessionDescription& answer);
  // Offering side: opens a data channel (sent once SCTP is up).
  std::uint16_t open_channel(std::string label);

  // Classifies a received datagram (RFC 7983); refuses an empty, oversized or unknown one and
  // a STUN message that does not parse.
  static std::expected<RtcReceive, std::string> receive(Millis at,
                                                        const platform::SocketAddress& source,
                                                        const platform::SocketAddress& destination,
                                                        ByteView bytes);
  // Handles one input. Fails when the connection cannot go on (the DTLS handshake failed, the
  // peer's certificate is not the one announced).
  std::expected<void, std::string> handle_input(RtcInput input);
  // A datagram to send, an event, or (when nothing is pending) the time-out.
  std::expected<RtcOutput, std::string> poll_output();

  bool has_channel(std::uint16_t id) const;
  std::expected<void, std::string> write_text(std::uint16_t id, std::string_view text);
  std::expected<void, std::string> write_binary(std::uint16_t id, ByteView bytes);
  // Closes a channel from this side (resets its stream).
  void close_channel(std::uint16_t id);

  const std::string& local_fingerprint() const;
  IceState ice_state() const;

  struct State;

 private:
  explicit RtcSession(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace mercavo::rtc
