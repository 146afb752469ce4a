#pragma once
// STUN messages (RFC 5389) as ICE uses them: parsing with MESSAGE-INTEGRITY (short-term
// credentials, HMAC-SHA1) and FINGERPRINT (CRC-32), and building binding requests and answers.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/udp_socket.hpp"
#include "rtc/bytes.hpp"

namespace mercavo::rtc {

inline constexpr std::uint32_t kStunMagicCookie = 0x2112A442;

enum class StunType : std::uint16_t {
  BindingRequest = 0x0001,
  BindingSuccess = 0x0101,
  BindingError = 0x0111,
  BindingIndication = 0x0011,
};

namespace stun_attr {
inline constexpr std::uint16_t kMappedAddress = 0x0001;
inline constexpr std::uint16_t kUsername = 0x0006;
inline constexpr std::uint16_t kMessageIntegrity = 0x0008;
inline constexpr std::uint16_t kErrorCode = 0x0009;
inline constexpr std::uint16_t kXorMappedAddress = 0x0020;
inline constexpr std::uint16_t kPriority = 0x0024;
inline constexpr std::uint16_t kUseCandidate = 0x0025;
inline constexpr std::uint16_t kSoftware = 0x8022;
inline constexpr std::uint16_t kFingerprint = 0x8028;
inline constexpr std::uint16_t kIceControlled = 0x8029;
inline constexpr std::uint16_t kIceControlling = 0x802A;
}  // namespace stun_attr

using TransactionId = std::array<std::uint8_t, 12>;

struct StunAttribute {
  std::uint16_t type = 0;
  Bytes value;
};

struct StunMessage {
  std::uint16_t type = 0;
  TransactionId transaction{};
  std::vector<StunAttribute> attributes;
  // Where MESSAGE-INTEGRITY starts in the raw message, when it is there.
  std::optional<std::size_t> integrity_offset;
  bool has_fingerprint = false;

  const StunAttribute* find(std::uint16_t attribute) const;
  bool has(std::uint16_t attribute) const { return find(attribute) != nullptr; }
  std::optional<std::string> username() const;
  std::optional<std::uint32_t> priority() const;
  std::optional<std::uint64_t> tie_breaker(std::uint16_t attribute) const;
  std::optional<platform::SocketAddress> xor_mapped_address() const;
  std::optional<int> error_code() const;
};

// True when the bytes look like STUN (first two bits zero and the magic cookie): the
// demultiplexing test of RFC 7983.
bool looks_like_stun(ByteView datagram);

// Parses and checks the framing: header, attribute lengths and padding, nothing after the last
// attribute, a FINGERPRINT (when present) that is last and correct, and nothing but FINGERPRINT
// after MESSAGE-INTEGRITY. The error text says what is wrong.
std::expected<StunMessage, std::string> parse_stun(ByteView datagram);

// Checks the MESSAGE-INTEGRITY of a parsed message against its raw bytes with the key (the ICE
// password). False when the message has none.
bool stun_integrity_ok(ByteView datagram, const StunMessage& message, std::string_view key);

// Builds a message attribute by attribute; integrity and fingerprint go last, in that order.
class StunWriter {
 public:
  StunWriter(StunType type, const TransactionId& transaction);
  StunWriter& add(std::uint16_t attribute, ByteView value);
  StunWriter& add_text(std::uint16_t attribute, std::string_view value);
  StunWriter& add_u32(std::uint16_t attribute, std::uint32_t value);
  StunWriter& add_u64(std::uint16_t attribute, std::uint64_t value);
  StunWriter& add_xor_address(std::uint16_t attribute, const platform::SocketAddress& address);
  StunWriter& add_error(int code, std::string_view reason);
  StunWriter& add_integrity(std::string_view key);
  StunWriter& add_fingerprint();
  Bytes finish() const { return out_; }

 private:
  void set_length();
  Bytes out_;
};

// CRC-32 (ISO-HDLC) as FINGERPRINT uses it before the XOR with 0x5354554e.
std::uint32_t crc32(ByteView bytes);

}  // namespace mercavo::rtc
