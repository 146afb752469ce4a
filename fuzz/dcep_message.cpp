// Feeds arbitrary bytes to the data channel establishment reader as an SCTP message with the
// DCEP payload identifier: it must read or refuse without crashing, and an OPEN it reads must
// write back to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "rtc/dcep.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mercavo::rtc::ByteView bytes(data, size);
  auto message = mercavo::rtc::parse_dcep(bytes);
  if (!message) return 0;
  if (auto* open = std::get_if<mercavo::rtc::DcepOpen>(&*message)) {
    auto again = mercavo::rtc::write_dcep_open(*open);
    if (again.size() != size || !std::equal(again.begin(), again.end(), bytes.begin()))
      std::abort();
  }
  return 0;
}
