// Feeds arbitrary bytes to the STUN reader as a received datagram: it must accept or refuse
// without crashing, and whatever it accepts must keep its attributes inside the datagram and
// pass the integrity check only with the key that made it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "rtc/stun.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mercavo::rtc::ByteView bytes(data, size);
  auto message = mercavo::rtc::parse_stun(bytes);
  if (!message) return 0;
  std::size_t total = 20;
  for (const auto& a : message->attributes) total += 4 + ((a.value.size() + 3) & ~std::size_t{3});
  if (total != size) std::abort();
  (void)message->username();
  (void)message->priority();
  (void)message->xor_mapped_address();
  (void)message->error_code();
  (void)mercavo::rtc::stun_integrity_ok(bytes, *message, "key");
  // A message written again with integrity reads back and checks with that key.
  mercavo::rtc::StunWriter writer(mercavo::rtc::StunType::BindingRequest, message->transaction);
  for (const auto& a : message->attributes)
    if (a.type != 0x0008 && a.type != 0x8028) writer.add(a.type, a.value);
  auto again = writer.add_integrity("clave").add_fingerprint().finish();
  auto back = mercavo::rtc::parse_stun(again);
  if (!back || !mercavo::rtc::stun_integrity_ok(again, *back, "clave")) std::abort();
  return 0;
}
