/*
 * Encodes and decodes STUN messages for ICE. parse_stun walks the attributes in order, checking
 * framing, padding and the FINGERPRINT CRC, and records where MESSAGE-INTEGRITY begins.
 * stun_integrity_ok later uses that offset to recompute the HMAC-SHA1 over the raw bytes before
 * it. StunWriter appends attributes to one buffer and rewrites the header length after each;
 * add_integrity and add_fingerprint first raise the length to include their own attribute and then
 * hash, so they must come last, in that order. The XOR-mapped address is masked with the magic
 * cookie and the transaction id in both directions.
 */
#include "rtc/stun.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace mercavo::rtc {
namespace {

constexpr std::uint32_t kFingerprintXor = 0x5354554e;
constexpr std::size_t kHeaderSize = 20;

// Returns the 20-byte HMAC-SHA1 of data under key; the length OpenSSL reports back is not used.
std::array<std::uint8_t, 20> hmac_sha1(std::string_view key, ByteView data) {
  std::array<std::uint8_t, 20> out{};
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(),
       &length);
  return out;
}

// Rounds up to a multiple of 4, the STUN attribute alignment: 5 gives 8, 8 gives 8, 0 gives 0.
std::size_t padded(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

}  // namespace

std::uint32_t crc32(ByteView bytes) {
  // The 256-entry table of the reflected CRC-32 is built once, on the first call; after that each
  // byte costs one lookup and one shift.
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // Starts from all ones and inverts at the end, as CRC-32 requires; an empty input gives 0.
  std::uint32_t c = 0xFFFFFFFFu;
  for (auto b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Returns the first attribute of that type, so every accessor below ignores later duplicates.
const StunAttribute* StunMessage::find(std::uint16_t attribute) const {
  for (const auto& a : attributes)
    if (a.type == attribute) return &a;
  return nullptr;
}

std::optional<std::string> StunMessage::username() const {
  const auto* a = find(stun_attr::kUsername);
  if (a == nullptr) return std::nullopt;
  return as_text(a->value);
}

std::optional<std::uint32_t> StunMessage::priority() const {
  const auto* a = find(stun_attr::kPriority);
  if (a == nullptr || a->value.size() != 4) return std::nullopt;
  return read_u32(a->value, 0);
}

std::optional<std::uint64_t> StunMessage::tie_breaker(std::uint16_t attribute) const {
  const auto* a = find(attribute);
  if (a == nullptr || a->value.size() != 8) return std::nullopt;
  return (std::uint64_t{read_u32(a->value, 0)} << 32) | read_u32(a->value, 4);
}

std::optional<platform::SocketAddress> StunMessage::xor_mapped_address() const {
  const auto* a = find(stun_attr::kXorMappedAddress);
  if (a == nullptr || a->value.size() < 8) return std::nullopt;
  const auto& v = a->value;
  platform::SocketAddress out;
  // The port is XORed with the cookie's high 16 bits. The address is XORed with the cookie
  // followed by the transaction id, of which an IPv4 address uses only the cookie's 4 bytes.
  out.port = static_cast<std::uint16_t>(read_u16(v, 2) ^ (kStunMagicCookie >> 16));
  std::array<std::uint8_t, 16> mask{};
  for (int i = 0; i < 4; ++i) mask[i] = static_cast<std::uint8_t>(kStunMagicCookie >> (24 - 8 * i));
  std::copy(transaction.begin(), transaction.end(), mask.begin() + 4);
  // Byte 1 is the family: 0x01 needs a value of exactly 8 bytes and 0x02 exactly 20; any other
  // family or size gives nothing.
  if (v[1] == 0x01 && v.size() == 8) {
    for (int i = 0; i < 4; ++i) out.ip.bytes[i] = v[4 + i] ^ mask[i];
  } else if (v[1] == 0x02 && v.size() == 20) {
    out.ip.v6 = true;
    for (int i = 0; i < 16; ++i) out.ip.bytes[i] = v[4 + i] ^ mask[i];
  } else {
    return std::nullopt;
  }
  return out;
}

std::optional<int> StunMessage::error_code() const {
  const auto* a = find(stun_attr::kErrorCode);
  if (a == nullptr || a->value.size() < 4) return std::nullopt;
  // Byte 2 holds the class in its low three bits and byte 3 the number: class 4 and number 1 give
  // 401.
  return (a->value[2] & 0x7) * 100 + a->value[3];
}

bool looks_like_stun(ByteView d) {
  // STUN's first two bits are zero and bytes 4 to 7 carry the cookie, which keeps other datagrams
  // sharing the socket out of the parser.
  return d.size() >= kHeaderSize && (d[0] & 0xC0) == 0 && read_u32(d, 4) == kStunMagicCookie;
}

std::expected<StunMessage, std::string> parse_stun(ByteView d) {
  if (!looks_like_stun(d)) return std::unexpected("no es un mensaje STUN");
  std::size_t length = read_u16(d, 2);
  // The header length must be a multiple of 4 and account for every byte after the 20-byte header,
  // so trailing bytes are rejected.
  if (length % 4 != 0 || length + kHeaderSize != d.size())
    return std::unexpected("longitud STUN incorrecta");
  StunMessage message;
  message.type = read_u16(d, 0);
  std::copy_n(d.begin() + 8, 12, message.transaction.begin());
  std::size_t at = kHeaderSize;
  while (at < d.size()) {
    if (at + 4 > d.size()) return std::unexpected("atributo STUN cortado");
    std::uint16_t type = read_u16(d, at);
    std::size_t size = read_u16(d, at + 2);
    // Truncation is checked against the padded size, so the last attribute's padding must be
    // present.
    if (at + 4 + padded(size) > d.size()) return std::unexpected("atributo STUN cortado");
    // Order rules: nothing may follow FINGERPRINT, and only FINGERPRINT may follow
    // MESSAGE-INTEGRITY.
    if (message.has_fingerprint) return std::unexpected("atributo STUN tras FINGERPRINT");
    if (message.integrity_offset && type != stun_attr::kFingerprint)
      return std::unexpected("atributo STUN tras MESSAGE-INTEGRITY");
    ByteView value = d.subspan(at + 4, size);
    if (type == stun_attr::kMessageIntegrity) {
      if (size != 20) return std::unexpected("MESSAGE-INTEGRITY de tamaño incorrecto");
      // This is the offset of the attribute header; the 20-byte HMAC value starts 4 bytes later.
      message.integrity_offset = at;
    }
    if (type == stun_attr::kFingerprint) {
      if (size != 4) return std::unexpected("FINGERPRINT de tamaño incorrecto");
      // The CRC covers everything before the attribute, with the length as sent (which already
      // includes the fingerprint).
      if ((crc32(d.first(at)) ^ kFingerprintXor) != read_u32(value, 0))
        return std::unexpected("FINGERPRINT incorrecto");
      message.has_fingerprint = true;
    }
    // The value is stored without its padding.
    message.attributes.push_back({type, Bytes(value.begin(), value.end())});
    at += 4 + padded(size);
  }
  return message;
}

bool stun_integrity_ok(ByteView d, const StunMessage& message, std::string_view key) {
  if (!message.integrity_offset) return false;
  std::size_t at = *message.integrity_offset;
  // Copies only the bytes before MESSAGE-INTEGRITY, so the header length can be patched without
  // touching the datagram.
  Bytes covered(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(at));
  // The length covers the message up to the end of MESSAGE-INTEGRITY.
  set_u16(covered, 2, static_cast<std::uint16_t>(at + 24 - kHeaderSize));
  // Example: MESSAGE-INTEGRITY at offset 44 gives a length of 44 + 24 - 20 = 48, even when a
  // FINGERPRINT follows it.
  auto expected = hmac_sha1(key, covered);
  // Constant time: a peer must not learn how much of a forged value was right.
  return CRYPTO_memcmp(expected.data(), d.data() + at + 4, 20) == 0;
}

// Writes the 20-byte header with a zero length, which set_length fills in as attributes are added.
StunWriter::StunWriter(StunType type, const TransactionId& transaction) {
  put_u16(out_, static_cast<std::uint16_t>(type));
  put_u16(out_, 0);
  put_u32(out_, kStunMagicCookie);
  out_.insert(out_.end(), transaction.begin(), transaction.end());
}

void StunWriter::set_length() {
  // The header length counts everything after the 20-byte header.
  set_u16(out_, 2, static_cast<std::uint16_t>(out_.size() - 20));
}

StunWriter& StunWriter::add(std::uint16_t attribute, ByteView value) {
  put_u16(out_, attribute);
  put_u16(out_, static_cast<std::uint16_t>(value.size()));
  out_.insert(out_.end(), value.begin(), value.end());
  while (out_.size() % 4 != 0) out_.push_back(0);
  set_length();
  return *this;
}

StunWriter& StunWriter::add_text(std::uint16_t attribute, std::string_view value) {
  return add(attribute, as_bytes(value));
}

StunWriter& StunWriter::add_u32(std::uint16_t attribute, std::uint32_t value) {
  Bytes v;
  put_u32(v, value);
  return add(attribute, v);
}

StunWriter& StunWriter::add_u64(std::uint16_t attribute, std::uint64_t value) {
  Bytes v;
  put_u32(v, static_cast<std::uint32_t>(value >> 32));
  put_u32(v, static_cast<std::uint32_t>(value));
  return add(attribute, v);
}

StunWriter& StunWriter::add_xor_address(std::uint16_t attribute,
                                        const platform::SocketAddress& address) {
  Bytes v{0, static_cast<std::uint8_t>(address.ip.v6 ? 0x02 : 0x01)};
  put_u16(v, static_cast<std::uint16_t>(address.port ^ (kStunMagicCookie >> 16)));
  std::array<std::uint8_t, 16> mask{};
  for (int i = 0; i < 4; ++i) mask[i] = static_cast<std::uint8_t>(kStunMagicCookie >> (24 - 8 * i));
  // The transaction id is read back from the header that the constructor wrote.
  std::copy(out_.begin() + 8, out_.begin() + 20, mask.begin() + 4);
  for (std::size_t i = 0; i < address.ip.size(); ++i) v.push_back(address.ip.bytes[i] ^ mask[i]);
  return add(attribute, v);
}

StunWriter& StunWriter::add_error(int code, std::string_view reason) {
  // Code 401 becomes the bytes 0, 0, 4, 1, followed by the reason text, which add then pads.
  Bytes v{0, 0, static_cast<std::uint8_t>(code / 100), static_cast<std::uint8_t>(code % 100)};
  v.insert(v.end(), reason.begin(), reason.end());
  return add(stun_attr::kErrorCode, v);
}

StunWriter& StunWriter::add_integrity(std::string_view key) {
  // The length must already count the integrity attribute when the HMAC is computed.
  set_u16(out_, 2, static_cast<std::uint16_t>(out_.size() - 20 + 24));
  // The HMAC covers the header and every attribute added so far, with the length already raised by
  // 24.
  auto mac = hmac_sha1(key, out_);
  return add(stun_attr::kMessageIntegrity, mac);
}

StunWriter& StunWriter::add_fingerprint() {
  // The length is raised by 8 for the FINGERPRINT attribute before the CRC over the whole buffer
  // is taken.
  set_u16(out_, 2, static_cast<std::uint16_t>(out_.size() - 20 + 8));
  std::uint32_t crc = crc32(out_) ^ kFingerprintXor;
  return add_u32(stun_attr::kFingerprint, crc);
}

}  // namespace mercavo::rtc
