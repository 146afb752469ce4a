#pragma once
// The program's own origin: the page is served from the custom scheme "mercavo" under the one
// host "app". The web view may show nothing else, and only that origin gets the command channel.

#include <string_view>

namespace mercavo {

inline constexpr std::string_view kOwnScheme = "mercavo";
inline constexpr std::string_view kOwnHost = "app";
// The page's address (the slash matters: "" and "/" both mean index.html).
inline constexpr std::string_view kOwnPageUri = "mercavo://app/";
// Where the user script may run: every address of the origin.
inline constexpr const char* kOwnOriginPattern = "mercavo://app/*";

// True for an address of exactly the program's origin: the scheme above (in any case) and an
// authority that is exactly the host, with no user part, no port and no other spelling of it.
bool is_own_origin_uri(std::string_view uri);

}  // namespace mercavo
