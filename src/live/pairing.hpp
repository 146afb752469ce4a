#pragma once
// Pairing with a tablet by its six-character code (connector_link), and unpairing on the
// backend's word or on the user's request.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "live/link_status.hpp"

namespace mercavo {

struct LiveShared;

// How long the backend may take to answer a pairing (connector_link) and an unpairing
// (connector_link_status).
inline constexpr std::chrono::seconds kLinkTimeLimit{15};
inline constexpr std::chrono::seconds kUnlinkTimeLimit{10};

// Only ASCII letters and digits, in order, letters in upper case.
std::string normalize_pairing_code(std::string_view code);

// Pairs with the tablet showing `code`: asks the backend, stores the link (link.json and the
// live state), makes a LAN report and returns the new link status, or the Spanish reason why not.
// Blocks for the backend calls. The state mutex must not be held.
std::expected<LinkStatus, std::string> pair_with_tablet(LiveShared& live, std::string_view code);

// Forgets the link for `reason`. With `generation`, only when the link is still the one of that
// generation: an answer about an earlier link never drops a newer one. Records the reason even
// without a link.
void unlink_tablet(LiveShared& live, std::string_view reason,
                   std::optional<std::uint64_t> generation = std::nullopt);

// The link_connect command's body.
std::expected<LinkStatus, std::string> link_connect_body(std::string_view code, LiveShared& live);

// The link_disconnect command's body: tells the backend (its answer ignored) and unlinks with
// "connector_unlinked".
void link_disconnect_body(LiveShared& live);

}  // namespace mercavo
