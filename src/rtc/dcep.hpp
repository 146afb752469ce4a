#pragma once
// The data channel establishment protocol (RFC 8832) and the payload identifiers of WebRTC data
// channels (RFC 8831).

#include <cstdint>
#include <expected>
#include <string>
#include <variant>

#include "rtc/bytes.hpp"

namespace mercavo::rtc {

namespace ppid {
inline constexpr std::uint32_t kDcep = 50;
inline constexpr std::uint32_t kString = 51;
inline constexpr std::uint32_t kStringPartial = 52;  // deprecated
inline constexpr std::uint32_t kBinary = 53;
inline constexpr std::uint32_t kBinaryPartial = 54;  // deprecated
inline constexpr std::uint32_t kStringEmpty = 56;
inline constexpr std::uint32_t kBinaryEmpty = 57;
}  // namespace ppid

struct DcepOpen {
  std::uint8_t channel_type = 0x00;  // reliable, ordered
  std::uint16_t priority = 0;
  std::uint32_t reliability = 0;
  std::string label;
  std::string protocol;
};
struct DcepAck {};
using DcepMessage = std::variant<DcepOpen, DcepAck>;

// Reads a DATA_CHANNEL_OPEN or DATA_CHANNEL_ACK; anything else, a length that does not add up
// or trailing bytes is an error.
std::expected<DcepMessage, std::string> parse_dcep(ByteView message);
Bytes write_dcep_open(const DcepOpen& open);
Bytes write_dcep_ack();

// The payload identifier and bytes that carry one data-channel message; an empty message is
// one zero byte under the "empty" identifiers.
struct ChannelPayload {
  std::uint32_t ppid = ppid::kString;
  Bytes bytes;
};
ChannelPayload encode_channel_message(ByteView data, bool binary);
// A received payload as (binary, bytes); none for an identifier data channels do not use.
struct ChannelMessage {
  bool binary = false;
  Bytes bytes;
};
std::expected<ChannelMessage, std::string> decode_channel_message(std::uint32_t ppid_value,
                                                                  Bytes bytes);

}  // namespace mercavo::rtc
