#pragma once
// One SCTP association over a packet pipe (usrsctp in AF_CONN mode): packets from the peer go
// in with handle_packet, packets for the peer come out of poll_packet, messages and association
// events come out of poll_event. usrsctp keeps process-wide state and its own timer thread; this
// is the one place that talks to it, so any number of associations may live in any threads.
// Packets that usrsctp produces on its timer thread wait in the association's queue until the
// owner polls.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rtc/bytes.hpp"

namespace mercavo::rtc {

struct SctpMessage {
  std::uint16_t stream = 0;
  std::uint32_t ppid = 0;
  Bytes data;
};
struct SctpConnected {};
struct SctpClosed {};
// The peer reset these incoming streams: its data channels on them are closed.
struct SctpStreamsReset {
  std::vector<std::uint16_t> streams;
};
using SctpEvent = std::variant<SctpMessage, SctpConnected, SctpClosed, SctpStreamsReset>;

class SctpAssociation {
 public:
  // Both sides connect (WebRTC's simultaneous open) from `local_port` to `remote_port`.
  static std::expected<std::unique_ptr<SctpAssociation>, std::string> create(
      std::uint16_t local_port, std::uint16_t remote_port);
  ~SctpAssociation();
  SctpAssociation(const SctpAssociation&) = delete;
  SctpAssociation& operator=(const SctpAssociation&) = delete;

  // Starts the association (sends INIT). Call once the transport beneath is up.
  std::expected<void, std::string> connect();
  // One SCTP packet from the peer; malformed ones are dropped by usrsctp.
  void handle_packet(ByteView packet);
  std::optional<Bytes> poll_packet();
  std::optional<SctpEvent> poll_event();
  // Sends one message, ordered and reliable. An empty message is the caller's to encode.
  std::expected<void, std::string> send(std::uint16_t stream, std::uint32_t ppid, ByteView data);
  // Resets our outgoing stream (closes a data channel from this side).
  void reset_stream(std::uint16_t stream);
  bool connected() const { return connected_; }

  // Largest message reassembled; longer ones are dropped.
  static constexpr std::size_t kMaxMessage = 256 * 1024;

  struct Impl;

 private:
  SctpAssociation() = default;
  void drain();

  std::unique_ptr<Impl> impl_;
  bool connected_ = false;
};

}  // namespace mercavo::rtc
