/*
 * Parses and builds the two DCEP control messages, and maps data-channel payloads to and from
 * their payload identifiers. An OPEN is a 12-byte big-endian header (type, channel type, priority,
 * reliability, label length, protocol length) followed by the label and protocol bytes; an ACK is
 * the type byte alone.
 */
#include "rtc/dcep.hpp"

#include <fmt/format.h>

namespace mercavo::rtc {
namespace {
constexpr std::uint8_t kOpen = 0x03;
constexpr std::uint8_t kAck = 0x02;
}  // namespace

std::expected<DcepMessage, std::string> parse_dcep(ByteView m) {
  if (m.empty()) return std::unexpected("DCEP: mensaje vacío");
  if (m[0] == kAck) {
    if (m.size() != 1) return std::unexpected("DCEP: ACK con bytes de más");
    return DcepAck{};
  }
  if (m[0] != kOpen)
    return std::unexpected(fmt::format("DCEP: tipo de mensaje {} desconocido", m[0]));
  // Twelve bytes are needed before the length fields at offsets 8 and 10 can be read.
  if (m.size() < 12) return std::unexpected("DCEP: OPEN cortado");
  DcepOpen open;
  open.channel_type = m[1];
  open.priority = read_u16(m, 2);
  open.reliability = read_u32(m, 4);
  std::size_t label_length = read_u16(m, 8);
  std::size_t protocol_length = read_u16(m, 10);
  // The two lengths must fill the message exactly: a 4-byte label with an empty protocol needs 16
  // bytes, and any other size is rejected.
  if (12 + label_length + protocol_length != m.size())
    return std::unexpected("DCEP: longitudes de OPEN incorrectas");
  // Only these six channel-type bytes are accepted; any other fails even when the lengths add up.
  switch (open.channel_type) {
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x80:
    case 0x81:
    case 0x82:
      break;
    default:
      return std::unexpected(fmt::format("DCEP: tipo de canal {} desconocido", open.channel_type));
  }
  open.label = as_text(m.subspan(12, label_length));
  open.protocol = as_text(m.subspan(12 + label_length, protocol_length));
  return open;
}

Bytes write_dcep_open(const DcepOpen& open) {
  Bytes out{kOpen, open.channel_type};
  put_u16(out, open.priority);
  put_u32(out, open.reliability);
  put_u16(out, static_cast<std::uint16_t>(open.label.size()));
  put_u16(out, static_cast<std::uint16_t>(open.protocol.size()));
  out.insert(out.end(), open.label.begin(), open.label.end());
  out.insert(out.end(), open.protocol.begin(), open.protocol.end());
  return out;
}

Bytes write_dcep_ack() {
  return {kAck};
}

ChannelPayload encode_channel_message(ByteView data, bool binary) {
  // An empty message travels as a single zero byte under an empty identifier.
  if (data.empty()) return {binary ? ppid::kBinaryEmpty : ppid::kStringEmpty, Bytes{0}};
  return {binary ? ppid::kBinary : ppid::kString, Bytes(data.begin(), data.end())};
}

std::expected<ChannelMessage, std::string> decode_channel_message(std::uint32_t id, Bytes bytes) {
  switch (id) {
    case ppid::kString:
    case ppid::kStringPartial:
      return ChannelMessage{false, std::move(bytes)};
    case ppid::kBinary:
    case ppid::kBinaryPartial:
      return ChannelMessage{true, std::move(bytes)};
    // The empty identifiers yield no bytes, whatever byte was carried.
    case ppid::kStringEmpty:
      return ChannelMessage{false, {}};
    case ppid::kBinaryEmpty:
      return ChannelMessage{true, {}};
    default:
      return std::unexpected(fmt::format("identificador de carga {} desconocido", id));
  }
}

}  // namespace mercavo::rtc
