/*
 * Converts the link record to and from link.json text, and secrets to and from their stored form
 * through the platform SecretProtection service. Writing goes through write_link_file, which
 * protects any "plain:" forms in a copy before the whole-file replace, or deletes the file when
 * given no record; save_stored_link is that call under link_file_mutex. Reading is
 * parse_stored_link_text followed by unprotect_token on the token, as load_live_link does.
 */
#include "live/link_store.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/hex.hpp"
#include "base/text.hpp"
#include "live/live_shared.hpp"
#include "records/json_writer.hpp"

namespace mercavo {
namespace {

constexpr std::string_view kProtectedPrefix = "dpapi:";
constexpr std::string_view kPlainPrefix = "plain:";

// A stored form in the plain form, protected; the form itself when it is not plain or cannot be.
bool protect_if_plain(platform::SecretProtection& secrets, std::string& stored) {
  // Only "plain:" forms are converted; "dpapi:" or unknown forms are left alone and count as
  // unchanged.
  if (!stored.starts_with(kPlainPrefix)) return false;
  auto protected_form =
      protect_token(secrets, std::string_view(stored).substr(kPlainPrefix.size()));
  // A failed protection keeps the plain form in place without any error.
  if (!protected_form) return false;
  stored = std::move(*protected_form);
  return true;
}

}  // namespace

std::expected<std::string, std::string> protect_token(platform::SecretProtection& secrets,
                                                      std::string_view secret) {
  auto blob = secrets.protect(secret);
  if (!blob) return std::unexpected(std::move(blob.error()));
  // An empty blob counts as failure, because "dpapi:" with nothing after it would be refused by
  // unprotect_token's empty-bytes check.
  if (blob->empty()) return std::unexpected(std::string("la protección no devolvió datos"));
  return std::string(kProtectedPrefix) +
         lower_hex({reinterpret_cast<const std::uint8_t*>(blob->data()), blob->size()});
}

std::optional<std::string> unprotect_token(platform::SecretProtection& secrets,
                                           std::string_view stored) {
  // Both prefixes are six characters long, so anything shorter can match neither.
  if (stored.size() < 6) return std::nullopt;
  if (stored.starts_with(kProtectedPrefix)) {
    auto bytes = decode_hex_pairs(stored.substr(kProtectedPrefix.size()));
    if (!bytes || bytes->empty()) return std::nullopt;
    auto secret = secrets.unprotect(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // A secret that to_valid_utf8 would alter is refused instead of being returned changed.
    if (!secret || to_valid_utf8(*secret) != *secret) return std::nullopt;
    return std::move(*secret);
  }
  // The plain form reads back as the text after its prefix, with no platform call.
  if (stored.starts_with(kPlainPrefix)) return std::string(stored.substr(kPlainPrefix.size()));
  return std::nullopt;
}

std::string stored_link_text(const StoredLink& link) {
  JsonWriter w(JsonStyle::Pretty, 512);
  w.begin_object();
  w.member_text("token", link.token);
  w.member_text("org", link.org);
  w.member_text("store", link.store);
  w.member_text("register", link.register_name);
  w.member_text("device", link.device);
  w.member_text("linked_at", link.linked_at);
  w.member_text("lan_secret", link.lan_secret);
  w.end_object();
  return w.take();
}

std::optional<StoredLink> parse_stored_link_text(std::string_view text) {
  const nlohmann::json doc =
      nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  StoredLink link;
  const std::pair<std::string_view, std::string*> texts[] = {
      {"token", &link.token},   {"org", &link.org},
      {"store", &link.store},   {"register", &link.register_name},
      {"device", &link.device}, {"linked_at", &link.linked_at},
  };
  for (const auto& [name, field] : texts) {
    auto it = doc.find(name);
    // Any one of the six missing or not a string rejects the whole record; for example, "org": 5
    // gives none.
    if (it == doc.end() || !it->is_string()) return std::nullopt;
    *field = it->get<std::string>();
  }
  // Absent or null leaves lan_secret unset; any non-string value rejects the record.
  if (auto it = doc.find("lan_secret"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    link.lan_secret = it->get<std::string>();
  }
  return link;
}

bool protect_plain_forms(platform::SecretProtection& secrets, StoredLink& link) {
  bool changed = protect_if_plain(secrets, link.token);
  // protect_if_plain comes first so it still runs when `changed` is already true; the other order
  // would short-circuit it.
  if (link.lan_secret) changed = protect_if_plain(secrets, *link.lan_secret) || changed;
  return changed;
}

void write_link_file(LiveShared& live, const std::optional<StoredLink>& link) {
  const std::filesystem::path path = live.data_dir / kLinkFileName;
  const SupportServices& services = live.support->services;
  if (!link) {
    (void)services.files->remove_file(path);
    return;
  }
  StoredLink record = *link;
  // The changed flag is ignored here; a form that cannot be protected is written as it stands.
  protect_plain_forms(*services.secrets, record);
  if (auto saved = services.files->replace_private_file(path, stored_link_text(record)); !saved) {
    write_log_line(*live.support, "WARN",
                   fmt::format("No se pudo guardar el vínculo: {}", saved.error()));
  }
}

void save_stored_link(LiveShared& live, const std::optional<StoredLink>& link) {
  std::lock_guard lock(live.link_file_mutex);
  write_link_file(live, link);
}

}  // namespace mercavo
