// Feeds arbitrary text to the offer reader after the candidate filter, as an offer from the
// backend: it must read or refuse without crashing, and an offer it reads must have a data
// section, ICE credentials and a 32-byte fingerprint, and be answerable.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "rtc/offer_answer.hpp"
#include "rtc/sdp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto offer = mercavo::rtc::parse_sdp(mercavo::filter_offer_candidates(text));
  if (!offer) return 0;
  if (offer->data_section >= offer->sections.size() ||
      !offer->sections[offer->data_section].data_channel || offer->fingerprint.size() != 32 ||
      offer->ice_ufrag.empty() || offer->ice_pwd.empty())
    std::abort();
  mercavo::rtc::LocalDescription local;
  local.ice_ufrag = "abcd";
  local.ice_pwd = "0123456789012345678901";
  local.fingerprint = mercavo::fingerprint_text(offer->fingerprint);
  auto answer = mercavo::rtc::write_answer(*offer, local);
  if (answer.empty()) std::abort();
  return 0;
}
