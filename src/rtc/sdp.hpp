#pragma once
// The SDP of a WebRTC data-channel connection: reading an offer (or, for a test peer, an
// answer) and writing a description with one data-channel section, its ICE credentials, DTLS
// fingerprint and role, and the local candidates.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hex.hpp"
#include "platform/udp_socket.hpp"
#include "rtc/bytes.hpp"

namespace mercavo::rtc {

enum class CandidateType { Host, ServerReflexive, PeerReflexive, Relay };

struct IceCandidate {
  std::string foundation = "1";
  int component = 1;
  std::uint32_t priority = 0;
  platform::SocketAddress address;
  CandidateType type = CandidateType::Host;
};

// The SDP candidate text without the "a=" ("candidate:1 1 udp 2130706431 10.0.0.2 5000 typ host").
std::string candidate_text(const IceCandidate& candidate);
// Reads "candidate:..." (with or without "a="); host names and other transports give nothing.
std::optional<IceCandidate> parse_candidate(std::string_view line);

enum class DtlsSetup { ActPass, Active, Passive };

struct MediaSection {
  std::string media;  // "application", "audio", ...
  std::string protocol;
  std::string formats;
  std::string mid;
  bool data_channel = false;  // UDP/DTLS/SCTP webrtc-datachannel
};

struct SessionDescription {
  std::vector<MediaSection> sections;
  std::size_t data_section = 0;  // index of the data-channel section
  std::string ice_ufrag;
  std::string ice_pwd;
  bool ice_lite = false;
  Bytes fingerprint;  // SHA-256 of the peer's certificate, 32 bytes
  DtlsSetup setup = DtlsSetup::ActPass;
  std::uint16_t sctp_port = 5000;
  std::uint64_t max_message_size = 65536;
  std::vector<IceCandidate> candidates;
};

// Reads a description that must carry one data-channel section with ICE credentials and a
// sha-256 fingerprint. Line ends may be CR LF or LF. The error text names the fault.
std::expected<SessionDescription, std::string> parse_sdp(std::string_view text);

// What this side announces.
struct LocalDescription {
  std::string ice_ufrag;
  std::string ice_pwd;
  std::string fingerprint;  // "AB:CD:..." upper-case hex pairs
  DtlsSetup setup = DtlsSetup::Passive;
  std::uint16_t sctp_port = 5000;
  std::uint64_t max_message_size = 262144;
  std::vector<IceCandidate> candidates;
  std::uint64_t session_id = 1;
};

// An answer to `offer`: the data-channel section accepted with the local values, every other
// section refused (port 0), BUNDLE over the accepted section. Lines end with CR LF.
std::string write_answer(const SessionDescription& offer, const LocalDescription& local);
// An offer with one data-channel section (mid "0"), as a browser would send it.
std::string write_offer(const LocalDescription& local);

// "sha-256" fingerprint text to bytes: 32 colon-separated hex pairs (written by
// fingerprint_text of base/hex.hpp).
std::optional<Bytes> parse_fingerprint(std::string_view text);

}  // namespace mercavo::rtc
