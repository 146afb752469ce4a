// Feeds arbitrary bytes to the readers of what comes from outside the live engine: link.json's
// text, a stored secret form, and a backend answer read member by member. None may crash; a
// record that reads must write and read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "live/backend_answer.hpp"
#include "live/link_store.hpp"
#include "platform/fake/fake_secret_protection.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto link = mercavo::parse_stored_link_text(text)) {
    auto back = mercavo::parse_stored_link_text(mercavo::stored_link_text(*link));
    if (!back || back->token != link->token || back->device != link->device ||
        back->register_name != link->register_name || back->lan_secret != link->lan_secret) {
      std::abort();
    }
  }
  mercavo::platform::FakeSecretProtection secrets;
  (void)mercavo::unprotect_token(secrets, text);
  (void)mercavo::decode_hex_pairs(text);

  const nlohmann::json answer = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!answer.is_discarded()) {
    (void)mercavo::answer_unlink_reason(answer);
    (void)mercavo::answer_i64(answer, "tablet_last_seen_ms");
    (void)mercavo::answer_text(answer, "secret");
    (void)mercavo::answer_bool(answer, "rtc_pending");
  }
  return 0;
}
