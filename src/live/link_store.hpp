#pragma once
// The stored link: link.json in the data folder, and the stored form of the secrets it holds
// ("dpapi:" followed by the protected bytes in lower-case hexadecimal; "plain:" and the text is
// still read but never written).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/hex.hpp"  // decode_hex_pairs, the reader of the stored form
#include "platform/secret_protection.hpp"
#include "records/stored_link.hpp"

namespace mercavo {

struct LiveShared;

inline constexpr std::string_view kLinkFileName = "link.json";

// The stored form of a secret, or the Spanish reason why it could not be protected (the secret
// is then not to be stored at all).
std::expected<std::string, std::string> protect_token(platform::SecretProtection& secrets,
                                                      std::string_view secret);

// The secret of a stored form; none for a form that is neither "dpapi:" with protected bytes
// that read back as UTF-8 text nor "plain:" (prefixes in lower case, matched exactly).
std::optional<std::string> unprotect_token(platform::SecretProtection& secrets,
                                           std::string_view stored);

// link.json's text: the seven members in their order, two-space indentation, no final line feed.
std::string stored_link_text(const StoredLink& link);

// A link.json text read as a record: an object with the six texts (other members ignored) and
// `lan_secret` a text, null or absent. None for anything else.
std::optional<StoredLink> parse_stored_link_text(std::string_view text);

// A record's "plain:" forms replaced by protected ones. A form that cannot be protected stays
// as it was. Returns whether anything changed.
bool protect_plain_forms(platform::SecretProtection& secrets, StoredLink& link);

// Writes link.json (owner-only, whole-file replace; any "plain:" form protected first) or, without
// a record, deletes it (a missing file is no error). A failed write is logged as WARN "No se pudo
// guardar el vínculo: {}". The caller holds `link_file_mutex` and not the state mutex.
void write_link_file(LiveShared& live, const std::optional<StoredLink>& link);

// write_link_file under `link_file_mutex`.
void save_stored_link(LiveShared& live, const std::optional<StoredLink>& link);

}  // namespace mercavo
